/*
 * Builds a frameless waiting box, a spinner above a text, and opens it modal without blocking the
 * caller. The work it stands for runs elsewhere; this code neither starts nor ends it.
 */
#include "app/view/file_list/sd_card_loading_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/view/video/sub_widget/control_icons.h"

namespace zavix::app {

SDCardLoadingDialog::SDCardLoadingDialog(QWidget* parent)
    : OwnerClosedDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
  setObjectName(QStringLiteral("sdCardLoadingDialog"));
  setWindowTitle(QStringLiteral("LOADING..."));
  setAccessibleName(QStringLiteral("LOADING..."));
  setStyleSheet(QStringLiteral("QDialog { background: #1E2024; border: 1px solid #33373D; border-radius: 10px; }"
                               "QLabel { color: #E6E8EB; font-weight: bold; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(36, 24, 36, 20);
  column->setSpacing(12);
  column->addWidget(new BusySpinner(this), 0, Qt::AlignHCenter);
  auto* text = new QLabel(QStringLiteral("LOADING..."), this);
  text->setObjectName(QStringLiteral("sdCardLoadingText"));
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
}

// Hides QWidget::show(), so a call through this type needs the context argument.
SDCardLoadingDialog* SDCardLoadingDialog::show(QWidget* context) {
  auto* dialog = new SDCardLoadingDialog(context ? context->window() : nullptr);
  // Closing also deletes the dialog, so the returned pointer must not be used after that.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

}  // namespace zavix::app
