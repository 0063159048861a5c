// zavix_viewer: the window, the channel to the application module, and the native work behind it.

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QStringList>

#include "app/main.h"
#include "media/diagnostics.h"
#include "media/ffmpeg_util.h"
#include "media/safe_output.h"
#include "runner/channel/method_channel.h"
#include "runner/dispatcher.h"
#include "runner/main_window.h"
#include "runner/native_services.h"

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

// Ended from outside, the viewer leaves no unfinished export file behind, then ends as
// the signal would have ended it.
void removeOutputsAndDie(int sig) {
  zavix::media::removeTemporaryOutputsNow();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void cleanUpOnSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = removeOutputsAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  {
    QApplication application(argc, argv);
    // libmpv parses numbers with the C locale; QApplication has just set the user's.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Zavix Viewer");
    QApplication::setWindowIcon(zavix::applicationIcon());
    zavix::media::setDiagnosticStream(stdout);
    zavix::media::quietLibraryLogs();
    cleanUpOnSignals();

    zavix::MainWindow window;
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
      exitNow(1);
    }
    exitCode = application.exec();

    // From here no worker message reaches anything: the window, the channel and the
    // dispatcher are about to go.
    zavix::MainThreadQueue::shutDown();
    // The application module goes first: its controllers hold the channel, which is declared
    // after the window and would otherwise go before them.
    qDeleteAll(window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    if (zavix::Dispatcher::runningWorkers() > 0) exitNow(exitCode);
  }
  return exitCode;
}
