// zavix_viewer: the window, the channel to the application module, and the native work behind it.

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QStringList>

#include "app/main.h"
#include "media/diagnostics.h"
#include "media/ffmpeg_util.h"
#include "media/safe_output.h"
#include "runner/channel/method_channel.h"
#include "runner/dispatcher.h"
#include "runner/main_window.h"
#include "runner/native_services.h"
#include "zavix/version.h"

namespace {

// What the process does once the loop has ended. Exports still running are not waited for,
// and their threads may still use the media libraries and the queue, so with any of them
// alive the process ends without running static destructors.
[[noreturn]] void exitNow(int code) {
  // Their unfinished files would stay behind as hidden temporaries.
  zavix::media::removeTemporaryOutputsNow();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// SIGINT, SIGTERM and SIGHUP end the viewer as a confirmed close would, without asking. The
// handler only writes the signal's number into a pipe; the UI thread reads it and runs the
// clean-up. A second signal, or a UI thread that has not ended the process a second later (the
// alarm), ends it at once as the signal would have, after removing the unfinished export files.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t firstSignal = 0;

void dieBySignal(int sig) {
  zavix::media::removeTemporaryOutputsNow();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void onQuitSignal(int sig) {
  if (firstSignal != 0) return dieBySignal(sig);
  firstSignal = sig;
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(sig);
  if (::write(signalPipe[1], &byte, 1) != 1) {
    // No way to reach the UI thread: end now rather than not at all.
    dieBySignal(sig);
  }
  errno = savedErrno;
  ::alarm(1);
}

void onWatchdog(int) { dieBySignal(firstSignal != 0 ? static_cast<int>(firstSignal) : SIGTERM); }

void installSignalHandler(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// Null when the pipe cannot be made; the signals then keep their default action.
std::unique_ptr<QSocketNotifier> quitOnSignals(QWidget& window) {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QSocketNotifier* raw = notifier.get();
  QObject::connect(raw, &QSocketNotifier::activated, raw, [raw, &window] {
    unsigned char sig = 0;
    if (::read(signalPipe[0], &sig, 1) != 1) return;
    raw->setEnabled(false);
    // The shell's convention for a process ended by a signal.
    zavix::app::quitApp(window, 128 + sig);
  });
  installSignalHandler(SIGALRM, onWatchdog);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) installSignalHandler(sig, onQuitSignal);
  return notifier;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so that it needs no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zavix_viewer %s\n", ZAVIX_VERSION_FULL);
    return 0;
  }
  int exitCode = 0;
  {
    QApplication application(argc, argv);
    // libmpv parses numbers with the C locale; QApplication has just set the user's.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Zavix Viewer");
    // Wayland compositors and task bars find the window's desktop entry (and its icon) by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.zavix.viewer"));
    QApplication::setWindowIcon(zavix::applicationIcon());
    zavix::media::setDiagnosticStream(stdout);
    zavix::media::quietLibraryLogs();

    zavix::MainWindow window;
    const std::unique_ptr<QSocketNotifier> signalNotifier = quitOnSignals(window);
    zavix::MethodChannel channel(zavix::kChannelName);
    zavix::NativeServices services = zavix::defaultNativeServices();
    zavix::addWindowServices(services, window);
    zavix::Dispatcher dispatcher(channel, std::move(services));
    dispatcher.install();
    zavix::MainThreadQueue::attach(&application);

    std::vector<std::string> arguments;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) arguments.push_back(args[i].toStdString());

    zavix::app::AppHost host{channel, window, std::move(arguments)};
    if (zavix::app::appMain(host) != 0) {
      zavix::MainThreadQueue::shutDown();
      zavix::app::cleanUpApp();
      exitNow(1);
    }
    exitCode = application.exec();
    // Whichever way the loop ended, this run's temporary files go with it.
    zavix::app::cleanUpApp();

    // From here no worker message reaches anything: the window, the channel and the
    // dispatcher are about to go.
    zavix::MainThreadQueue::shutDown();
    // The application module goes first: its controllers hold the channel, which is declared
    // after the window and would otherwise go before them.
    qDeleteAll(window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    if (zavix::Dispatcher::runningWorkers() > 0) exitNow(exitCode);
  }
  zavix::media::removeTemporaryOutputsNow();
  return exitCode;
}
