// The libmpv player on real sample recordings: opening, the states it reports, and the commands.

#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/video_player.h"
#include "tests/platform/player_test_util.h"
#include "tests/support/test_support.h"

namespace zavix::platform::test {
namespace {

// Exercises VideoPlayer from opening to disposal, comparing the state held in value() with
// positions asked for afresh and with properties read through mpvProperty. Commands finish
// asynchronously, so the tests wait for a completion callback or for a state to appear before
// judging the outcome. Playing, seeking and end-of-file checks need a player that has opened
// successfully; the remaining ones cover files that fail to open and players that are disposed or
// deleted while answers are still owed.
std::chrono::milliseconds ffprobeDuration(const std::string& file) {
  const auto r = zavix::test::run({zavix::test::ffprobePath(), "-v", "error", "-show_entries", "format=duration",
                                   "-of", "default=noprint_wrappers=1:nokey=1", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // ffprobe prints bare seconds, so "2.002000" becomes 2002.0 and then 2002 ms. Rounding instead
  // of truncating keeps a product such as 2001.9999 from losing a millisecond. Empty output makes
  // std::stod throw, which gtest reports as a failed test.
  return std::chrono::milliseconds{std::llround(std::stod(r.out) * 1000.0)};
}

TEST(VideoPlayerOpen, KnowsTheDurationOncePausedAtTheStart) {
  VideoPlayer player(QString::fromStdString(samples().twoSeconds));
  ASSERT_EQ(initialize(player), true) << player.value().errorDescription.toStdString();
  const auto& v = player.value();
  EXPECT_TRUE(v.isInitialized);
  EXPECT_FALSE(v.isPlaying);
  EXPECT_FALSE(v.isCompleted);
  EXPECT_FALSE(v.hasError);
  EXPECT_EQ(v.position, 0ms);
  // The two durations may differ by up to one frame in either direction, hence the absolute value.
  EXPECT_LE(std::abs((v.duration - ffprobeDuration(samples().twoSeconds)).count()), kFrame.count());
  // Paused at load: nothing moves without play.
  spin(300ms);
  EXPECT_EQ(askPosition(player), 0ms);
  EXPECT_FALSE(player.value().isPlaying);
  // Once only: a second initialise is refused and leaves the working player as it was.
  EXPECT_EQ(initialize(player), false);
  EXPECT_TRUE(player.value().isInitialized);
  EXPECT_FALSE(player.value().hasError);
}

// One case is an existing file whose contents are not video despite its name, the other a path
// with nothing behind it. Both must answer false and leave an error with a description, without
// ever counting as initialised.
TEST(VideoPlayerOpen, FilesThatCannotPlayFail) {
  zavix::test::TempDir dir;
  const std::string text = dir.file("notes.mp4");
  zavix::test::writeFile(text, "this is a text file and no video at all\n");
  const struct {
    const char* name;
    std::string path;
  } cases[] = {{"text renamed", text}, {"missing", dir.file("absent.mp4")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop so that an error left behind by one case cannot satisfy the checks of
    // the next.
    VideoPlayer player(QString::fromStdString(c.path));
    EXPECT_EQ(initialize(player), false);
    EXPECT_TRUE(player.value().hasError);
    EXPECT_FALSE(player.value().errorDescription.isEmpty());
    EXPECT_FALSE(player.value().isInitialized);
  }
}

TEST(VideoPlayerOpen, TimeOutFailsAndStaysFailed) {
  VideoPlayer player(QString::fromStdString(samples().twoSeconds));
  // The same sample opens in the other tests when no limit is passed, so the failure here comes
  // from the one-millisecond limit and not from the file.
  EXPECT_EQ(initialize(player, 1ms), false);
  EXPECT_TRUE(player.value().hasError);
  // The load that was still running must not bring the player to life afterwards.
  spin(500ms);
  EXPECT_FALSE(player.value().isInitialized);
}

// Gives each test its own opened player on the six-second sample. The ASSERT in SetUp is fatal, so
// gtest skips the test body when opening fails and the bodies can rely on an initialised player.
class VideoPlayerCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(initialize(player), true) << player.value().errorDescription.toStdString(); }
  VideoPlayer player{QString::fromStdString(samples().sixSeconds)};
};

TEST_F(VideoPlayerCommands, PlayAdvancesAndPauseHolds) {
  ASSERT_TRUE(await([&](auto done) { player.play(done); }));
  EXPECT_TRUE(player.value().isPlaying);
  EXPECT_TRUE(waitUntil([&] { return askPosition(player) >= 500ms; }));
  ASSERT_TRUE(await([&](auto done) { player.pause(done); }));
  EXPECT_FALSE(player.value().isPlaying);
  // Two fresh readings 300 ms apart must be equal, which shows that playback itself has halted and
  // not merely that the isPlaying flag has flipped.
  const auto held = askPosition(player);
  spin(300ms);
  EXPECT_EQ(askPosition(player), held);
  EXPECT_EQ(player.value().position, held);
}

TEST_F(VideoPlayerCommands, SeekLandsOnTheFrame) {
  // Key frames are a second apart: a seek to the key frame would miss all of these.
  for (const auto target : {1234ms, 2500ms, 467ms, 5300ms}) {
    SCOPED_TRACE(target.count());
    std::optional<std::chrono::milliseconds> atDone;
    // The callback copies the position at the moment of completion. Reading value() after the wait
    // instead could pass thanks to an update that arrived later.
    player.seekTo(target, [&] { atDone = player.value().position; });
    ASSERT_TRUE(waitUntil([&] { return atDone.has_value(); }));
    // Already there when the seek reports done, and libmpv agrees when asked.
    EXPECT_LE(std::abs((*atDone - target).count()), kFrame.count());
    EXPECT_LE(std::abs((askPosition(player) - target).count()), kFrame.count());
  }
}

TEST_F(VideoPlayerCommands, VolumeMapsOntoLibmpvsScale) {
  const struct {
    double level;
    // Levels from 0 to 1 scale linearly to 0 to 100 and anything outside is clamped: 0.5 gives 50,
    // 1.7 gives 100 and not 170, and -0.2 gives 0.
    double mpv;
  } cases[] = {{0.5, 50}, {0.0, 0}, {1.0, 100}, {1.7, 100}, {-0.2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    ASSERT_TRUE(await([&](auto done) { player.setVolume(c.level, done); }));
    EXPECT_DOUBLE_EQ(player.mpvProperty("volume").toDouble(), c.mpv);
  }
}

TEST_F(VideoPlayerCommands, DoubleSpeedRunsTwiceAsFarAsNormal) {
  VideoPlayer normal(QString::fromStdString(samples().sixSeconds));
  ASSERT_EQ(initialize(normal), true);
  ASSERT_TRUE(await([&](auto done) { player.setPlaybackSpeed(2.0, done); }));
  EXPECT_DOUBLE_EQ(player.mpvProperty("speed").toDouble(), 2.0);
  // Speed belongs to a single player: doubling one must leave the other at 1.0.
  EXPECT_DOUBLE_EQ(normal.mpvProperty("speed").toDouble(), 1.0);

  // Both run side by side on the same clock; compare how far each got over the same stretch.
  normal.play();
  player.play();
  // Players may take different times to get going, so measuring starts only once both have moved
  // past 300 ms.
  ASSERT_TRUE(waitUntil([&] { return askPosition(normal) >= 300ms && askPosition(player) >= 300ms; }));
  const auto normalStart = askPosition(normal);
  const auto fastStart = askPosition(player);
  // The stretch is short enough for the sample: 1200 ms at normal speed is about 2400 ms at double
  // speed, which still ends well before six seconds.
  ASSERT_TRUE(waitUntil([&] { return askPosition(normal) >= normalStart + 1200ms; }));
  const auto fast = askPosition(player) - fastStart;
  const auto slow = askPosition(normal) - normalStart;
  // Accepts a ratio between 1.5 and 2.5 to absorb timing jitter. If the normal player covered 1200
  // ms, the fast one must have covered more than 1800 and less than 3000.
  EXPECT_GT(fast.count(), slow.count() * 3 / 2);
  EXPECT_LT(fast.count(), slow.count() * 5 / 2);
}

TEST(VideoPlayerEnd, PlayingToTheEndCompletes) {
  VideoPlayer player(QString::fromStdString(samples().twoSeconds));
  ASSERT_EQ(initialize(player), true);
  int changes = 0;
  player.addListener([&changes] { ++changes; });
  player.play();
  ASSERT_TRUE(waitUntil([&] { return player.value().isCompleted; }));
  EXPECT_FALSE(player.value().isPlaying);
  // The last frame starts before the file's end, so the final position can fall short of the
  // duration; two frames of slack allow for that.
  EXPECT_GE(player.value().position, player.value().duration - 2 * kFrame);
  EXPECT_GT(changes, 0);
  // Kept open at the end: a seek back brings it out of the completed state.
  ASSERT_TRUE(await([&](auto done) { player.seekTo(1000ms, done); }));
  EXPECT_TRUE(waitUntil([&] { return !player.value().isCompleted; }));
}

TEST(VideoPlayerListeners, RemovedListenerHearsNothingMore) {
  VideoPlayer player(QString::fromStdString(samples().twoSeconds));
  int kept = 0, removed = 0;
  player.addListener([&kept] { ++kept; });
  const int id = player.addListener([&removed] { ++removed; });
  ASSERT_EQ(initialize(player), true);
  EXPECT_GT(removed, 0);  // becoming initialised is a change
  askPosition(player);    // an answered position always notifies
  const int keptBefore = kept;
  player.removeListener(id);
  const int removedAt = removed;
  askPosition(player);
  ASSERT_TRUE(await([&](auto done) { player.seekTo(1000ms, done); }));
  askPosition(player);
  // The kept listener is the control: if its count did not rise, an unchanged count for the
  // removed one could simply mean that nothing was notified.
  EXPECT_GT(kept, keptBefore);
  EXPECT_EQ(removed, removedAt);
}

TEST(VideoPlayerListeners, ListenerRemovingAnotherMidNotificationSilencesIt) {
  VideoPlayer player(QString::fromStdString(samples().twoSeconds));
  ASSERT_EQ(initialize(player), true);
  int second = 0;
  int secondId = 0;
  // Captures secondId by reference because the id is known only after the next line. It is added
  // first so that, with listeners called in the order they were added, the removal happens before
  // the second one's turn in the same notification.
  player.addListener([&] { player.removeListener(secondId); });
  secondId = player.addListener([&second] { ++second; });
  askPosition(player);
  EXPECT_EQ(second, 0);
}

TEST(VideoPlayerDispose, TwiceIsHarmlessAndLaterCallsStillComplete) {
  VideoPlayer player(QString::fromStdString(samples().twoSeconds));
  ASSERT_EQ(initialize(player), true);
  int calls = 0;
  player.addListener([&calls] { ++calls; });
  // Requests in flight at dispose still get their answer.
  bool pendingPlay = false;
  // No event loop is run by the test between this request and dispose, so its answer can only be
  // collected by the wait further down.
  player.play([&pendingPlay] { pendingPlay = true; });
  player.dispose();
  player.dispose();
  EXPECT_TRUE(player.isDisposed());
  EXPECT_FALSE(player.value().isInitialized);
  EXPECT_FALSE(player.value().isPlaying);
  EXPECT_TRUE(player.picture().isNull());
  EXPECT_TRUE(player.mpvProperty("volume").isEmpty());
  // Taken after dispose, so notifications sent by the disposal itself are allowed; what is checked
  // is silence from here on.
  const int callsAtDispose = calls;

  EXPECT_TRUE(waitUntil([&] { return pendingPlay; }));
  EXPECT_TRUE(await([&](auto done) { player.play(done); }));
  EXPECT_TRUE(await([&](auto done) { player.pause(done); }));
  EXPECT_TRUE(await([&](auto done) { player.seekTo(500ms, done); }));
  EXPECT_TRUE(await([&](auto done) { player.setPlaybackSpeed(2.0, done); }));
  EXPECT_TRUE(await([&](auto done) { player.setVolume(0.5, done); }));
  // Disposal is final: the player refuses to open again, even though the file is a good one.
  EXPECT_EQ(initialize(player), false);
  askPosition(player);
  EXPECT_EQ(calls, callsAtDispose);
  EXPECT_FALSE(player.value().isPlaying);
}

TEST(VideoPlayerDispose, DeletedPlayerStillAnswersWhatItOwed) {
  auto player = std::make_unique<VideoPlayer>(QString::fromStdString(samples().twoSeconds));
  ASSERT_EQ(initialize(*player), true);
  player->play();
  bool seeked = false;
  std::optional<std::chrono::milliseconds> position;
  // Both callbacks capture only locals that outlive the player, so they can still run after the
  // reset.
  player->seekTo(500ms, [&seeked] { seeked = true; });
  player->position([&position](std::chrono::milliseconds p) { position = p; });
  player.reset();
  EXPECT_FALSE(seeked);  // never from inside the destructor
  EXPECT_TRUE(waitUntil([&] { return seeked && position.has_value(); }));
}

TEST(VideoPlayerDispose, CommandsItCouldNotCarryOutStillCompleteWhenDeletedAtOnce) {
  // Never initialised, and disposed: both answer without libmpv, and must outlive the player.
  for (const bool disposeFirst : {false, true}) {
    SCOPED_TRACE(disposeFirst ? "disposed" : "not initialised");
    auto player = std::make_unique<VideoPlayer>(QString::fromStdString(samples().twoSeconds));
    if (disposeFirst) player->dispose();
    int answers = 0;
    std::optional<bool> opened;
    player->play([&answers] { ++answers; });
    player->seekTo(500ms, [&answers] { ++answers; });
    player->setVolume(0.5, [&answers] { ++answers; });
    player->position([&answers](std::chrono::milliseconds) { ++answers; });
    // Asked only of the disposed player, where a refusal is expected; on the fresh one this would
    // start a real load. Its answer is kept apart from the four that are counted.
    if (disposeFirst) player->initialize(1s, [&opened](bool ok) { opened = ok; });
    player.reset();
    // The four answers are those of play, seekTo, setVolume and position.
    EXPECT_TRUE(waitUntil([&] { return answers == 4 && (!disposeFirst || opened.has_value()); }));
    spin(50ms);  // and only once
    EXPECT_EQ(answers, 4);
    if (disposeFirst) {
      EXPECT_EQ(opened, false);
    }
  }
}

}  // namespace
}  // namespace zavix::platform::test
