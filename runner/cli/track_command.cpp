/*
 * Turns recordings into track files, one source after another. runTrackCommand parses all the
 * arguments before it opens a recording, makes the output folder if one is needed and sets up
 * diagnostics and signals. For each source buildDocument then reads the telemetry into a
 * TrackDocument, telemetry::writeTrack renders it as text, and the text goes to standard output or
 * through writeFile. A source that fails is reported and counted, and the loop goes on; only a
 * failed write to standard output ends the run early.
 */
#include "runner/cli/track_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media/diagnostics.h"
#include "media/ffmpeg_util.h"
#include "media/rcv.h"
#include "media/safe_output.h"
#include "media/subtitle_extract.h"
#include "runner/cli/cli_output.h"
#include "telemetry/drv_records.h"
#include "telemetry/mp4_records.h"
#include "telemetry/track_builder.h"

namespace zavix::cli {

namespace {

namespace fs = std::filesystem;
using telemetry::TrackDocument;
using telemetry::TrackFormat;

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Changes ASCII letters only, whatever the locale; the bytes of UTF-8 names pass through
// untouched.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::string baseName(const std::string& path) { return fs::path(path).filename().string(); }
std::string stemOf(const std::string& path) { return fs::path(path).stem().string(); }

bool isRcv(const std::string& path) { return lower(fs::path(path).extension().string()) == ".rcv"; }

// What the file name says of the camera, as the file list reads it: a fourth part with CH0/CH1,
// or F/R glued to the time.
std::string cameraOfName(const std::string& stem) {
  // Splits at every underscore and keeps empty parts, so a doubled underscore changes the count
  // that the tests below rely on. "20240101_120000F_x" gives three parts, and the F ending the
  // second means "Front".
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = stem.find('_', from)) != std::string::npos; from = at + 1) parts.push_back(stem.substr(from, at - from));
  parts.push_back(stem.substr(from));
  if (parts.size() == 4) {
    std::string upper = parts[3];
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (upper.find("CH0") != std::string::npos) return "Front";
    if (upper.find("CH1") != std::string::npos) return "Rear";
  } else if (parts.size() == 3 && !parts[1].empty()) {
    const char last = parts[1].back();
    if (last == 'F' || last == 'f') return "Front";
    if (last == 'R' || last == 'r') return "Rear";
  }
  return "";
}

// The recording's start on the device's clock: its name's date and time, else the file's
// modification time read as a wall clock.
int64_t startOf(const std::string& path) {
  if (const auto fromName = telemetry::startFromFileName(baseName(path))) return *fromName;
  struct stat st {};
  // A file that cannot be examined gets 0 as its start instead of an error.
  if (::stat(path.c_str(), &st) != 0) return 0;
  struct tm tm {};
  const time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  // Puts the local date and time together as if they were UTC, so the result holds the wall clock
  // and not the instant: a file changed at 03:00 UTC on a machine at +09:00 gives 12:00. The
  // result is in milliseconds; tm_year counts from 1900 and tm_mon from 0.
  return (telemetry::daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                   static_cast<unsigned>(tm.tm_mday)) * 86400 +
          tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000LL;
}

// Either document is set, or error says why it is not; callers test document first.
struct Built {
  std::optional<TrackDocument> document;
  std::string error;
};

Built buildDocument(const std::string& src, std::optional<int> utcOffset) {
  Built out;
  std::error_code ec;
  // The error_code overloads keep a bad path from throwing, so it becomes this source's message
  // and the other sources still run.
  if (!fs::is_regular_file(src, ec)) {
    out.error = fs::exists(src, ec) ? "not a file" : "no such file";
    return out;
  }
  telemetry::TrackSource source{baseName(src), cameraOfName(stemOf(src)), startOf(src), utcOffset};
  // The extension alone picks the reader, in any letter case; every other name is read as a
  // recording with a subtitle track.
  if (isRcv(src)) {
    const telemetry::DrvRecords records = telemetry::parseRcvDrvReply(media::buildRcvDrvDocument(src));
    if (records.status != telemetry::DrvRecords::Status::loaded) {
      out.error = records.status == telemetry::DrvRecords::Status::refused ? "no driving records in the recording"
                                                                            : "the driving records are unreadable";
      return out;
    }
    // For RCV the channel count replaces the camera guessed from the name, since one recording can
    // hold both views.
    source.camera = media::readRcvStartInfo(src).channelCount >= 2 ? "Front and rear" : "Front";
    out.document = telemetry::buildDrvTrack(*records.data, source);
  } else {
    const media::SubtitleTrackText track = media::decodeSubtitleTrack(src);
    if (track.status < 0 || !track.hasRecords) {
      out.error = "no telemetry track";
      return out;
    }
    const telemetry::Mp4Records records = telemetry::parseMp4Records(track.records);
    // The track was read, but none of its records were recognised; this gets its own message,
    // apart from the missing track above.
    if (records.map.empty()) {
      out.error = "no telemetry records of a known camera";
      return out;
    }
    out.document = telemetry::buildMp4Track(records, source);
  }
  return out;
}

// A segment counts only when it is marked as a fix and also has points, so a marked but empty one
// does not make a track.
bool hasFix(const TrackDocument& document) {
  for (const auto& segment : document.segments)
    if (segment.fix && !segment.points.empty()) return true;
  return false;
}

// A path that is missing or cannot be examined counts as no folder.
bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Writes to a temporary beside the real name and commits only after a complete write and close, so
// a failure on the way leaves no partial file under destination. The conflict check comes first,
// before anything is created. On false, error holds the reason.
bool writeFile(const std::string& destination, const std::string& text, const std::string& src, std::string& error) {
  if (std::string conflict = media::destinationConflict(destination, {src}); !conflict.empty()) {
    error = conflict;
    return false;
  }
  media::TemporaryOutput output;
  if (!output.create(destination)) {
    error = output.error();
    return false;
  }
  std::FILE* file = std::fopen(output.path().c_str(), "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
  // fwrite has succeeded. The file is closed even when the write failed.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write " + destination;
    return false;
  }
  if (!output.commit()) {
    error = output.error().empty() ? "cannot write " + destination : output.error();
    return false;
  }
  return true;
}

}  // namespace

void printTrackUsage() {
  std::fputs(
      "usage: zavix_cli track SRC... --format gpx|kml|geojson|csv [--utc-offset +HH:MM] [-o OUT] [--verbose]\n"
      "  Writes each recording's track, events and telemetry records. Without -o the file goes next\n"
      "  to its recording; OUT is a folder (several sources), or a file or \"-\" (standard output) for one.\n"
      "  Names never replace a file: a taken name gets \"(1)\", \"(2)\"...\n"
      "  MP4 times are the camera's clock; --utc-offset gives its zone, so times are written in UTC.\n"
      "  RCV recordings carry their zone and are always written in UTC.\n"
      "  Prints each file written; --verbose also shows the readers' diagnostics.\n",
      stderr);
}

int runTrackCommand(int argc, char** argv) {
  std::vector<std::string> sources;
  std::optional<TrackFormat> format;
  std::optional<int> utcOffset;
  std::optional<std::string> out;
  bool verbose = false;
  // Gives the reason, then the usage text, and returns the exit status so that each check can end
  // the command in one statement.
  auto usage = [](const std::string& why) {
    std::fprintf(stderr, "zavix_cli track: %s\n", why.c_str());
    printTrackUsage();
    return kExitUsage;
  };
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as it stands, even with a leading dash, which is what lets "-o -"
    // and "--utc-offset -05:30" work. It advances i, so the loop does not see the value again.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--format" || arg == "-f") {
      const auto v = value();
      if (!v) return usage("--format needs gpx, kml, geojson or csv");
      format = telemetry::trackFormatOf(*v);
      if (!format) return usage("unknown format \"" + *v + "\"; choose gpx, kml, geojson or csv");
    } else if (arg == "--utc-offset") {
      const auto v = value();
      if (!v) return usage("--utc-offset needs a value such as +09:00");
      utcOffset = telemetry::parseUtcOffset(*v);
      if (!utcOffset) return usage("\"" + *v + "\" is no UTC offset; write it as +09:00 or -05:30");
    } else if (arg == "-o" || arg == "--output") {
      const auto v = value();
      // Refusing an empty name here is what allows out->back() further down.
      if (!v || v->empty()) return usage("-o needs a file, a folder or -");
      out = *v;
    } else if (arg == "-v" || arg == "--verbose") {
      verbose = true;
    } else if (arg == "-h" || arg == "--help") {
      printTrackUsage();
      return kExitSuccess;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage("unknown option \"" + arg + "\"");
    } else {
      sources.push_back(arg);
    }
  }
  // These checks wait until the loop is over because options and recordings may come in any order.
  if (sources.empty()) return usage("no recording given");
  if (!format) return usage("--format is required");
  if (sources.size() > 1 && out && *out == "-") return usage("standard output takes one recording");
  // Several recordings, or a name ending in "/", need a folder: it is made when missing.
  if (out && *out != "-" && (sources.size() > 1 || out->back() == '/') && !isFolder(*out)) {
    std::error_code ec;
    fs::create_directories(*out, ec);
    if (ec) {
      std::fprintf(stderr, "zavix_cli track: cannot make the folder %s: %s\n", out->c_str(), ec.message().c_str());
      return kExitFailure;
    }
  }

  // The readers' progress lines are for the viewer's console; here they would bury the few
  // lines that say what went wrong.
  static std::FILE* discard = std::fopen("/dev/null", "w");
  // Falls back to standard error when /dev/null could not be opened.
  media::setDiagnosticStream(verbose || discard == nullptr ? stderr : discard);
  // The files are small and written at once: a signal ends the run, and the one being written,
  // only a temporary, goes with it. A reader that leaves (-o - | head) is a write error.
  onStopSignals(endOnSignal);
  // With the signal ignored, writing to a closed pipe returns an error that the checks below can
  // report, instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  media::quietLibraryLogs();
  const char* extension = telemetry::trackFormatExtension(*format);
  // Holds this run's destinations and is shared by all sources, so it must outlive the loop: two
  // recordings with the same stem from different folders can meet in one output folder.
  std::set<std::string> given;
  int failed = 0;
  for (const std::string& src : sources) {
    Built built = buildDocument(src, utcOffset);
    if (!built.document) {
      std::fprintf(stderr, "zavix_cli track: %s: %s\n", src.c_str(), built.error.c_str());
      ++failed;
      continue;
    }
    const bool fix = hasFix(*built.document);
    // Without a fix the other formats still get a file with an empty track, but the recording
    // counts as failed: the track the user asked for is not there. The CSV is whole without one.
    const bool missing = !fix && *format != TrackFormat::csv;
    if (missing) std::fprintf(stderr, "zavix_cli track: %s: no position fix in the telemetry\n", src.c_str());
    const std::string text = telemetry::writeTrack(*built.document, *format);
    if (out && *out == "-") {
      // The flush brings out a write error while it can still be reported. Returning at once skips
      // nothing, as standard output takes a single recording.
      if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "zavix_cli track: cannot write to standard output\n");
        return kExitFailure;
      }
      if (missing) ++failed;
      continue;
    }
    std::string destination;
    // Only a single source gets here: for several, the folder was made above or the run has
    // already ended.
    if (out && !isFolder(*out)) {
      destination = *out;
      std::error_code ec;
      // symlink_status looks at the link itself, so a link whose target is gone still counts as a
      // taken name.
      if (fs::exists(fs::symlink_status(destination, ec))) {
        std::fprintf(stderr, "zavix_cli track: %s exists; it is not replaced\n", destination.c_str());
        ++failed;
        continue;
      }
      given.insert(fs::weakly_canonical(destination, ec).string());
    } else {
      // A bare name such as "clip.mp4" has an empty parent path, which the next line turns into
      // the current folder.
      const fs::path folder = out ? fs::path(*out) : fs::path(src).parent_path();
      destination = uniqueOutputPath(folder.empty() ? fs::path(".") : folder, stemOf(src), extension, given);
    }
    std::string error;
    if (!writeFile(destination, text, src, error)) {
      std::fprintf(stderr, "zavix_cli track: %s: %s\n", src.c_str(), error.c_str());
      ++failed;
      continue;
    }
    // Printed only after the commit, so each path listed on standard output is a finished file.
    // One without a fix is listed too, although it counts as failed next.
    std::fprintf(stdout, "%s\n", destination.c_str());
    if (missing) ++failed;
  }
  std::fflush(stdout);
  return failed == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace zavix::cli
