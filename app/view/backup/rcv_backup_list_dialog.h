#pragma once
// The save dialog of several RCV recordings of one tab: the entries on the left; the folder, the
// channels for every entry, "use OSD" and the buttons on the right. Lives on the UI thread.

#include <memory>
#include <optional>
#include <vector>

#include "app/view/backup/backup_dialog_frame.h"
#include "app/view_model/controller/backup/backup_data.h"

class QCheckBox;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace zavix::app {

class BackupController;
class FileListModel;

class RCVBackupListDialog : public BackupDialogFrame {
  Q_OBJECT
 public:
  RCVBackupListDialog(BackupController& controller, std::vector<std::shared_ptr<FileListModel>> list,
                      QString tabTitle, QWidget* parent);

  std::optional<PreparedBackup> result() const { return result_; }

  QCheckBox* allBox() const { return all_; }
  QCheckBox* entryBox(std::size_t i) const { return i < rows_.size() ? rows_[i] : nullptr; }
  QCheckBox* camera0Box() const { return camera0_; }
  QCheckBox* camera1Box() const { return camera1_; }
  ElidedPathBox* pathBox() const { return pathBox_; }
  QToolButton* pickButton() const { return pickButton_; }
  QCheckBox* osdBox() const { return osd_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void afterFirstFrame() override;

 private:
  QWidget* buildList(const QString& tabTitle);
  QWidget* buildSide();
  void refresh();
  void save();

  BackupController& controller_;
  std::vector<std::shared_ptr<FileListModel>> list_;
  std::optional<PreparedBackup> result_;
  QCheckBox* all_ = nullptr;
  std::vector<QCheckBox*> rows_;
  ElidedPathBox* pathBox_ = nullptr;
  QToolButton* pickButton_ = nullptr;
  QCheckBox* camera0_ = nullptr;
  QCheckBox* camera1_ = nullptr;
  QCheckBox* osd_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace zavix::app
