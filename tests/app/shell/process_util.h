#pragma once
// Child programs of the shell tests (Xvfb, the viewer, helper scripts).

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

namespace zavix::test {

// Asks the child to end, then insists; returns once it is gone.
inline void stopProcess(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

// Starts a private X server of the given screen size ("1600x900x24") and returns its display
// (":N"), or an empty text when none came up. Numbers a server just left are not taken again
// (a server that is ending still removes its socket, which would cut off the next one on that
// number), so each test process tries numbers of its own, well away from the usual :0.
inline QString startXvfb(QProcess& server, const QString& screen) {
  // Its warnings, one batch per client, would fill a pipe nobody reads and stop the server.
  server.setStandardErrorFile(QProcess::nullDevice());
  const qint64 seed = QCoreApplication::applicationPid();
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int number = 100 + static_cast<int>((seed * 7 + attempt * 131) % 800);
    if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
    const QString display = QStringLiteral(":%1").arg(number);
    server.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"), screen,
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server.waitForStarted()) return {};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    for (int i = 0; i < 100 && server.state() == QProcess::Running; ++i) {
      QProcess probe;
      probe.setProcessEnvironment(env);
      probe.setStandardErrorFile(QProcess::nullDevice());
      probe.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
      if (probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        return display;
      QThread::msleep(100);
    }
    stopProcess(server);
  }
  return {};
}

// Runs this test program again with arguments (a --gtest_filter and the like) on a private X
// server, with variable set to value (the child's cue that it is the one to draw) and, unless it
// is empty, its settings in configDir. The child's exit status goes to exitCode and its output to
// output; false when no server came up or the child did not end within two minutes.
inline bool runSelfUnderXvfb(const QString& screen, const QStringList& arguments, const QString& variable,
                             const QString& value, const QString& configDir, int& exitCode, QByteArray& output) {
  QProcess server;
  const QString display = startXvfb(server, screen);
  if (display.isEmpty()) return false;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(variable, value);
  if (!configDir.isEmpty()) env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), arguments);
  const bool finished = child.waitForFinished(120000);
  if (!finished) stopProcess(child);
  output = child.readAll();
  exitCode = child.exitCode();
  stopProcess(server);
  return finished;
}

// The environment of a viewer started on the X server display: a home of its own (nothing
// remembered from another run, nothing left for the next) and the language ("en-US", "ja-JP").
inline QProcessEnvironment viewerEnvironment(const QString& display, const QString& home, const QString& language) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  QDir().mkpath(home + "/runtime");
  QFile::setPermissions(home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/config");
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + "/runtime");
  const bool japanese = language == QLatin1String("ja-JP");
  const QString locale = japanese ? QStringLiteral("ja_JP.UTF-8") : QStringLiteral("en_US.UTF-8");
  env.insert(QStringLiteral("LANG"), locale);
  env.insert(QStringLiteral("LC_ALL"), locale);
  env.insert(QStringLiteral("LANGUAGE"), japanese ? QStringLiteral("ja") : QStringLiteral("en"));
  return env;
}

// The id of the viewer's visible main window, once it is mapped; empty when it did not come within
// the time or the viewer ended.
inline QString viewerWindow(const QProcessEnvironment& env, const QProcess& viewer, int seconds) {
  for (int i = 0; i <= seconds * 10; ++i) {
    QProcess search;
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^Zavix Viewer$")});
    search.waitForFinished(5000);
    const QString window = QString::fromLatin1(search.readAllStandardOutput()).split('\n').value(0).trimmed();
    if (!window.isEmpty() || viewer.state() == QProcess::NotRunning) return window;
    QThread::msleep(100);
  }
  return {};
}

}  // namespace zavix::test
