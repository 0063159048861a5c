#pragma once
// Tells when the system's mount table changed, so that a card plugged in or pulled out while the
// program runs is noticed at once. Lives on the thread that made it (the UI thread).
//
// The kernel flags a change of /proc/self/mountinfo with POLLPRI; a socket notifier of the
// Exception kind is woken by it without any polling. When ZAVIX_SYSTEM_ROOT moves the system
// folders (tests lay out a fake tree there), the file is an ordinary one and is watched for
// writes and replacements instead. Bursts (one card mounts several times in a row) come out as one
// change.

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace zavix::platform {

class MountWatcher : public QObject {
  Q_OBJECT
 public:
  explicit MountWatcher(QObject* parent = nullptr);
  ~MountWatcher() override;

  // False when the mount table could not be opened; the watcher then never fires.
  bool isWatching() const { return watching_; }
  // The mount table it watches, below the system root.
  const QString& path() const { return path_; }

  static constexpr int kSettleMilliseconds = 300;

 signals:
  void changed();

 private:
  void watchFile();

  QString path_;
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QFileSystemWatcher files_;
  QTimer settle_;
  bool watching_ = false;
};

}  // namespace zavix::platform
