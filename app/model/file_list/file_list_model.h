#pragma once
// One recording of the file lists and the small vocabularies it is described with. An entry is a
// plain record shared by pointer between the lists, so a flag set through one list shows in all.

#include <optional>

#include <QDateTime>
#include <QString>

namespace zavix::app {

// Container of a recording: one MP4 file per camera channel, or one RCV file holding all channels.
enum class ExType { MP4, RCV };

// Trigger class: normal recording, event recording, or a name that gives no class.
enum class FileEvent { NORMAL, EVENT, ETC };

// Which MP4 channels an entry has: front only, rear only, both, or not told by the name.
enum class CameraChannelType { CH_1, CH_2, ALL, UNKNOWN };

// What the open dialog asks for.
enum class FileLoadType { FILE, FOLDER };

class FileListModel {
 public:
  QString rcvPath;  // empty for MP4 entries
  QString title;
  FileEvent event = FileEvent::ETC;
  QString eventName;
  ExType exType = ExType::MP4;
  std::optional<QString> filePath;      // front (or only) MP4 file; none for RCV entries
  std::optional<QString> filePathRear;  // rear MP4 file
  QDateTime dateTime;
  CameraChannelType cameraType = CameraChannelType::UNKNOWN;
  // The channel of the file that created the entry until it is first played; then the number of
  // video channels playback found.
  int channel = 0;
  bool isSelected = false;
  bool playFailed = false;
  bool isChecked = false;
  bool isCheckCamera0 = false;
  bool isCheckCamera1 = false;
};

}  // namespace zavix::app
