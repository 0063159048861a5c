// The overlay's decisions that need no widget: the end of a recording, the layout, the texts and
// the progress bar's mapping.

#include <gtest/gtest.h>

#include "app/view/video/controls/view_controls.h"
#include "app/view/video/overlay/extension_video_overlay.h"
#include "app/view/video/sub_widget/video_progress_bar.h"
#include "platform/video_player.h"

namespace zavix::app {
namespace {

using std::chrono::milliseconds;

// Checks the overlay's plain functions by feeding them hand-built values and comparing the results
// with expected ones. The helper makes an initialized player value from millisecond numbers for
// the recording-end tests. Those tests also hold a handled flag that checkRecordingEnd writes
// through a reference, so the flag carries the state from one call to the next. The other tests
// pass sizes, times and fractions straight in and share nothing, so they can run in any order.
platform::VideoPlayerValue state(long long position, long long duration, bool completed = false) {
  platform::VideoPlayerValue v;
  v.isInitialized = true;
  v.position = milliseconds(position);
  v.duration = milliseconds(duration);
  v.isCompleted = completed;
  return v;
}

// An end is seen either by position or by the completion flag: 9960 of 10000 ms counts only
// because the player says so. The limit for a usable recording is 1000 ms, so 999 is marked
// corrupted. Position 0 equals duration 0, yet an unknown duration must not count as an end. The
// last recording of a tab still sets the handled flag although it starts nothing.
TEST(RecordingEnd, DecidesOnceWhatFollows) {
  struct Row {
    const char* name;
    platform::VideoPlayerValue value;
    bool handledBefore;
    bool isLast;
    bool ended;
    RecordingEndAction action;
    bool handledAfter;
  };
  const Row rows[] = {
      {"playing", state(4000, 10000), false, false, false, RecordingEndAction::NONE, false},
      {"position reached the duration", state(10000, 10000), false, false, true, RecordingEndAction::PLAY_NEXT, true},
      {"player reports completion early", state(9960, 10000, true), false, false, true, RecordingEndAction::PLAY_NEXT, true},
      {"exactly one second is real", state(1000, 1000), false, false, true, RecordingEndAction::PLAY_NEXT, true},
      {"shorter than a second", state(999, 999), false, false, true, RecordingEndAction::MARK_CORRUPTED_NEXT, true},
      {"unknown duration is not an end", state(0, 0), false, false, false, RecordingEndAction::NONE, false},
      {"already handled", state(10000, 10000), true, false, true, RecordingEndAction::NONE, true},
      {"last of the tab", state(10000, 10000), false, true, true, RecordingEndAction::NONE, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool handled = row.handledBefore;
    int asked = 0;
    const RecordingEndCheck check = checkRecordingEnd(row.value, handled, [&] {
      ++asked;
      return row.isLast;
    });
    EXPECT_EQ(check.ended, row.ended);
    EXPECT_EQ(check.action, row.action);
    EXPECT_EQ(handled, row.handledAfter);
    // The tab list is only consulted for a first end.
    EXPECT_EQ(asked, row.ended && !row.handledBefore ? 1 : 0);
  }
}

TEST(RecordingEnd, SecondEndOfTheSameRecordingStartsNothing) {
  bool handled = false;
  auto notLast = [] { return false; };
  // This call sets the flag. The next value reports the same end with the completion flag added,
  // and must not skip a further recording.
  EXPECT_EQ(checkRecordingEnd(state(10000, 10000), handled, notLast).action, RecordingEndAction::PLAY_NEXT);
  EXPECT_EQ(checkRecordingEnd(state(10000, 10000, true), handled, notLast).action, RecordingEndAction::NONE);
}

TEST(PictureLayout, OneChannelShowsItsOnlyPlayerWhateverTheLayout) {
  struct Row {
    bool selected;
    int channel;
    VideoScreenType type;
    PictureLayout expected;
  };
  // A missing selection wins over everything, then a single channel overrides the type. The type
  // decides only for two channels.
  const Row rows[] = {
      {false, 2, VideoScreenType::DUAL, PictureLayout::NONE},
      {true, 1, VideoScreenType::DUAL, PictureLayout::FRONT_ONLY},
      {true, 1, VideoScreenType::REAR, PictureLayout::FRONT_ONLY},
      {true, 2, VideoScreenType::FRONT, PictureLayout::FRONT_ONLY},
      {true, 2, VideoScreenType::REAR, PictureLayout::REAR_ONLY},
      {true, 2, VideoScreenType::DUAL, PictureLayout::DUAL},
  };
  for (const Row& row : rows) EXPECT_EQ(pictureLayoutFor(row.selected, row.channel, row.type), row.expected);
}

TEST(LayoutButtons, SecondChannelButtonsNeedATwoChannelEntry) {
  for (VideoScreenType t : {VideoScreenType::REAR, VideoScreenType::DUAL}) {
    EXPECT_FALSE(layoutButtonEnabled(t, true, 1));
    EXPECT_TRUE(layoutButtonEnabled(t, true, 2));
  }
  EXPECT_TRUE(layoutButtonEnabled(VideoScreenType::FRONT, true, 1));
}

TEST(OverlayTexts, SpeedFrameTimeAndPosition) {
  EXPECT_EQ(speedLabelText(0.5), "0.5X");
  EXPECT_EQ(speedLabelText(1.5), "1.5X");
  EXPECT_EQ(speedLabelText(2.0), "2.0X");
  // A speed without a label of its own shows as 1.0X, not as its number.
  EXPECT_EQ(speedLabelText(1.25), "1.0X");

  const QDateTime start(QDate(2024, 3, 9), QTime(23, 59, 58));
  // 23:59:58 plus 2.5 s passes midnight, and the half second is dropped. Without a start time the
  // count begins at the 1970 epoch.
  EXPECT_EQ(frameDateTimeText(start, milliseconds(2500)), "2024-03-10 00:00:00");
  EXPECT_EQ(frameDateTimeText(std::nullopt, milliseconds(0)), "1970-01-01 00:00:00");

  // 59950 ms is rounded to a full minute, not cut to 00:59. Hours appear only in the part that
  // reaches one.
  EXPECT_EQ(positionText(milliseconds(59950), milliseconds(3725000)), "01:00 / 01:02:05");
}

TEST(ProgressBarMapping, PointerToTimeIsClampedToTheBar) {
  struct Row {
    double x, width;
    long long duration, expected;
  };
  // 150 of 200 pixels is 0.75, and 0.75 of 7000 ms is 5250. A pointer outside the bar is held at
  // its ends, and a bar of width 0 gives 0 instead of a division by zero.
  const Row rows[] = {{0, 200, 10000, 0},     {100, 200, 10000, 5000}, {200, 200, 10000, 10000},
                      {-30, 200, 10000, 0},   {500, 200, 10000, 10000}, {50, 0, 10000, 0},
                      {150, 200, 7000, 5250}};
  for (const Row& r : rows) {
    const double f = ProgressBarMapping::fractionAt(r.x, r.width);
    EXPECT_EQ(ProgressBarMapping::timeAt(f, milliseconds(r.duration)).count(), r.expected) << r.x << " of " << r.width;
  }
  EXPECT_DOUBLE_EQ(ProgressBarMapping::playedFraction(milliseconds(2500), milliseconds(10000)), 0.25);
  EXPECT_DOUBLE_EQ(ProgressBarMapping::playedFraction(milliseconds(12000), milliseconds(10000)), 1.0);
  EXPECT_DOUBLE_EQ(ProgressBarMapping::playedFraction(milliseconds(100), milliseconds(0)), 0.0);
}

TEST(PlayerArea, ContentKeepsTheWindowAspectAndIsCentred) {
  // A 16:10 window: a wide area gets side bars, a tall one bars above and below.
  EXPECT_EQ(PlayerWithControls::contentRect(QSize(1000, 500), QSize(1280, 800)), QRect(100, 0, 800, 500));
  // The ratio is 1280 / 800 = 1.6, so 800 pixels of width allow 500 of height, and the remaining
  // 300 are split into 150 above and below.
  EXPECT_EQ(PlayerWithControls::contentRect(QSize(800, 800), QSize(1280, 800)), QRect(0, 150, 800, 500));
  // A portrait window still uses longer over shorter.
  EXPECT_EQ(PlayerWithControls::contentRect(QSize(1000, 500), QSize(800, 1280)), QRect(100, 0, 800, 500));
}

}  // namespace
}  // namespace zavix::app
