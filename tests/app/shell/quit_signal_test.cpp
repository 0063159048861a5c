// The real viewer ended from outside while it plays a repaired copy: it ends without asking,
// and leaves none of its temporary files behind.

#include <csignal>
#include <functional>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace zavix {
namespace {

// The files in folder, hidden ones too.
QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

TEST(QuitSignal, EndsWithoutAskingAndLeavesNoTemporaryFiles) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    test::TempDir dir;
    // The muxer version the viewer always repairs: playing it needs the temporary copies.
    const std::string recording = dir.file("20240301_080000_N.mp4");
    test::samplegen({"mp4", recording, "--duration", "20", "--size", "160x90", "--encoder", "Lavf57.66.102"});
    const QString temp = QString::fromStdString(dir.file("tmp"));
    const QString home = QString::fromStdString(dir.file("home"));
    ASSERT_TRUE(QDir().mkpath(temp));
    ASSERT_TRUE(QDir().mkpath(home + "/runtime"));
    QFile::setPermissions(home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", temp);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    viewer.start(ZAVIX_VIEWER, {QString::fromStdString(recording)});
    ASSERT_TRUE(viewer.waitForStarted());

    // Playing: the repaired copy is there and the players have had their time to open it.
    // Waiting on its output keeps reading it, so the viewer never blocks on a full pipe.
    const auto waitWhileRunning = [&viewer](QDeadlineTimer until, const std::function<bool()>& done) {
      while (!done() && !until.hasExpired() && viewer.state() == QProcess::Running) viewer.waitForReadyRead(100);
      return done();
    };
    const bool copied = waitWhileRunning(QDeadlineTimer(60000), [&] {
      return filesIn(temp).filter(QRegularExpression("^front_video_.*\\.mp4$")).size() == 1;
    });
    ASSERT_TRUE(copied) << "no repaired copy; the viewer said: " << viewer.readAll().toStdString();
    waitWhileRunning(QDeadlineTimer(1500), [] { return false; });

    ::kill(static_cast<pid_t>(viewer.processId()), sig);
    // The viewer's own watchdog ends it a second after the signal at the latest; the limit here
    // only keeps a broken build from hanging the run.
    ASSERT_TRUE(viewer.waitForFinished(10000)) << "still running after the signal";
    // Ended by its own clean-up, not by the watchdog or the signal: the shell's code for the signal.
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 128 + sig);
    EXPECT_EQ(filesIn(temp), QStringList()) << viewer.readAll().toStdString();
  }
}

}  // namespace
}  // namespace zavix
