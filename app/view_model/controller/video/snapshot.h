#pragma once
// Saving the players' current frames as PNG pictures, with the telemetry of the moment written into
// them as text chunks. Plain functions; they run on the UI thread (the folder preference is a
// QSettings value).

#include <chrono>
#include <utility>
#include <vector>

#include <QImage>
#include <QString>
#include <QStringList>

namespace zavix::app {

class InfoDataController;

// One PNG text chunk ("Time", "Position", "Speed", "Events").
struct SnapshotText {
  QString key;
  QString value;
};

struct SnapshotResult {
  QStringList written;  // in the order of the frames
  QString error;        // empty when every frame was written
};

// Writes each frame as <recordingBaseName>_<channel label>_<hh-mm-ss.zzz>.png into folder, never
// over an existing file (a taken name gets " (2)", " (3)"... before ".png"). Each file is written
// to a hidden temporary file in the folder and only a complete one takes its name. Stops at the
// first failure: the error says why, and the files written before it stay.
SnapshotResult writeSnapshots(const QString& folder, const QString& recordingBaseName, std::chrono::milliseconds position,
                              const std::vector<std::pair<QString, QImage>>& frames,
                              const std::vector<SnapshotText>& text);

// The folder last chosen for snapshots, else the user's pictures folder; created when missing.
QString snapshotFolder();
void setSnapshotFolder(const QString& folder);

// The telemetry of the record the panel shows now, as text chunks; empty when there is none. An MP4
// record's time is the start written in recordingPath's name plus the record's offset (the
// camera's clock), or the offset alone when the name has no start.
std::vector<SnapshotText> snapshotTextOf(const InfoDataController& info, const QString& recordingPath = {});

}  // namespace zavix::app
