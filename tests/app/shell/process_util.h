#pragma once
// Child programs of the shell tests (Xvfb, the viewer, helper scripts).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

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
// (":N"), or an empty text when it did not come up. Xvfb picks a free display itself and names it
// on the descriptor given, so parallel runs never share one.
inline QString startXvfb(QProcess& server, const QString& screen) {
  // Its warnings, one batch per client, would fill a pipe nobody reads and stop the server.
  server.setStandardErrorFile(QProcess::nullDevice());
  server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  if (!server.waitForStarted()) return {};
  QByteArray announced;
  for (int i = 0; i < 300 && !announced.contains('\n') && server.state() == QProcess::Running; ++i) {
    server.waitForReadyRead(100);
    announced += server.readAllStandardOutput();
  }
  bool numbered = false;
  const int display = announced.trimmed().toInt(&numbered);
  return numbered ? QStringLiteral(":%1").arg(display) : QString();
}

}  // namespace zavix::test
