/*
 * Collects a reference path for each recording to recover, then shows how the recovery goes.
 * RecoverDialog keeps its jobs, path boxes and choose buttons under one shared index; a picked
 * file goes through setReference() into the job, and refresh() updates the boxes and decides
 * whether the user may accept. The progress dialog is driven from outside by setFile() and
 * setProgress(), and answers an attempt to close it with a signal instead of closing.
 */
#include "app/view/file_list/recover_dialog.h"

#include <algorithm>

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace zavix::app {

namespace {

// The bar counts in fixed steps because the 64-bit progress values may not fit the int range of
// QProgressBar.
constexpr int kBarSteps = 1000;

// The frame's sheet styles its dialogs by the frame's object name; these carry names of their own.
void keepFrameLook(QDialog* dialog, const char* name) {
  dialog->setObjectName(QLatin1String(name));
  // Appended to the sheet already set, so its other rules stay in force; the selector matches only
  // a dialog with this name.
  dialog->setStyleSheet(dialog->styleSheet() +
                        QStringLiteral("QDialog#%1 { background: #FFFFFF; border: 1px solid #9A9A9A; }")
                            .arg(QLatin1String(name)));
}

QString roleText(const SideBarController::RecoverJob& job) {
  return job.rear ? QStringLiteral("Rear camera") : QStringLiteral("Front camera");
}

}  // namespace

// The height grows by 78 pixels a job and counts at least one: two jobs give 120 + 156 = 276. The
// base class is built first, so jobs.size() is read before the vector is moved into jobs_.
RecoverDialog::RecoverDialog(std::vector<SideBarController::RecoverJob> jobs, QWidget* parent)
    : BackupDialogFrame(QStringLiteral("Recover"),
                        QSize(520, 120 + 78 * static_cast<int>(std::max<std::size_t>(jobs.size(), 1))), parent),
      jobs_(std::move(jobs)) {
  keepFrameLook(this, "recoverDialog");
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    const SideBarController::RecoverJob& job = jobs_[i];
    auto* source = new QLabel(QStringLiteral("%1: %2").arg(roleText(job), QFileInfo(job.src).fileName()), this);
    source->setTextFormat(Qt::PlainText);
    source->setAccessibleName(source->text());
    body()->addWidget(source);

    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Reference :"), this);
    row->addWidget(label);
    auto* box = new ElidedPathBox(roleText(job) + QStringLiteral(" reference"), this);
    label->setBuddy(box);
    row->addWidget(box, 1);
    auto* button = flatButton(QStringLiteral("Choose…"));
    button->setAccessibleDescription(roleText(job) + QStringLiteral(" reference"));
    connect(button, &QPushButton::clicked, this, [this, i] { choose(i); });
    row->addWidget(button);
    body()->addLayout(row);
    boxes_.push_back(box);
    chooseButtons_.push_back(button);
  }
  missing_ = new QLabel(QStringLiteral("Choose a recording of the same camera that plays."), this);
  missing_->setTextFormat(Qt::PlainText);
  missing_->setAccessibleName(missing_->text());
  body()->addWidget(missing_);
  body()->addStretch(1);
  QHBoxLayout* buttons = saveCancelRow(recover_, cancel_);
  recover_->setText(QStringLiteral("Recover"));
  recover_->setAccessibleName(QStringLiteral("Recover"));
  connect(recover_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  body()->addLayout(buttons);
  // Comes last because it needs the boxes, the missing_ label and the recover_ button in place.
  refresh();
}

void RecoverDialog::setReference(std::size_t index, const QString& path) {
  if (index >= jobs_.size()) return;
  jobs_[index].ref = path;
  refresh();
}

void RecoverDialog::refresh() {
  // An empty job list counts as incomplete; otherwise a single missing or empty path is enough to
  // disable the button and show the message.
  bool complete = !jobs_.empty();
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    const QString path = jobs_[i].ref.value_or(QString());
    boxes_[i]->setPath(path);
    complete = complete && !path.isEmpty();
  }
  missing_->setVisible(!complete);
  recover_->setEnabled(complete);
}

void RecoverDialog::choose(std::size_t index) {
  const SideBarController::RecoverJob& job = jobs_.at(index);
  auto* picker = new QFileDialog(this);
  picker->setObjectName(QStringLiteral("recoverReferenceDialog"));
  picker->setAttribute(Qt::WA_DeleteOnClose);
  picker->setOption(QFileDialog::DontUseNativeDialog);
  picker->setFileMode(QFileDialog::ExistingFile);
  picker->setAcceptMode(QFileDialog::AcceptOpen);
  picker->setWindowTitle(roleText(job) + QStringLiteral(" reference"));
  // Starts in the folder of the current reference, or in the source's folder while none is set.
  picker->setDirectory(QFileInfo(job.ref.value_or(job.src)).absolutePath());
  picker->setNameFilter(QStringLiteral("MP4 (*.mp4)"));
  QPointer<RecoverDialog> self(this);
  connect(picker, &QDialog::finished, picker, [self, picker, index](int result) {
    const QStringList files = picker->selectedFiles();
    if (!self || result != QDialog::Accepted || files.isEmpty()) return;
    // The source itself can tell nothing about its own streams.
    if (QFileInfo(files.front()) == QFileInfo(self->jobs_.at(index).src)) return;
    // Reached only for an accepted file other than the source; any other outcome keeps the
    // reference as it was.
    self->setReference(index, files.front());
  });
  picker->open();
}

RecoverProgressDialog::RecoverProgressDialog(QWidget* parent)
    : BackupDialogFrame(QStringLiteral("Recovering..."), QSize(460, 150), parent) {
  keepFrameLook(this, "recoverProgressDialog");
  file_ = new QLabel(this);
  file_->setTextFormat(Qt::PlainText);
  body()->addWidget(file_);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, kBarSteps);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(10);
  bar_->setAccessibleName(QStringLiteral("recovery progress"));
  bar_->setStyleSheet(QStringLiteral("QProgressBar { background: #DADADA; border: none; }"
                                     "QProgressBar::chunk { background: #2DB84C; }"));
  body()->addWidget(bar_);
  body()->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  button_ = flatButton(QStringLiteral("Cancel"));
  button_->setDefault(true);
  connect(button_, &QPushButton::clicked, this, &RecoverProgressDialog::reject);
  row->addWidget(button_);
  body()->addLayout(row);
}

void RecoverProgressDialog::setFile(const QString& name, int index, int count) {
  // index counts from zero: index 0 of 2 shows (1/2), while a single file shows its name alone.
  const QString text = count > 1 ? QStringLiteral("%1 (%2/%3)").arg(name).arg(index + 1).arg(count) : name;
  file_->setText(text);
  file_->setAccessibleName(text);
  bar_->setValue(0);
}

void RecoverProgressDialog::setProgress(int64_t progress, int64_t max) {
  // A total of zero or less leaves the bar where it was and avoids a division by zero.
  if (max <= 0) return;
  const double fraction = std::clamp(static_cast<double>(progress) / static_cast<double>(max), 0.0, 1.0);
  // The cast drops the fraction: 1 of 3 gives step 333. Progress beyond max stays at 1000.
  bar_->setValue(static_cast<int>(fraction * kBarSteps));
}

void RecoverProgressDialog::reject() {
  // The disabled button cannot ask twice, but Escape still lands here. QDialog::reject() is not
  // called, so the dialog stays open.
  if (cancelling_) return;
  cancelling_ = true;
  button_->setText(QStringLiteral("Canceling..."));
  button_->setAccessibleName(button_->text());
  button_->setEnabled(false);
  emit cancelRequested();
}

}  // namespace zavix::app
