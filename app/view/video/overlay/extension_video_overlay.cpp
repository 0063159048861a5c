/*
 * Answers the overlay's questions from plain inputs: whether a recording has ended, which pictures
 * and buttons go with an entry, how times and rates read. Nothing is stored here; the one thing
 * written back is the caller's flag in checkRecordingEnd. A missing entry or start time is an
 * ordinary input with its own result.
 */
#include "app/view/video/overlay/extension_video_overlay.h"

#include "app/utils/global/utils.h"
#include "platform/video_player.h"

namespace zavix::app {


QString positionText(std::chrono::milliseconds position, std::chrono::milliseconds duration) {
  return Util::formatDuration(position) + QStringLiteral(" / ") + Util::formatDuration(duration);
}

RecordingEndCheck checkRecordingEnd(const platform::VideoPlayerValue& value, bool& handled,
                                    const std::function<bool()>& isLastOfTab) {
  RecordingEndCheck check;
  // A zero duration is left out, or position 0 would already pass for the end: 0 of 0 ms is no
  // end, 60000 of 60000 is.
  const bool atEnd = value.duration.count() != 0 && value.position >= value.duration;
  check.ended = value.isCompleted || atEnd;
  if (!check.ended || handled) return check;
  handled = true;
  // An empty function counts as the last of the tab, so nothing follows.
  if (!isLastOfTab || isLastOfTab()) return check;
  // 1000 ms still plays the next one, 999 is marked; a completed player with duration 0 is marked
  // too.
  check.action = value.duration >= kShortestRealRecording ? RecordingEndAction::PLAY_NEXT
                                                          : RecordingEndAction::MARK_CORRUPTED_NEXT;
  return check;
}

PictureLayout pictureLayoutFor(bool hasSelectedEntry, int entryChannel, VideoScreenType screenType) {
  if (!hasSelectedEntry) return PictureLayout::NONE;
  if (entryChannel == 1) return PictureLayout::FRONT_ONLY;
  switch (screenType) {
    case VideoScreenType::FRONT: return PictureLayout::FRONT_ONLY;
    case VideoScreenType::REAR: return PictureLayout::REAR_ONLY;
    case VideoScreenType::DUAL: return PictureLayout::DUAL;
  }
  return PictureLayout::FRONT_ONLY;
}

QString speedLabelText(double rate) {
  // Comparing with == holds because 0.5, 1.5 and 2.0 are exact in binary.
  if (rate == 0.5) return QStringLiteral("0.5X");
  if (rate == 1.5) return QStringLiteral("1.5X");
  if (rate == 2.0) return QStringLiteral("2.0X");
  return QStringLiteral("1.0X");
}

QString frameDateTimeText(const std::optional<QDateTime>& start, std::chrono::milliseconds position) {
  const QDateTime base = start ? *start : QDateTime(QDate(1970, 1, 1), QTime(0, 0));
  return Util::dateTimeToString(base.addMSecs(position.count()));
}

bool layoutButtonEnabled(VideoScreenType button, bool hasSelectedEntry, int entryChannel) {
  if (button == VideoScreenType::FRONT) return true;
  return !(hasSelectedEntry && entryChannel == 1);
}

bool isRearOnlyRecording(const FileListModel* entry) {
  return entry != nullptr && entry->exType == ExType::MP4 && entry->cameraType == CameraChannelType::CH_2 &&
         !entry->filePathRear;
}

std::optional<VideoScreenType> shownLayoutButton(bool hasSelectedEntry, int entryChannel, bool rearOnly,
                                                  VideoScreenType screenType) {
  if (!hasSelectedEntry) return std::nullopt;
  if (entryChannel == 1) return rearOnly ? VideoScreenType::REAR : VideoScreenType::FRONT;
  return screenType;
}

}  // namespace zavix::app
