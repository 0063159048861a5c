#pragma once
// Output names that never overwrite: "a.mp4" taken gives "a(1).mp4", then "a(2).mp4", ...

#include <set>
#include <stdexcept>

#include <QString>

namespace zavix::app {

// The file system could not tell whether a file exists at path (for example a name too long or
// a folder that cannot be searched). what() is "Cannot check existence of file: " + path.
class FileExistenceError : public std::runtime_error {
 public:
  explicit FileExistenceError(const QString& path);
  const QString& path() const { return path_; }

 private:
  QString path_;
};

class KeyTempVideoPath {
 public:
  // path itself when no file exists there, else the first "base(n)ext" beside it (n = 1, 2, ...)
  // where none does. Only files count: a folder of the same name leaves the name free.
  // Throws FileExistenceError; callers on the user's path catch it.
  static QString getUniqueFilePath(const QString& path);
  // The same, also avoiding the names in reserved, which hold the outputs named earlier in the
  // same run that may not be written yet; the result is added to reserved. Names compare as
  // clean absolute paths. Throws FileExistenceError.
  static QString getUniqueFilePath(const QString& path, std::set<QString>& reserved);
};

}  // namespace zavix::app
