// The review keys' work on real players: frame steps move both cameras of a pair together and
// come back to the frame they left; a step while playing pauses first.

#include <gtest/gtest.h>

#include "app/view_model/controller/video/review_tools.h"
#include "tests/app/playback/playback_fixture.h"
#include "tests/app/playback/playback_samples.h"

namespace zavix::app::playback_test {
namespace {

using ReviewFrames = PlaybackTest;

TEST_F(ReviewFrames, StepsMoveBothCamerasTogetherAndComeBack) {
  const Samples& s = Samples::get();
  ASSERT_TRUE(load(mp4Entry(s.pairFront, s.pairRear), true));
  ASSERT_TRUE(waitFor([&] { return video->isVideoLoaded() && rear() != nullptr; }));
  ReviewTools tools(registry);
  // Playing: the first step pauses both.
  await([&](auto done) { video->playVideo(done); });
  ASSERT_TRUE(waitFor([&] { return front()->value().position > milliseconds(1000); }));

  const auto frames = [&] { return std::pair{front()->frameNumber(), rear()->frameNumber()}; };
  const auto step = [&](bool backwards) { await([&](auto done) { tools.stepFrame(backwards, done); }); };
  step(false);
  EXPECT_FALSE(video->willBePlaying());
  EXPECT_FALSE(front()->value().isPlaying || rear()->value().isPlaying);
  const auto start = frames();
  ASSERT_GE(start.first, 0);
  EXPECT_EQ(start.first, start.second);

  for (int i = 1; i <= 10; ++i) {
    step(false);
    ASSERT_EQ(frames(), std::pair(start.first + i, start.first + i)) << "forward " << i;
  }
  for (int i = 9; i >= 0; --i) {
    step(true);
    ASSERT_EQ(frames(), std::pair(start.first + i, start.first + i)) << "back to " << i;
  }
}

}  // namespace
}  // namespace zavix::app::playback_test
