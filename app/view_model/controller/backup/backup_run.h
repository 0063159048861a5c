#pragma once
// One run of a prepared backup: its requests exported one after another, the progress of the
// current file and of the whole run, failures, and cancel. The progress dialog shows it; it
// is its own object so it can be driven without the dialog.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "app/utils/global/bool_value_watcher.h"
#include "app/view_model/controller/backup/backup_data.h"

namespace zavix::app {

class BackupController;

class BackupRun : public QObject {
  Q_OBJECT
 public:
  BackupRun(BackupController& controller, BackupType type, std::vector<BackupRequest> requests,
            QObject* parent = nullptr);

  // Checks the output folders, then exports request 0. Does nothing after a cancel.
  void start();
  // Asks the native side to stop, waits until the current export has ended, removes its
  // output, waits a second and runs closed. A run that has not started or has ended runs
  // closed at once.
  void cancel(std::function<void()> closed);

  int fileCount() const { return static_cast<int>(requests_.size()); }
  int fileIndex() const { return fileIndex_; }
  double fileProgress() const { return fileProgress_; }
  double totalProgress() const { return totalProgress_; }
  QString currentSrc() const { return currentSrc_; }
  QString currentDst() const { return currentDst_; }
  int currentOsd() const { return currentOsd_; }
  bool isComplete() const { return isComplete_; }
  bool isCanceling() const { return isCanceling_; }
  int errorCode() const { return errorCode_; }
  const std::vector<int>& failedErrors() const { return failedErrors_; }
  // Time left for the run, from its pace so far; none before any file has made progress.
  std::optional<std::chrono::seconds> remaining() const;
  // Set instead of starting when an output folder cannot be written; for the user.
  QString folderProblem() const { return folderProblem_; }

  // One progress message (progress, max, error) of the current request.
  void onProgress(int progress, int max, int error);

 signals:
  void changed();

 private:
  int doneValue() const { return type_ == BackupType::mp4ToMp4 ? 2 : 3; }
  void fileEnded();
  void fileFailed(int error);
  void startNext();
  void startCurrent();
  void launchCurrent();
  void removeCancelledOutput();

  BackupController& controller_;
  BackupType type_;
  std::vector<BackupRequest> requests_;

  int fileIndex_ = 0;
  double fileProgress_ = 0;
  double totalProgress_ = 0;
  QString currentSrc_, currentDst_;
  int currentOsd_ = 0;
  bool isComplete_ = false;
  bool isCanceling_ = false;
  int errorCode_ = 0;
  std::vector<int> failedErrors_;
  QString folderProblem_;

  bool started_ = false;
  bool ended_ = false;
  // Messages count only for the export in flight; one that has ended says nothing more.
  bool fileActive_ = false;
  int exportId_ = 0;
  // Output of the export in flight, removed when it is cancelled.
  QString activeDst_;
  BoolValueWatcher cancelWatcher_;
  std::function<void()> closed_;
  std::chrono::steady_clock::time_point startedAt_;
};

}  // namespace zavix::app
