// The commands on loaded players: skips with one and two players, mute and volume, the speed
// across recordings, and the end of a very short recording.

#include "tests/app/playback/playback_fixture.h"
#include "tests/app/playback/playback_samples.h"

namespace zavix::app::playback_test {
namespace {

class PlaybackControl : public PlaybackTest {
 protected:
  bool bothAt(milliseconds target) {
    return waitFor([&] {
      auto near = [&](VideoPlayer* p) {
        const auto d = p->value().position - target;
        return d >= -kFrame && d <= kFrame;
      };
      return near(front()) && near(rear());
    });
  }
};

TEST_F(PlaybackControl, SkipsMoveBothPlayersAndKeepTheirState) {
  const Samples& s = Samples::get();
  ASSERT_TRUE(load(mp4Entry(s.pairFront, s.pairRear)));
  ASSERT_TRUE(rear());

  // Paused at 00:10, back to 00:00, and both stay paused.
  await([&](auto done) { video->pauseVideo(done); });
  await([&](auto done) { video->seekPlayers(milliseconds(10'000), done); });
  ASSERT_TRUE(bothAt(milliseconds(10'000)));
  await([&](auto done) { video->skipBack(done); });
  EXPECT_TRUE(bothAt(milliseconds(0)));
  EXPECT_FALSE(front()->value().isPlaying);
  EXPECT_FALSE(rear()->value().isPlaying);

  // Playing, both resume after the skip.
  await([&](auto done) { video->playVideo(done); });
  ASSERT_TRUE(waitFor([&] { return front()->value().position > milliseconds(500); }));
  await([&](auto done) { video->skipBack(done); });
  EXPECT_TRUE(waitFor([&] { return front()->value().isPlaying && rear()->value().isPlaying; }));
  EXPECT_LT(front()->value().position, milliseconds(5'000));

  // Five seconds before the end, forward goes to the end, not past it.
  await([&](auto done) { video->pauseVideo(done); });
  const milliseconds duration = front()->value().duration;
  await([&](auto done) { video->seekPlayers(duration - milliseconds(5'000), done); });
  ASSERT_TRUE(bothAt(duration - milliseconds(5'000)));
  await([&](auto done) { video->skipForward(done); });
  EXPECT_TRUE(waitFor([&] {
    auto atEnd = [&](VideoPlayer* p) { return p->value().isCompleted || p->value().position >= duration - 2 * kFrame; };
    return atEnd(front()) && atEnd(rear());
  }));
}

TEST_F(PlaybackControl, ARearOutOfStepIsBroughtBack) {
  const Samples& s = Samples::get();
  ASSERT_TRUE(load(mp4Entry(s.pairFront, s.pairRear)));
  await([&](auto done) { video->pauseVideo(done); });
  // A quarter of a second apart, as a rear that started late would be.
  await([&](auto done) { front()->seekTo(milliseconds(3'000), done); });
  await([&](auto done) { rear()->seekTo(milliseconds(2'750), done); });
  await([&](auto done) { video->playVideo(done); });
  const int before = video->rearSyncCorrections();
  ASSERT_TRUE(waitFor([&] { return video->rearSyncCorrections() > before; }));
  // Judged two seconds on, between corrections: a speed change makes libmpv's positions jump
  // for a moment, which must not pass for being in step.
  EXPECT_TRUE(waitFor([&] {
    const auto gap = rear()->value().position - front()->value().position;
    return front()->value().position > milliseconds(5'500) && mpvNumber(rear(), "speed") == 1.0 &&
           front()->value().isPlaying && gap >= -kFrame && gap <= kFrame;
  }));
}

TEST_F(PlaybackControl, OnePlayerSkipsToTheStartAndToTheEnd) {
  const Samples& s = Samples::get();
  ASSERT_TRUE(load(mp4Entry(s.vigl)));
  await([&](auto done) { video->pauseVideo(done); });
  await([&](auto done) { video->seekPlayers(milliseconds(10'000), done); });
  ASSERT_TRUE(waitPosition(front(), milliseconds(10'000)));
  await([&](auto done) { video->skipBack(done); });
  EXPECT_TRUE(waitPosition(front(), milliseconds(0)));
  await([&](auto done) { video->seekPlayers(milliseconds(3'000), done); });
  ASSERT_TRUE(waitPosition(front(), milliseconds(3'000)));
  await([&](auto done) { video->skipForward(done); });
  EXPECT_TRUE(waitPosition(front(), milliseconds(18'000)));
}

TEST_F(PlaybackControl, MuteAndVolume) {
  const Samples& s = Samples::get();
  ASSERT_TRUE(load(mp4Entry(s.pairFront, s.pairRear)));
  auto volumes = [&](double frontLevel) {
    return waitFor([&] { return mpvNumber(front(), "volume") == frontLevel && mpvNumber(rear(), "volume") == 0.0; });
  };
  video->setMute(1.0);
  EXPECT_TRUE(video->isMute());
  EXPECT_TRUE(volumes(0.0));
  video->setVolume(0.5);
  EXPECT_FALSE(video->isMute());
  EXPECT_EQ(video->volume(), 0.5);
  EXPECT_TRUE(volumes(50.0));
  // Unmuting restores the level given; a volume of 0.0 leaves the mute as it is.
  video->setMute(0.5);
  EXPECT_TRUE(volumes(0.0));
  video->setVolume(0.0);
  EXPECT_TRUE(video->isMute());
  video->setMute(0.5);
  EXPECT_FALSE(video->isMute());
  EXPECT_TRUE(volumes(50.0));
  // The next recording starts muted when the mute is on.
  video->setMute(0.5);
  ASSERT_TRUE(load(mp4Entry(s.vigl)));
  EXPECT_TRUE(waitFor([&] { return mpvNumber(front(), "volume") == 0.0; }));
}

TEST_F(PlaybackControl, SpeedSurvivesTheNextRecordingUntilReset) {
  const Samples& s = Samples::get();
  // The drift correction briefly runs the rear a little off the rate; here the rate itself counts.
  video->setRearSyncEnabled(false);
  ASSERT_TRUE(load(mp4Entry(s.pairFront, s.pairRear)));
  await([&](auto done) { video->changeSpeed(1.5, done); });
  EXPECT_EQ(mpvNumber(front(), "speed"), 1.5);
  EXPECT_EQ(mpvNumber(rear(), "speed"), 1.5);

  ASSERT_TRUE(load(mp4Entry(s.vigl)));
  EXPECT_EQ(video->playSpeed(), 1.5);
  EXPECT_TRUE(waitFor([&] { return mpvNumber(front(), "speed") == 1.5; }));
  await([&](auto done) { video->skipForward(done); });
  test::waitUntil([] { return false; }, std::chrono::seconds(1));  // the re-application after a skip
  EXPECT_EQ(mpvNumber(front(), "speed"), 1.5);

  video->setSpeedDefault();
  EXPECT_EQ(video->playSpeed(), 1.0);
  ASSERT_TRUE(load(mp4Entry(s.pairFront, s.pairRear)));
  test::waitUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(mpvNumber(front(), "speed"), 1.0);
  EXPECT_EQ(mpvNumber(rear(), "speed"), 1.0);
}

// A speed change while two players play restarts both from one frame at the new rate; a pause
// that comes while that restart runs wins, and nothing starts them again behind the user's back.
TEST_F(PlaybackControl, SpeedChangeRestartsBothTogetherAndYieldsToAPause) {
  const Samples& s = Samples::get();
  ASSERT_TRUE(load(mp4Entry(s.pairFront, s.pairRear)));
  await([&](auto done) { video->playVideo(done); });
  ASSERT_TRUE(waitFor([&] { return front()->value().position > milliseconds(500); }));

  await([&](auto done) { video->changeSpeed(2.0, done); });
  EXPECT_TRUE(front()->value().isPlaying);
  EXPECT_TRUE(rear()->value().isPlaying);
  EXPECT_EQ(mpvNumber(front(), "speed"), 2.0);
  EXPECT_EQ(mpvNumber(rear(), "speed"), 2.0);

  bool changed = false;
  video->changeSpeed(1.0, [&] { changed = true; });
  await([&](auto done) { video->pauseVideo(done); });
  ASSERT_TRUE(waitFor([&] { return changed; }));
  test::waitUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_FALSE(front()->value().isPlaying);
  EXPECT_FALSE(rear()->value().isPlaying);
  EXPECT_EQ(mpvNumber(front(), "speed"), 1.0);
  EXPECT_EQ(mpvNumber(rear(), "speed"), 1.0);
}

TEST_F(PlaybackControl, AShortRecordingReachesItsEnd) {
  const Samples& s = Samples::get();
  ASSERT_TRUE(load(mp4Entry(s.shortClip)));
  ASSERT_TRUE(front());
  EXPECT_LT(front()->value().duration, milliseconds(1000));
  EXPECT_GT(front()->value().duration, milliseconds(0));
  // The video screen takes the end from the front player's state.
  EXPECT_TRUE(waitFor([&] {
    const auto& v = front()->value();
    return v.isCompleted || v.position >= v.duration;
  }));
}

}  // namespace
}  // namespace zavix::app::playback_test
