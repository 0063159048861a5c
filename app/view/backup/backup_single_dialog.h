#pragma once
// The save dialog of one recording: the output folder (through the save-file picker), the
// channels to export and "use OSD". Lives on the UI thread.

#include <memory>
#include <optional>

#include "app/view/backup/backup_dialog_frame.h"
#include "app/view_model/controller/backup/backup_data.h"

class QCheckBox;
class QPushButton;
class QToolButton;

namespace zavix::app {

class BackupController;
class FileListModel;

class SaveSingleDialog : public BackupDialogFrame {
  Q_OBJECT
 public:
  SaveSingleDialog(BackupController& controller, std::shared_ptr<FileListModel> entry, QWidget* parent);

  // The prepared backup once "Save" closed the dialog; nothing after Cancel or the close button.
  std::optional<PreparedBackup> result() const { return result_; }

  ElidedPathBox* pathBox() const { return pathBox_; }
  QToolButton* pickButton() const { return pickButton_; }
  // Null when the entry has no such channel.
  QCheckBox* camera0Box() const { return camera0_; }
  QCheckBox* camera1Box() const { return camera1_; }
  QCheckBox* osdBox() const { return osd_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void afterFirstFrame() override;

 private:
  void refresh();
  void save();

  BackupController& controller_;
  std::shared_ptr<FileListModel> entry_;
  std::optional<PreparedBackup> result_;
  ElidedPathBox* pathBox_ = nullptr;
  QToolButton* pickButton_ = nullptr;
  QCheckBox* camera0_ = nullptr;
  QCheckBox* camera1_ = nullptr;
  QCheckBox* osd_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace zavix::app
