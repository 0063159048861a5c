// The panel on a real X server: the test starts a private Xvfb, runs itself there on a demo folder
// and keeps the screenshots in the build folder for a person to look at.

#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "app/system/app/app_locale.h"
#include "app/view/googlemap/google_map_screen.h"
#include "tests/app/panel/panel_fixture.h"
#include "tests/app/shell/process_util.h"
#include "tests/support/test_support.h"

namespace zavix::app {
namespace {

constexpr const char* kChildVariable = "ZAVIX_PANEL_SCREENSHOT_DIR";
constexpr const char* kShots[] = {"file_list.png", "file_list_drop.png", "file_list_ja.png"};

QString screenshotDir() { return QStringLiteral(ZAVIX_BUILD_DIR "/screenshots"); }

// Loads a folder the way the folder loader does, without playing anything.
void loadFolder(SideBarController& sideBar, const std::filesystem::path& folder) {
  FileGroupMap map;
  QStringList paths;
  for (const auto& item : std::filesystem::directory_iterator(folder)) paths << QString::fromStdString(item.path().string());
  paths.sort();
  for (const QString& path : paths) sideBar.getFileToMap(path, map, ExType::MP4);
  for (const auto& [key, entry] : map.entries()) sideBar.addVideoFile(entry, ExType::MP4);
  sideBar.sortFileListByDate();
  sideBar.rebuildTabLists(true);
}

bool uniform(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (image.pixel(x, y) != first) return false;
  return true;
}

// Runs inside the private X server only (the parent test sets the variable).
TEST(PanelScreenshotChild, Capture) {
  const QByteArray outDir = qgetenv(kChildVariable);
  if (outDir.isEmpty()) GTEST_SKIP() << "runs only under the screenshot test's X server";
  test::TempDir dir;
  test::samplegen({"demo", dir.path().string()});
  // The parent gave us a settings folder of our own, so remembering the locale touches nothing.
  ASSERT_TRUE(setAppLocale(QString::fromLatin1(kLocaleEnglish)));

  test_panel::PanelHarness h;
  loadFolder(*h.sideBar, dir.path());
  ASSERT_FALSE(h.sideBar->normalFileList().isEmpty());
  // As after playing the first recording, with one that would not play.
  h.sideBar->normalFileList().front()->isSelected = true;
  h.sideBar->normalFileList().back()->playFailed = true;
  h.build(h.sideBar->sideBarWidth(), 720);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.host));
  QApplication::processEvents();

  const auto shoot = [&](const QString& name) {
    QTest::qWait(200);
    const QPixmap shot = h.host->screen()->grabWindow(h.host->winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QString::fromUtf8(outDir) + u'/' + name));
  };
  shoot(QStringLiteral("file_list.png"));
  h.sideBar->setTabIndexValue(1);
  h.sideBar->setIsAddFilesHover(true);
  shoot(QStringLiteral("file_list_drop.png"));
  EXPECT_EQ(h.screen->mapScreen()->accessibleName(), "No internet connection");

  // The map's line follows a switch of the language while it is on screen.
  h.sideBar->setIsAddFilesHover(false);
  ASSERT_TRUE(setAppLocale(QString::fromLatin1(kLocaleJapanese)));
  QApplication::processEvents();
  EXPECT_EQ(h.screen->mapScreen()->accessibleName(), QString::fromUtf8("インターネットに接続されていません"));
  shoot(QStringLiteral("file_list_ja.png"));
}

TEST(PanelScreenshot, DemoFolderUnderXvfb) {
  ZAVIX_REQUIRE_PROGRAMS("Xvfb", "xdotool");
  ASSERT_TRUE(QDir().mkpath(screenshotDir()));
  for (const char* name : kShots) QFile::remove(screenshotDir() + u'/' + QLatin1String(name));

  test::TempDir config;
  int exitCode = -1;
  QByteArray output;
  ASSERT_TRUE(test::runSelfUnderXvfb(QStringLiteral("1024x768x24"), {QStringLiteral("--gtest_filter=PanelScreenshotChild.*")},
                                     QString::fromLatin1(kChildVariable), screenshotDir(),
                                     QString::fromStdString(config.path().string()), exitCode, output))
      << "no X server, or the child did not end: " << output.toStdString();
  ASSERT_EQ(exitCode, 0) << output.toStdString();

  for (const char* name : kShots) {
    SCOPED_TRACE(name);
    const QImage image(screenshotDir() + u'/' + QLatin1String(name));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.height(), 720);
    EXPECT_FALSE(uniform(image));
  }
}

}  // namespace
}  // namespace zavix::app
