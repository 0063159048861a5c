// zavix_cli: runs one channel method through the viewer's dispatcher and prints what comes
// back as JSON lines on standard output; diagnostics go to standard error.
//
//   zavix_cli [--quiet] call METHOD [key=value ...]
//   zavix_cli help [METHOD]
//   zavix_cli track SRC... --format gpx|kml|geojson|csv [--utc-offset ±HH:MM] [-o OUT]
//   zavix_cli recover SRC... [--reference REF] [-o DIR]
//
// Exit status: 0 success, 1 failure, 2 usage error or unknown method; 128 + the signal's
// number when ended by SIGINT or SIGTERM.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <QCoreApplication>

#include "media/diagnostics.h"
#include "media/ffmpeg_util.h"
#include "media/safe_output.h"
#include "runner/channel/method_channel.h"
#include "runner/cli/cli_methods.h"
#include "runner/cli/cli_output.h"
#include "runner/cli/cli_reasons.h"
#include "runner/cli/error_output.h"
#include "runner/cli/reply_scan.h"
#include "runner/cli/recover_command.h"
#include "runner/cli/track_command.h"
#include "runner/dispatcher.h"
#include "runner/native_services.h"
#include "zavix/version.h"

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
  if (gSignal != 0 || gGraceful == 0) zavix::cli::endOnSignal(sig);
  gSignal = sig;
  zavix::media::requestAbandon();
  zavix::backupRunning.store(false);
}

void handleSignals() { zavix::cli::onStopSignals(onSignal); }

bool writesFiles(const std::string& method) {
  return zavix::Dispatcher::isWorkerMethod(method) || method == "restoreMP4" || method == "recoverMP4";
}

void printUsage() {
  std::fputs(
      "usage: zavix_cli [--quiet] call METHOD [key=value ...]\n"
      "       zavix_cli help [METHOD]\n"
      "       zavix_cli track SRC... --format gpx|kml|geojson|csv [--utc-offset +HH:MM] [-o OUT]\n"
      "       zavix_cli recover SRC... [--reference REF] [-o DIR]   (zavix_cli recover --help)\n"
      "  Runs one method of the viewer's native channel and prints JSON lines:\n"
      "  first the reply, then, for exports and conversions, every message up to the last.\n"
      "  Values of \"osd\" and \"channel\" are integers, all others strings.\n"
      "  \"zavix_cli help\" lists the methods with their arguments and answers.\n",
      stderr);
}

// The dispatcher's own table decides what is a method; the help table only describes them.
bool isMethod(const std::string& name) {
  const std::vector<std::string> names = zavix::Dispatcher::methodNames();
  const std::vector<std::string> recovery = zavix::Dispatcher::recoveryMethodNames();
  return std::find(names.begin(), names.end(), name) != names.end() ||
         std::find(recovery.begin(), recovery.end(), name) != recovery.end();
}

int unknownMethod(const std::string& name) {
  const std::vector<std::string> near = zavix::cli::nearestNames(name, zavix::Dispatcher::methodNames());
  std::string text = "zavix_cli: unknown method \"" + name + "\"";
  if (!near.empty()) {
    text += "; did you mean ";
    for (size_t i = 0; i < near.size(); ++i) text += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + near[i];
    text += "?";
  } else {
    text += "; \"zavix_cli help\" lists the methods";
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  return kExitUsage;
}

int printHelp(const char* method) {
  if (method == nullptr) {
    std::fputs(zavix::cli::overviewHelp().c_str(), stdout);
    return kExitSuccess;
  }
  const zavix::cli::CliMethod* m = isMethod(method) ? zavix::cli::findMethod(method) : nullptr;
  if (m == nullptr) return unknownMethod(method);
  std::fputs(zavix::cli::methodHelp(*m).c_str(), stdout);
  return kExitSuccess;
}

// False once standard output is gone (its reader closed the pipe): nothing more can be said.
// {"arguments":...,"method":...}, keys in byte order as toJson writes a map, without copying
// the arguments into one.
std::string messageLine(const std::string& name, const zavix::ChannelValue& args) {
  std::string line = "{\"arguments\":";
  line += zavix::toJson(args);
  line += ",\"method\":";
  line += zavix::toJson(zavix::ChannelValue(name));
  line += '}';
  return line;
}

bool printLine(const std::string& json) {
  std::fputs(json.c_str(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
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
    if (!text->empty() && text->front() == '{') return zavix::cli::topLevelString(*text, "res") == "failed";
    return false;
  }
  if (const zavix::ChannelValue* result = zavix::findKey(value, "result")) {
    if (const auto* s = result->get<std::string>()) return *s == "failed";
    if (const auto* i = result->get<int32_t>()) return *i < 0;
  }
  return false;
}

// The line of a reply that carries no success value.
std::string replyLine(const zavix::MethodReply& reply) {
  using Kind = zavix::MethodReply::Kind;
  switch (reply.kind) {
    case Kind::Success:
      break;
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

// A success value is written as it is converted: a document reply runs to tens of megabytes
// and would otherwise be held once more as its line.
bool printReply(const zavix::MethodReply& reply) {
  if (reply.kind != zavix::MethodReply::Kind::Success) return printLine(replyLine(reply));
  std::fputs("{\"reply\":", stdout);
  zavix::writeJson(stdout, reply.value);
  std::fputs("}\n", stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int32_t intArgument(const zavix::ChannelValue& args, const char* key) {
  const zavix::ChannelValue* value = zavix::findKey(args, key);
  const int32_t* number = value != nullptr ? value->get<int32_t>() : nullptr;
  return number != nullptr ? *number : 0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Lines go out when a batch of them is done (or at once on a terminal); the buffer holds a
  // batch of progress lines in one write.
  static char outBuffer[1 << 16];
  if (isatty(1) == 0) std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  bool quiet = false;
  int at = 1;
  for (; at < argc && argv[at][0] == '-'; ++at) {
    const std::string option = argv[at];
    if (option == "-h" || option == "--help") return printHelp(nullptr);
    if (option == "--version") {
      std::printf("zavix_cli %s\n", ZAVIX_VERSION_FULL);
      return kExitSuccess;
    }
    if (option == "-q" || option == "--quiet") {
      quiet = true;
      continue;
    }
    std::fprintf(stderr, "zavix_cli: unknown option \"%s\"\n", option.c_str());
    printUsage();
    return kExitUsage;
  }
  if (at < argc && std::string(argv[at]) == "help" && argc - at <= 2) {
    return printHelp(argc - at == 2 ? argv[at + 1] : nullptr);
  }
  if (at < argc && std::string(argv[at]) == "track") return zavix::cli::runTrackCommand(argc - at - 1, argv + at + 1);
  if (at < argc && std::string(argv[at]) == "recover") return zavix::cli::runRecoverCommand(argc - at - 1, argv + at + 1);
  if (argc - at < 2 || std::string(argv[at]) != "call" || argv[at + 1][0] == '\0') {
    printUsage();
    return kExitUsage;
  }
  const std::string method = argv[at + 1];
  if (!isMethod(method)) return unknownMethod(method);
  zavix::ChannelMap arguments;
  for (int i = at + 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-q" || arg == "--quiet") {
      std::fputs("zavix_cli: options go before \"call\": zavix_cli --quiet call METHOD ...\n", stderr);
      printUsage();
      return kExitUsage;
    }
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
    if (zavix::cli::isInt32Key(key)) {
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

  const zavix::cli::CliMethod* description = zavix::cli::findMethod(method);
  const zavix::ChannelMap callArguments = arguments;
  // Declared before the channel so that it outlives every handler that writes to it.
  zavix::cli::ErrorOutput errors;
  bool showBar = false;
  if (quiet) {
    errors.silenceOthers();
  } else if (description != nullptr && description->runsAsExport && isatty(2) == 1) {
    showBar = errors.relayAroundBar();
  }
  const auto started = std::chrono::steady_clock::now();
  // The one line that says why the call failed.
  auto failed = [&](const zavix::MethodReply& reply) {
    if (gSignal != 0) {
      errors.line("zavix_cli: " + method + " stopped by " + (gSignal == SIGINT ? "SIGINT" : "SIGTERM"));
      return;
    }
    const std::string reason =
        description != nullptr ? zavix::cli::failureReason(*description, callArguments, reply) : "the call failed";
    errors.line("zavix_cli: " + method + " failed: " + reason);
  };

  // A reader that goes away (`| head`) would end the process mid-write; the work is
  // stopped and cleaned up instead, as for a signal.
  std::signal(SIGPIPE, SIG_IGN);
  bool outputGone = false;
  auto lost = [&] {
    outputGone = true;
    errors.line("zavix_cli: standard output was closed; " + method + " stops");
    zavix::media::requestAbandon();
    zavix::backupRunning.store(false);
  };
  // Messages arrive in batches (a worker reports every record); the lines of one batch go out
  // in one write as soon as the batch is done, instead of one write each.
  bool flushQueued = false;
  auto flushLines = [&] {
    flushQueued = false;
    if (!outputGone && (std::fflush(stdout) != 0 || std::ferror(stdout))) lost();
  };
  auto say = [&](const std::string& json) {
    if (outputGone) return;
    std::fputs(json.c_str(), stdout);
    std::fputc('\n', stdout);
    if (std::ferror(stdout)) {
      lost();
      return;
    }
    if (!flushQueued && QCoreApplication::instance() != nullptr) {
      flushQueued = QMetaObject::invokeMethod(QCoreApplication::instance(), flushLines, Qt::QueuedConnection);
    }
    if (!flushQueued) flushLines();
  };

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
  std::optional<zavix::MethodReply> workerReply;
  channel.setAppHandler([&](const std::string& name, const zavix::ChannelValue& args) {
    say(messageLine(name, args));
    if (!showBar || name != "backupUpdateProgress" || intArgument(args, "error") != 0) return;
    const int32_t max = intArgument(args, "max");
    if (max > 0) errors.showBar(zavix::cli::progressLine(intArgument(args, "progress"), max, secondsSince(started)));
  });
  dispatcher.setWorkerEndHandler([&](const std::string&, bool succeeded) {
    if (showBar) {
      if (succeeded && gSignal == 0) errors.showBar(zavix::cli::progressLine(1, 1, secondsSince(started)));
      errors.endBar();
    }
    // A cancelled export may count as done; after a signal the line says what stopped it.
    if ((!succeeded || gSignal != 0) && !outputGone && workerReply) failed(*workerReply);
    exitCode = succeeded && !outputGone ? kExitSuccess : kExitFailure;
    QCoreApplication::exit(exitCode);
  });
  channel.invokeMethod(method, std::move(arguments), [&](const zavix::MethodReply& reply) {
    if (!outputGone && !printReply(reply)) lost();
    bool ok = reply.kind == zavix::MethodReply::Kind::Success && !replyReportsFailure(reply.value);
    // Replies that read the same for a file that is no recording: the file itself tells.
    if (ok && description != nullptr && zavix::cli::sourceRejected(*description, callArguments)) ok = false;
    // A worker's answer only says it started; the outcome comes with its last message.
    if (ok && zavix::Dispatcher::isWorkerMethod(method)) {
      workerReply = reply;
      if (showBar && !outputGone) errors.showBar(zavix::cli::progressLine(0, 1, 0));
      return;
    }
    if (!ok && !outputGone) failed(reply);
    exitCode = ok && !outputGone ? kExitSuccess : kExitFailure;
    QCoreApplication::exit(exitCode);
  });
  application.exec();
  // The last batch's lines, when the loop ended before its flush came round.
  if (flushQueued) flushLines();
  if (outputGone) exitCode = kExitFailure;

  zavix::MainThreadQueue::shutDown();
  if (gSignal != 0) exitCode = 128 + gSignal;
  if (zavix::Dispatcher::runningWorkers() > 0) {
    errors.stop();
    zavix::media::removeTemporaryOutputsNow();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
  }
  return exitCode;
}
