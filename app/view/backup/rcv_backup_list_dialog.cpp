/*
 * Lets the user pick several RCV recordings and prepares their conversion to MP4. Unlike the MP4
 * list, a row here has one tick and no channel boxes: the channels are chosen once for the whole
 * list and kept in the controller. Ticks are written straight to the shared entries, with
 * isCheckAll kept beside them, and refresh() repaints the widgets from that state. The constructor
 * builds both halves before the first refresh(), which relies on the side widgets being there.
 */
#include "app/view/backup/rcv_backup_list_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/model/file_list/file_list_model.h"
#include "app/view/backup/backup_list_rules.h"
#include "app/view/backup/backup_list_widgets.h"
#include "app/view_model/controller/backup/backup_controller.h"

namespace zavix::app {

// buildList() must read list_, since the parameter has been moved from by then. The controller
// must outlive the dialog, which keeps only a reference.
RCVBackupListDialog::RCVBackupListDialog(BackupController& controller, std::vector<std::shared_ptr<FileListModel>> list,
                                         QString tabTitle, QWidget* parent)
    : BackupDialogFrame(QStringLiteral("RCV Save"), QSize(980, 760), parent), controller_(controller), list_(std::move(list)) {
  auto* halves = new QHBoxLayout;
  halves->setSpacing(16);
  halves->addWidget(buildList(tabTitle), 1);
  halves->addWidget(buildSide(), 1);
  body()->addLayout(halves, 1);
  connect(&controller_, &BackupController::folderPathChanged, this, [this] { refresh(); });
  connect(&controller_, &BackupController::useOsdChanged, this, [this] { refresh(); });
  // The channel choice is shared through the controller, so a change made elsewhere has to update
  // the boxes and their enabled state too.
  connect(&controller_, &BackupController::isCheckCamera0Changed, this, [this] { refresh(); });
  connect(&controller_, &BackupController::isCheckCamera1Changed, this, [this] { refresh(); });
  refresh();
}

QWidget* RCVBackupListDialog::buildList(const QString& tabTitle) {
  QVBoxLayout* rows = nullptr;
  // A local is enough here: the area belongs to the returned half, and nothing uses it after the
  // rows are built.
  QScrollArea* area = nullptr;
  QWidget* half = backup_list::listHalf(this, tabTitle, &area, &rows);
  QWidget* content = area->widget();

  all_ = checkBox(QStringLiteral("All"));
  all_->setParent(content);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 6, 0, 6);
  header->addWidget(all_);
  header->addStretch(1);
  rows->addLayout(header);
  rows->addWidget(backup_list::separator(true, content));
  // Sets the entries directly instead of calling BackupListRules::setAll(), which would also
  // change each entry's channel flags; this dialog works with isChecked alone.
  connect(all_, &QCheckBox::clicked, this, [this](bool on) {
    controller_.isCheckAll = on;
    for (auto& entry : list_) entry->isChecked = on;
    refresh();
  });

  for (std::size_t i = 0; i < list_.size(); ++i) {
    // Each pointer in the list must be set, as it is dereferenced here, in the handlers and in
    // refresh().
    const FileListModel& entry = *list_[i];
    if (i > 0) rows->addWidget(backup_list::separator(false, content));
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 4, 0, 4);
    auto* box = checkBox(QString());
    box->setParent(content);
    box->setAccessibleName(entry.title);
    line->addWidget(box);
    line->addSpacing(4);
    line->addWidget(backup_list::entryTexts(entry.title, entry.eventName, false, content), 1);
    connect(box, &QCheckBox::clicked, this, [this, i](bool on) {
      list_[i]->isChecked = on;
      // "All" shows that something is ticked: with two of three entries ticked it stays on, and it
      // goes off with the last one.
      controller_.isCheckAll = BackupListRules::anyChecked(list_);
      refresh();
    });
    rows->addLayout(line);
    // Keeps rows_[i] matched to list_[i], the pairing refresh() depends on.
    rows_.push_back(box);
  }
  // Takes the spare height, so a short list stays at the top.
  rows->addStretch(1);
  return half;
}

QWidget* RCVBackupListDialog::buildSide() {
  auto* half = new QWidget(this);
  auto* column = new QVBoxLayout(half);
  column->setContentsMargins(0, 22, 0, 0);
  // this-> is needed because the local variable hides the inherited method, which also fills
  // pathBox_ and pickButton_.
  QHBoxLayout* pathRow = this->pathRow(half, pathBox_, pickButton_);
  column->addLayout(pathRow);

  auto* boxes = new QHBoxLayout;
  // Both channel boxes are made whatever the entries hold, so refresh() can enable them without a
  // null test.
  camera0_ = checkBox(QStringLiteral("CH 1"));
  camera1_ = checkBox(QStringLiteral("CH 2"));
  osd_ = checkBox(QStringLiteral("use OSD"));
  boxes->addWidget(camera0_);
  boxes->addWidget(camera1_);
  boxes->addStretch(1);
  boxes->addWidget(osd_);
  column->addLayout(boxes);
  auto* note = new QLabel(QStringLiteral("(If there is no camera data in the rcv file, it will be skipped)"), half);
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  column->addWidget(note);
  column->addStretch(1);
  column->addLayout(saveCancelRow(save_, cancel_));

  connect(pickButton_, &QToolButton::clicked, this, [this] {
    controller_.getFolderPath(this);
    refresh();
  });
  // The new value goes to the controller first, because refresh() reads both channels back to
  // decide which box may still be cleared.
  connect(camera0_, &QCheckBox::clicked, this, [this](bool on) {
    controller_.setIsCheckCamera0(on);
    refresh();
  });
  connect(camera1_, &QCheckBox::clicked, this, [this](bool on) {
    controller_.setIsCheckCamera1(on);
    refresh();
  });
  // The repaint comes through useOsdChanged, connected in the constructor.
  connect(osd_, &QCheckBox::clicked, this, [this](bool on) { controller_.setUseOsd(on); });
  connect(save_, &QPushButton::clicked, this, &RCVBackupListDialog::save);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  return half;
}

void RCVBackupListDialog::afterFirstFrame() {
  // The camera choices stay as the last dialog left them.
  controller_.initListDialog(list_);
  // Each opening starts from the default folder, replacing the path the controller held before.
  controller_.setFolderPath(controller_.getDefaultPath());
  refresh();
}

// Reads the controller and the entries and writes only to widgets. The ticks are set with signals
// blocked, so handlers can call this freely.
void RCVBackupListDialog::refresh() {
  backup_list::showTicked(all_, controller_.isCheckAll);
  for (std::size_t i = 0; i < rows_.size(); ++i) backup_list::showTicked(rows_[i], list_[i]->isChecked);
  const bool front = controller_.isCheckCamera0();
  const bool rear = controller_.isCheckCamera1();
  backup_list::showTicked(camera0_, front);
  backup_list::showTicked(camera1_, rear);
  // Each gives way only while the other holds a channel; both empty can only be ticked.
  camera0_->setEnabled(rear || !front);
  // With CH 1 alone ticked, CH 1 is disabled and CH 2 enabled, so the last channel cannot be
  // cleared; with both ticked, either can be.
  camera1_->setEnabled(front || !rear);
  pathBox_->setPath(controller_.folderPath());
  backup_list::showTicked(osd_, controller_.useOsd());
  save_->setEnabled(BackupListRules::anyChecked(list_));
}

void RCVBackupListDialog::save() {
  // Repeats the condition that enables the button, so an empty choice cannot produce a result even
  // if the slot is reached.
  if (!BackupListRules::anyChecked(list_)) return;
  // Only the list and the type are passed; the channels, folder and OSD setting stay in the
  // controller. The result is stored before accept() so that it is ready when the dialog closes.
  result_ = controller_.prepareMultipleBackup(list_, BackupType::rcvToMp4);
  accept();
}

}  // namespace zavix::app
