// The real viewer on a private X server, read and driven through AT-SPI as a screen reader and
// the keyboard alone reach it (atspi_smoke.py does the reading and driving).

#include <QDir>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include "tests/app/shell/process_util.h"
#include "tests/support/test_support.h"

namespace zavix {
namespace {

TEST(AtSpiSmoke, OpenPlaySwitchAndCloseWithoutTheMouse) {
  ZAVIX_REQUIRE_PROGRAMS("Xvfb", "xdotool", "dbus-run-session", "import");
  // The system's interpreter: the accessibility bindings are Debian's.
  QProcess probe;
  probe.start("/usr/bin/python3", {"-c", "import pyatspi"});
  probe.waitForFinished(30000);
  if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
    if (test::ciRun()) FAIL() << "python3-pyatspi is missing (scripts/setup-deps installs it)";
    GTEST_SKIP() << "python3-pyatspi is missing";
  }

  QProcess xvfb;
  const QString display = test::startXvfb(xvfb, "1600x900x24");
  ASSERT_FALSE(display.isEmpty()) << "Xvfb did not report a display";

  test::TempDir dir;
  test::samplegen({"demo", dir.file("recordings")});
  // Its own home: nothing remembered from another run, nothing left for the next.
  const QProcessEnvironment env = test::viewerEnvironment(display, QString::fromStdString(dir.file("home")), "en-US");

  QProcess smoke;
  smoke.setProcessEnvironment(env);
  smoke.setProcessChannelMode(QProcess::MergedChannels);
  smoke.start("dbus-run-session", {"--", "/usr/bin/python3", ZAVIX_ATSPI_SMOKE, ZAVIX_VIEWER,
                                   QString::fromStdString(dir.file("recordings"))});
  ASSERT_TRUE(smoke.waitForStarted());
  const bool finished = smoke.waitForFinished(240000);
  const std::string said = smoke.readAll().toStdString();
  test::stopProcess(smoke);
  test::stopProcess(xvfb);
  ASSERT_TRUE(finished) << said;
  EXPECT_EQ(smoke.exitCode(), 0) << said;
}

}  // namespace
}  // namespace zavix
