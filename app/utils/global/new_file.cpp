#include "app/utils/global/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QFile>
#include <QFileInfo>

namespace zavix::app {

namespace {

QString systemError(const QString& what, int e) { return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e)); }

// Removes the temporary file unless it was given its name.
struct TemporaryFile {
  QByteArray path;
  int fd = -1;
  ~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    if (!path.isEmpty()) ::unlink(path.constData());
  }
};

// Moves from onto to only when nothing is called to yet. Filesystems that refuse the no-replace
// rename get a hard link and an unlink, which fail the same way on a taken name.
int moveWithoutReplacing(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.constData(), to.constData()) != 0) return errno;
  ::unlink(from.constData());
  return 0;
}

bool writeAll(int fd, const QByteArray& bytes) {
  const char* at = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= n;
  }
  return true;
}

}  // namespace

NewFileStatus writeNewFile(const QString& destination, const QByteArray& bytes, QString* error) {
  const QFileInfo target(destination);
  const QString folder = target.absolutePath();
  TemporaryFile temporary{QFile::encodeName(folder + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"))};
  temporary.fd = ::mkostemp(temporary.path.data(), O_CLOEXEC);
  if (temporary.fd < 0) {
    const int e = errno;
    temporary.path.clear();
    *error = systemError(QStringLiteral("cannot write into ") + folder, e);
    return NewFileStatus::failed;
  }
  // A temporary file is private; the result is an ordinary file, as the user's umask makes them.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(temporary.fd, 0666 & ~mask);
  if (!writeAll(temporary.fd, bytes) || ::fsync(temporary.fd) != 0) {
    *error = systemError(QStringLiteral("cannot write ") + destination, errno);
    return NewFileStatus::failed;
  }
  ::close(temporary.fd);
  temporary.fd = -1;
  const int e = moveWithoutReplacing(temporary.path, QFile::encodeName(destination));
  if (e == EEXIST) return NewFileStatus::taken;
  if (e != 0) {
    *error = systemError(QStringLiteral("cannot name ") + destination, e);
    return NewFileStatus::failed;
  }
  temporary.path.clear();
  // The new name itself is made durable, not just the bytes.
  if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return NewFileStatus::written;
}

}  // namespace zavix::app
