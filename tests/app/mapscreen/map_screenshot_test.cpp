// The real viewer on a private X server playing the demo with the demo's street tiles: the
// picture of its map pane is for people to judge; the test checks the track was drawn there.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "tests/app/shell/process_util.h"
#include "tests/support/test_support.h"

namespace zavix {
namespace {

TEST(MapScreenshot, TheDemoOnItsOwnTilesUnderXvfb) {
  ZAVIX_REQUIRE_PROGRAMS("Xvfb", "xdotool", "import");
  QProcess xvfb;
  const QString display = test::startXvfb(xvfb, QStringLiteral("1400x900x24"));
  ASSERT_FALSE(display.isEmpty()) << "Xvfb did not report a display";
  test::TempDir dir;
  const std::string recordings = dir.file("recordings");
  test::samplegen({"demo", recordings});
  ASSERT_TRUE(QDir(QString::fromStdString(recordings + "/tiles")).exists());

  QProcessEnvironment env = test::viewerEnvironment(display, QString::fromStdString(dir.file("home")), "en-US");
  env.insert("ZAVIX_TILE_URL", QString::fromStdString("file://" + recordings + "/tiles/{z}/{x}/{y}.png"));
  QProcess viewer;
  viewer.setProcessEnvironment(env);
  viewer.setProcessChannelMode(QProcess::MergedChannels);
  const QString log = QString::fromStdString(dir.file("viewer.log"));
  viewer.setStandardOutputFile(log);
  viewer.start(ZAVIX_VIEWER, {QString::fromStdString(recordings)});
  ASSERT_TRUE(viewer.waitForStarted());
  const QString window = test::viewerWindow(env, viewer, 60);
  ASSERT_FALSE(window.isEmpty()) << "no window; the viewer said: " << test::readFile(log.toStdString());
  // The first recording loads and plays a few seconds: the car has left the start.
  QThread::msleep(8000);
  const QString folder = ZAVIX_SCREENSHOT_DIR;
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = folder + "/map.png";
  QFile::remove(path);
  QProcess import;
  import.setProcessEnvironment(env);
  import.start("import", {"-window", window, path});
  ASSERT_TRUE(import.waitForFinished(30000));
  EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
  test::stopProcess(viewer);
  test::stopProcess(xvfb);

  const QImage picture(path);
  ASSERT_FALSE(picture.isNull());
  // The map pane is the top of the side bar at the right of the window.
  const QImage pane = picture.copy(picture.width() - 230, 35, 230, 200);
  const QRgb green = app::trackLineStyle(app::GpsState::connected).colour.rgb();
  int track = 0;
  for (int y = 0; y < pane.height(); ++y)
    for (int x = 0; x < pane.width(); ++x) track += pane.pixel(x, y) == green;
  EXPECT_GT(track, 30) << "no track in the map pane";
}

}  // namespace
}  // namespace zavix
