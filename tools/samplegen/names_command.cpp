// The "names" command: a folder of empty files named the way the cameras name their recordings,
// for the file-list loaders and their benchmark. Nothing is decoded from these files; only the
// names matter, so they are written empty.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/samplegen/cli.h"
#include "tools/samplegen/commands.h"
#include "tools/samplegen/rng.h"

namespace fs = std::filesystem;

namespace zavix::samplegen {

// The defaults and limits quoted here repeat those in NamesJob, parseNames and writeNames, so they
// have to be changed together.
const char* const kNamesUsage = R"(usage:
  zavix_samplegen names DIR [options]

Writes empty files with camera recording names into DIR and prints each path written.

options:
  --count N        recordings to name (default 20); a front/rear pair counts once
  --seed N         (default 1)
  --type mp4|rcv   container of the names (default mp4)
  --events-only    every recording is an event recording (no normal or fallback names)
  --start YYYYMMDD_HHMMSS
                   time of the first recording (default 20240301_080000); each later one
                   starts 47 to 106 seconds after the one before

MP4 names mix front/rear pairs as D_T_E_CH0/CH1 and as D_TF_E/D_TR_E (also lower case),
rear-only and front-only recordings, event triggers and names outside the convention.
)";

namespace {

// A job is ready for use only after parseNames, which fills in the start time and insists on a
// folder.
struct NamesJob {
    fs::path dir;
    int count = 20;
    std::uint64_t seed = 1;
    bool rcv = false;
    bool eventsOnly = false;
    std::chrono::sys_seconds start{};
};

// Reads YYYYMMDD_HHMMSS as a plain calendar time without a time zone. On false, the output keeps
// its earlier value.
bool parseStart(const std::string& t, std::chrono::sys_seconds& out) {
    if (t.size() != 15 || t[8] != '_') return false;
    // With every other character known to be a digit, std::stoi below cannot throw or accept a
    // sign or a space.
    for (std::size_t i = 0; i < t.size(); ++i)
        if (i != 8 && (t[i] < '0' || t[i] > '9')) return false;
    using namespace std::chrono;
    const year_month_day day{year(std::stoi(t.substr(0, 4))), month(unsigned(std::stoi(t.substr(4, 2)))),
                             std::chrono::day(unsigned(std::stoi(t.substr(6, 2))))};
    const int h = std::stoi(t.substr(9, 2)), m = std::stoi(t.substr(11, 2)), s = std::stoi(t.substr(13, 2));
    // day.ok() knows the month lengths and leap years: 20240229 passes, 20240230 does not. A
    // second of 60 is refused.
    if (!day.ok() || h > 23 || m > 59 || s > 59) return false;
    out = sys_days(day) + hours(h) + minutes(m) + seconds(s);
    return true;
}

// Turns the arguments into a job, throwing CliUsageError for anything it does not accept. The
// folder may stand before, between or after the options, but only once.
NamesJob parseNames(const std::vector<std::string>& args) {
    NamesJob job;
    // Sets the default before the options are read, so --start can replace it.
    parseStart("20240301_080000", job.start);
    CliArgs cli(args);
    std::string word;
    bool isOption = false;
    while (cli.next(word, isOption)) {
        if (!isOption) {
            if (!job.dir.empty()) throw CliUsageError{"unexpected argument '" + word + "'"};
            job.dir = word;
        } else if (word == "--count") {
            job.count = static_cast<int>(cli.integer(1, 1000000));
        } else if (word == "--seed") {
            job.seed = static_cast<std::uint64_t>(cli.integer(0, INT64_MAX));
        } else if (word == "--type") {
            const std::string v = cli.value();
            if (v != "mp4" && v != "rcv") throw CliUsageError{"--type: expected mp4 or rcv, got '" + v + "'"};
            job.rcv = v == "rcv";
        } else if (word == "--events-only") {
            cli.flag();
            job.eventsOnly = true;
        } else if (word == "--start") {
            const std::string v = cli.value();
            if (!parseStart(v, job.start)) throw CliUsageError{"--start: expected YYYYMMDD_HHMMSS, got '" + v + "'"};
        } else {
            throw CliUsageError{"unknown option " + word};
        }
    }
    if (job.dir.empty()) throw CliUsageError{"names needs a folder"};
    return job;
}

// Date and time parts of a recording name, "20240301" and "080000".
void timeParts(std::chrono::sys_seconds t, std::string& date, std::string& time) {
    using namespace std::chrono;
    // Splits the time into its midnight and the rest of the day, since the calendar date can only
    // be taken from whole days.
    const sys_days day = floor<days>(t);
    const year_month_day ymd(day);
    const hh_mm_ss<seconds> hms(t - day);
    char d[16], c[16];
    std::snprintf(d, sizeof d, "%04d%02u%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    std::snprintf(c, sizeof c, "%02d%02d%02d", int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()));
    date = d;
    time = c;
}

// The number of entries goes into the random draw, so adding or removing one can change the names
// a given seed yields.
const char* const kEventCodes[] = {"FCW", "LDW", "GSE", "PAN", "DRO", "PHO", "SMO", "OVE", "PCW", "E", "EVT", "U"};
const char* const kNormalCodes[] = {"N", "NOR"};

// Taking the array by reference keeps its length in the type; as a pointer it would be lost.
template <std::size_t N>
const char* pick(Rng& rng, const char* const (&codes)[N]) {
    return codes[rng.below(static_cast<int>(N))];
}

// The file names of one recording.
std::vector<std::string> recordingNames(const NamesJob& job, Rng& rng, int index, std::chrono::sys_seconds t) {
    std::string date, time;
    timeParts(t, date, time);
    // The order of the draws is part of the result: moving, adding or dropping one changes the
    // names that follow for the same seed.
    const double roll = rng.uniform(0, 1);
    // With events-only the second draw is skipped, so the same seed gives a different series and
    // not just other codes.
    const bool event = job.eventsOnly || rng.uniform(0, 1) < 0.3;
    const std::string code = event ? pick(rng, kEventCodes) : pick(rng, kNormalCodes);
    char number[16];
    // The index is used only in names without a date; the others are told apart by their time,
    // which grows with each recording.
    std::snprintf(number, sizeof number, "%05d", index);

    // Undated names have no place in an events-only folder. There, rolls below 0.08 fall through
    // to the cases below.
    if (!job.eventsOnly && roll < 0.08) {
        // Names another tool gave the file: no date, sometimes a trigger word inside.
        const std::string ext = job.rcv ? ".rcv" : ".mp4";
        return {rng.below(2) ? std::string("clip_") + number + ext : std::string("movie_PHO_") + number + ext};
    }
    // An RCV recording is one file, so the choice between pairs and single cameras does not apply.
    if (job.rcv) return {date + "_" + time + "_" + code + ".rcv"};

    const std::string stem = date + "_" + time;
    // The roll picks the shape by its range: 0.08 to 0.50 gives a CH0/CH1 pair, 0.63 an F/R pair
    // and 0.75 the same in lower case. In an events-only run the first range starts at 0.
    if (roll < 0.50) return {stem + "_" + code + "_CH0.mp4", stem + "_" + code + "_CH1.mp4"};
    if (roll < 0.70) return {stem + "F_" + code + ".mp4", stem + "R_" + code + ".mp4"};
    if (roll < 0.80) return {stem + "f_" + code + ".mp4", stem + "r_" + code + ".mp4"};
    // The last two shapes have one camera only: CH1 or R here, CH0 or F below.
    if (roll < 0.88) return {rng.below(2) ? stem + "_" + code + "_CH1.mp4" : stem + "R_" + code + ".mp4"};
    return {rng.below(2) ? stem + "_" + code + "_CH0.mp4" : stem + "F_" + code + ".mp4"};
}

// Creates the folder if needed and writes the files one by one. The paths are collected and
// printed only at the end, so a failed run prints none of them.
bool writeNames(const NamesJob& job, std::string& error) {
    std::error_code ec;
    fs::create_directories(job.dir, ec);
    if (ec || !fs::is_directory(job.dir)) {
        error = "cannot create the folder " + job.dir.string();
        return false;
    }
    Rng rng(job.seed);
    std::chrono::sys_seconds t = job.start;
    std::string out;
    std::vector<fs::path> written;
    for (int i = 0; i < job.count; ++i) {
        for (const std::string& name : recordingNames(job, rng, i, t)) {
            const fs::path path = job.dir / name;
            // Opening the file is enough to create it empty; a file already there under that name
            // is emptied.
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            if (!file) {
                error = "cannot write " + path.string();
                // A failed run leaves nothing behind, like the other commands.
                for (const fs::path& p : written) fs::remove(p, ec);
                return false;
            }
            // Noted only once the file is open, so the clean-up above removes just the files this
            // run has opened.
            written.push_back(path);
            out += path.string();
            out += '\n';
        }
        // Moves on by 47 to 106 seconds, once per recording and not per file, so both files of a
        // pair carry the same time.
        t += std::chrono::seconds(47 + rng.below(60));
    }
    std::cout << out << std::flush;
    return true;
}

}  // namespace

// The parser reports bad arguments by throwing, the writer reports failure by returning false with
// a message.
int runNamesCommand(const std::vector<std::string>& args) {
    return runCommand(args, kNamesUsage, parseNames, writeNames);
}

}  // namespace zavix::samplegen
