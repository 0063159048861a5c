/*
 * Exports a list of requests strictly one after another and tracks progress, failures and cancel.
 * Each launch hands the controller a callback, whose messages decide whether the current file goes
 * on, ends or fails; an ended or failed file leads to the next one through a short timer. A cancel
 * only marks the run and asks the native side to stop, and the closing steps wait until the export
 * reports its end or the next start notices the mark. Listeners get a single signal and read the
 * state from the getters.
 */
#include "app/view_model/controller/backup/backup_run.h"

#include <cmath>
#include <set>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "app/view_model/controller/backup/backup_controller.h"

namespace zavix::app {

namespace {
// Lets the trailing messages of the export that just ended arrive before the next one starts.
constexpr int kBetweenFilesMs = 100;
constexpr int kAfterCancelMs = 1000;
}  // namespace

BackupRun::BackupRun(BackupController& controller, BackupType type, std::vector<BackupRequest> requests,
                     QObject* parent)
    : QObject(parent), controller_(controller), type_(type), requests_(std::move(requests)), cancelWatcher_(this) {}

void BackupRun::start() {
  // A run starts once. A cancel before the start has already set ended_, so it stays unstarted.
  if (started_ || ended_) return;
  started_ = true;
  startedAt_ = std::chrono::steady_clock::now();
  // Found before anything is written, rather than as one failed file after another.
  std::set<QString> folders;
  // The set leaves each folder in once, so many files in one folder cost a single write test.
  for (const BackupRequest& r : requests_) folders.insert(QFileInfo(r.dst).absolutePath());
  for (const QString& folder : folders) {
    if (QString problem = BackupController::folderProblem(folder); !problem.isEmpty()) {
      folderProblem_ = problem;
      ended_ = true;
      emit changed();
      return;
    }
  }
  // An empty run completes here, before anything divides by the file count.
  if (requests_.empty()) {
    totalProgress_ = 1.0;
    isComplete_ = true;
    ended_ = true;
    emit changed();
    return;
  }
  startCurrent();
}

void BackupRun::cancel(std::function<void()> closed) {
  if (isCanceling_) return;
  // Nothing is in flight in these states, so no message would ever come to release the watcher.
  if (!started_ || ended_ || isComplete_ || errorCode_ < 0) {
    ended_ = true;
    if (closed) closed();
    return;
  }
  closed_ = std::move(closed);
  // Set before the native call, so that an end reported from then on is taken as the cancel's and
  // starts no further file.
  isCanceling_ = true;
  emit changed();
  controller_.setBackupCancel();
  // Between two files nothing is in flight: the next start sees the cancel and sets the watcher.
  cancelWatcher_.waitForTrue([this] {
    ended_ = true;
    fileActive_ = false;
    removeCancelledOutput();
    emit changed();
    QTimer::singleShot(kAfterCancelMs, this, [this] {
      if (closed_) closed_();
    });
  });
}

void BackupRun::removeCancelledOutput() {
  // Empty between two files, so outputs that were already finished survive the cancel.
  if (activeDst_.isEmpty()) return;
  // The name was free when the run began, so whatever is there now is this export's.
  if (QFileInfo(activeDst_).isFile() && !QFile::remove(activeDst_))
    qInfo().noquote() << "cannot delete the cancelled output" << activeDst_;
  activeDst_.clear();
}

std::optional<std::chrono::seconds> BackupRun::remaining() const {
  if (!started_ || errorCode_ < 0 || !folderProblem_.isEmpty() || requests_.empty()) return std::nullopt;
  if (isComplete_) return std::chrono::seconds(0);
  // Every file weighs the same, whatever its length. With 4 files, index 1 and half of that file
  // done, done is 0.375; after 30 seconds that leaves 30 * 0.625 / 0.375 = 50 seconds.
  const double done = (std::min(fileIndex_, fileCount()) + fileProgress_) / fileCount();
  if (done <= 0) return std::nullopt;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
  return std::chrono::seconds(std::llround(elapsed * (1.0 - done) / done));
}

void BackupRun::onProgress(int progress, int max, int error) {
  if (ended_) return;
  const int D = doneValue();
  // The closing message carries the done value as its max, 2 for MP4 and 3 for RCV; a larger max
  // marks ordinary progress.
  if (error >= 0 && max == D && progress >= D) {
    fileProgress_ = 1.0;
    fileActive_ = false;
    if (isCanceling_) {
      cancelWatcher_.setValue();
      return;
    }
    activeDst_.clear();
    fileEnded();
  } else if (error >= 0 && max > D) {
    const double p = static_cast<double>(progress) / max;
    // Held at 0.99 so that only the closing message shows a file as full.
    fileProgress_ = p >= 1.0 ? 0.99 : p;
    emit changed();
  } else if (error >= 0) {
    return;
  } else if (isCanceling_) {
    // -5 is the cancel taking effect; any other error ends the export all the same, and
    // waiting for a -5 that never comes would hold the dialog open.
    fileActive_ = false;
    cancelWatcher_.setValue();
  } else {
    fileActive_ = false;
    fileFailed(error);
  }
}

void BackupRun::fileEnded() {
  if (fileIndex_ + 1 < fileCount()) {
    ++fileIndex_;
    totalProgress_ = static_cast<double>(fileIndex_) / fileCount();
    emit changed();
    startNext();
  } else {
    totalProgress_ = 1.0;
    isComplete_ = true;
    ended_ = true;
    emit changed();
  }
}

void BackupRun::fileFailed(int error) {
  qInfo().noquote() << "Error : " << error;
  const QString dst = requests_[static_cast<size_t>(std::min(fileIndex_, fileCount() - 1))].dst;
  // What a failed export wrote is incomplete, so it is removed.
  if (QFileInfo(dst).isFile() && !QFile::remove(dst)) qInfo().noquote() << "cannot delete" << dst;
  activeDst_.clear();
  if (fileCount() == 1) {
    errorCode_ = error;
    totalProgress_ = 1.0;
    ended_ = true;
    emit changed();
    return;
  }
  failedErrors_.push_back(error);
  if (fileIndex_ + 1 < fileCount()) {
    // A failed file moves the run on just like a finished one; the failure stays in failedErrors_.
    fileEnded();
  } else if (static_cast<int>(failedErrors_.size()) == fileCount()) {
    // Of three files, two failures still end as complete, while three end with the last error
    // code.
    errorCode_ = error;
    totalProgress_ = 1.0;
    ended_ = true;
    emit changed();
  } else {
    fileProgress_ = totalProgress_ = 1.0;
    isComplete_ = true;
    ended_ = true;
    emit changed();
  }
}

void BackupRun::startNext() {
  QTimer::singleShot(kBetweenFilesMs, this, [this] { startCurrent(); });
}

void BackupRun::startCurrent() {
  // A cancel that fell between two files is noticed here, and releasing the watcher lets it
  // finish.
  if (isCanceling_) {
    cancelWatcher_.setValue();
    return;
  }
  if (ended_) return;
  if (fileIndex_ >= fileCount()) {
    totalProgress_ = 1.0;
    isComplete_ = true;
    ended_ = true;
    emit changed();
    return;
  }
  const BackupRequest& r = requests_[static_cast<size_t>(fileIndex_)];
  totalProgress_ = static_cast<double>(fileIndex_) / fileCount();
  currentSrc_ = r.src;
  currentDst_ = r.dst;
  currentOsd_ = r.osd ? 1 : 0;
  fileProgress_ = 0;
  emit changed();
  // Later RCV files wait a second time, which makes 200 ms between two exports.
  if (type_ == BackupType::rcvToMp4 && fileIndex_ > 0) {
    QTimer::singleShot(kBetweenFilesMs, this, [this] { launchCurrent(); });
  } else {
    launchCurrent();
  }
}

void BackupRun::launchCurrent() {
  if (isCanceling_) {
    cancelWatcher_.setValue();
    return;
  }
  if (ended_) return;
  const BackupRequest r = requests_[static_cast<size_t>(fileIndex_)];
  activeDst_ = r.dst;
  fileActive_ = true;
  // The number ties the callback to this launch, so a late message from an earlier export is
  // dropped even though another file is active by then.
  const int id = ++exportId_;
  QPointer<BackupRun> self(this);
  auto callback = [self, id](int progress, int max, int error) {
    if (!self || id != self->exportId_ || !self->fileActive_) return;
    self->onProgress(progress, max, error);
  };
  if (type_ == BackupType::rcvToMp4) {
    controller_.startBackupRCV(r, callback);
  } else {
    controller_.startBackupMp4(r, callback);
  }
}

}  // namespace zavix::app
