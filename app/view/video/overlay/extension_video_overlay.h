#pragma once
// The decisions of the video overlay that need no widget: when a recording has ended and what
// follows, which pictures a layout shows, the texts of the speed menu and of the frame's time.
// Pure functions; the overlay only acts on what they return.

#include <chrono>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>

#include "app/model/file_list/file_list_model.h"
#include "app/model/video/video_screen_type.h"

namespace zavix::platform {
struct VideoPlayerValue;
}

namespace zavix::app {

// What the overlay does when the front player's state changes.
enum class RecordingEndAction {
  NONE,               // still playing, or the end was handled already, or nothing follows
  PLAY_NEXT,          // start the next recording of the tab at once
  MARK_CORRUPTED_NEXT // too short to be real: mark the entry "corrupted", then play the next one
};

struct RecordingEndCheck {
  bool ended = false;  // the player reports its end; the buffering spinner goes off
  RecordingEndAction action = RecordingEndAction::NONE;
};

// Recordings shorter than this that reach their end are taken for broken.
inline constexpr std::chrono::milliseconds kShortestRealRecording{1000};

// Looks at one state of the front player. `handled` is the per-recording flag: the first end
// found sets it, so a recording starts the next one only once, however often its end is seen.
// isLastOfTab is asked only when an end is found for the first time.
RecordingEndCheck checkRecordingEnd(const platform::VideoPlayerValue& value, bool& handled,
                                    const std::function<bool()>& isLastOfTab);

// Which pictures the video area shows.
enum class PictureLayout { NONE, FRONT_ONLY, REAR_ONLY, DUAL };

// Nothing without a selected entry; one-channel entries show their only player whatever the layout.
PictureLayout pictureLayoutFor(bool hasSelectedEntry, int entryChannel, VideoScreenType screenType);

// The rates the speed menu offers, in menu order.
inline constexpr double kSpeedMenuRates[] = {0.5, 1.0, 1.5, 2.0};

// "0.5X", "1.0X", "1.5X" or "2.0X"; any other rate reads "1.0X".
QString speedLabelText(double rate);

// Wall-clock time of the frame: the recording's start plus the play position, as
// "yyyy-MM-dd HH:mm:ss"; the start of 1970 when no entry is selected.
QString frameDateTimeText(const std::optional<QDateTime>& start, std::chrono::milliseconds position);

// The control bar's position text: position, " / " and duration.
QString positionText(std::chrono::milliseconds position, std::chrono::milliseconds duration);

// Layout buttons that need a second channel are inactive for a one-channel entry.
bool layoutButtonEnabled(VideoScreenType button, bool hasSelectedEntry, int entryChannel);

// An MP4 recording of the rear camera alone (it plays through the front player).
bool isRearOnlyRecording(const FileListModel* entry);

// The layout button that is on: the layout shown, and for a one-picture recording the camera
// whose picture it is; none without a recording.
std::optional<VideoScreenType> shownLayoutButton(bool hasSelectedEntry, int entryChannel, bool rearOnly,
                                                  VideoScreenType screenType);

}  // namespace zavix::app
