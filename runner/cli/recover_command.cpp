/*
 * Runs the recover command: reads the options, then takes the sources one by one and prints a JSON
 * line for each. Without a given reference, referenceCandidates lists healthy recordings whose
 * parsed names show the same camera, nearest in time first, and the loop tries them until one
 * fits. The set of given names is shared by all sources, so two of them cannot get the same
 * destination. The signal handler and the loop meet in gSignal, which turns the sources still
 * waiting into cancelled ones and decides the exit status.
 */
#include "runner/cli/recover_command.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "media/diagnostics.h"
#include "media/ffmpeg_util.h"
#include "media/mp4_recover.h"
#include "media/safe_output.h"
#include "runner/channel/channel_value.h"
#include "runner/cli/cli_output.h"

namespace zavix::cli {

namespace fs = std::filesystem;

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char* kSuffix = "_recovered";

// Written by the handler and read by the loop; volatile sig_atomic_t is a type that a handler may
// safely assign.
volatile std::sig_atomic_t gSignal = 0;

// The first signal stops the recovery at its next sample, which removes its temporary file;
// a second one ends the process at once, removing it here.
void onSignal(int sig) {
  if (gSignal != 0) endOnSignal(sig);
  gSignal = sig;
  media::requestAbandon();
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool allDigits(const std::string& text, size_t from, size_t count) {
  // Short text fails here, before the iterators below could run past its end.
  if (text.size() < from + count) return false;
  return std::all_of(text.begin() + static_cast<long>(from), text.begin() + static_cast<long>(from + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Seconds since 1970 of "YYYYMMDD_HHMMSS", read as UTC: only differences matter here.
long long secondsOf(const std::string& time) {
  // The text must already have passed parseRecordingName: std::stoi throws on anything that is not
  // a number. The offsets step over the underscore at index 8.
  std::tm tm{};
  tm.tm_year = std::stoi(time.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(time.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(time.substr(6, 2));
  tm.tm_hour = std::stoi(time.substr(9, 2));
  tm.tm_min = std::stoi(time.substr(11, 2));
  tm.tm_sec = std::stoi(time.substr(13, 2));
  return static_cast<long long>(timegm(&tm));
}

// "a_recovered" and "a_recovered(2)" match, "a_recovered_b" does not. The last occurrence of the
// suffix decides.
bool isRecoveredName(const std::string& stem) {
  const size_t at = stem.rfind(kSuffix);
  if (at == std::string::npos) return false;
  const std::string rest = stem.substr(at + std::char_traits<char>::length(kSuffix));
  return rest.empty() || (rest.front() == '(' && rest.back() == ')');
}

// "<stem>_recovered.mp4", else "<stem>_recovered(1).mp4", ...
std::string uniqueDestination(const fs::path& folder, const std::string& stem, std::set<std::string>& given) {
  return uniqueOutputPath(folder, stem + kSuffix, "mp4", given);
}

bool printLine(const ChannelMap& reply) {
  const std::string line = toJson(reply);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushing after each line hands it to a reader at once and makes a closed output show up here,
  // not at exit.
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace

void printRecoverUsage() {
  std::fputs(
      "usage: zavix_cli recover SRC... [--reference REF] [-o DIR]\n"
      "  Rebuilds MP4 recordings whose index was never written (power lost while recording)\n"
      "  into SRC's name + \"_recovered.mp4\" beside it, or in DIR; a taken name gets \"(1)\", ...\n"
      "  Without --reference, the nearest healthy recording of the same camera in SRC's folder\n"
      "  is the model. Prints one JSON line per source: {\"audio\",\"dst\",\"duration_ms\",\n"
      "  \"result\",\"src\",\"telemetry\",\"video\"}; result 0, or negative as recoverMP4 answers.\n"
      "  Exit status: 0 every source recovered, 1 one was not, 2 usage error.\n",
      stderr);
}

// Both fields stay empty when the name does not start with a date and time. A name with a time but
// no known camera token keeps the time and an empty camera.
RecordingName parseRecordingName(const std::string& fileName) {
  RecordingName name;
  const std::string stem = fs::path(fileName).stem().string();
  if (!allDigits(stem, 0, 8) || stem.size() < 15 || stem[8] != '_' || !allDigits(stem, 9, 6)) return name;
  name.time = stem.substr(0, 15);
  const std::string rest = lower(stem.substr(15));
  // "..._142530F_N" / "..._142530r_N": the camera letter right after the time.
  if (!rest.empty() && (rest[0] == 'f' || rest[0] == 'r')) {
    // For "..._142530F_N" the rest is "f_n", which gives camera "F".
    name.camera = std::string(1, static_cast<char>(std::toupper(rest[0])));
    return name;
  }
  // "..._N_CH0", "..._CH_1", "..._F", "..._R": a channel or camera token.
  for (size_t at = rest.find("ch"); at != std::string::npos; at = rest.find("ch", at + 1)) {
    // "ch" inside a longer word is no channel token; it must open the rest or follow an
    // underscore.
    if (at > 0 && rest[at - 1] != '_') continue;
    size_t digits = at + 2;
    if (digits < rest.size() && rest[digits] == '_') ++digits;
    size_t end = digits;
    while (end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end]))) ++end;
    // The digits must end the name or be followed by an underscore. "_n_ch0" gives "CH0", and
    // "_ch_1" gives "CH1" because the optional underscore is dropped.
    if (end > digits && (end == rest.size() || rest[end] == '_')) {
      name.camera = "CH" + rest.substr(digits, end - digits);
      return name;
    }
  }
  for (const char* token : {"_f", "_r"}) {
    const size_t at = rest.rfind(token);
    // In "_n_f" the token is found at 2 and ends at 4, the length of the rest, so it counts; in
    // "_front" it does not.
    if (at != std::string::npos && (at + 2 == rest.size() || rest[at + 2] == '_')) {
      name.camera = std::string(1, static_cast<char>(std::toupper(token[1])));
      return name;
    }
  }
  return name;
}

std::vector<std::string> referenceCandidates(const std::string& source) {
  const fs::path src(source);
  const RecordingName own = parseRecordingName(src.filename().string());
  const fs::path folder = src.has_parent_path() ? src.parent_path() : fs::path(".");
  struct Candidate {
    long long distance;
    long long time;
    std::string path;
  };
  std::vector<Candidate> found;
  std::error_code ec;
  // The error_code forms do not throw: a folder that cannot be read ends the loop, and what was
  // found so far is still used.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    // Files this command wrote itself are not used as models.
    if (lower(path.extension().string()) != ".mp4" || isRecoveredName(path.stem().string())) continue;
    if (path.filename().string().front() == '.') continue;
    std::error_code sameEc;
    // Compares the files themselves, not their spelling, so the source is left out even when
    // reached through a link.
    if (fs::equivalent(path, src, sameEc)) continue;
    std::error_code typeEc;
    if (!fs::is_regular_file(path, typeEc)) continue;
    const RecordingName name = parseRecordingName(path.filename().string());
    // Two names without a camera token count as the same camera, since both fields are empty.
    if (name.camera != own.camera) continue;
    // A timed name and an untimed one have no distance to compare, so they never pair up.
    if (own.time.empty() != name.time.empty()) continue;
    const long long t = name.time.empty() ? 0 : secondsOf(name.time);
    const long long distance = own.time.empty() ? 0 : std::llabs(t - secondsOf(own.time));
    found.push_back({distance, t, path.string()});
  }
  // With one recording 60 seconds before the source and one 60 seconds after, the earlier wins;
  // the path settles what is left, so the order does not depend on the directory listing.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.time != b.time) return a.time < b.time;
    return a.path < b.path;
  });
  std::vector<std::string> healthy;
  // Filtering after the sort keeps the nearest first.
  for (const Candidate& c : found) {
    if (media::isHealthyMp4(c.path)) healthy.push_back(c.path);
  }
  return healthy;
}

int runRecoverCommand(int argc, char** argv) {
  std::vector<std::string> sources;
  std::string reference, folder;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      printRecoverUsage();
      return kExitSuccess;
    }
    if (arg == "--reference" || arg == "-o") {
      // An empty value counts as missing. When an option is repeated, the last value holds.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::fprintf(stderr, "zavix_cli: recover: %s needs a value\n", arg.c_str());
        printRecoverUsage();
        return kExitUsage;
      }
      (arg == "-o" ? folder : reference) = argv[++i];
      continue;
    }
    // A lone "-" passes as a source name.
    if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "zavix_cli: recover: unknown option \"%s\"\n", arg.c_str());
      printRecoverUsage();
      return kExitUsage;
    }
    sources.push_back(arg);
  }
  if (sources.empty()) {
    std::fputs("zavix_cli: recover: no source given\n", stderr);
    printRecoverUsage();
    return kExitUsage;
  }
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "zavix_cli: recover: -o %s is not a folder\n", folder.c_str());
    return kExitUsage;
  }

  onStopSignals(onSignal);
  // With SIGPIPE ignored, writing to a closed pipe fails with an error that printLine can report,
  // and the process lives on to stop in order.
  std::signal(SIGPIPE, SIG_IGN);
  media::setDiagnosticStream(stderr);
  media::quietLibraryLogs();

  std::set<std::string> given;
  // Stays false for the whole run; a signal stops a recovery through media::requestAbandon
  // instead.
  const std::atomic<bool> cancelled{false};
  int exitCode = kExitSuccess;
  for (const std::string& src : sources) {
    const fs::path path(src);
    const fs::path into = folder.empty() ? (path.has_parent_path() ? path.parent_path() : fs::path(".")) : fs::path(folder);
    // Every key is set up front, so a source that fails early still prints the full set, with
    // zeros and an empty dst.
    ChannelMap reply{{"src", src}, {"video", int32_t{0}}, {"audio", int32_t{0}}, {"telemetry", int32_t{0}},
                     {"duration_ms", int64_t{0}}, {"dst", std::string()}};
    media::RecoverResult r;
    std::error_code typeEc;
    // After a signal the remaining sources are not touched, yet each still gets its line.
    if (gSignal != 0) {
      r.result = media::kRecoverCancelled;
    } else if (!fs::is_regular_file(path, typeEc)) {
      std::fprintf(stderr, "zavix_cli: recover: %s is no file\n", src.c_str());
      r.result = media::kRecoverBadSource;
    } else {
      std::vector<std::string> models;
      if (!reference.empty()) {
        models.push_back(reference);
      } else {
        models = referenceCandidates(src);
        if (models.empty()) {
          std::fprintf(stderr, "zavix_cli: recover: %s: no healthy recording of the same camera beside it\n",
                       src.c_str());
          r.result = media::kRecoverBadReference;
        }
      }
      // Chosen once per source, so every model tried writes to the same name. With no model, no
      // name is taken and the loop below does not run, which leaves the bad-reference result
      // standing.
      const std::string dst = models.empty() ? std::string() : uniqueDestination(into, path.stem().string(), given);
      // The nearest recording may be of another camera model; the next nearest is tried then.
      for (const std::string& model : models) {
        r = media::recoverMp4(src, model, dst, nullptr, cancelled);
        // Only these two results blame the model; success or any other failure would not change
        // with the next one.
        if (r.result != media::kRecoverBadReference && r.result != media::kRecoverNoMatch) break;
        if (!reference.empty()) break;
      }
      if (r.result == 0) reply["dst"] = dst;
    }
    reply["result"] = int32_t{r.result};
    reply["video"] = r.video;
    reply["audio"] = r.audio;
    reply["telemetry"] = r.telemetry;
    reply["duration_ms"] = r.durationMs;
    if (r.result != 0) {
      exitCode = kExitFailure;
      std::fprintf(stderr, "zavix_cli: recover: %s not recovered (%d)\n", src.c_str(), r.result);
    }
    if (!printLine(reply)) {
      std::fputs("zavix_cli: standard output was closed; recover stops\n", stderr);
      return kExitFailure;
    }
  }
  // A signal outranks the per-source outcome: SIGINT, number 2, gives 130 even if every source was
  // recovered.
  if (gSignal != 0) return 128 + gSignal;
  return exitCode;
}

}  // namespace zavix::cli
