/*
 * Asks for the output path, channels and OSD setting of one recording and prepares its backup. The
 * choices live in the controller: clicks write to it, its change signals lead to refresh(), and
 * refresh() sets the boxes' ticks and which of them can be changed. The entry's kind fixes at
 * construction which channel boxes exist. save() closes the dialog only when every prepared
 * request has a source.
 */
#include "app/view/backup/backup_single_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "app/model/file_list/file_list_model.h"
#include "app/view/backup/backup_list_rules.h"
#include "app/view/backup/backup_list_widgets.h"
#include "app/view_model/controller/backup/backup_controller.h"

namespace zavix::app {

SaveSingleDialog::SaveSingleDialog(BackupController& controller, std::shared_ptr<FileListModel> entry, QWidget* parent)
    : BackupDialogFrame(QStringLiteral("Save"), QSize(500, 180), parent), controller_(controller), entry_(std::move(entry)) {
  QHBoxLayout* pathRow = this->pathRow(this, pathBox_, pickButton_);
  body()->addLayout(pathRow);

  auto* cameraRow = new QHBoxLayout;
  // A null entry is shown as a front recording, so the dialog still opens, but afterFirstFrame()
  // and save() then do nothing.
  const auto kind = entry_ ? BackupListRules::kindOf(*entry_) : BackupListRules::Kind::front;
  if (kind != BackupListRules::Kind::rear) {
    camera0_ = checkBox(QStringLiteral("CH 1"));
    cameraRow->addWidget(camera0_);
  }
  if (kind != BackupListRules::Kind::front) {
    camera1_ = checkBox(QStringLiteral("CH 2"));
    cameraRow->addWidget(camera1_);
  }
  cameraRow->addStretch(1);
  osd_ = checkBox(QStringLiteral("use OSD"));
  cameraRow->addWidget(osd_);
  body()->addLayout(cameraRow);
  body()->addStretch(1);

  body()->addLayout(saveCancelRow(save_, cancel_));

  connect(pickButton_, &QToolButton::clicked, this, [this] {
    controller_.getFilePath(this);
    refresh();
  });
  if (camera0_) connect(camera0_, &QCheckBox::clicked, this, [this](bool on) {
    controller_.setIsCheckCamera0(on);
    refresh();
  });
  if (camera1_) connect(camera1_, &QCheckBox::clicked, this, [this](bool on) {
    controller_.setIsCheckCamera1(on);
    refresh();
  });
  connect(osd_, &QCheckBox::clicked, this, [this](bool on) { controller_.setUseOsd(on); });
  connect(save_, &QPushButton::clicked, this, &SaveSingleDialog::save);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // The controller can change these values on its own, for example while initSingleDialog() runs,
  // so the widgets follow its signals as well as the clicks.
  connect(&controller_, &BackupController::folderPathChanged, this, [this] { refresh(); });
  connect(&controller_, &BackupController::isCheckCamera0Changed, this, [this] { refresh(); });
  connect(&controller_, &BackupController::isCheckCamera1Changed, this, [this] { refresh(); });
  connect(&controller_, &BackupController::useOsdChanged, this, [this] { refresh(); });
  refresh();
}

void SaveSingleDialog::afterFirstFrame() {
  if (!entry_) return;
  // The callback may be called after the dialog is gone. QPointer turns null when the dialog is
  // destroyed, whereas a captured this would dangle.
  QPointer<SaveSingleDialog> self(this);
  controller_.initSingleDialog(*entry_, [self] {
    if (self) self->refresh();
  });
}

void SaveSingleDialog::refresh() {
  pathBox_->setPath(controller_.folderPath());
  const bool front = controller_.isCheckCamera0();
  const bool rear = controller_.isCheckCamera1();
  // With a single box this is false, so that box stays disabled and its channel cannot be taken
  // away.
  const bool both = camera0_ && camera1_;
  if (camera0_) {
    backup_list::showTicked(camera0_, front);
    // Each box of a two-channel recording gives way only while the other holds a channel (both
    // empty, as an earlier dialog may leave them, can only be ticked).
    camera0_->setEnabled(both && (rear || !front));
  }
  if (camera1_) {
    backup_list::showTicked(camera1_, rear);
    // With only CH 2 ticked, false || !true disables it while CH 1 stays enabled; once CH 1 is
    // ticked too, both can be changed.
    camera1_->setEnabled(both && (front || !rear));
  }
  backup_list::showTicked(osd_, controller_.useOsd());
}

// Works on a local value and sets result_ only after all the checks, so a refused attempt leaves
// result() empty.
void SaveSingleDialog::save() {
  if (!entry_) return;
  auto prepared = controller_.prepareSingleBackup(*entry_);
  // Nothing to export (no channel chosen, or a channel without a file): the dialog stays open.
  if (!prepared || prepared->data.empty()) return;
  // One request without a source refuses the whole save, even if the other channel has its file.
  for (const BackupRequest& request : prepared->data)
    if (request.src.isEmpty()) return;
  result_ = std::move(prepared);
  accept();
}

}  // namespace zavix::app
