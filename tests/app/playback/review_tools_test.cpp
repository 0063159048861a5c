// The review keys' work on real players: frame steps move both cameras of a pair together and
// come back to the frame they left; a step while playing pauses first.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

#include "app/view_model/controller/video/review_tools.h"
#include "app/view_model/controller/video/snapshot.h"
#include "tests/app/playback/playback_fixture.h"
#include "tests/app/playback/playback_samples.h"

namespace zavix::app::playback_test {
namespace {

using ReviewFrames = PlaybackTest;

// From a start frame n the forward loop expects n+1 to n+10 and the backward loop n+9 down to n,
// in both players. A step that skips or repeats a frame therefore fails at that very step and not
// only at the end.
TEST_F(ReviewFrames, StepsMoveBothCamerasTogetherAndComeBack) {
  const Samples& s = Samples::get();
  ASSERT_TRUE(load(mp4Entry(s.pairFront, s.pairRear), true));
  ASSERT_TRUE(waitFor([&] { return video->isVideoLoaded() && rear() != nullptr; }));
  ReviewTools tools(registry);
  // Playing: the first step pauses both.
  await([&](auto done) { video->playVideo(done); });
  // Playback must be well under way, so that the first step meets running players and has
  // something to pause.
  ASSERT_TRUE(waitFor([&] { return front()->value().position > milliseconds(1000); }));

  // Both numbers are read as one pair, so a single comparison checks the position and that the
  // cameras agree.
  const auto frames = [&] { return std::pair{front()->frameNumber(), rear()->frameNumber()}; };
  // Each step is awaited until its callback runs; reading the frame numbers earlier could catch
  // the players halfway through a move.
  const auto step = [&](bool backwards) { await([&](auto done) { tools.stepFrame(backwards, done); }); };
  step(false);
  EXPECT_FALSE(video->willBePlaying());
  EXPECT_FALSE(front()->value().isPlaying || rear()->value().isPlaying);
  const auto start = frames();
  // Every expected number below is counted from this one, so the test ends here if it is negative.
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

TEST_F(ReviewFrames, SnapshotsOfAnRcvAreNamedAfterTheRecording) {
  test::TempDir dir;
  // Both formats are redirected, so the settings land in the test folder whichever format is in
  // use. This has to happen before setSnapshotFolder, which stores the folder.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.file("settings")));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir.file("settings")));
  const QString folder = QString::fromStdString(dir.file("shots"));
  setSnapshotFolder(folder);
  // It plays from temporary MP4 files, whose names must not reach the pictures.
  const std::string file = dir.file("20240501_083000_N.rcv");
  test::samplegen({"rcv", file, "--duration", "3", "--size", "160x90"});
  const auto entry = rcvEntry(file);
  ASSERT_TRUE(loadRcv(entry));
  // The players know only the temporary paths, so the recording has to be the selected file before
  // the snapshot is taken.
  main->setSelectedFile(entry);
  await([&](auto done) { video->pauseVideo(done); });
  ReviewTools tools(registry);
  tools.snapshot(&window);
  // Sorting by name puts CH_1 before CH_2, which fixes the indexes used below.
  const QStringList written = QDir(folder).entryList({"*.png"}, QDir::Files, QDir::Name);
  ASSERT_EQ(written.size(), 2) << written.join(", ").toStdString();
  // Only the front part of the name is compared, because the position that follows depends on when
  // the pause took hold.
  EXPECT_TRUE(written[0].startsWith("20240501_083000_N_CH_1_")) << written[0].toStdString();
  EXPECT_TRUE(written[1].startsWith("20240501_083000_N_CH_2_")) << written[1].toStdString();
}

// One camera: steps move it alone, and its snapshot carries the camera's wall-clock time.
TEST_F(ReviewFrames, OneCameraStepsAndItsSnapshotTellsTheCameraClock) {
  test::TempDir dir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.file("settings")));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir.file("settings")));
  const QString folder = QString::fromStdString(dir.file("shots"));
  setSnapshotFolder(folder);
  const std::string file = dir.file("20240315_142530_N_CH0.mp4");
  test::samplegen({"mp4", file, "--family", "vigl", "--duration", "4", "--size", "160x90", "--no-encoder"});
  const auto entry = mp4Entry(file);
  ASSERT_TRUE(load(entry, true));
  main->setSelectedFile(entry);
  ASSERT_TRUE(waitFor([&] { return video->isVideoLoaded(); }));
  EXPECT_EQ(rear(), nullptr);
  await([&](auto done) { video->pauseVideo(done); });
  // The later checks build on this position: three single steps from 2000 ms stay within the same
  // second, so the file name must carry 00-00-02 and only its milliseconds are left open.
  await([&](auto done) { video->seekPlayers(milliseconds(2000), done); });
  ReviewTools tools(registry);
  const long long start = front()->frameNumber();
  ASSERT_GE(start, 0);
  for (int i = 1; i <= 3; ++i) {
    await([&](auto done) { tools.stepFrame(false, done); });
    ASSERT_EQ(front()->frameNumber(), start + i);
  }
  // The picture's Time text needs a current driving record, which may arrive later than the video
  // itself.
  ASSERT_TRUE(waitFor([&] { return info->currentData() != nullptr; }));
  tools.snapshot(&window);
  const QStringList written = QDir(folder).entryList({"*.png"}, QDir::Files, QDir::Name);
  ASSERT_EQ(written.size(), 1) << written.join(", ").toStdString();
  EXPECT_TRUE(written[0].startsWith("20240315_142530_N_CH_1_00-00-02.")) << written[0].toStdString();
  const QImage picture(QDir(folder).filePath(written[0]));
  EXPECT_EQ(picture.size(), QSize(160, 90));
  // An ordinary file, not the private mode of its temporary file.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(QDir(folder).filePath(written[0])).constData(), &st), 0);
  // The mask can only be read by setting a new one, so it is set to 0 and put back at once. With a
  // mask of 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // The recording starts at 14:25:30 and the picture lies about 2 s in, near 14:25:32. The prefix
  // stops after the tens digit, so a second more or less still passes.
  EXPECT_TRUE(picture.text("Time").startsWith("2024-03-15 14:25:3")) << picture.text("Time").toStdString();
}

}  // namespace
}  // namespace zavix::app::playback_test
