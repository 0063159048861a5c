// RCV recordings: the native conversion into the temporary MP4 files, the channel codes of its
// result, and the recordings it cannot convert.

#include <QStringList>
#include <QtGlobal>

#include "tests/app/playback/playback_fixture.h"
#include "tests/app/playback/playback_samples.h"

namespace zavix::app::playback_test {
namespace {

// Plays RCV recordings through two entrances: loadRcv takes a generated recording through the real
// conversion, while _setRCVParam is handed a ready-made result map, so that a single outcome can
// be staged without a conversion that produces it. The channel code in the result decides how many
// players open, which layout they take and which paths the entry receives. Loading ends later than
// the call, so the tests wait for a loaded video or an alert before they look. Files go into the
// sample folder shared by the whole run, which is why each test picks file names of its own.
class RcvPlayback : public PlaybackTest {};

TEST_F(RcvPlayback, ConvertedChannelsPlayInTheirLayout) {
  const Samples& s = Samples::get();
  struct Row {
    const char* name;
    std::vector<std::string> options;
    int players;
    VideoScreenType layout;
    CameraChannelType camera;
  };
  const Row rows[] = {
      {"front only", {"--channels", "1"}, 1, VideoScreenType::FRONT, CameraChannelType::CH_1},
      {"rear only", {"--rear-only"}, 1, VideoScreenType::REAR, CameraChannelType::CH_2},
      {"both", {}, 2, VideoScreenType::DUAL, CameraChannelType::ALL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = s.dir.file(std::string(row.name) + ".rcv");
    // The row's options are appended to this common part; the "both" row adds none, because the
    // generator writes both cameras by default.
    std::vector<std::string> args{"rcv", file, "--duration", "4", "--size", "160x90"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    test::samplegen(args);
    const auto entry = rcvEntry(file);
    // One controller set serves all three rows, so the counter keeps growing; only the difference
    // shows that a load sets up the map exactly once.
    const int mapsBefore = map->initMapRequests();
    ASSERT_TRUE(loadRcv(entry)) << (alerts.empty() ? "" : alerts[0].toStdString());
    EXPECT_FALSE(veilOpen());
    EXPECT_EQ(entry->cameraType, row.camera);
    EXPECT_EQ(entry->channel, row.players);
    EXPECT_EQ(video->overlayController().playerCount(), row.players);
    EXPECT_EQ(video->videoScreenType(), row.layout);
    EXPECT_EQ(map->initMapRequests(), mapsBefore + 1);
    EXPECT_EQ(main->modelType(), ModelType::KTL);
    ASSERT_TRUE(info->drvData());
    // The 4 follows from the duration passed above: one driving record for each second.
    EXPECT_EQ(info->drvData()->drvFrameList.size(), 4u);
    ASSERT_TRUE(front());
    EXPECT_EQ(rear() != nullptr, row.players == 2);
    // A lone rear channel plays in the one player, from the rear file.
    EXPECT_EQ(front()->filePath(), row.camera == CameraChannelType::CH_2 ? MainVideoController::rearTempVideoPath()
                                                                         : MainVideoController::frontTempVideoPath());
    // The entry keeps the paths by camera, not by player: a lone rear channel fills only
    // filePathRear although the front player shows it.
    EXPECT_EQ(entry->filePath.has_value(), row.camera != CameraChannelType::CH_2);
    EXPECT_EQ(entry->filePathRear.has_value(), row.camera != CameraChannelType::CH_1);
    // The integer division drops the part second, so a video that ends slightly short of 4000 ms
    // counts as 3; hence the lower bound of 3 below.
    EXPECT_EQ(info->videoDurationSec(), front()->value().duration.count() / 1000);
    EXPECT_GE(info->videoDurationSec(), 3);
    EXPECT_TRUE(waitFor([&] { return video->isPlaying(); }));
    // With two players the rear one must be silent, or both sound tracks could be heard at once.
    if (rear()) {
      EXPECT_EQ(mpvNumber(rear(), "volume"), 0.0);
    }
  }
}

// Code 3 announces both cameras, but the rear path leads nowhere. The player count, the layout and
// entry->channel follow what can be opened, while cameraType keeps what the code announced.
TEST_F(RcvPlayback, BothChannelsWithTheRearFileMissingPlayOne) {
  const Samples& s = Samples::get();
  const std::string file = s.dir.file("telemetry.rcv");
  test::samplegen({"rcv", file, "--duration", "3", "--size", "160x90"});
  const auto entry = rcvEntry(file);
  video->_setRCVParam(entry,
                      ChannelMap{{"result", int32_t{0}},
                                 {"type", int32_t{3}},
                                 {"dst", s.vigl},
                                 {"dst_rear", s.dir.file("no_rear.mp4")}},
                      true);
  // An alert ends the wait too, so a refused load fails at the next check instead of running into
  // the timeout.
  ASSERT_TRUE(waitFor([&] { return video->isVideoLoaded() || !alerts.empty(); }));
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(entry->channel, 1);
  EXPECT_EQ(entry->cameraType, CameraChannelType::ALL);
  EXPECT_EQ(video->overlayController().playerCount(), 1);
  EXPECT_EQ(video->videoScreenType(), VideoScreenType::FRONT);
  ASSERT_TRUE(front());
  EXPECT_EQ(front()->filePath(), QString::fromStdString(s.vigl));
  EXPECT_FALSE(rear());
}

// The driving records are not readable (the file is no RCV at all) but the converted video is:
// it plays, without telemetry, and only the console says so.
TEST_F(RcvPlayback, UnreadableTelemetryStillPlaysTheVideo) {
  const Samples& s = Samples::get();
  const std::string notRcv = s.dir.file("unreadable.rcv");
  test::writeFile(notRcv, std::string(4096, 'x'));
  // The handler must be a plain function pointer, so its lambda can capture nothing and the list
  // has to be static. A static list survives a repeated run of the test, hence the clear.
  static QStringList console;
  console.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { console << text; });
  const auto entry = rcvEntry(notRcv);
  video->_setRCVParam(entry, ChannelMap{{"result", int32_t{0}}, {"type", int32_t{1}}, {"dst", s.vigl}, {"dst_rear", ""}},
                      true);
  // The outcome is kept rather than asserted here: a failing ASSERT leaves the function at once
  // and would leave the handler installed for the tests that follow.
  const bool played = waitFor([&] { return video->isVideoLoaded() || !alerts.empty(); });
  qInstallMessageHandler(previous);
  ASSERT_TRUE(played);
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(console.contains("subtitle read failed")) << console.join('\n').toStdString();
  EXPECT_FALSE(info->drvData());
  // The model type comes with the telemetry; without it the type stays UNKNOWN, where a readable
  // recording gives KTL.
  EXPECT_EQ(main->modelType(), ModelType::UNKNOWN);
  ASSERT_TRUE(front());
  EXPECT_EQ(front()->filePath(), QString::fromStdString(s.vigl));
  EXPECT_EQ(entry->cameraType, CameraChannelType::CH_1);
  EXPECT_TRUE(waitFor([&] { return video->isPlaying(); }));
}

TEST_F(RcvPlayback, ResultsWithoutPlayableVideoAreCorrupted) {
  const Samples& s = Samples::get();
  const std::string notRcv = s.dir.file("notes.rcv");
  test::writeFile(notRcv, std::string(4096, 'x'));
  const std::string notVideo = s.dir.file("notes-converted.mp4");
  test::writeFile(notVideo, "these are notes, not a video\n");
  // The conversion itself fails: its result carries no channel code.
  EXPECT_FALSE(loadRcv(rcvEntry(notRcv)));
  expectAlert("RCV File is Corrupted");
  EXPECT_FALSE(veilOpen());
  EXPECT_FALSE(video->hasFrontPlayer());

  // Results that name no front file for a one-channel code, or a front file that is not there.
  struct Row {
    ChannelValue result;
    const char* message;
  };
  // The second row names a playable front file, so the code 0 alone makes it corrupted. The last
  // two rows have a valid code and differ in the file: an absent one and an unreadable one end in
  // different messages.
  const Row rows[] = {
      {ChannelMap{{"result", int32_t{0}}, {"type", int32_t{1}}, {"dst", ""}, {"dst_rear", ""}}, "RCV File is Corrupted"},
      {ChannelMap{{"result", int32_t{0}}, {"type", int32_t{0}}, {"dst", s.vigl}, {"dst_rear", ""}},
       "RCV File is Corrupted"},
      {ChannelMap{{"result", int32_t{0}}, {"type", int32_t{1}}, {"dst", s.dir.file("none.mp4")}, {"dst_rear", ""}},
       "Video2 Not Exist"},
      // A front file that is there but no video: the players cannot open it.
      {ChannelMap{{"result", int32_t{0}}, {"type", int32_t{1}}, {"dst", notVideo}, {"dst_rear", ""}},
       "Video1 Not Exist"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(toJson(row.result));
    video->_setRCVParam(rcvEntry(notRcv), row.result, true);
    // Only alerts are watched, since none of these results may load a video. The list has to be
    // empty when a row starts, or the wait would end on the alert of the row before.
    ASSERT_TRUE(waitFor([&] { return !alerts.empty(); }));
    expectAlert(row.message);
    EXPECT_FALSE(video->isVideoLoaded());
  }
}

}  // namespace
}  // namespace zavix::app::playback_test
