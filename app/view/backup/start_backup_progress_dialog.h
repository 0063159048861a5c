#pragma once
// The progress dialog of a prepared backup: it owns the run, starts it after its first frame and
// shows the file and total bars, the details, "Open Folder" and one button ("Complete", "Cancel"
// or "Canceling..."). Lives on the UI thread.

#include <vector>

#include "app/view/backup/backup_dialog_frame.h"
#include "app/view_model/controller/backup/backup_data.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zavix::app {

class BackupController;
class BackupRun;

class StartBackupProgressDialog : public BackupDialogFrame {
  Q_OBJECT
 public:
  StartBackupProgressDialog(BackupController& controller, BackupType type, std::vector<BackupRequest> requests,
                            QWidget* parent);

  BackupRun& run() const { return *run_; }
  QProgressBar* fileBar() const { return fileBar_; }
  QProgressBar* totalBar() const { return totalBar_; }
  QLabel* errorStrip() const { return errorStrip_; }
  QLabel* fromLabel() const { return from_; }
  QLabel* toLabel() const { return to_; }
  QLabel* osdLabel() const { return osd_; }
  QLabel* fileLabel() const { return file_; }
  QLabel* progressLabel() const { return progress_; }
  QLabel* remainingLabel() const { return remaining_; }
  QLabel* problemLabel() const { return problem_; }
  QCheckBox* openFolderBox() const { return openFolder_; }
  QPushButton* button() const { return button_; }

  // The folder part of an output path (the text before its last separator, either kind).
  static QString folderOf(const QString& path);

  // Escape and the close button: the run's cancel; once the run is complete, just close.
  void reject() override;

 protected:
  void afterFirstFrame() override;

 private:
  void refresh();
  void press();
  void cancel();

  BackupController& controller_;
  BackupRun* run_ = nullptr;
  QProgressBar* fileBar_ = nullptr;
  QProgressBar* totalBar_ = nullptr;
  QLabel* errorStrip_ = nullptr;
  QLabel* from_ = nullptr;
  QLabel* to_ = nullptr;
  QLabel* osd_ = nullptr;
  QLabel* file_ = nullptr;
  QLabel* progress_ = nullptr;
  QLabel* remaining_ = nullptr;
  QLabel* problem_ = nullptr;
  QCheckBox* openFolder_ = nullptr;
  QPushButton* button_ = nullptr;
  bool closing_ = false;
};

}  // namespace zavix::app
