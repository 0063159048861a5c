// The four backup dialogs on a real X server: the test starts a private Xvfb, runs itself there
// and keeps the screenshots in the build folder for a person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "app/view/backup/backup_list_dialog.h"
#include "app/view/backup/backup_single_dialog.h"
#include "app/view/backup/rcv_backup_list_dialog.h"
#include "app/view/backup/start_backup_progress_dialog.h"
#include "app/view_model/controller/backup/backup_run.h"
#include "tests/app/backup/backup_dialog_fixture.h"
#include "tests/runner/channel_test_util.h"
#include "tests/app/shell/process_util.h"
#include "tests/support/test_support.h"

namespace zavix::app {
namespace {

using backup_dialog_test::DialogHarness;
using backup_dialog_test::mp4Entry;
using backup_dialog_test::rcvEntry;

// One variable does two jobs: its presence tells the child that it runs under the private server,
// and its value is the folder for the images.
constexpr const char* kChildVariable = "ZAVIX_BACKUP_SCREENSHOT_DIR";
// The order must match the sizes table in the parent test, which pairs the two by index.
constexpr const char* kShots[] = {"backup_single.png", "backup_list.png", "backup_rcv_list.png", "backup_progress.png"};

QString screenshotDir() { return QStringLiteral(ZAVIX_BUILD_DIR "/screenshots"); }

// Looks at every third pixel in both directions, enough to tell a blank window from a drawn one.
// The image must not be null or empty, since pixel (0, 0) is read first.
bool uniform(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (image.pixel(x, y) != first) return false;
  return true;
}

// The picture is taken from the screen and not rendered from the widget, so the window has to be
// exposed and painted first; the extra 200 ms leave time for the drawing to reach the server. A
// failed ASSERT ends only this helper, and the child goes on with the next dialog.
void shoot(QDialog& dialog, const QString& name) {
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  zavix::test::drainEvents();
  QTest::qWait(200);
  const QPixmap shot = dialog.screen()->grabWindow(dialog.winId());
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(shot.save(QString::fromUtf8(qgetenv(kChildVariable)) + u'/' + name));
}

// Runs inside the private X server only (the parent test sets the variable).
TEST(BackupScreenshotChild, Capture) {
  // In an ordinary run of the test program the variable is unset and this test skips itself.
  if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "runs only under the screenshot test's X server";
  DialogHarness h;
  zavix::test::TempDir out;
  const QString folder = QString::fromStdString(out.path().string());
  // Stands in for the folder chooser, so that the clicks on pickButton() below get the temporary
  // folder without a window waiting for a user.
  h.backup->folderPicker = [&](QWidget*, const QString&) { return std::optional<QString>(folder); };
  h.backup->setUseOsd(true);
  {
    // Each dialog lives in its own block and is gone before the next one is shown, so it cannot
    // cover the next picture.
    SaveSingleDialog dialog(*h.backup, mp4Entry("20240105_103000", CameraChannelType::ALL), nullptr);
    shoot(dialog, QStringLiteral("backup_single.png"));
  }
  {
    std::vector<std::shared_ptr<FileListModel>> list{mp4Entry("2024-01-05 10:30:00", CameraChannelType::CH_1),
                                                     mp4Entry("2024-01-05 10:31:00", CameraChannelType::CH_2),
                                                     mp4Entry("2024-01-05 10:32:00", CameraChannelType::ALL),
                                                     mp4Entry("2024-01-05 10:33:00", CameraChannelType::ALL)};
    BackupListDialog dialog(*h.backup, QStringLiteral("NORMAL"), list, nullptr);
    // Shown and settled before the clicks, so that the picture has the state they leave behind;
    // shoot() then calls show() again on the visible dialog.
    dialog.show();
    zavix::test::drainEvents();
    dialog.pickButton()->click();
    dialog.entryBox(0)->click();
    dialog.entryCamera1Box(2)->click();
    shoot(dialog, QStringLiteral("backup_list.png"));
  }
  {
    RCVBackupListDialog dialog(*h.backup, {rcvEntry("2024-01-05 10:30:00"), rcvEntry("2024-01-05 10:40:00")},
                               QStringLiteral("EVENT"), nullptr);
    dialog.show();
    zavix::test::drainEvents();
    dialog.pickButton()->click();
    dialog.allBox()->click();
    dialog.camera1Box()->click();
    shoot(dialog, QStringLiteral("backup_rcv_list.png"));
  }
  {
    std::vector<BackupRequest> requests;
    // The index fills the last digit of the seconds, giving 103000, 103001 and 103002. In the
    // destination arg() applies to the file name alone, so a percent sign in the folder would be
    // left untouched.
    for (int i = 0; i < 3; ++i)
      requests.push_back({QStringLiteral("/recordings/20240105_10300%1F_N.mp4").arg(i),
                          folder + QStringLiteral("/20240105_10300%1_N_CH_1.mp4").arg(i), true, {}});
    StartBackupProgressDialog dialog(*h.backup, BackupType::mp4ToMp4, requests, nullptr);
    dialog.show();
    // The progress is fed by hand, so each request must have gone out before its answer: 2/2
    // closes the first file, and the second call shows that the run has moved on. Only then does
    // 37 of 100 belong to the second file.
    ASSERT_TRUE(zavix::test::waitUntil([&] { return h.count("mp4BackupWithOSD") == 1; }));
    dialog.run().onProgress(2, 2, 0);
    ASSERT_TRUE(zavix::test::waitUntil([&] { return h.count("mp4BackupWithOSD") == 2; }));
    // Half way through the second file.
    QTest::qWait(300);
    dialog.run().onProgress(37, 100, 0);
    shoot(dialog, QStringLiteral("backup_progress.png"));
    dialog.run().onProgress(0, 0, -1);
    dialog.run().onProgress(0, 0, -1);
  }
}

TEST(BackupScreenshot, DialogsUnderXvfb) {
  ZAVIX_REQUIRE_PROGRAMS("Xvfb", "xdotool");
  ASSERT_TRUE(QDir().mkpath(screenshotDir()));
  // Images of an earlier run would otherwise satisfy the checks below even if the child saved
  // nothing.
  for (const char* name : kShots) QFile::remove(screenshotDir() + u'/' + QLatin1String(name));

  test::TempDir config;
  int exitCode = -1;
  QByteArray output;
  // The program starts itself again with a filter that selects only the capture test, and passes
  // the variable that keeps it from skipping. This call covers starting and ending; whether the
  // child's own checks passed is told by the exit code.
  ASSERT_TRUE(test::runSelfUnderXvfb(QStringLiteral("1280x900x24"), {QStringLiteral("--gtest_filter=BackupScreenshotChild.*")},
                                     QString::fromLatin1(kChildVariable), screenshotDir(),
                                     QString::fromStdString(config.path().string()), exitCode, output))
      << "no X server, or the child did not end: " << output.toStdString();
  ASSERT_EQ(exitCode, 0) << output.toStdString();

  // Width and height of each dialog in the order of kShots; a change to a dialog's size has to be
  // repeated here.
  const QSize sizes[] = {{500, 180}, {980, 760}, {980, 760}, {500, 220}};
  for (std::size_t i = 0; i < std::size(kShots); ++i) {
    SCOPED_TRACE(kShots[i]);
    const QImage image(screenshotDir() + u'/' + QLatin1String(kShots[i]));
    // Has to be an ASSERT, because uniform() reads pixels and needs a loaded image.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), sizes[i]);
    EXPECT_FALSE(uniform(image));
  }
}

}  // namespace
}  // namespace zavix::app
