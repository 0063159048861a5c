/*
 * Shows loading progress in a modal dialog that stays until its owner calls finish. show creates
 * and opens it without blocking, setValue then moves the bar and its text, and finish raises the
 * flag that makes reject and closeEvent let a close through. valueLabel_ exists only in the
 * counted mode, so a null label marks the running indicator.
 */
#include "app/view/file_list/file_loading_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace zavix::app {

// The custom window hints ask for a title bar without a close button; closeEvent still covers
// other ways to close the window.
FileLoadingDialog::FileLoadingDialog(QWidget* parent, bool withBar)
    : OwnerClosedDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setModal(true);
  setObjectName(QStringLiteral("fileLoadingDialog"));
  setWindowTitle(QStringLiteral("File Loading..."));
  setStyleSheet(QStringLiteral("QDialog { background: #232323; } QLabel { color: #E6E8EB; }"
                               "QProgressBar { background: #3A3D41; border: none; border-radius: 3px; }"
                               "QProgressBar::chunk { background: #30B0C7; border-radius: 3px; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  auto* message = new QLabel(QStringLiteral("File Loading..."), this);
  message->setAlignment(Qt::AlignCenter);
  column->addWidget(message);
  auto* row = new QHBoxLayout;
  bar_ = new QProgressBar(this);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(6);
  bar_->setMinimumWidth(220);
  bar_->setAccessibleName(QStringLiteral("File Loading..."));
  row->addWidget(bar_, 1);
  if (withBar) {
    bar_->setRange(0, 100);
    bar_->setValue(0);
    valueLabel_ = new QLabel(this);
    row->addWidget(valueLabel_);
  } else {
    // A range of 0..0 is Qt's running indicator.
    bar_->setRange(0, 0);
  }
  column->addLayout(row);
  // Writes the first "0/100", so it has to come after the label is created.
  setValue(0);
}

// open returns at once, so the caller can go on working. The dialog deletes itself on closing, so
// the returned pointer must not be used after finish.
FileLoadingDialog* FileLoadingDialog::show(QWidget* context, bool withBar) {
  auto* dialog = new FileLoadingDialog(context ? context->window() : nullptr, withBar);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

QString FileLoadingDialog::valueText() const { return valueLabel_ ? valueLabel_->text() : QString(); }

void FileLoadingDialog::setValue(int value) {
  // The value is kept in both modes, but the bar is left alone without a label, since its 0..0
  // range is what makes it run. With one, 42 shows as "42/100".
  value_ = value;
  if (!valueLabel_) return;
  bar_->setValue(value);
  valueLabel_->setText(QStringLiteral("%1/100").arg(value));
}

void OwnerClosedDialog::finish() {
  // The flag goes first, so that the two overrides below no longer hold the dialog open.
  finishing_ = true;
  QDialog::done(QDialog::Accepted);
}

// Escape must not take the dialog away while its owner's work still runs.
void OwnerClosedDialog::reject() {
  if (finishing_) QDialog::reject();
}

void OwnerClosedDialog::closeEvent(QCloseEvent* event) {
  if (finishing_) {
    // QDialog's handler calls reject on a visible dialog, which finishing_ lets through as well.
    QDialog::closeEvent(event);
    return;
  }
  event->ignore();
}

}  // namespace zavix::app
