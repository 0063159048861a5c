// MP4 recordings through initVideo: which files the players get, how many, in which layout, the
// repair into the temporary files, and the alerts of the loads that cannot play.

#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "tests/app/playback/playback_fixture.h"
#include "tests/app/playback/playback_samples.h"

namespace zavix::app::playback_test {
namespace {

class Mp4Playback : public PlaybackTest {};

TEST_F(Mp4Playback, EntriesPlayTheirFilesInTheirLayout) {
  const Samples& s = Samples::get();
  struct Row {
    const char* name;
    std::string front, rear;
    int players;
    VideoScreenType layout;
    ModelType family;
    bool repaired;
  };
  const Row rows[] = {
      {"one channel", s.vigl, "", 1, VideoScreenType::FRONT, ModelType::VIGL, false},
      {"front and rear", s.pairFront, s.pairRear, 2, VideoScreenType::DUAL, ModelType::VIGL, false},
      // The file list moves a lone rear file into the front slot.
      {"rear only", s.pairRear, "", 1, VideoScreenType::FRONT, ModelType::VIGL, false},
      {"rear deleted after listing", s.pairFront, s.dir.file("gone_CH1.mp4"), 1, VideoScreenType::FRONT,
       ModelType::VIGL, false},
      {"trax", s.trax, "", 1, VideoScreenType::FRONT, ModelType::TRAX, true},
      {"trax front and rear", s.traxFront, s.traxRear, 2, VideoScreenType::DUAL, ModelType::TRAX, true},
      {"vigl from the muxer version that is always repaired", s.viglTagged, "", 1, VideoScreenType::FRONT,
       ModelType::VIGL, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto entry = mp4Entry(row.front, row.rear);
    const int mapsBefore = map->initMapRequests();
    ASSERT_TRUE(load(entry));
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(video->isVideoLoaded());
    EXPECT_FALSE(veilOpen());
    EXPECT_EQ(main->selectedFile(), entry);
    EXPECT_EQ(main->modelType(), row.family);
    EXPECT_EQ(entry->channel, row.players);
    EXPECT_EQ(video->overlayController().playerCount(), row.players);
    EXPECT_EQ(video->videoScreenType(), row.layout);
    EXPECT_EQ(map->initMapRequests(), mapsBefore + 1);
    ASSERT_TRUE(front());
    EXPECT_EQ(rear() != nullptr, row.players == 2);
    const QString played = row.repaired ? MainVideoController::frontTempVideoPath() : QString::fromStdString(row.front);
    EXPECT_EQ(front()->filePath(), played);
    const QString playedRear = row.repaired ? MainVideoController::rearTempVideoPath() : QString::fromStdString(row.rear);
    if (rear()) {
      EXPECT_EQ(rear()->filePath(), playedRear);
    }
    if (row.repaired) {
      // Each repaired copy is a whole recording a real decoder accepts.
      for (const QString& copy : rear() ? QStringList{played, playedRear} : QStringList{played}) {
        const auto probe = test::run({test::ffprobePath(), "-v", "error", "-show_entries", "format=duration", "-of",
                                      "csv=p=0", copy.toStdString()});
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_NEAR(std::stod(probe.out), 6.0, 0.1) << copy.toStdString();
      }
    }
    EXPECT_EQ(info->videoDurationSec(), front()->value().duration.count() / 1000);
    EXPECT_GT(info->videoDurationSec(), 0);
    EXPECT_FALSE(info->subtitleMap().entries().empty());
    EXPECT_TRUE(waitFor([&] { return video->isPlaying() && front()->value().position > milliseconds(0); }));
    if (rear()) {
      EXPECT_TRUE(waitFor([&] { return rear()->value().isPlaying; }));
      // Sound comes from the front player only.
      EXPECT_EQ(mpvNumber(rear(), "volume"), 0.0);
      EXPECT_EQ(mpvNumber(front(), "volume"), 100.0);
    }
  }
}

TEST_F(Mp4Playback, LoadsThatCannotPlayTellWhy) {
  const Samples& s = Samples::get();
  const std::string empty = s.dir.file("empty.mp4");
  const std::string text = s.dir.file("notes.mp4");
  test::writeFile(empty, "");
  test::writeFile(text, "these are notes, not a video\n");
  struct Row {
    std::string front;
    const char* message;
  };
  const Row rows[] = {
      {s.dir.file("missing.mp4"), "Video Not Exist"},
      {empty, "Video is Corrupted"},
      {text, "MP4 File is Corrupted"},
  };
  // A recording plays first, so that each failure also has players to take down.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    ASSERT_TRUE(load(mp4Entry(s.vigl)));
    EXPECT_FALSE(load(mp4Entry(row.front)));
    expectAlert(row.message);
    EXPECT_FALSE(video->isVideoLoaded());
    EXPECT_FALSE(video->hasFrontPlayer());
    EXPECT_FALSE(veilOpen());
  }
}

// A repair that cannot be written (a folder stands where the copy would go) is no error: the
// recording plays from its own file.
TEST_F(Mp4Playback, AFailedRepairPlaysTheOriginal) {
  const Samples& s = Samples::get();
  const QString blocked = MainVideoController::frontTempVideoPath();
  QFile::remove(blocked);
  ASSERT_TRUE(QDir().mkpath(blocked));
  struct Unblock {
    QString path;
    ~Unblock() { QDir().rmdir(path); }
  } unblock{blocked};

  ASSERT_TRUE(load(mp4Entry(s.trax)));
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(main->modelType(), ModelType::TRAX);
  EXPECT_TRUE(QFileInfo(blocked).isDir()) << "the repair wrote over the folder";
  ASSERT_TRUE(front());
  EXPECT_EQ(front()->filePath(), QString::fromStdString(s.trax));
  EXPECT_TRUE(waitFor([&] { return video->isPlaying() && front()->value().position > milliseconds(0); }));
}

TEST_F(Mp4Playback, TelemetryFollowsThePlayPosition) {
  const Samples& s = Samples::get();
  ASSERT_TRUE(load(mp4Entry(s.vigl)));
  ASSERT_EQ(main->modelType(), ModelType::VIGL);
  await([&](auto done) { video->pauseVideo(done); });
  await([&](auto done) { video->seekPlayers(milliseconds(7000), done); });
  // Samples are 100 ms apart; the one shown is at most the window away from the position.
  ASSERT_TRUE(waitFor([&] { return std::abs(info->currentPositionMs() - 7000) <= kFrame.count(); }));
  ASSERT_NE(info->currentData(), nullptr);
  const auto& entries = info->subtitleMap().entries();
  const auto shown = std::find_if(entries.begin(), entries.end(),
                                  [&](const auto& e) { return e.record.get() == info->currentData(); });
  ASSERT_NE(shown, entries.end());
  EXPECT_LE(std::abs(std::stoll(shown->key) - info->currentPositionMs()), InfoDataController::kMp4WindowMs);

  // Playing on, the polling keeps the telemetry moving.
  video->playVideo();
  EXPECT_TRUE(waitFor([&] { return info->currentPositionMs() > 7600; }));
  video->disposeVideo();
  EXPECT_FALSE(video->isVideoLoaded());
  EXPECT_FALSE(video->hasFrontPlayer());
}

}  // namespace
}  // namespace zavix::app::playback_test
