/*
 * Turns a choice of recordings, channels, folder and OSD into a prepared MP4 backup. The ticks
 * live in the shared list entries and in the controller's header flags, not in the boxes: a click
 * handler passes the new value to BackupListRules, which rewrites those flags, and refresh() then
 * repaints the boxes from them. The constructor must build both halves before its first refresh(),
 * because that call uses pathBox_ and save_ without a null test. Once the first frame is out, the
 * controller sets up the list and the default folder, and save() stores the result and closes the
 * dialog.
 */
#include "app/view/backup/backup_list_dialog.h"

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

namespace {

// Shared by the header's channel boxes, the row boxes and the blank left for a missing box, so a
// new width has to go to all of them to keep the columns aligned.
constexpr int kChannelColumn = 86;

}  // namespace

// The list parameter is already moved from when the body runs, so everything below reads list_.
// The controller is held by reference and must outlive the dialog.
BackupListDialog::BackupListDialog(BackupController& controller, QString tabTitle,
                                   std::vector<std::shared_ptr<FileListModel>> list, QWidget* parent)
    : BackupDialogFrame(QStringLiteral("Save"), QSize(980, 760), parent), controller_(controller), list_(std::move(list)) {
  auto* halves = new QHBoxLayout;
  halves->setSpacing(16);
  halves->addWidget(buildList(tabTitle), 1);
  halves->addWidget(buildSide(), 1);
  body()->addLayout(halves, 1);
  // The folder and OSD setting belong to the controller and can change outside this dialog's own
  // click handlers. Passing this as context ends the connections with the dialog.
  connect(&controller_, &BackupController::folderPathChanged, this, [this] { refresh(); });
  connect(&controller_, &BackupController::useOsdChanged, this, [this] { refresh(); });
  refresh();
}

// Builds one row of boxes per entry and fills rows_ in the order of list_. The entries are
// dereferenced here and in refresh(), so no pointer in the list may be null.
QWidget* BackupListDialog::buildList(const QString& tabTitle) {
  QVBoxLayout* rows = nullptr;
  QWidget* half = backup_list::listHalf(this, tabTitle, &area_, &rows);
  QWidget* content = area_->widget();

  // This holds references to the controller's three bools. Copying it into the lambdas below
  // copies the references, so the rules still write to the controller.
  BackupHeaderFlags flags{controller_.isCheckAll, controller_.isCheckAllCamera0, controller_.isCheckAllCamera1};
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 6, 0, 6);
  all_ = checkBox(QStringLiteral("All"));
  all_->setParent(content);
  header->addWidget(all_);
  header->addStretch(1);
  // Without a rear file both pointers stay null; showTicked() skips null boxes, so refresh() needs
  // no extra test.
  if (BackupListRules::hasRearFile(list_)) {
    allCamera0_ = checkBox(QStringLiteral("CH 1(all)"));
    allCamera1_ = checkBox(QStringLiteral("CH 2(all)"));
    for (QCheckBox* box : {allCamera0_, allCamera1_}) {
      box->setParent(content);
      box->setFixedWidth(kChannelColumn);
      header->addWidget(box);
    }
    connect(allCamera0_, &QCheckBox::clicked, this, [this, flags](bool on) {
      BackupListRules::setAllCamera0(list_, flags, on);
      refresh();
    });
    connect(allCamera1_, &QCheckBox::clicked, this, [this, flags](bool on) {
      BackupListRules::setAllCamera1(list_, flags, on);
      refresh();
    });
  }
  // The handlers listen to clicked, which setChecked() does not emit, so only a user's action
  // reaches the rules.
  connect(all_, &QCheckBox::clicked, this, [this, flags](bool on) {
    BackupListRules::setAll(list_, flags, on);
    refresh();
  });
  rows->addLayout(header);
  rows->addWidget(backup_list::separator(true, content));

  for (std::size_t i = 0; i < list_.size(); ++i) {
    const FileListModel& entry = *list_[i];
    // Separators go between entries only: three entries get two lines.
    if (i > 0) rows->addWidget(backup_list::separator(false, content));
    Row row;
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 4, 0, 4);
    row.checked = checkBox(QString());
    row.checked->setParent(content);
    row.checked->setAccessibleName(entry.title);
    line->addWidget(row.checked);
    line->addSpacing(4);
    line->addWidget(backup_list::entryTexts(entry.title, entry.eventName, true, content), 1);
    // The kind decides which boxes exist: front gets CH 1 alone, rear gets CH 2 alone, both gets
    // the pair. A box that is not made stays null in the row.
    const auto kind = BackupListRules::kindOf(entry);
    if (kind != BackupListRules::Kind::rear) {
      row.camera0 = checkBox(QStringLiteral("CH 1"));
      row.camera0->setAccessibleName(QStringLiteral("CH 1 of ") + entry.title);
    }
    if (kind != BackupListRules::Kind::front) {
      row.camera1 = checkBox(QStringLiteral("CH 2"));
      row.camera1->setAccessibleName(QStringLiteral("CH 2 of ") + entry.title);
    }
    // Two columns, so that a rear-only entry's box stands under the other rows' CH 2.
    for (QCheckBox* box : {row.camera0, row.camera1}) {
      if (box) {
        box->setParent(content);
        box->setFixedWidth(kChannelColumn);
        line->addWidget(box);
      } else {
        line->addSpacing(kChannelColumn + line->spacing());
      }
    }
    // The captured index stays valid because list_ and rows_ are not resized after construction.
    connect(row.checked, &QCheckBox::clicked, this, [this, flags, i](bool on) {
      BackupListRules::setEntry(list_, flags, i, on);
      refresh();
    });
    if (row.camera0) connect(row.camera0, &QCheckBox::clicked, this, [this, flags, i](bool on) {
      BackupListRules::setEntryCamera0(list_, flags, i, on);
      refresh();
    });
    if (row.camera1) connect(row.camera1, &QCheckBox::clicked, this, [this, flags, i](bool on) {
      BackupListRules::setEntryCamera1(list_, flags, i, on);
      refresh();
    });
    rows->addLayout(line);
    // rows_[i] must describe list_[i]: refresh() and the entry accessors in the header index by
    // that pairing.
    rows_.push_back(row);
  }
  rows->addStretch(1);
  return half;
}

QWidget* BackupListDialog::buildSide() {
  auto* half = new QWidget(this);
  auto* column = new QVBoxLayout(half);
  column->setContentsMargins(0, 22, 0, 0);
  // The local variable hides the method of the same name, hence the explicit this. The call also
  // fills pathBox_ and pickButton_ through its reference parameters.
  QHBoxLayout* pathRow = this->pathRow(half, pathBox_, pickButton_);
  column->addLayout(pathRow);
  osd_ = checkBox(QStringLiteral("use OSD"));
  column->addWidget(osd_);
  column->addStretch(1);
  column->addLayout(saveCancelRow(save_, cancel_));

  connect(pickButton_, &QToolButton::clicked, this, [this] {
    controller_.getFolderPath(this);
    refresh();
  });
  // No refresh() here, as the constructor already ties useOsdChanged to it.
  connect(osd_, &QCheckBox::clicked, this, [this](bool on) { controller_.setUseOsd(on); });
  connect(save_, &QPushButton::clicked, this, &BackupListDialog::save);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  return half;
}

// The explicit refresh() is needed because the tick flags are plain bools that announce no change;
// the folder signal alone would not cover them.
void BackupListDialog::afterFirstFrame() {
  controller_.initListDialog(list_);
  controller_.setFolderPath(controller_.getDefaultPath());
  refresh();
}

// Copies the state into the widgets and never the other way. showTicked() blocks signals, so
// calling this from a handler cannot start another round.
void BackupListDialog::refresh() {
  backup_list::showTicked(all_, controller_.isCheckAll);
  backup_list::showTicked(allCamera0_, controller_.isCheckAllCamera0);
  backup_list::showTicked(allCamera1_, controller_.isCheckAllCamera1);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    backup_list::showTicked(rows_[i].checked, list_[i]->isChecked);
    backup_list::showTicked(rows_[i].camera0, list_[i]->isCheckCamera0);
    backup_list::showTicked(rows_[i].camera1, list_[i]->isCheckCamera1);
  }
  pathBox_->setPath(controller_.folderPath());
  backup_list::showTicked(osd_, controller_.useOsd());
  // Unticking the last ticked entry disables Save, and so does an empty list.
  save_->setEnabled(BackupListRules::anyChecked(list_));
}

void BackupListDialog::save() {
  // The button is inert then, but Return reaches the default button's slot only while enabled;
  // this guards a click that raced the refresh.
  if (!BackupListRules::anyChecked(list_)) return;
  // The result has to be set before accept() closes the dialog, so that a caller finds it on
  // return. Nothing else sets it, so it stays empty after Cancel.
  result_ = controller_.prepareMultipleBackup(list_, BackupType::mp4ToMp4);
  accept();
}

}  // namespace zavix::app
