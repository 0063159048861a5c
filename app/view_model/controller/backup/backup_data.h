#pragma once
// What a backup is made of: the kind of export, one request per output file, and the argument
// record of one native export call.

#include <optional>
#include <vector>

#include <QString>

namespace zavix::app {

enum class BackupType { mp4ToMp4, rcvToMp4 };

// "BackupType.mp4ToMp4" / "BackupType.rcvToMp4".
QString backupTypeText(BackupType type);

// One output file.
struct BackupRequest {
  QString src;  // the MP4 source, or the RCV file for rcvToMp4
  QString dst;
  bool osd = false;
  // rcvToMp4: the camera channel to export (0 front, 1 rear). mp4ToMp4: which file of a
  // two-channel single save this is; the run does not read it.
  std::optional<int> channel;

  bool operator==(const BackupRequest&) const = default;
};

// What a choice dialog closes with.
struct PreparedBackup {
  BackupType type = BackupType::mp4ToMp4;
  std::vector<BackupRequest> data;
};

// The arguments of one native export call.
struct BackupStruct {
  QString src, dst;
  int osd = 0;
  int channel = 0;
};

}  // namespace zavix::app
