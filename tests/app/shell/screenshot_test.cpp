// The real viewer on a private X server, photographed in each language: the pictures are for
// people to judge the layout; the test checks that the window came up and was captured.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include "tests/runner/channel_test_util.h"
#include "tests/app/shell/process_util.h"
#include "tests/support/test_support.h"

namespace zavix {
namespace {

class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    ZAVIX_REQUIRE_PROGRAMS("Xvfb", "xdotool", "import");
    display = test::startXvfb(xvfb, "1600x900x24");
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not report a display";
    test::samplegen({"demo", dir.file("recordings")});
  }
  void TearDown() override { test::stopProcess(xvfb); }

  // Starts the viewer in the language, photographs its window into path.
  // Starts the viewer on the demo folder with its own home; the window's id, empty when none came.
  QString startViewer(QProcess& viewer, const QProcessEnvironment& env, const QString& home) {
    viewer.setProcessEnvironment(env);
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    // The telemetry lines the native side prints would fill a pipe nobody reads and stop the load.
    const QString log = home + "/viewer.log";
    viewer.setStandardOutputFile(log);
    viewer.start(ZAVIX_VIEWER, {QString::fromStdString(dir.file("recordings"))});
    if (!viewer.waitForStarted()) return {};
    const QString window = test::viewerWindow(env, viewer, 60);
    EXPECT_FALSE(window.isEmpty()) << "no window; the viewer said: " << test::readFile(log.toStdString());
    // Mapped is not yet painted, and the first recording takes a moment to load.
    if (!window.isEmpty()) QThread::msleep(4000);
    return window;
  }

  void photograph(const QString& language, const QString& path, const QString& menuPath = {}) {
    // A first start: no remembered language, so the system's applies.
    const QString home = QString::fromStdString(dir.file(language.toStdString()));
    const QProcessEnvironment env = test::viewerEnvironment(display, home, language);
    QProcess viewer;
    const QString window = startViewer(viewer, env, home);
    ASSERT_FALSE(window.isEmpty());
    QProcess import;
    import.setProcessEnvironment(env);
    import.start("import", {"-window", window, path});
    ASSERT_TRUE(import.waitForFinished(30000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    if (!menuPath.isEmpty()) {
      // The application menu with its settings open, as a user opens it.
      const auto xdotool = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        p.waitForFinished(10000);
        return QString::fromLatin1(p.readAllStandardOutput());
      };
      const QStringList geometry = xdotool({"getwindowgeometry", "--shell", window}).split('\n');
      int x = 0, y = 0;
      for (const QString& line : geometry) {
        if (line.startsWith("X=")) x = line.mid(2).toInt();
        if (line.startsWith("Y=")) y = line.mid(2).toInt();
      }
      xdotool({"mousemove", "--sync", QString::number(x + 60), QString::number(y + 20), "click", "1"});
      QThread::msleep(500);
      xdotool({"key", "Down", "Down", "Down", "Down", "Right"});
      QThread::msleep(700);
      QProcess shot;
      shot.setProcessEnvironment(env);
      shot.start("import", {"-window", "root", "-crop", "700x300+" + QString::number(x) + "+" + QString::number(y), menuPath});
      shot.waitForFinished(30000);
      EXPECT_FALSE(QImage(menuPath).isNull());
    }
    test::stopProcess(viewer);
    const QImage picture(path);
    ASSERT_FALSE(picture.isNull()) << path.toStdString();
    EXPECT_GE(picture.width(), 740);
    EXPECT_GE(picture.height(), 420);
  }

  QProcess xvfb;
  QString display;
  test::TempDir dir;
};

// The window's size as xdotool reports it, "WxH".
QString windowSize(const QProcessEnvironment& env, const QString& window) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start("xdotool", {"getwindowgeometry", "--shell", window});
  p.waitForFinished(10000);
  QString width, height;
  for (const QString& line : QString::fromLatin1(p.readAllStandardOutput()).split('\n')) {
    if (line.startsWith("WIDTH=")) width = line.mid(6);
    if (line.startsWith("HEIGHT=")) height = line.mid(7);
  }
  return width + "x" + height;
}

TEST_F(Screenshot, KeyHelpAndFullScreenFromTheKeyboard) {
  const QString folder = ZAVIX_SCREENSHOT_DIR;
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString home = QString::fromStdString(dir.file("keys"));
  const QProcessEnvironment env = test::viewerEnvironment(display, home, "en-US");
  QProcess viewer;
  const QString window = startViewer(viewer, env, home);
  ASSERT_FALSE(window.isEmpty());
  const auto run = [&](const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(30000);
    return p.exitCode();
  };
  // No window manager here: the window is given the keyboard as one would.
  run("xdotool", {"windowfocus", "--sync", window});
  const QString normal = windowSize(env, window);

  run("xdotool", {"key", "F1"});
  QThread::msleep(800);
  EXPECT_EQ(run("import", {"-window", "root", folder + "/keys_help.png"}), 0);
  run("xdotool", {"key", "F1"});
  QThread::msleep(500);

  run("xdotool", {"key", "F11"});
  EXPECT_TRUE(test::waitUntil([&] { return windowSize(env, window) == "1600x900"; }, std::chrono::seconds(10)))
      << windowSize(env, window).toStdString();
  QThread::msleep(800);
  EXPECT_EQ(run("import", {"-window", "root", folder + "/keys_fullscreen.png"}), 0);
  run("xdotool", {"key", "Escape"});
  EXPECT_TRUE(test::waitUntil([&] { return windowSize(env, window) == normal; }, std::chrono::seconds(10)))
      << windowSize(env, window).toStdString() << " after Escape, was " << normal.toStdString();
  run("xdotool", {"key", "f"});
  EXPECT_TRUE(test::waitUntil([&] { return windowSize(env, window) == "1600x900"; }, std::chrono::seconds(10)));
  run("xdotool", {"key", "F11"});
  EXPECT_TRUE(test::waitUntil([&] { return windowSize(env, window) == normal; }, std::chrono::seconds(10)));
  test::stopProcess(viewer);
  EXPECT_FALSE(QImage(folder + "/keys_help.png").isNull());
  EXPECT_FALSE(QImage(folder + "/keys_fullscreen.png").isNull());
}

TEST_F(Screenshot, TheMainWindowInEachLanguage) {
  const QString folder = ZAVIX_SCREENSHOT_DIR;
  ASSERT_TRUE(QDir().mkpath(folder));
  photograph("en-US", folder + "/main.png", folder + "/main-menu.png");
  photograph("ja-JP", folder + "/main-ja.png");
}

}  // namespace
}  // namespace zavix
