// The real viewer on a private X server, playing one recording of each family with the
// information panel under the video: the pictures are for people to judge the panel; the test
// checks that the panel was drawn and that the map pane shows the track on local tiles.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "tests/app/shell/process_util.h"
#include "tests/support/test_support.h"

namespace zavix {
namespace {

struct FamilyShot {
  const char* name;
  std::vector<std::string> samplegenArgs;  // "{dir}" stands for the recording's folder
};

TEST(InfoScreenshot, EachFamilyPlayingUnderXvfb) {
  ZAVIX_REQUIRE_PROGRAMS("Xvfb", "xdotool", "import");
  QProcess xvfb;
  const QString display = test::startXvfb(xvfb, QStringLiteral("1400x900x24"));
  ASSERT_FALSE(display.isEmpty()) << "Xvfb did not report a display";
  test::TempDir dir;
  const QString folder = ZAVIX_SCREENSHOT_DIR;
  ASSERT_TRUE(QDir().mkpath(folder));
  // The demo's street tiles cover where every sample drive goes: the map pane shows each track.
  test::samplegen({"demo", dir.file("demo")});
  const QString tiles = QString::fromStdString("file://" + dir.file("demo") + "/tiles/{z}/{x}/{y}.png");

  // Each recording starts where its family has something to show.
  const FamilyShot shots[] = {
      {"prz", {"pair", "{dir}", "--time", "20240315_151200", "--trigger", "LDW", "--form", "fr", "--family", "prz",
               "--duration", "60", "--seed", "7", "--no-audio"}},
      {"trax", {"pair", "{dir}", "--time", "20240315_150730", "--trigger", "FCW", "--form", "fr", "--family", "trax",
                "--duration", "60", "--seed", "6", "--no-audio"}},
      {"vigl", {"pair", "{dir}", "--time", "20240315_143012", "--trigger", "DRO", "--form", "ch", "--family", "vigl",
                "--duration", "60", "--seed", "2", "--no-audio"}},
      {"ktl", {"rcv", "{dir}/20240315_160000_E.rcv", "--duration", "60", "--seed", "3"}},
  };
  for (const FamilyShot& shot : shots) {
    SCOPED_TRACE(shot.name);
    const std::string recordings = dir.file(shot.name);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(recordings)));
    std::vector<std::string> args;
    for (const std::string& a : shot.samplegenArgs) {
      std::string arg = a;
      if (const auto at = arg.find("{dir}"); at != std::string::npos) arg.replace(at, 5, recordings);
      args.push_back(arg);
    }
    test::samplegen(args);

    QProcessEnvironment env =
        test::viewerEnvironment(display, QString::fromStdString(dir.file(std::string("home-") + shot.name)), "en-US");
    env.insert("ZAVIX_TILE_URL", tiles);

    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    // The native side prints every telemetry line it reads: more than a pipe holds while nobody
    // reads it, and a full pipe would stop the viewer in the middle of its load.
    const QString log = QString::fromStdString(dir.file(std::string(shot.name) + ".log"));
    viewer.setStandardOutputFile(log);
    viewer.start(ZAVIX_VIEWER, {QString::fromStdString(recordings)});
    ASSERT_TRUE(viewer.waitForStarted());
    const QString window = test::viewerWindow(env, viewer, 60);
    ASSERT_FALSE(window.isEmpty()) << "no window; the viewer said: " << test::readFile(log.toStdString());
    // The recording loads, starts and plays a few seconds, so the cursor has moved and the
    // played part is shaded.
    QThread::msleep(9000);
    const QString path = folder + "/info_" + shot.name + ".png";
    QFile::remove(path);
    QProcess import;
    import.setProcessEnvironment(env);
    import.start("import", {"-window", window, path});
    ASSERT_TRUE(import.waitForFinished(30000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    test::stopProcess(viewer);

    const QImage picture(path);
    ASSERT_FALSE(picture.isNull()) << path.toStdString();
    // The panel's bottom rows are not one flat colour: the graphs and the event area are drawn.
    const QImage panel = picture.copy(0, picture.height() - 200, picture.width() / 2, 190);
    int distinct = 0;
    const QRgb first = panel.pixel(0, 0);
    for (int y = 0; y < panel.height(); y += 2)
      for (int x = 0; x < panel.width(); x += 2) distinct += panel.pixel(x, y) != first;
    EXPECT_GT(distinct, panel.width() * panel.height() / 40);
    // The map pane at the top of the side bar shows the local tiles (their land colour) and the
    // track on them; the recorder's sample has so many events that its markers hide its track.
    const QImage pane = picture.copy(picture.width() - 220, 36, 220, 200);
    const QRgb green = app::trackLineStyle(app::GpsState::connected).colour.rgb();
    int track = 0, land = 0;
    for (int y = 0; y < pane.height(); ++y) {
      for (int x = 0; x < pane.width(); ++x) {
        track += pane.pixel(x, y) == green;
        land += pane.pixel(x, y) == qRgb(0xF2, 0xEF, 0xE9);
      }
    }
    EXPECT_GT(land, 2000) << "no tiles in the map pane";
    // The map pane on its own, larger, for a person to judge the track, the car and the markers.
    if (std::string(shot.name) == "vigl") {
      EXPECT_TRUE(pane.scaled(pane.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(folder + "/map.png"));
    }
    if (std::string(shot.name) != "ktl") {
      EXPECT_GT(track, 30) << "no track in the map pane";
    }
  }
  test::stopProcess(xvfb);
}

}  // namespace
}  // namespace zavix
