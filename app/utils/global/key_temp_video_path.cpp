#include "app/utils/global/key_temp_video_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zavix::app {

namespace {

namespace fs = std::filesystem;

// True when something other than a folder is at path.
bool fileExists(const QString& path) {
  const fs::path native(QFile::encodeName(path).toStdString());
  std::error_code ec;
  const fs::file_status status = fs::status(native, ec);
  if (status.type() == fs::file_type::not_found) {
    // A link whose target is missing would still be written through: the name is taken.
    std::error_code linkEc;
    return fs::is_symlink(fs::symlink_status(native, linkEc));
  }
  if (ec || status.type() == fs::file_type::none || status.type() == fs::file_type::unknown) {
    throw FileExistenceError(path);
  }
  return status.type() != fs::file_type::directory;
}

QString reservedKey(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

template <class Taken>
QString firstFree(const QString& path, Taken taken) {
  if (!taken(path)) return path;
  // The name is what follows the last separator; its extension starts at its last dot, unless
  // that dot starts the name (".hidden" has none).
  const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  const QString directory = path.left(slash + 1);
  const QString name = path.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString base = dot > 0 ? name.left(dot) : name;
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  for (long long n = 1;; ++n) {
    const QString candidate = directory + base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + extension;
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace

FileExistenceError::FileExistenceError(const QString& path)
    : std::runtime_error("Cannot check existence of file: " + path.toStdString()), path_(path) {}

QString KeyTempVideoPath::getUniqueFilePath(const QString& path) { return firstFree(path, fileExists); }

QString KeyTempVideoPath::getUniqueFilePath(const QString& path, std::set<QString>& reserved) {
  const QString result =
      firstFree(path, [&](const QString& p) { return reserved.count(reservedKey(p)) != 0 || fileExists(p); });
  reserved.insert(reservedKey(result));
  return result;
}

}  // namespace zavix::app
