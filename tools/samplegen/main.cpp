// zavix_samplegen: writes synthetic in-vehicle camera recordings (MP4 with a
// telemetry subtitle track, RCV containers, driving-record files) for tests,
// demos and benchmarks.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/samplegen/commands.h"
#include "tools/samplegen/drive.h"
#include "tools/samplegen/manifest.h"
#include "tools/samplegen/mp4_writer.h"
#include "tools/samplegen/telemetry.h"
#include "tools/samplegen/tiles.h"

namespace fs = std::filesystem;
using namespace zavix::samplegen;

namespace {

// Failure means the work itself went wrong; usage means the command line was refused, and the
// usage text is then printed too.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage = R"(usage:
  zavix_samplegen mp4 OUT.mp4 [options]
  zavix_samplegen pair DIR --time YYYYMMDD_HHMMSS --trigger CODE --form ch|fr|fr-lower
                  [--front-only | --rear-only] [options]
  zavix_samplegen demo DIR [--no-tiles]   (also DIR/tiles/{z}/{x}/{y}.png, street map
                                           tiles around the drives, unless --no-tiles)
  zavix_samplegen rcv OUT.rcv [options]      (zavix_samplegen rcv --help)
  zavix_samplegen drvfile OUT [options]      (zavix_samplegen drvfile --help)
  zavix_samplegen names DIR [options]        (zavix_samplegen names --help)

options (mp4 and pair):
  --family trax|prz|vigl     telemetry family (default vigl)
  --model TEXT               VIGL "MODEL" value (default VIGL40)
  --driver TEXT              VIGL "DRIVER" value (default DRIVER-01)
  --duration SEC             length, a real number (default 10)
  --size WxH                 picture size, even numbers (default 640x360)
  --fps N                    frame rate (default 30)
  --bitrate BPS              target video bit rate (default: constant quality, CRF 23)
  --preset NAME              x264 preset (default ultrafast)
  --threads N                x264 threads (default 4)
  --noise N                  picture noise amplitude 0..16 (default 4)
  --frame-text               draw the frame number, time, speed and camera label into the pictures
  --telemetry-hz HZ          samples per second (default 1 for trax, 10 for vigl and prz)
  --timebase DEN             telemetry track time base 1/DEN (default 1000)
  --start-ms MS              stamp of the first telemetry sample (default 0)
  --drive-offset SEC         start the scripted drive SEC seconds in (default 0)
  --encoder TEXT | --no-encoder
                             container "encoder" value (default Lavf57.66.102), or none
  --seed N                   (default 1)
  --no-audio                 no AAC track
  --no-subtitle              no telemetry track at all
  --second-track             a decoy telemetry track before the main one
  --short-packets            also packets of 2..79 bytes between the samples
  --prz-brace                PRZ records start with '{'
  --telemetry-first          each telemetry track as one block ahead of the media data
  --packets FILE             main track packets from FILE: lines "PTS HEX", '#' comments
  --manifest FILE            JSON description of every main-track packet written
)";

// Shared by mp4 and pair, which fill it through parseOptions, and by demo, which sets the fields
// itself and so bypasses the checks made there.
struct Options {
    Family family = Family::Vigl;
    std::string model = "VIGL40";
    std::string driver = "DRIVER-01";
    double duration = 10;
    int width = 640, height = 360;
    int fps = 30;
    std::int64_t bitrate = 0;
    std::string preset = "ultrafast";
    int threads = 4;
    int noise = 4;
    double hz = 0;  // 0: the family's default
    int timebaseDen = 1000;
    std::int64_t startMs = 0;
    double driveOffset = 0;
    std::string encoder = "Lavf57.66.102";
    bool noEncoder = false;
    std::uint64_t seed = 1;
    bool noAudio = false, noSubtitle = false, secondTrack = false, shortPackets = false, przBrace = false;
    bool telemetryFirst = false;
    bool frameText = false;
    std::string packetsFile, manifestFile;
    // pair
    std::string time, trigger, form;
    bool frontOnly = false, rearOnly = false;
};

// Thrown while a command line is read and caught in main, which prints it above the usage text. It
// does not derive from std::exception, so it needs its own catch clause.
struct UsageError {
    std::string message;
};

// Accepts the text only if strtod used all of it: "10s" stops at the s and fails. errno has to be
// cleared first because strtod sets it only on a range error, such as for "1e999". The last test
// refuses "inf" and "nan", which strtod takes as numbers.
bool parseDouble(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(s.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(out);
}

// out is written even when the text is refused ("12x" leaves 12 in it), so callers must look at
// the result before using the value.
bool parseInt(const std::string& s, std::int64_t& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    out = v;
    return errno == 0 && end && *end == '\0';
}

// The sign is refused up front because strtoull accepts "-1" and wraps it to 18446744073709551615.
bool parseUnsigned(const std::string& s, std::uint64_t& out) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(s.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Both ends belong to the range unless loOpen shuts out the lower one: a duration of 0 is refused
// that way, while a drive offset of 0 is fine.
double realIn(const std::string& name, const std::string& v, double lo, double hi, bool loOpen = false) {
    double d = 0;
    if (!parseDouble(v, d) || d < lo || d > hi || (loOpen && d == lo)) {
        throw UsageError{name + ": expected a number " + (loOpen ? "above " : "from ") + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", got '" + v + "'"};
    }
    return d;
}

// Both bounds are part of the range. Callers that cast the result to int rely on bounds that fit
// one.
std::int64_t intIn(const std::string& name, const std::string& v, std::int64_t lo, std::int64_t hi) {
    std::int64_t i = 0;
    if (!parseInt(v, i) || i < lo || i > hi) {
        throw UsageError{name + ": expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", got '" + v + "'"};
    }
    return i;
}

// Checks the shape only: eight digits, an underscore, six digits. pairNames cuts the text at these
// fixed positions, so it must not see anything shorter.
bool validTime(const std::string& t) {
    if (t.size() != 15 || t[8] != '_') return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i != 8 && (t[i] < '0' || t[i] > '9')) return false;
    }
    return true;
}

// The code becomes part of a file name, so path separators, dots and underscores are kept out.
// Plain ranges make the test independent of the locale.
bool validTrigger(const std::string& t) {
    if (t.empty() || t.size() > 16) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Parses "--name value" and "--name=value" options after the command word.
Options parseOptions(const std::vector<std::string>& args, std::string& positional, bool pairMode) {
    // Options may come in any order and a repeated one overwrites the earlier value, so rules that
    // join several options wait until the loop is over. Any fault is thrown as a UsageError.
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // Only two dashes mark an option. Anything else, even "-x", is taken as the one positional
        // argument, and a second one is an error.
        if (a.size() < 2 || a[0] != '-' || a[1] != '-') {
            if (!positional.empty()) throw UsageError{"unexpected argument '" + a + "'"};
            positional = a;
            continue;
        }
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign only, so a value may contain more of them:
        // "--driver=A=B" gives the driver "A=B".
        if (const auto eq = a.find('='); eq != std::string::npos) {
            inlineValue = a.substr(eq + 1);
            a = a.substr(0, eq);
        }
        // Advances i past the value it takes, so a branch must call it exactly once. The next
        // argument is taken as it stands, even if it begins with two dashes, and "--model=" gives
        // an empty value.
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            return args[++i];
        };
        auto flag = [&](bool& target) {
            if (inlineValue) throw UsageError{a + " takes no value"};
            target = true;
        };

        if (a == "--family") {
            const std::string v = value();
            if (v == "trax") o.family = Family::Trax;
            else if (v == "prz") o.family = Family::Prz;
            else if (v == "vigl") o.family = Family::Vigl;
            else throw UsageError{"--family: expected trax, prz or vigl, got '" + v + "'"};
        } else if (a == "--model") {
            o.model = value();
        } else if (a == "--driver") {
            o.driver = value();
        } else if (a == "--duration") {
            o.duration = realIn(a, value(), 0, 86400, true);
        } else if (a == "--size") {
            const std::string v = value();
            const auto x = v.find('x');
            std::int64_t w = 0, h = 0;
            // "640x360" splits into 640 and 360, and a missing side such as "640x" fails in
            // parseInt. The sides must be even because the encoder's yuv420p format halves the
            // colour planes in both directions.
            if (x == std::string::npos || !parseInt(v.substr(0, x), w) || !parseInt(v.substr(x + 1), h) || w < 16 ||
                h < 16 || w > 8192 || h > 8192 || w % 2 || h % 2) {
                throw UsageError{"--size: expected WxH with even sides from 16 to 8192, got '" + v + "'"};
            }
            o.width = static_cast<int>(w);
            o.height = static_cast<int>(h);
        } else if (a == "--fps") {
            o.fps = static_cast<int>(intIn(a, value(), 1, 240));
        } else if (a == "--bitrate") {
            // The lowest accepted value is 10000, so the 0 that means constant quality is reached
            // only by leaving the option out.
            o.bitrate = intIn(a, value(), 10000, 1000000000);
        } else if (a == "--preset") {
            o.preset = value();
        } else if (a == "--threads") {
            o.threads = static_cast<int>(intIn(a, value(), 1, 64));
        } else if (a == "--noise") {
            o.noise = static_cast<int>(intIn(a, value(), 0, 16));
        } else if (a == "--telemetry-hz") {
            o.hz = realIn(a, value(), 0, 1000, true);
        } else if (a == "--timebase") {
            o.timebaseDen = static_cast<int>(intIn(a, value(), 1, 1000000000));
        } else if (a == "--start-ms") {
            o.startMs = intIn(a, value(), 0, 86400000);
        } else if (a == "--drive-offset") {
            o.driveOffset = realIn(a, value(), 0, 86400);
        } else if (a == "--encoder") {
            o.encoder = value();
        } else if (a == "--no-encoder") {
            flag(o.noEncoder);
        } else if (a == "--seed") {
            const std::string v = value();
            if (!parseUnsigned(v, o.seed)) throw UsageError{"--seed: expected a non-negative integer, got '" + v + "'"};
        } else if (a == "--no-audio") {
            flag(o.noAudio);
        } else if (a == "--no-subtitle") {
            flag(o.noSubtitle);
        } else if (a == "--second-track") {
            flag(o.secondTrack);
        } else if (a == "--short-packets") {
            flag(o.shortPackets);
        } else if (a == "--prz-brace") {
            flag(o.przBrace);
        } else if (a == "--telemetry-first") {
            flag(o.telemetryFirst);
        } else if (a == "--frame-text") {
            flag(o.frameText);
        } else if (a == "--packets") {
            o.packetsFile = value();
        } else if (a == "--manifest") {
            o.manifestFile = value();
        } else if (pairMode && a == "--time") {
            // The pair options count only in pairMode. Under mp4 they fall through to the
            // unknown-option error.
            o.time = value();
        } else if (pairMode && a == "--trigger") {
            o.trigger = value();
        } else if (pairMode && a == "--form") {
            o.form = value();
        } else if (pairMode && a == "--front-only") {
            flag(o.frontOnly);
        } else if (pairMode && a == "--rear-only") {
            flag(o.rearOnly);
        } else {
            throw UsageError{"unknown option " + a};
        }
    }
    // Has to wait for the loop because --family may follow on the command line. 0 can stand for
    // "not given" since --telemetry-hz refuses it.
    if (o.hz == 0) o.hz = o.family == Family::Trax ? 1 : 10;
    // Needs at least one tick per sample, or neighbouring samples would share a stamp. 1000 ticks
    // at 10 Hz leave 100 for each sample, while 5 ticks at 10 Hz leave half a tick and are
    // refused.
    if (static_cast<double>(o.timebaseDen) / o.hz < 1.0) {
        throw UsageError{"--telemetry-hz: the time base 1/" + std::to_string(o.timebaseDen) + " cannot stamp " +
                         std::to_string(o.hz) + " samples a second"};
    }
    // Whether --encoder was given is judged by its text differing from the default, so this
    // literal has to match the one in Options.
    if (o.noEncoder && o.encoder != "Lavf57.66.102") throw UsageError{"--encoder and --no-encoder exclude each other"};
    // Together they would leave pairNames with no file to name.
    if (o.frontOnly && o.rearOnly) throw UsageError{"--front-only and --rear-only exclude each other"};
    if (o.przBrace && o.family != Family::Prz) throw UsageError{"--prz-brace needs --family prz"};
    return o;
}

struct Recording {
    std::string path;
    bool rear = false;
};

// One file of a job: builds the tracks and writes it, removing a partial file on failure.
bool writeRecording(const Options& o, const Drive& drive, const Recording& rec,
                    const std::vector<TelemetryPacket>& mainPackets, const std::vector<TelemetryPacket>& decoyPackets,
                    Mp4Result& result, std::string& error) {
    // Everything but the path and the rear-dependent picture settings comes from the shared
    // options, so the two files of a pair differ only in name and picture.
    Mp4Job job;
    job.path = rec.path;
    job.durationSec = o.duration;
    job.fps = o.fps;
    job.bitrate = o.bitrate;
    job.preset = o.preset;
    job.threads = o.threads;
    job.audio = !o.noAudio;
    job.encoderTag = !o.noEncoder;
    job.encoderText = o.encoder;
    job.picture.width = o.width;
    job.picture.height = o.height;
    job.picture.noise = o.noise;
    job.picture.rear = rec.rear;
    job.picture.text = o.frameText;
    job.picture.label = rec.rear ? "REAR" : "FRONT";
    // The rear camera shares the telemetry but not the picture.
    job.picture.seed = rec.rear ? o.seed + 1000003 : o.seed;
    // The job keeps only a pointer, so the drive has to outlive the call to writeMp4.
    job.drive = &drive;
    job.driveOffsetSec = o.driveOffset;
    job.subtitleDen = o.timebaseDen;
    job.mainTrack = !o.noSubtitle;
    job.mainPackets = mainPackets;
    // --no-subtitle wins over --second-track: without the main track there is no decoy either.
    job.decoyTrack = o.secondTrack && !o.noSubtitle;
    job.decoyPackets = decoyPackets;
    job.telemetryFirst = o.telemetryFirst;
    if (writeMp4(job, result, error)) return true;
    // The error_code form of remove does not throw, so a failed clean-up cannot hide the error
    // already set by the writer.
    std::error_code ec;
    fs::remove(rec.path, ec);
    return false;
}

// The scripted track's timing and payload form, as the options give them.
TrackTiming timingOf(const Options& o) {
    TrackTiming timing;
    timing.timebaseDen = o.timebaseDen;
    timing.startMs = o.startMs;
    timing.hz = o.hz;
    timing.durationSec = o.duration;
    timing.driveOffsetSec = o.driveOffset;
    return timing;
}

// The style takes the same seed as the drive, so one --seed settles both.
PayloadStyle styleOf(const Options& o) {
    PayloadStyle style;
    style.family = o.family;
    style.model = o.model;
    style.driver = o.driver;
    style.przBrace = o.przBrace;
    style.seed = o.seed;
    return style;
}

// Builds the drive and the packets once and writes every recording from them, so front and rear
// carry the same telemetry. Stops at the first failure; recordings finished before it stay on
// disk.
int runJob(const Options& o, const std::vector<Recording>& recordings, bool printPaths) {
    // The drive covers the skipped start, the recording and one second more: offset 20 and
    // duration 60 ask for 81 seconds.
    const Drive drive(o.seed, o.driveOffset + o.duration + 1);
    const TrackTiming timing = timingOf(o);
    const PayloadStyle style = styleOf(o);

    std::vector<TelemetryPacket> mainPackets, decoyPackets;
    std::string error;
    if (!o.noSubtitle) {
        // A packets file replaces only the main track, so --short-packets has no effect with it.
        // The decoy track is scripted in either case.
        if (!o.packetsFile.empty()) {
            if (!readPacketsFile(o.packetsFile, timing, mainPackets, error)) {
                std::cerr << "zavix_samplegen: " << error << "\n";
                return kExitFailure;
            }
        } else {
            mainPackets = scriptedTrack(drive, timing, style, false, o.shortPackets);
        }
        if (o.secondTrack) decoyPackets = scriptedTrack(drive, timing, style, true, false);
    }

    bool manifestDone = false;
    for (const Recording& rec : recordings) {
        Mp4Result result;
        if (!writeRecording(o, drive, rec, mainPackets, decoyPackets, result, error)) {
            std::cerr << "zavix_samplegen: " << error << "\n";
            return kExitFailure;
        }
        // One manifest serves the whole job and is written after the first recording, so its file
        // result is that of the front file unless only the rear is made.
        if (!o.manifestFile.empty() && !manifestDone) {
            if (!writeManifest(o.manifestFile, o.family, o.timebaseDen, o.noSubtitle ? std::vector<TelemetryPacket>{} : mainPackets,
                               result, error)) {
                std::cerr << "zavix_samplegen: " << error << "\n";
                return kExitFailure;
            }
            manifestDone = true;
        }
        // Printed once the file is complete and flushed at once, so a program reading the output
        // can use each path as it arrives.
        if (printPaths) std::cout << rec.path << "\n" << std::flush;
    }
    return kExitOk;
}

// create_directories returns false for a folder that already exists, so success is judged by the
// error code and by what is at the path afterwards.
bool makeDirectory(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        std::cerr << "zavix_samplegen: cannot create the folder " << dir << "\n";
        return false;
    }
    return true;
}

// Front and rear file names of one moment in the camera's naming forms.
std::vector<Recording> pairNames(const std::string& dir, const std::string& time, const std::string& trigger,
                                 const std::string& form, bool frontOnly, bool rearOnly) {
    // Any form other than ch and fr-lower is named as fr, so the caller has to check the form
    // first. The time must have passed validTime, because it is cut at fixed positions.
    const fs::path d(dir);
    std::string front, rear;
    if (form == "ch") {
        // Time 20240315_142530 with trigger N gives 20240315_142530_N_CH0.mp4 for the front and
        // the same with CH1 for the rear.
        front = time + "_" + trigger + "_CH0.mp4";
        rear = time + "_" + trigger + "_CH1.mp4";
    } else {
        const bool lower = form == "fr-lower";
        const std::string date = time.substr(0, 8), clock = time.substr(9);
        // Here the camera letter follows the clock directly: 20240315_142530F_N.mp4, or with a
        // small f for fr-lower.
        front = date + "_" + clock + (lower ? "f" : "F") + "_" + trigger + ".mp4";
        rear = date + "_" + clock + (lower ? "r" : "R") + "_" + trigger + ".mp4";
    }
    std::vector<Recording> out;
    // Front comes before rear, and runJob keeps this order for writing and for choosing the
    // manifest's file.
    if (!rearOnly) out.push_back({(d / front).string(), false});
    if (!frontOnly) out.push_back({(d / rear).string(), true});
    return out;
}

// The folder scripts/run opens: every family and naming form, each recording a minute long so
// that the 15-second skips and the move to the next recording can be tried. Clean pictures: the
// captions tests read have no place in a demo.
int runDemo(const std::string& dir, bool withTiles) {
    if (!makeDirectory(dir)) return kExitFailure;
    constexpr double kSeconds = 60;
    // Where in its scripted drive a recording begins. The switch below turns each value into a
    // drive offset.
    enum class Moment { Start, Brake, Drift, Turn, Drowsy, Phone, Smoking, Late };
    struct Item {
        Family family;
        const char* model;
        const char* driver;
        const char* time;
        const char* trigger;
        const char* form;
        std::uint64_t seed;
        Moment moment;
        bool frontOnly, rearOnly;
    };
    // Each entry has its own seed and so its own drive. The time and trigger go only into the file
    // names; model and driver are read only for the VIGL family. Ten entries, three of them
    // one-sided, make 17 files.
    const Item items[] = {
        {Family::Vigl, "VIGL40", "DRIVER-01", "20240315_142530", "N", "ch", 1, Moment::Start, false, false},
        {Family::Vigl, "VIGL40", "DRIVER-01", "20240315_143012", "DRO", "ch", 2, Moment::Drowsy, false, false},
        {Family::Vigl, "VIGL40LT", "DRIVER-02", "20240315_144205", "PHO", "ch", 3, Moment::Phone, true, false},
        {Family::Vigl, "VIGL3", "\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80", "20240316_091500", "SMO", "ch", 4,
         Moment::Smoking, false, false},
        {Family::Trax, "", "", "20240315_150000", "N", "fr", 5, Moment::Start, false, false},
        {Family::Trax, "", "", "20240315_150730", "FCW", "fr", 6, Moment::Brake, false, false},
        {Family::Prz, "", "", "20240315_151200", "LDW", "fr-lower", 7, Moment::Drift, false, false},
        {Family::Prz, "", "", "20240315_152000", "N", "fr-lower", 8, Moment::Start, false, false},
        {Family::Prz, "", "", "20240315_153000", "PCW", "fr", 9, Moment::Turn, true, false},
        {Family::Trax, "", "", "20240316_100000", "E", "ch", 10, Moment::Late, false, true},
    };
    // Holds what the files of one moment share. The workers only read it, so front and rear can be
    // written at the same time.
    struct Task {
        Options options;
        std::vector<Recording> recordings;
        std::unique_ptr<Drive> drive;
        std::vector<TelemetryPacket> packets;
    };
    std::vector<Task> tasks;
    for (const Item& it : items) {
        Options o;
        o.family = it.family;
        if (it.family == Family::Vigl) {
            o.model = it.model;
            o.driver = it.driver;
        }
        // The same rates as the family defaults in parseOptions, which does not run for the demo.
        // A change there has to be repeated here.
        o.hz = it.family == Family::Trax ? 1 : 10;
        o.duration = kSeconds;
        o.seed = it.seed;
        // A trial drive used only to find when the wanted event happens. The real one is built
        // below from the same seed, and the offset fits it only if the length asked for does not
        // change the course of the drive.
        const Drive probe(it.seed, 120);
        // Starts a little ahead of the event but not before 0. An event at 12 s with a lead of 2.5
        // gives 9.5, one at 1 s gives 0, and a negative time, which marks no usable start, gives 0
        // as well.
        auto at = [](double t, double before) { return t < 0 ? 0.0 : std::max(0.0, t - before); };
        switch (it.moment) {
        case Moment::Start: o.driveOffset = 0; break;
        case Moment::Brake: o.driveOffset = at(probe.segmentStart(SegmentKind::Brake), 2.5); break;
        // The negative lead starts the recording one second after the cruise segment begins.
        case Moment::Drift: o.driveOffset = at(probe.segmentStart(SegmentKind::Cruise), -1.0); break;
        case Moment::Turn: o.driveOffset = at(probe.segmentStart(SegmentKind::Turn), 1.0); break;
        case Moment::Drowsy: o.driveOffset = at(probe.dsmStart(DsmKind::Drowsiness), 1.5); break;
        case Moment::Phone: o.driveOffset = at(probe.dsmStart(DsmKind::Phone), 1.5); break;
        case Moment::Smoking: o.driveOffset = at(probe.dsmStart(DsmKind::Smoking), 1.5); break;
        case Moment::Late: o.driveOffset = 20; break;
        }
        auto drive = std::make_unique<Drive>(o.seed, o.driveOffset + o.duration + 1);
        auto packets = scriptedTrack(*drive, timingOf(o), styleOf(o), false, false);
        tasks.push_back({o, pairNames(dir, it.time, it.trigger, it.form, it.frontOnly, it.rearOnly), std::move(drive),
                         std::move(packets)});
    }

    // Every file on its own (the front and rear of one moment share only read-only parts), all of
    // them at once on a machine with the cores for it, and about two encoder threads per core so
    // that the cores stay busy while a file reads itself back: measured on 15 cores, this writes
    // the folder in about 2.5 s, against 3.5 s with one file per core and one encoder thread.
    struct File {
        // Points into tasks and their recordings, so the list is built only once tasks is
        // complete. Adding a task later could move the elements and leave these pointers dangling.
        const Task* task;
        const Recording* recording;
    };
    std::vector<File> files;
    for (const Task& t : tasks) {
        for (const Recording& rec : t.recordings) files.push_back({&t, &rec});
    }
    // hardware_concurrency may return 0 when the number is unknown, and the divisions of work
    // below need at least one core.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto count = static_cast<unsigned>(files.size());
    const unsigned workers = std::min(count, 2 * cores);
    // Twice the cores shared among the files, rounded up and held between 1 and 4. For 17 files, 8
    // cores give 32 / 17 = 1 thread, 15 cores give 46 / 17 = 2, and 64 cores give 144 / 17 = 8,
    // cut to 4.
    const int encoderThreads = static_cast<int>(std::clamp((2 * cores + count - 1) / count, 1u, 4u));
    // Sized before the threads start, with one slot per file, so no two workers write the same
    // slot and the storage does not move.
    std::vector<int> codes(files.size(), kExitOk);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    std::mutex errMutex;
    for (unsigned w = 0; w < workers; ++w) {
        // An exception that left this function would end the whole program, since main's handlers
        // do not cover other threads. Failures therefore come back as a bool and are kept in
        // codes.
        pool.emplace_back([&] {
            // The atomic increment hands each index to exactly one worker, and a worker ends when
            // the indices run out. A failed file does not stop the others.
            for (std::size_t i; (i = next++) < files.size();) {
                const Task& t = *files[i].task;
                // A copy, because the thread count is changed while other workers may be reading
                // the same task.
                Options o = t.options;
                o.threads = encoderThreads;
                Mp4Result result;
                std::string error;
                if (!writeRecording(o, *t.drive, *files[i].recording, t.packets, {}, result, error)) {
                    // Keeps messages from two failing workers from mixing on one line.
                    const std::lock_guard<std::mutex> lock(errMutex);
                    std::cerr << "zavix_samplegen: " << error << "\n";
                    codes[i] = kExitFailure;
                }
            }
        });
    }
    // Every worker must be done before codes is read and before tasks, files and the lock go out
    // of scope.
    for (std::thread& t : pool) t.join();
    // Reports the first failure in file order. Neither tiles nor paths follow after one, though
    // the files that succeeded remain.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (codes[i] != kExitOk) return codes[i];
    }

    if (withTiles) {
        // The positions the recordings carry, one a second, so the map has streets under every track.
        std::vector<std::vector<LatLon>> paths;
        for (const Task& t : tasks) {
            std::vector<LatLon>& path = paths.emplace_back();
            // Both ends are included, so a 60-second recording adds 61 points. The drive offset is
            // added so that they match the stretch recorded and not the start of the drive.
            for (int s = 0; s <= static_cast<int>(t.options.duration); ++s) {
                const DriveSample p = t.drive->at(t.options.driveOffset + s, 0);
                path.push_back({p.lat, p.lon});
            }
        }
        std::string error;
        if (!writeStreetTiles((fs::path(dir) / "tiles").string(), paths, error)) {
            std::cerr << "zavix_samplegen: " << error << "\n";
            return kExitFailure;
        }
    }
    // Listed only when everything has succeeded, in the order of the table above and not in the
    // order the workers finished.
    for (const File& f : files) std::cout << f.recording->path << "\n";
    std::cout << std::flush;
    return kExitOk;
}

// Goes to the error stream, unlike the help asked for by the user, which main prints to standard
// output with a zero exit code. An empty message prints the usage text alone.
int usage(const std::string& message) {
    if (!message.empty()) std::cerr << "zavix_samplegen: " << message << "\n";
    std::cerr << kUsage;
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Limits the FFmpeg libraries to error messages, so their progress notes do not mix with this
    // program's own output.
    av_log_set_level(AV_LOG_ERROR);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage("");
    if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        std::cout << kUsage;
        return kExitOk;
    }
    const std::string command = args[0];
    // Removes the command word so that each command sees only its own arguments.
    args.erase(args.begin());
    try {
        if (command == "mp4") {
            std::string out;
            const Options o = parseOptions(args, out, false);
            if (out.empty()) throw UsageError{"mp4 needs an output file"};
            return runJob(o, {{out, false}}, false);
        }
        if (command == "pair") {
            std::string dir;
            const Options o = parseOptions(args, dir, true);
            if (dir.empty()) throw UsageError{"pair needs a folder"};
            // All checks on the command line come before the folder is made, so a refused call
            // leaves no empty folder behind.
            if (!validTime(o.time)) throw UsageError{"pair needs --time YYYYMMDD_HHMMSS"};
            if (!validTrigger(o.trigger)) throw UsageError{"pair needs --trigger CODE (letters and digits)"};
            if (o.form != "ch" && o.form != "fr" && o.form != "fr-lower") {
                throw UsageError{"pair needs --form ch, fr or fr-lower"};
            }
            if (!makeDirectory(dir)) return kExitFailure;
            return runJob(o, pairNames(dir, o.time, o.trigger, o.form, o.frontOnly, o.rearOnly), true);
        }
        // Help is recognised only as the first argument after the command word, and it returns
        // before the command itself runs.
        const bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h");
        if (command == "rcv") {
            if (help) std::cout << kRcvUsage;
            return help ? kExitOk : runRcvCommand(args);
        }
        if (command == "drvfile") {
            if (help) std::cout << kDrvFileUsage;
            return help ? kExitOk : runDrvFileCommand(args);
        }
        if (command == "names") {
            if (help) std::cout << kNamesUsage;
            return help ? kExitOk : runNamesCommand(args);
        }
        if (command == "demo") {
            bool withTiles = true;
            std::string dir;
            // The demo takes just a folder and one switch, so it reads them itself and knows none
            // of the recording options.
            for (const std::string& a : args) {
                if (a == "--no-tiles") withTiles = false;
                else if (a.rfind("--", 0) == 0) throw UsageError{"unknown demo option '" + a + "'"};
                else if (!dir.empty()) throw UsageError{"demo needs exactly one folder"};
                else dir = a;
            }
            if (dir.empty()) throw UsageError{"demo needs exactly one folder"};
            return runDemo(dir, withTiles);
        }
        throw UsageError{"unknown command '" + command + "'"};
    } catch (const UsageError& e) {
        return usage(e.message);
    } catch (const std::exception& e) {
        // Catches what the libraries throw on this thread, such as a filesystem error or lack of
        // memory. It counts as a failure of the work, so the usage text is not shown.
        std::cerr << "zavix_samplegen: " << e.what() << "\n";
        return kExitFailure;
    }
}
