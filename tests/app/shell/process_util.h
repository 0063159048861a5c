#pragma once
// Child programs of the shell tests (Xvfb, the viewer, helper scripts).

#include <QProcess>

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

}  // namespace zavix::test
