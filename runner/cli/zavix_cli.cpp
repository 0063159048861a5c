// zavix_cli: runs one channel method through the viewer's dispatcher and prints what comes
// back as JSON lines on standard output; diagnostics go to standard error.
//
//   zavix_cli call METHOD [key=value ...]
//
// Exit status: 0 success, 1 failure, 2 usage error; 128 + the signal's number when ended by
// SIGINT or SIGTERM.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include "media/diagnostics.h"
#include "media/ffmpeg_util.h"
#include "media/safe_output.h"
#include "runner/channel/method_channel.h"
#include "runner/dispatcher.h"
#include "runner/native_services.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

volatile std::sig_atomic_t gSignal = 0;
volatile std::sig_atomic_t gGraceful = 0;

// The first SIGINT or SIGTERM during a writing method cancels it as "backupCancel" would,
// so it ends through its own cancel and clean-up and its last message still goes out. Any
// other time, or at a second signal, the process ends at once; the files being written are
// only temporaries, removed here, so nothing is left at a destination either way.
void onSignal(int sig) {
  if (gSignal != 0 || gGraceful == 0) {
    zavix::media::removeTemporaryOutputsNow();
    _exit(128 + sig);
  }
  gSignal = sig;
  zavix::media::requestAbandon();
  zavix::backupRunning.store(false);
}

void handleSignals() {
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

bool writesFiles(const std::string& method) {
  return zavix::Dispatcher::isWorkerMethod(method) || method == "restoreMP4";
}

void printUsage() {
  std::fputs(
      "usage: zavix_cli call METHOD [key=value ...]\n"
      "  Runs one method of the viewer's native channel and prints JSON lines:\n"
      "  first the reply, then, for exports and conversions, every message up to the last.\n"
      "  Values of \"osd\" and \"channel\" are integers, all others strings.\n",
      stderr);
}

void printLine(const std::string& json) {
  std::fputs(json.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool parseInt32(const std::string& text, int32_t& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Replies that succeed as calls but report a failed operation: the string "failed", a map
// whose "result" is "failed" or negative, or a JSON document text whose "res" is "failed".
bool replyReportsFailure(const zavix::ChannelValue& value) {
  if (const auto* text = value.get<std::string>()) {
    if (*text == "failed") return true;
    if (!text->empty() && text->front() == '{') {
      const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*text));
      return doc.isObject() && doc.object().value("res").toString() == "failed";
    }
    return false;
  }
  if (const zavix::ChannelValue* result = zavix::findKey(value, "result")) {
    if (const auto* s = result->get<std::string>()) return *s == "failed";
    if (const auto* i = result->get<int32_t>()) return *i < 0;
  }
  return false;
}

std::string replyLine(const zavix::MethodReply& reply) {
  using Kind = zavix::MethodReply::Kind;
  switch (reply.kind) {
    case Kind::Success:
      return zavix::toJson(zavix::ChannelMap{{"reply", reply.value}});
    case Kind::Error: {
      zavix::ChannelMap error{{"code", reply.errorCode}, {"message", reply.errorMessage}};
      if (!reply.value.isNull()) error.emplace("details", reply.value);
      return zavix::toJson(zavix::ChannelMap{{"error", std::move(error)}});
    }
    case Kind::NotImplemented:
      break;
  }
  return zavix::toJson(zavix::ChannelMap{{"notImplemented", true}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "call" || argv[2][0] == '\0') {
    printUsage();
    return kExitUsage;
  }
  const std::string method = argv[2];
  zavix::ChannelMap arguments;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::fprintf(stderr, "zavix_cli: expected key=value, got \"%s\"\n", arg.c_str());
      printUsage();
      return kExitUsage;
    }
    const std::string key = arg.substr(0, eq);
    const std::string text = arg.substr(eq + 1);
    if (arguments.count(key) != 0) {
      std::fprintf(stderr, "zavix_cli: \"%s\" given twice\n", key.c_str());
      printUsage();
      return kExitUsage;
    }
    if (key == "osd" || key == "channel") {
      int32_t number = 0;
      if (!parseInt32(text, number)) {
        std::fprintf(stderr, "zavix_cli: \"%s\" needs a 32-bit integer, got \"%s\"\n", key.c_str(), text.c_str());
        printUsage();
        return kExitUsage;
      }
      arguments.emplace(key, number);
    } else {
      arguments.emplace(key, text);
    }
  }

  gGraceful = writesFiles(method) ? 1 : 0;
  handleSignals();
  QCoreApplication application(argc, argv);
  zavix::media::setDiagnosticStream(stderr);
  zavix::media::quietLibraryLogs();

  zavix::MethodChannel channel(zavix::kChannelName);
  zavix::Dispatcher dispatcher(channel, zavix::defaultNativeServices());
  dispatcher.install();
  zavix::MainThreadQueue::attach(&application);

  int exitCode = kExitFailure;
  channel.setAppHandler([](const std::string& name, const zavix::ChannelValue& args) {
    printLine(zavix::toJson(zavix::ChannelMap{{"method", name}, {"arguments", args}}));
  });
  dispatcher.setWorkerEndHandler([&exitCode](const std::string&, bool succeeded) {
    exitCode = succeeded ? kExitSuccess : kExitFailure;
    QCoreApplication::exit(exitCode);
  });
  channel.invokeMethod(method, std::move(arguments), [&exitCode, method](const zavix::MethodReply& reply) {
    printLine(replyLine(reply));
    const bool ok = reply.kind == zavix::MethodReply::Kind::Success && !replyReportsFailure(reply.value);
    // A worker's answer only says it started; the outcome comes with its last message.
    if (ok && zavix::Dispatcher::isWorkerMethod(method)) return;
    exitCode = ok ? kExitSuccess : kExitFailure;
    QCoreApplication::exit(exitCode);
  });
  application.exec();

  zavix::MainThreadQueue::shutDown();
  if (gSignal != 0) exitCode = 128 + gSignal;
  if (zavix::Dispatcher::runningWorkers() > 0) {
    zavix::media::removeTemporaryOutputsNow();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
  }
  return exitCode;
}
