#include "app/utils/global/temp_video_files.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace zavix::app {

namespace {

struct State {
  QStringList paths;       // every file noted this run; a removed one may be written again
  QSet<QString> current;   // written for the load in progress
};

State& state() {
  static State s;
  return s;
}

// Absent files are fine: a write that failed or has not finished left nothing under the name.
void removeFile(const QString& path) {
  if (!QFileInfo::exists(path)) return;
  if (!QFile::remove(path)) qWarning().noquote() << "Cannot delete" << path;
}

}  // namespace

void TempVideoFiles::noteWriting(const QString& path) {
  if (path.isEmpty()) return;
  State& s = state();
  if (!s.paths.contains(path)) s.paths.append(path);
  s.current.insert(path);
}

void TempVideoFiles::beginLoad() { state().current.clear(); }

void TempVideoFiles::removeUnused(const InUse& inUse) {
  const State& s = state();
  for (const QString& path : s.paths) {
    if (s.current.contains(path) || (inUse && inUse(path))) continue;
    removeFile(path);
  }
}

void TempVideoFiles::removeAll() {
  State& s = state();
  for (const QString& path : s.paths) removeFile(path);
  s.current.clear();
}

QStringList TempVideoFiles::noted() { return state().paths; }

}  // namespace zavix::app
