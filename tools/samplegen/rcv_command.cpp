// zavix_samplegen rcv OUT.rcv [options]

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "tools/samplegen/cli.h"
#include "tools/samplegen/commands.h"
#include "tools/samplegen/rcv_writer.h"

namespace zavix::samplegen {

// parseRcv is the other half of this text: a new option needs a branch there, and the ranges named
// here are enforced there. The defaults quoted come from RcvJob or the writer, as the parser only
// stores what was given.
const char* const kRcvUsage = R"(usage:
  zavix_samplegen rcv OUT.rcv [options]

  --variant basic|extended   container variant (default extended)
  --channels 1|2             cameras (default 2); --rear-only: video on channel 1 only
  --channel-count-byte N     extended header byte 328 (default: the number of video channels)
  --size WxH                 picture size, even numbers (default 320x180)
  --rear-size WxH            channel 1's picture size (default: --size)
  --fps N                    frame rate (default 15); a key frame every second
  --duration SEC             length (default 10)
  --drv-hz N                 driving records a second (default 10)
  --no-audio | --no-drv | --no-video
  --start-time EPOCH         info header start time and first record time (default 1714552200)
  --tz-offset MIN            device offset east of UTC, 0..840 (default 540)
  --first-stamp MS           added to every generated record stamp (default 0); stamps are milliseconds
  --profile full|adas|dsm    events the device reports; the others read 3 (default full)
  --interface N              vehicle interface byte (default 1, OBD)
  --odometer N               first odometer value, 0.1 km (default 12345)
  --seed N  --serial TEXT  --firmware TEXT  --driver TEXT
  --threads N  --preset NAME  --bitrate BPS
  --frame-text               draw the frame number, time, speed and camera label into the pictures
  --leading-block none|15|19 a 58-byte block ahead of the signature with ".rcv" at that byte
  --drv-records FILE         driving records from FILE: lines "STAMP HEX" ('#' comments)
  --manifest FILE            JSON description of every record
  --mp4 FILE                 also write an MP4 with one camera's frames copied and the audio as AAC
  --mp4-channel C            the camera for --mp4 (default 0)
damage:
  --bad-descriptor K         record K (0-based, all kinds) gets the other variant's descriptor
  --huge-payload K           record K's size reads 0xFFFFFFFF; the file ends after its header
  --past-end-payload K       record K's size points past the end of the file
  --drv-size-at K N          the K-th driving record (0-based) gets an N-byte payload (repeatable)
  --record-count N           info header record count instead of the true one
  --signature HEX            another signature (the layout stays the variant's)
  --truncate BYTES           cut the file to BYTES; negative: that many bytes off the end
)";

namespace {

// Builds the job in two passes: the loop takes the words in any order, and the checks that involve
// several options wait until it has ended. Wrong usage throws CliUsageError; trouble with the
// driving records file throws std::runtime_error with the file name.
RcvJob parseRcv(const std::vector<std::string>& argv) {
    RcvJob job;
    CliArgs a(argv);
    std::string word, drvFile;
    bool isOption = false;
    bool channelsGiven = false;
    while (a.next(word, isOption)) {
        if (!isOption) {
            // Only one word without an option is accepted, the output path.
            if (!job.path.empty()) throw CliUsageError{"unexpected argument '" + word + "'"};
            job.path = word;
            continue;
        }
        if (word == "--variant") {
            const std::string v = a.value();
            if (v == "basic") job.extended = false;
            else if (v == "extended") job.extended = true;
            else throw CliUsageError{"--variant: expected basic or extended, got '" + v + "'"};
        } else if (word == "--channels") {
            job.channels = static_cast<int>(a.integer(1, 2));
            // Remembered because job.channels alone can't tell a default from an explicit value;
            // the --rear-only check below objects only to an explicit 1.
            channelsGiven = true;
        } else if (word == "--rear-only") {
            a.flag();
            job.rearOnly = true;
        } else if (word == "--channel-count-byte") {
            // A value of 0 is legal, so a negative number stands for not given, both in the check
            // below and in the writer.
            job.channelCountByte = static_cast<int>(a.integer(0, 255));
        } else if (word == "--size" || word == "--rear-size") {
            const std::string v = a.value();
            const auto x = v.find('x');
            int w = 0, h = 0;
            try {
                if (x != std::string::npos) {
                    std::size_t n1 = 0, n2 = 0;
                    w = std::stoi(v.substr(0, x), &n1);
                    h = std::stoi(v.substr(x + 1), &n2);
                    // Both numbers must use up their text. For 640x360 the counts are 3 and 3; for
                    // 640x360p the second is 3 of 4 characters, so the size is refused.
                    if (n1 != x || n2 != v.size() - x - 1) w = 0;
                }
            } catch (const std::exception&) {
                // A missing x, text that is no number and a number too large for int all end up as
                // w = 0, so the single range check below reports them alike.
                w = 0;
            }
            // Sides must be even because the pictures are 4:2:0, with chroma planes of half the
            // width and height.
            if (w < 16 || h < 16 || w > 4096 || h > 4096 || w % 2 || h % 2) {
                throw CliUsageError{word + ": expected WxH with even sides from 16 to 4096, got '" + v + "'"};
            }
            (word == "--size" ? job.width : job.rearWidth) = w;
            (word == "--size" ? job.height : job.rearHeight) = h;
        } else if (word == "--fps") {
            job.fps = static_cast<int>(a.integer(1, 120));
        } else if (word == "--duration") {
            job.durationSec = a.real(0.001, 86400);
        } else if (word == "--drv-hz") {
            job.drvHz = static_cast<int>(a.integer(1, 100));
        } else if (word == "--no-audio") {
            a.flag();
            job.audio = false;
        } else if (word == "--frame-text") {
            a.flag();
            job.frameText = true;
        } else if (word == "--no-drv") {
            a.flag();
            job.drv = false;
        } else if (word == "--no-video") {
            a.flag();
            job.video = false;
        } else if (word == "--start-time") {
            // The upper limit leaves two days below the 32-bit maximum. The writer adds the
            // duration, at most one day, to get the end time, and the sum must still fit its
            // 32-bit field.
            job.startTime = static_cast<std::uint32_t>(a.integer(1, 0xFFFFFFFFll - 86400 * 2));
        } else if (word == "--tz-offset") {
            job.script.tzOffset = a.integer(0, 840);
        } else if (word == "--first-stamp") {
            // The limit of 2^50 leaves ample room in 64 bits for the generated stamps that are
            // added to it.
            job.firstStamp = static_cast<std::uint64_t>(a.integer(0, 1ll << 50));
        } else if (word == "--profile") {
            const std::string v = a.value();
            if (v == "full") job.script.profile = DrvProfile::Full;
            else if (v == "adas") job.script.profile = DrvProfile::AdasOnly;
            else if (v == "dsm") job.script.profile = DrvProfile::DsmOnly;
            else throw CliUsageError{"--profile: expected full, adas or dsm, got '" + v + "'"};
        } else if (word == "--interface") {
            job.script.accMode = a.integer(0, 255);
        } else if (word == "--odometer") {
            job.script.odometerStart = a.integer(0, 0xFFFF0000ll);
        } else if (word == "--seed") {
            job.seed = static_cast<std::uint64_t>(a.integer(0, INT64_MAX));
        } else if (word == "--serial") {
            job.serial = a.value();
        } else if (word == "--firmware") {
            job.firmware = a.value();
        } else if (word == "--driver") {
            job.driver = a.value();
        } else if (word == "--threads") {
            job.threads = static_cast<int>(a.integer(1, 64));
        } else if (word == "--preset") {
            job.preset = a.value();
        } else if (word == "--bitrate") {
            job.bitrate = a.integer(10000, 200000000);
        } else if (word == "--leading-block") {
            const std::string v = a.value();
            // Stored as the byte at which ".rcv" appears in the block, with 0 for no block; the
            // writer picks the form of the file name from it.
            if (v == "none") job.leadingBlock = 0;
            else if (v == "15") job.leadingBlock = 15;
            else if (v == "19") job.leadingBlock = 19;
            else throw CliUsageError{"--leading-block: expected none, 15 or 19, got '" + v + "'"};
        } else if (word == "--drv-records") {
            // Only the name is kept here. The file is read after the loop, when it is known
            // whether --no-drv was given too.
            drvFile = a.value();
        } else if (word == "--manifest") {
            job.manifestPath = a.value();
        } else if (word == "--mp4") {
            job.mp4Path = a.value();
        } else if (word == "--mp4-channel") {
            job.mp4Channel = static_cast<int>(a.integer(0, 1));
        } else if (word == "--bad-descriptor") {
            job.badDescriptor = a.integer(0, INT64_MAX);
        } else if (word == "--huge-payload") {
            job.hugePayload = a.integer(0, INT64_MAX);
        } else if (word == "--past-end-payload") {
            job.pastEndPayload = a.integer(0, INT64_MAX);
        } else if (word == "--drv-size-at") {
            const std::int64_t k = a.integer(0, INT64_MAX);
            // This option takes two values, the record number and then its size.
            const std::string n = a.another();
            char* end = nullptr;
            const long long size = std::strtoll(n.c_str(), &end, 10);
            // Trailing characters are caught by *end. A number too large for long long comes back
            // as its maximum and fails the 16 MiB limit, so errno isn't needed.
            if (n.empty() || *end || size < 0 || size > (1 << 24)) {
                throw CliUsageError{"--drv-size-at: expected a payload size from 0 to 16777216, got '" + n + "'"};
            }
            // Appended, not replaced, so the option can be repeated for several records; the
            // writer applies entries in this order.
            job.drvSizeAt.emplace_back(k, size);
        } else if (word == "--record-count") {
            // Stored as an optional value, so a count of 0 is written as 0 and not mistaken for an
            // option left out. The same holds for --signature and --truncate.
            job.recordCount = static_cast<std::uint32_t>(a.integer(0, 0xFFFFFFFFll));
        } else if (word == "--signature") {
            job.signature = a.hex32();
        } else if (word == "--truncate") {
            job.truncate = a.integer(INT64_MIN + 1, INT64_MAX);
        } else {
            throw CliUsageError{"unknown option " + word};
        }
    }
    if (job.path.empty()) throw CliUsageError{"rcv needs an output file"};
    if (!job.extended && job.channelCountByte >= 0) {
        throw CliUsageError{"--channel-count-byte belongs to --variant extended"};
    }
    if (job.rearOnly && channelsGiven && job.channels == 1) {
        throw CliUsageError{"--rear-only puts video on channel 1: it needs two channels"};
    }
    if (!drvFile.empty()) {
        if (!job.drv) throw CliUsageError{"--drv-records and --no-drv exclude each other"};
        std::vector<std::string> lines;
        // Not a usage error: the command line is fine, the file is not.
        if (!readLines(drvFile, lines)) throw std::runtime_error("cannot read " + drvFile);
        std::vector<ExplicitDrv> records;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            const auto first = l.find_first_not_of(" \t");
            // Blank lines and lines whose first visible character is '#' give no record but still
            // count for the line number in error messages.
            if (first == std::string::npos || l[first] == '#') continue;
            const auto space = l.find_first_of(" \t", first);
            // The stamp runs to the next blank or to the end of the line. It can't be empty, since
            // first points at a visible character, so stamp[0] below is valid.
            const std::string stamp = l.substr(first, space == std::string::npos ? std::string::npos : space - first);
            char* end = nullptr;
            // strtoull sets errno on overflow but never clears it, so an old value would be taken
            // for an error in this line.
            errno = 0;
            ExplicitDrv r;
            r.stamp = std::strtoull(stamp.c_str(), &end, 10);
            std::string why;
            // The test for a leading digit is needed because strtoull accepts a minus sign and
            // wraps: -1 would become the largest 64-bit stamp. *end refuses text such as 12ab.
            if (stamp[0] < '0' || stamp[0] > '9' || *end || errno) {
                why = "expected a stamp (a non-negative integer)";
            } else if (space != std::string::npos && !parseHex(l.substr(space), r.bytes, why)) {
                why = "expected hex bytes after the stamp: " + why;
            }
            if (!why.empty()) throw std::runtime_error(drvFile + ":" + std::to_string(i + 1) + ": " + why);
            records.push_back(std::move(r));
        }
        // Set even when the file held no records: an empty list means no driving records at all,
        // while an unset one makes the writer generate them. Stamps and order stay as in the file.
        job.drvRecords = std::move(records);
    }
    return job;
}

}  // namespace

// Hands the usage text, the parser and the writer to runCommand. The lambda's result is
// writeRcv's: false with a message in error.
int runRcvCommand(const std::vector<std::string>& args) {
    return runCommand(args, kRcvUsage, parseRcv, [](const RcvJob& job, std::string& error) { return writeRcv(job, error); });
}

}  // namespace zavix::samplegen
