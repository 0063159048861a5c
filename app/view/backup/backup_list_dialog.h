#pragma once
// The save dialog of several MP4 recordings of one tab: the entries with their channel boxes on
// the left, the folder, "use OSD" and the buttons on the right. The boxes follow BackupListRules.
// Lives on the UI thread.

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

class BackupListDialog : public BackupDialogFrame {
  Q_OBJECT
 public:
  BackupListDialog(BackupController& controller, QString tabTitle, std::vector<std::shared_ptr<FileListModel>> list,
                   QWidget* parent);

  std::optional<PreparedBackup> result() const { return result_; }

  QCheckBox* allBox() const { return all_; }
  // Null when no entry of the list has a rear file.
  QCheckBox* allCamera0Box() const { return allCamera0_; }
  QCheckBox* allCamera1Box() const { return allCamera1_; }
  // The boxes of entry i (in list order); a channel box is null when the entry lacks the channel.
  QCheckBox* entryBox(std::size_t i) const { return i < rows_.size() ? rows_[i].checked : nullptr; }
  QCheckBox* entryCamera0Box(std::size_t i) const { return i < rows_.size() ? rows_[i].camera0 : nullptr; }
  QCheckBox* entryCamera1Box(std::size_t i) const { return i < rows_.size() ? rows_[i].camera1 : nullptr; }
  ElidedPathBox* pathBox() const { return pathBox_; }
  QToolButton* pickButton() const { return pickButton_; }
  QCheckBox* osdBox() const { return osd_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  QScrollArea* listArea() const { return area_; }

 protected:
  void afterFirstFrame() override;

 private:
  struct Row {
    QCheckBox* checked = nullptr;
    QCheckBox* camera0 = nullptr;
    QCheckBox* camera1 = nullptr;
  };
  QWidget* buildList(const QString& tabTitle);
  QWidget* buildSide();
  void refresh();
  void save();

  BackupController& controller_;
  std::vector<std::shared_ptr<FileListModel>> list_;
  std::optional<PreparedBackup> result_;
  QCheckBox* all_ = nullptr;
  QCheckBox* allCamera0_ = nullptr;
  QCheckBox* allCamera1_ = nullptr;
  std::vector<Row> rows_;
  QScrollArea* area_ = nullptr;
  ElidedPathBox* pathBox_ = nullptr;
  QToolButton* pickButton_ = nullptr;
  QCheckBox* osd_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace zavix::app
