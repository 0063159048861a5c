#pragma once
// The choices of the backup dialogs, their translation into export requests with output names
// that collide with nothing, and the start and cancel of one native export.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QObject>
#include <QString>

#include "app/model/file_list/file_list_model.h"
#include "app/view_model/controller/backup/backup_data.h"

class QWidget;

namespace zavix {
class MethodChannel;
}

namespace zavix::app {

class ControllerRegistry;

class BackupController : public QObject {
  Q_OBJECT
 public:
  using ProgressCallback = std::function<void(int progress, int max, int error)>;
  using Picker = std::function<std::optional<QString>(QWidget*, const QString& suggested)>;

  BackupController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent = nullptr);

  bool useOsd() const { return useOsd_; }
  void setUseOsd(bool value);
  QString folderPath() const { return folderPath_; }
  void setFolderPath(const QString& value);
  QString fileName() const { return fileName_; }
  void setFileName(const QString& value);
  bool isCheckCamera0() const { return isCheckCamera0_; }
  void setIsCheckCamera0(bool value);
  bool isCheckCamera1() const { return isCheckCamera1_; }
  void setIsCheckCamera1(bool value);
  bool isOpenFolder() const { return isOpenFolder_; }
  void setIsOpenFolder(bool value);

  // Header boxes of the MP4 list dialog.
  bool isCheckAll = false;
  bool isCheckAllCamera0 = false;
  bool isCheckAllCamera1 = false;

  // Dialog openers; they pause the video first.
  void showSaveDialog(QWidget* context, std::shared_ptr<FileListModel> entry);
  void _showSaveListDialog(QWidget* context);
  void createBackupProgress(QWidget* context, BackupType type, std::vector<BackupRequest> data);

  // Fills fileName and folderPath for the single save; done runs on the UI thread once they
  // are set (later for RCV entries, whose start information is asked of the native side).
  void initSingleDialog(FileListModel& entry, std::function<void()> done);
  void initSingleDialogRCV(FileListModel& entry, std::function<void()> done);
  void initListDialog(std::vector<std::shared_ptr<FileListModel>>& list);
  QString getDefaultPath() const;
  bool getFilePath(QWidget* context);    // false on cancel
  bool getFolderPath(QWidget* context);  // false on cancel
  // The pickers; tests put their own here.
  Picker filePicker, folderPicker;

  // nullopt when nothing can be saved: neither channel chosen, or no file for the choice.
  std::optional<PreparedBackup> prepareSingleBackup(const FileListModel& entry);
  std::optional<PreparedBackup> prepareSingleBackupRCV(const FileListModel& entry);
  PreparedBackup prepareMultipleBackup(const std::vector<std::shared_ptr<FileListModel>>& list, BackupType type);
  PreparedBackup prepareMultipleBackupMp4(const std::vector<std::shared_ptr<FileListModel>>& list);
  PreparedBackup prepareMultipleBackupRCV(const std::vector<std::shared_ptr<FileListModel>>& list);

  // The output name that tells the channel: "..._103000F_N.mp4" → "..._103000_N_CH_1.mp4".
  static QString _checkFullName(const QString& name);
  // Empty when files can be written in folder, else what is wrong, for the user.
  static QString folderProblem(const QString& folder);

  void startBackupMp4(const BackupRequest& r, ProgressCallback callback);
  void startBackupRCV(const BackupRequest& r, ProgressCallback callback);
  void setBackupCancel();

 signals:
  void useOsdChanged(bool value);
  void folderPathChanged(const QString& value);
  void fileNameChanged(const QString& value);
  void isCheckCamera0Changed(bool value);
  void isCheckCamera1Changed(bool value);
  void isOpenFolderChanged(bool value);

 private:
  void startExport(const std::string& method, const BackupStruct& args, bool dropMaxOne, ProgressCallback callback);
  void pauseVideo();

  ControllerRegistry& controllers_;
  MethodChannel& channel_;
  bool useOsd_ = false;
  QString folderPath_;
  QString fileName_;
  bool isCheckCamera0_ = true;
  bool isCheckCamera1_ = true;
  bool isOpenFolder_ = true;
};

}  // namespace zavix::app
