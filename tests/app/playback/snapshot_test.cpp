// Snapshots of the players: the PNG files written, their names and text, and the telemetry text of
// a loaded recording.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QImage>
#include <QImageReader>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/model/report/drv/frame_data.h"
#include "app/system/shared_preferences/preferences.h"
#include "app/view_model/controller/video/snapshot.h"
#include "tests/app/playback/playback_fixture.h"
#include "tests/app/playback/playback_samples.h"

namespace zavix::app::playback_test {
namespace {

namespace fs = std::filesystem;

// RGB32 has no transparency, so a pixel read back from the PNG can be compared with the original
// directly.
QImage filled(QSize size, QColor color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// Hidden and system entries are included so that a leftover temporary file with a leading dot is
// counted as well. Folders are not listed.
QStringList namesIn(const std::string& folder) {
  return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

const std::vector<SnapshotText> kText{{"Time", "2024-03-15 14:25:53"}, {"Position", "37.566500, 126.978000"},
                                      {"Speed", "42 km/h"}, {"Events", "Harsh brake"}};

// Takes two pictures of different size and colour through one call, so a mix-up between the frames
// shows in the size or the pixel read back.
TEST(Snapshots, WritesEachFrameAsAPngWithItsText) {
  test::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  const std::vector<std::pair<QString, QImage>> frames{{"CH_1", filled({64, 36}, Qt::red)},
                                                       {"CH_2", filled({32, 18}, Qt::blue)}};
  // 83456 ms is 1 min, 23 s and 456 ms, which the names show as 00-01-23.456. Both frames share
  // the stem and the time; the label alone keeps them apart.
  const auto result = writeSnapshots(folder, "20240315_142530_N", milliseconds(83456), frames, kText);
  ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
  ASSERT_EQ(result.written, QStringList({folder + "/20240315_142530_N_CH_1_00-01-23.456.png",
                                         folder + "/20240315_142530_N_CH_2_00-01-23.456.png"}));
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    QImageReader reader(result.written[static_cast<int>(i)]);
    EXPECT_EQ(reader.format(), "png");
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(back.size(), frames[i].second.size());
    // The point (3, 3) lies inside both pictures. Each has a single colour and PNG loses nothing,
    // so one exact pixel speaks for the whole picture.
    EXPECT_EQ(back.pixel(3, 3), frames[i].second.pixel(3, 3));
    for (const auto& chunk : kText) EXPECT_EQ(back.text(chunk.key), chunk.value) << chunk.key.toStdString();
  }
  EXPECT_EQ(namesIn(dir.path().string()).size(), 2) << "a temporary file remains";
}

TEST(Snapshots, TakenNamesAreNeverOverwritten) {
  test::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  // Someone else's file under the first name stays as it is.
  test::writeFile(dir.file("rec_CH_1_00-00-05.000.png"), "not ours");
  const std::vector<std::pair<QString, QImage>> frames{{"CH_1", filled({16, 9}, Qt::green)}};
  QStringList all;
  // Two identical calls: the first finds the plain name taken and moves to (2), the second finds
  // that taken as well and moves to (3). The number goes before the extension, so the files remain
  // PNGs by name.
  for (int i = 0; i < 2; ++i) {
    const auto result = writeSnapshots(folder, "rec", milliseconds(5000), frames, {});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    all += result.written;
  }
  EXPECT_EQ(all, QStringList({folder + "/rec_CH_1_00-00-05.000 (2).png", folder + "/rec_CH_1_00-00-05.000 (3).png"}));
  EXPECT_EQ(test::readFile(dir.file("rec_CH_1_00-00-05.000.png")), "not ours");
  for (const QString& path : all) EXPECT_EQ(QImage(path).size(), QSize(16, 9));
  // The foreign file and the two pictures; a leftover temporary file would make it four.
  EXPECT_EQ(namesIn(dir.path().string()).size(), 3);
}

TEST(Snapshots, AFolderThatCannotTakeThemGivesAnErrorAndNoFile) {
  test::TempDir dir;
  test::writeFile(dir.file("plain-file"), "x");
  fs::create_directory(dir.file("read-only"));
  // Read and execute rights keep the folder open to the listing below, while creating a file in it
  // needs the write right that is missing.
  fs::permissions(dir.file("read-only"), fs::perms::owner_read | fs::perms::owner_exec);
  const struct {
    const char* name;
    std::string folder;
  } rows[] = {{"missing", dir.file("absent")}, {"a file", dir.file("plain-file")}, {"read-only", dir.file("read-only")}};
  const std::vector<std::pair<QString, QImage>> frames{{"CH_1", filled({16, 9}, Qt::green)}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The superuser writes into a read-only folder all the same.
    if (std::string(row.name) == "read-only" && ::geteuid() == 0) continue;
    // The picture and the text are good in every row, so an error can only come from the folder.
    const auto result = writeSnapshots(QString::fromStdString(row.folder), "rec", milliseconds(0), frames, kText);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_TRUE(result.written.isEmpty());
    // Of the three rows only the read-only one names a folder that exists before the call; a path
    // that is no folder has nothing to list.
    if (fs::is_directory(row.folder)) {
      EXPECT_TRUE(namesIn(row.folder).isEmpty());
    }
  }
  fs::permissions(dir.file("read-only"), fs::perms::owner_all);
  // A missing picture writes nothing either.
  const auto none = writeSnapshots(QString::fromStdString(dir.path().string()), "rec", milliseconds(0),
                                   {{"CH_1", QImage()}}, {});
  // A null image must be reported as an error, not passed over as if there had been nothing to
  // write.
  EXPECT_FALSE(none.error.isEmpty());
  // The read-only folder does not show up here, because namesIn lists files only.
  EXPECT_EQ(namesIn(dir.path().string()), QStringList({"plain-file"}));
}

TEST(Snapshots, TheFolderIsRememberedAndCreated) {
  test::TempDir dir;
  // The user's own settings stay untouched: this run keeps its settings in the test folder.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.file("settings")));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir.file("settings")));
  // Neither shots nor today exists yet, so both levels have to be created, not just the last one.
  const QString folder = QString::fromStdString(dir.file("shots/today"));
  setSnapshotFolder(folder);
  EXPECT_EQ(snapshotFolder(), folder);
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

using SnapshotTelemetry = PlaybackTest;

TEST_F(SnapshotTelemetry, HoldsTheTimeOfTheCurrentRecord) {
  EXPECT_TRUE(snapshotTextOf(*info).empty());  // nothing loaded
  const Samples& s = Samples::get();
  const std::string file = s.dir.file("snapshot.rcv");
  test::samplegen({"rcv", file, "--duration", "4", "--size", "160x90"});
  ASSERT_TRUE(loadRcv(rcvEntry(file)));
  // Pausing comes before the seek; running players would move on from 2500 ms while the test waits
  // for the position.
  await([&](auto done) { video->pauseVideo(done); });
  await([&](auto done) { video->seekPlayers(milliseconds(2500), done); });
  // A seek ends on a frame, which need not lie at exactly 2500 ms, so a distance of one frame is
  // accepted. The wait is needed because the info controller's position can trail the players.
  ASSERT_TRUE(waitFor([&] { return std::abs(info->currentPositionMs() - 2500) <= kFrame.count(); }));
  // The cast gives null when there is no current record and also when it belongs to another
  // family, so the next check covers both.
  const auto* record = dynamic_cast<const KTLDrvFrame*>(info->currentData());
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->time.isValid());
  const auto text = snapshotTextOf(*info);
  // Entries are looked up by key, so the test does not depend on their order.
  const auto time = std::find_if(text.begin(), text.end(), [](const SnapshotText& t) { return t.key == "Time"; });
  ASSERT_NE(time, text.end());
  EXPECT_EQ(time->value, record->time.toString("yyyy-MM-dd HH:mm:ss"));
  const auto speed = std::find_if(text.begin(), text.end(), [](const SnapshotText& t) { return t.key == "Speed"; });
  // The speed only has to be present; its value is not compared.
  EXPECT_NE(speed, text.end());

  // Written into a picture, the same text comes back out of it.
  test::TempDir dir;
  const auto result = writeSnapshots(QString::fromStdString(dir.path().string()), "snapshot", milliseconds(2500),
                                     {{"CH_1", front()->videoFrame()}}, text);
  ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
  // value(0) gives an empty string if nothing was written, which loads as a null image and fails
  // the size check instead of reading past the list.
  const QImage back(result.written.value(0));
  // The picture has the size of the recorded video, 160 by 90, not that of the widget showing it.
  EXPECT_EQ(back.size(), QSize(160, 90));
  EXPECT_EQ(back.text("Time"), time->value);
}

}  // namespace
}  // namespace zavix::app::playback_test
