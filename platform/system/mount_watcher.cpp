/*
 * Reports mount table changes through one of two sources: a notifier on the kernel's file, or a
 * file system watcher when the system root is moved. Both only restart settle_, whose timeout
 * emits changed, so events at 0, 100 and 250 ms give one signal at about 550 ms.
 */
#include "platform/system/mount_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

namespace zavix::platform {

namespace {

QString systemRoot() {
  const QString root = qEnvironmentVariable("ZAVIX_SYSTEM_ROOT");
  return root.isEmpty() ? QStringLiteral("/") : root;
}

}  // namespace

MountWatcher::MountWatcher(QObject* parent) : QObject(parent) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMilliseconds);
  connect(&settle_, &QTimer::timeout, this, &MountWatcher::changed);

  const QString root = systemRoot();
  path_ = QDir::cleanPath(root + QStringLiteral("/proc/self/mountinfo"));
  if (QDir::cleanPath(root) != QStringLiteral("/")) {
    watchFile();
    return;
  }
  fd_ = ::open(path_.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
  // watching_ stays false, which is how the caller learns of the failure.
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { settle_.start(); });
  watching_ = true;
}

MountWatcher::~MountWatcher() {
  // The notifier goes first, while its descriptor is still open; left to ~QObject it would outlive
  // the close.
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

void MountWatcher::watchFile() {
  // The folder too: a table replaced by a rename drops the watch on the old file.
  const QString folder = QFileInfo(path_).absolutePath();
  if (!QFileInfo(folder).isDir()) return;
  files_.addPath(folder);
  if (QFileInfo::exists(path_)) files_.addPath(path_);
  auto touched = [this] {
    // A replaced file has lost its watch, so it is added again once it exists.
    if (QFileInfo::exists(path_) && !files_.files().contains(path_)) files_.addPath(path_);
    settle_.start();
  };
  connect(&files_, &QFileSystemWatcher::fileChanged, this, touched);
  connect(&files_, &QFileSystemWatcher::directoryChanged, this, touched);
  watching_ = true;
}

}  // namespace zavix::platform
