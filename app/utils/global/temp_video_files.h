#pragma once
// The temporary MP4 files this run has asked the native side to write (repaired copies, RCV
// conversions), so that none outlives its use: a recording's copies go once a later load has
// taken over and nothing plays them any more, and every one of them goes when the viewer ends.
// Lives on the UI thread.

#include <functional>

#include <QSet>
#include <QString>
#include <QStringList>

namespace zavix::app {

class TempVideoFiles {
 public:
  // Whether a player still reads the file at this path.
  using InUse = std::function<bool(const QString& path)>;

  // A write to path is about to be requested by the current load: the file is kept until a later
  // load begins, even while no player has opened it yet.
  static void noteWriting(const QString& path);
  // A new load takes over: the files of the earlier loads become removable.
  static void beginLoad();
  // Deletes every noted file that no player reads and the current load does not need. Files that
  // are still read stay noted and go at a later call.
  static void removeUnused(const InUse& inUse);
  // Deletes every noted file, whoever reads it: the viewer is ending.
  static void removeAll();

  // The noted paths, in the order they were first noted.
  static QStringList noted();
};

}  // namespace zavix::app
