// zavix_samplegen drvfile OUT [options]

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "tools/samplegen/cli.h"
#include "tools/samplegen/commands.h"
#include "tools/samplegen/drvfile_writer.h"

namespace zavix::samplegen {

// Help text handed to runCommand along with the parser. The option names, ranges and defaults here
// are plain text that nothing checks against parseDrvFile, so a change to an option there has to
// be repeated here.
const char* const kDrvFileUsage = R"(usage:
  zavix_samplegen drvfile OUT [options]

  --layout names|binary      file layout (default binary)
names layout:
  --year TEXT                first four bytes of the name block (default: the year of the first record)
  --zero-at N                zero the 4 bytes at offset N (40, 58; repeatable)
  --record-count N           count field(s) instead of the true count (also each binary section's)
binary layout:
  --signature vigl|ktl|trax|HEX   file signature (default ktl); vigl files hold 120-byte compact records
  --fmt-version N  --device-id TEXT  --firmware TEXT  --serial TEXT  --driver-id TEXT
  --vehicle TEXT  --status N  header values
  --sections N               sections (default 1); more than one, or --index, writes a section index
  --index                    a section index even for one section
  --index-count N            index entry count field instead of the true one
  --invalid-section K        section K fails every validity test (repeatable)
  --index-past-end K         index entry K points past the end of the file (repeatable)
  --driver TEXT              section headers' driver name (default DRIVER-01)
  --section-gap SEC          seconds between a section's last record and the next one's first (default 1)
content:
  --records N                records per section (default 40), one second apart
  --start-time EPOCH         first record, UTC (default 1714552200)
  --tz-offset MIN            device offset east of UTC, 0..840 (default 540)
  --midnight                 start 20 s before device-local midnight of the start date
  --start-local HH:MM:SS     start at this device-local time of the start date
  --gap-at K SEC             record K (0-based, over all sections) comes SEC seconds after record K-1
  --event-at K NAME          record K sets the event NAME (repeatable)
  --bad-size-at K            record K's size field reads 255 (256-byte records only; repeatable)
  --drv-records FILE         explicit records: one hex line each ('#' comments), 256 bytes, 120 for vigl
  --interface N  --odometer N  --seed N
  --manifest FILE            JSON description of the header, sections and records
)";

namespace {

// Turns HH:MM:SS into seconds since midnight, so 23:59:59 gives 86399. Anything else throws a
// usage error.
int localSeconds(const std::string& v) {
    int h = 0, m = 0, s = 0;
    char extra = 0;
    // Both tests are needed. The length rejects short forms such as 1:02:03. The trailing %c
    // rejects leftover characters: 1:02:030 has eight characters, but the final 0 becomes a fourth
    // match, and the count is no longer 3.
    if (v.size() != 8 || std::sscanf(v.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &extra) != 3 || h > 23 || m > 59 || s > 59 ||
        h < 0 || m < 0 || s < 0) {
        throw CliUsageError{"--start-local: expected HH:MM:SS, got '" + v + "'"};
    }
    return h * 3600 + m * 60 + s;
}

// Works in two stages. The loop stores each option after checking its own value, and the checks
// that involve several options follow once all are known, so the options may come in any order.
// Wrong usage throws CliUsageError, while trouble with the records file throws runtime_error. The
// explicit records are loaded last because their expected size depends on the chosen signature.
DrvFileJob parseDrvFile(const std::vector<std::string>& argv) {
    DrvFileJob job;
    CliArgs a(argv);
    std::string word, drvFile;
    bool isOption = false, recordsGiven = false, signatureGiven = false;
    while (a.next(word, isOption)) {
        if (!isOption) {
            if (!job.path.empty()) throw CliUsageError{"unexpected argument '" + word + "'"};
            job.path = word;
            continue;
        }
        if (word == "--layout") {
            const std::string v = a.value();
            if (v == "names") job.nameBlock = true;
            else if (v == "binary") job.nameBlock = false;
            else throw CliUsageError{"--layout: expected names or binary, got '" + v + "'"};
        } else if (word == "--year") {
            job.year = a.value();
            // Only the characters are checked, since the year is stored as text; 0000 is accepted.
            if (job.year.size() != 4 || !std::all_of(job.year.begin(), job.year.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                throw CliUsageError{"--year: expected four digits, got '" + job.year + "'"};
            }
        } else if (word == "--zero-at") {
            job.zeroAt.push_back(static_cast<std::size_t>(a.integer(0, INT32_MAX)));
        } else if (word == "--record-count") {
            job.recordCount = static_cast<std::uint32_t>(a.integer(0, 0xFFFFFFFFll));
        } else if (word == "--signature") {
            const std::string v = a.value();
            // Remembered separately because the job has a signature even when none was given, so
            // its value alone cannot show whether the option conflicts with the names layout.
            signatureGiven = true;
            if (v == "vigl") job.signature = kDrvFileVigl;
            else if (v == "ktl") job.signature = kDrvFileKtl;
            else if (v == "trax") job.signature = kDrvFileTrax;
            else {
                // The value has already been taken from `a`, so a small argument list holding just
                // this option is built and advanced past its name, which lets hex32 parse the
                // value.
                CliArgs hex({"--signature", v});
                std::string w;
                bool o = false;
                hex.next(w, o);
                job.signature = hex.hex32();
            }
        } else if (word == "--fmt-version") {
            job.fmtVersion = a.integer(0, 65535);
        } else if (word == "--device-id") {
            job.deviceId = a.value();
        } else if (word == "--firmware") {
            job.firmware = a.value();
        } else if (word == "--serial") {
            job.serial = a.value();
        } else if (word == "--driver-id") {
            job.driverId = a.value();
        } else if (word == "--vehicle") {
            job.vehicle = a.value();
        } else if (word == "--status") {
            job.status = a.integer(0, 255);
        } else if (word == "--sections") {
            job.sections = static_cast<int>(a.integer(1, 1000));
        } else if (word == "--index") {
            a.flag();
            job.index = true;
        } else if (word == "--index-count") {
            job.indexCount = static_cast<std::uint32_t>(a.integer(0, 0xFFFFFFFFll));
        } else if (word == "--invalid-section") {
            job.invalidSections.push_back(static_cast<int>(a.integer(0, 1000)));
        } else if (word == "--index-past-end") {
            job.indexPastEnd.push_back(static_cast<int>(a.integer(0, 1000)));
        } else if (word == "--driver") {
            job.driver = a.value();
        } else if (word == "--section-gap") {
            // May be negative, down to one day, so that a section can start before the previous
            // one ended.
            job.sectionGap = a.integer(-86400, 86400 * 30);
        } else if (word == "--records") {
            job.recordsPerSection = static_cast<int>(a.integer(0, 1000000));
            recordsGiven = true;
        } else if (word == "--start-time") {
            // The limits keep the start at least two days above zero and 60 days below the top of
            // the 32-bit range, leaving room for times before and after it.
            job.startTime = static_cast<std::uint32_t>(a.integer(86400 * 2, 0xFFFFFFFFll - 86400 * 60));
        } else if (word == "--tz-offset") {
            job.script.tzOffset = a.integer(0, 840);
        } else if (word == "--midnight") {
            a.flag();
            job.midnight = true;
        } else if (word == "--start-local") {
            job.startLocal = localSeconds(a.value());
        } else if (word == "--gap-at") {
            const std::int64_t k = a.integer(0, INT32_MAX);
            // The option takes two values: the record number comes first, then the seconds, which
            // are fetched as text and parsed here.
            const std::string s = a.another();
            char* end = nullptr;
            const long long seconds = std::strtoll(s.c_str(), &end, 10);
            // Testing *end rejects trailing characters as in 5x, and the empty check covers a
            // missing number. A value too large for strtoll comes back as the largest or smallest
            // long long and fails the range test of 30 days either way.
            if (s.empty() || *end || seconds < -86400 * 30 || seconds > 86400 * 30) {
                throw CliUsageError{"--gap-at: expected seconds from -2592000 to 2592000, got '" + s + "'"};
            }
            job.gapAt.emplace_back(k, seconds);
        } else if (word == "--event-at") {
            const std::int64_t k = a.integer(0, INT32_MAX);
            const std::string name = a.another();
            // The event is tried on a throwaway record, purely to learn whether the name exists. A
            // misspelled name is thus reported during parsing, together with the list of known
            // names.
            DrvFields probe;
            if (!applyDrvEvent(name, probe)) {
                throw CliUsageError{"--event-at: unknown event '" + name + "'; known: " + drvEventNames()};
            }
            job.eventAt.emplace_back(k, name);
        } else if (word == "--bad-size-at") {
            job.badSizeAt.push_back(a.integer(0, INT32_MAX));
        } else if (word == "--drv-records") {
            drvFile = a.value();
        } else if (word == "--interface") {
            job.script.accMode = a.integer(0, 255);
        } else if (word == "--odometer") {
            // The upper limit leaves 65535 units, or 6553.5 km of driving, before the record's
            // 4-byte odometer field would wrap.
            job.script.odometerStart = a.integer(0, 0xFFFF0000ll);
        } else if (word == "--seed") {
            job.seed = static_cast<std::uint64_t>(a.integer(0, INT64_MAX));
        } else if (word == "--manifest") {
            job.manifestPath = a.value();
        } else {
            throw CliUsageError{"unknown option " + word};
        }
    }
    if (job.path.empty()) throw CliUsageError{"drvfile needs an output file"};
    if (job.midnight && job.startLocal) throw CliUsageError{"--midnight and --start-local exclude each other"};
    // The names layout has neither a signature nor a section index, so options that only make
    // sense for the binary layout are refused rather than ignored. In the other direction, --year
    // is refused for binary files.
    if (job.nameBlock) {
        if (signatureGiven || job.sections > 1 || job.index || job.indexCount || !job.invalidSections.empty() ||
            !job.indexPastEnd.empty()) {
            throw CliUsageError{"name-block files have no signature and one section"};
        }
    } else if (!job.year.empty()) {
        throw CliUsageError{"--year belongs to --layout names"};
    }
    // Can only be decided after the loop, because --signature may follow --event-at on the command
    // line.
    if (job.compact()) {
        if (!job.badSizeAt.empty()) throw CliUsageError{"--bad-size-at: compact records have no size field"};
        for (const auto& e : job.eventAt) {
            if (!compactCarriesEvent(e.second)) throw CliUsageError{"--event-at: compact records have no " + e.second};
        }
    }
    if (!drvFile.empty()) {
        // These options alter or time generated records, whereas explicit records are taken byte
        // for byte, so combining them is an error.
        if (!job.eventAt.empty() || !job.badSizeAt.empty() || !job.gapAt.empty() || job.midnight || job.startLocal) {
            throw CliUsageError{"--drv-records gives the records as they are: no --event-at, --bad-size-at, --gap-at, "
                                "--midnight or --start-local"};
        }
        std::vector<std::string> lines;
        if (!readLines(drvFile, lines)) throw std::runtime_error("cannot read " + drvFile);
        const std::size_t size = job.compact() ? kCompactRecordSize : kDrvRecordSize;
        std::vector<std::vector<std::uint8_t>> records;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto first = lines[i].find_first_not_of(" \t");
            // Skips blank lines and comments, including comments that are indented. Skipped lines
            // still count towards the line number in error messages, which is i + 1 so that it
            // starts from 1.
            if (first == std::string::npos || lines[i][first] == '#') continue;
            std::vector<std::uint8_t> bytes;
            std::string why;
            if (!parseHex(lines[i], bytes, why) || bytes.size() != size) {
                // parseHex leaves `why` empty when the digits were fine, so an empty text here
                // means that only the length was wrong. `why` is declared inside the loop and
                // therefore starts empty for every line.
                if (why.empty()) why = std::to_string(bytes.size()) + " bytes, expected " + std::to_string(size);
                throw std::runtime_error(drvFile + ":" + std::to_string(i + 1) + ": " + why);
            }
            records.push_back(std::move(bytes));
        }
        if (!recordsGiven) {
            const auto n = static_cast<int>(records.size());
            const int s = job.nameBlock ? 1 : job.sections;
            // Rounds up so that the sections have room for all records: 10 records in 3 sections
            // give (10 + 2) / 3 = 4 per section. An empty file gives 1 instead of 0. A count
            // passed with --records is kept as it is.
            job.recordsPerSection = std::max(1, (n + s - 1) / s);
        }
        job.explicitRecords = std::move(records);
    }
    return job;
}

}  // namespace

// Joins the three parts of the command: the usage text, the parser that turns the arguments into a
// job, and the writer that produces the file and reports failure through `error`. The return value
// is whatever runCommand yields.
int runDrvFileCommand(const std::vector<std::string>& args) {
    return runCommand(args, kDrvFileUsage, parseDrvFile, [](const DrvFileJob& job, std::string& error) { return writeDrvFile(job, error); });
}

}  // namespace zavix::samplegen
