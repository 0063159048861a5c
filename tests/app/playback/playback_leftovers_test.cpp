// What a load leaves behind: the temporary copies of the recordings it replaced go once nothing
// plays them, and a recording that cannot be played is marked in the list and named in its alert.

#include <QFileInfo>
#include <QLabel>

#include "app/utils/global/temp_video_files.h"
#include "app/view/file_list/file_list_row_model.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "tests/app/playback/playback_fixture.h"
#include "tests/app/playback/playback_samples.h"

namespace zavix::app::playback_test {
namespace {

class Leftovers : public PlaybackTest {
 protected:
  void TearDown() override {
    PlaybackTest::TearDown();
    TempVideoFiles::removeAll();
  }
  // The detail under the open alert's message, if an alert with one is open.
  static std::optional<QString> openAlertDetail() {
    for (QWidget* w : QApplication::allWidgets()) {
      if (w->objectName() != "userCustomDialog" || !w->isVisible()) continue;
      if (auto* label = w->findChild<QLabel*>("dialogDetail")) return label->text();
    }
    return std::nullopt;
  }
  SideBarController* sideBar = registry.emplace<SideBarController>(registry, channel);
};

std::shared_ptr<FileListModel> rcvSample(const std::string& path) {
  test::samplegen({"rcv", path, "--duration", "4", "--size", "160x90"});
  return rcvEntry(path);
}

TEST_F(Leftovers, CopiesOfAReplacedRecordingGoOnceNothingPlaysThem) {
  const Samples& s = Samples::get();
  struct Row {
    const char* name;
    bool rcv;        // the first recording is converted from RCV, else repaired from MP4
    bool newList;    // the second comes with a new list (a new id), else from the same list
  };
  const Row rows[] = {
      {"repaired, then the next of the list", false, false},
      {"repaired, then a new list", false, true},
      {"converted, then a new list", true, true},
      {"converted, then the next of the list", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.rcv) {
      ASSERT_TRUE(loadRcv(rcvSample(s.dir.file(std::string("leftover-") + (row.newList ? "a" : "b") + ".rcv"))));
    } else {
      ASSERT_TRUE(load(mp4Entry(s.traxFront, s.traxRear)));
    }
    const QStringList copies{MainVideoController::frontTempVideoPath(), MainVideoController::rearTempVideoPath()};
    for (const QString& copy : copies) {
      ASSERT_TRUE(QFileInfo::exists(copy)) << copy.toStdString();
      EXPECT_TRUE(video->playerReads(copy)) << copy.toStdString();
    }
    // The next recording needs no copy of its own.
    if (row.newList) {
      main->init();
      video->disposeVideo();
    }
    ASSERT_TRUE(load(mp4Entry(s.vigl)));
    EXPECT_TRUE(waitFor([&] { return video->isPlaying(); }));
    for (const QString& copy : copies) EXPECT_FALSE(QFileInfo::exists(copy)) << copy.toStdString();
  }
}

TEST_F(Leftovers, ClosingDeletesTheCopiesOfEveryIdOfTheRun) {
  const Samples& s = Samples::get();
  ASSERT_TRUE(load(mp4Entry(s.trax)));
  const QString first = MainVideoController::frontTempVideoPath();
  ASSERT_TRUE(QFileInfo::exists(first));
  // A new list; its first recording is repaired again, under the new id.
  main->init();
  ASSERT_TRUE(load(mp4Entry(s.viglTagged)));
  const QString second = MainVideoController::frontTempVideoPath();
  ASSERT_NE(first, second);
  ASSERT_TRUE(QFileInfo::exists(second));
  EXPECT_TRUE(TempVideoFiles::noted().contains(first));
  main->close();
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_FALSE(QFileInfo::exists(second));
}

TEST_F(Leftovers, UnplayableRecordingsAreMarkedCorruptedAndNamed) {
  const Samples& s = Samples::get();
  const std::string empty = s.dir.file("20240601_080000_N.mp4");
  test::writeFile(empty, "");
  const std::string notMp4 = s.dir.file("20240601_090000_N.mp4");
  test::writeFile(notMp4, "these are notes, not a video\n");
  const std::string notRcv = s.dir.file("20240601_100000_N.rcv");
  test::writeFile(notRcv, std::string(4096, 'x'));
  struct Row {
    std::shared_ptr<FileListModel> entry;
    const char* message;
    const char* fileName;
  };
  const Row rows[] = {
      {mp4Entry(empty), "Video is Corrupted", "20240601_080000_N.mp4"},
      {mp4Entry(notMp4), "MP4 File is Corrupted", "20240601_090000_N.mp4"},
      {rcvEntry(notRcv), "RCV File is Corrupted", "20240601_100000_N.rcv"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    alerts.clear();
    sideBar->playVideo(&window, row.entry, true);
    ASSERT_TRUE(waitFor([&] { return !alerts.empty(); }));
    test::drainEvents();
    EXPECT_EQ(openAlertMessage(), QString::fromLatin1(row.message));
    EXPECT_EQ(openAlertDetail(), QString::fromLatin1(row.fileName));
    // The list shows the mark as it shows it for any recording that failed.
    EXPECT_TRUE(row.entry->playFailed);
    EXPECT_NE(main->selectedFile(), row.entry);
    FileListRowModel model;
    model.setEntries({row.entry});
    EXPECT_EQ(model.data(model.index(0), FileListRowModel::EventTextRole).toString(), QStringLiteral("corrupted"));
    closeAlerts();
  }
}

}  // namespace
}  // namespace zavix::app::playback_test
