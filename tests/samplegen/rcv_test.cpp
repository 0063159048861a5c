// zavix_samplegen's RCV containers and driving-record files, read back here
// by their byte tables (independently of the writer): headers, the record
// walk, the H.264 payloads through a real decoder, the driving records of the
// scripted drive, damage on request, determinism and exit codes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zavix::test::CommandResult;
using zavix::test::readFile;
using zavix::test::TempDir;

// Little-endian reads from a file's bytes; out-of-range reads fail the test instead of crashing it.
std::uint64_t le(const std::string& b, std::size_t off, int width) {
    // ADD_FAILURE records the error but does not return, so the caller gets 0 and goes on.
    if (off + static_cast<std::size_t>(width) > b.size()) {
        ADD_FAILURE() << "read of " << width << " bytes at " << off << " past the end (" << b.size() << ")";
        return 0;
    }
    std::uint64_t v = 0;
    // The lowest byte comes first: 01 00 43 52 gives 0x52430001. Without the cast to unsigned
    // char, a byte of 0x80 or more would be sign-extended and set all the bits above it.
    for (int i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[off + i])) << (8 * i);
    return v;
}
// Reads the value unsigned and then fills the bits above it when its top bit is set: the bytes 18
// FC give 0xFC18, bit 15 is set, and the result is -1000. A width of 8 needs no filling and is
// left out, since a shift by 64 bits is undefined.
std::int64_t sle(const std::string& b, std::size_t off, int width) {
    std::uint64_t v = le(b, off, width);
    if (width < 8 && (v >> (8 * width - 1)) & 1) v |= ~std::uint64_t{0} << (8 * width);
    return static_cast<std::int64_t>(v);
}
// Copies the bit pattern into a double; a cast would convert the integer's value instead.
double f64(const std::string& b, std::size_t off) {
    const std::uint64_t u = le(b, off, 8);
    double d = 0;
    std::memcpy(&d, &u, sizeof d);
    return d;
}
// Cuts the field at its first NUL. A text that fills the field has none, and the whole width comes
// back. substr throws when off lies beyond the end of the file.
std::string textAt(const std::string& b, std::size_t off, std::size_t width) {
    const std::string field = b.substr(off, width);
    return field.substr(0, field.find('\0'));
}

// The 256-byte driving record: offset, width (8 = double), signed, manifest key.
struct FieldDef {
    // Counted from the first byte of the record, not of the file.
    std::size_t offset;
    // For a width of 8 decodeRecord reads a double and does not look at isSigned.
    int width;
    bool isSigned;
    const char* key;
};
// The decoded object is compared whole with the manifest's fields, so this table has to list the
// same keys as the manifest. Bytes between the listed fields are not compared.
constexpr FieldDef kDrv[] = {
    {4, 2, false, "size"},        {6, 4, false, "time"},          {10, 2, false, "tz_offset"},
    {15, 1, false, "record"},     {16, 2, false, "speed"},        {18, 1, false, "acc_mode"},
    {19, 1, false, "ignition"},   {20, 4, false, "error"},        {24, 1, false, "op_mode"},
    {32, 1, false, "gsensor_event"}, {33, 1, false, "panic"},     {34, 1, false, "over_speed"},
    {35, 1, false, "fvsa"},       {36, 1, false, "fpw"},          {37, 1, false, "fcw"},
    {38, 1, false, "ldw"},        {39, 1, false, "hmw"},          {41, 1, false, "pcw"},
    {42, 1, false, "slr"},        {45, 1, false, "lane_state"},   {46, 1, false, "headway_time"},
    {47, 1, false, "headway_distance"}, {48, 1, false, "drowsiness"}, {49, 1, false, "distraction"},
    {50, 1, false, "yawning"},    {51, 1, false, "phone"},        {52, 1, false, "smoking"},
    {53, 1, false, "noseatbelt"}, {64, 1, false, "gps_valid"},    {72, 8, true, "lat"},
    {80, 8, true, "lon"},         {88, 2, true, "heading"},       {96, 2, true, "gsensor_x"},
    {98, 2, true, "gsensor_y"},   {100, 2, true, "gsensor_z"},    {112, 4, true, "gyro_x"},
    {116, 4, true, "gyro_y"},     {120, 4, true, "gyro_z"},       {128, 2, false, "voltage"},
    {132, 2, false, "rpm"},       {138, 4, false, "odometer"},    {146, 1, false, "breathalyzer"},
    {147, 1, false, "taxi_state"}, {148, 1, false, "driving_service"}, {154, 1, false, "signals"},
};
// The 120-byte compact record.
constexpr FieldDef kCompact[] = {
    {0, 1, false, "speed"},       {1, 2, false, "rpm"},           {3, 1, false, "drowsiness"},
    {4, 1, false, "distraction"}, {5, 1, false, "phone"},         {6, 1, false, "smoking"},
    {7, 1, false, "noseatbelt"},  {8, 1, false, "record"},        {9, 1, false, "gps_valid"},
    {11, 8, true, "lat"},         {19, 8, true, "lon"},           {27, 8, true, "heading"},
    {43, 4, false, "time"},       {47, 2, false, "tz_offset"},    {52, 1, false, "gsensor_event"},
    {55, 2, true, "gsensor_x"},   {57, 2, true, "gsensor_y"},     {59, 2, true, "gsensor_z"},
    {61, 1, false, "error"},      {62, 1, false, "acc_mode"},     {97, 1, false, "voltage"},
};

// Taking the array by reference lets N be deduced, so one function serves both record tables.
// Signed and unsigned numbers may be mixed, because the JSON library compares numbers by value.
template <std::size_t N>
json decodeRecord(const std::string& b, std::size_t off, const FieldDef (&table)[N]) {
    json f = json::object();
    for (const FieldDef& d : table) {
        if (d.width == 8) f[d.key] = f64(b, off + d.offset);
        else if (d.isSigned) f[d.key] = sle(b, off + d.offset, d.width);
        else f[d.key] = le(b, off + d.offset, d.width);
    }
    return f;
}

// ---------------------------------------------------------------------------
// The container, walked by its tables.

constexpr std::uint32_t kBasicSig = 0x52430001, kExtSig = 0x52433230;
// Each record starts with the descriptor of its variant, and walkRcv stops where it does not find
// it.
constexpr std::uint32_t kBasicDesc = 0x52430003, kExtDesc = 0x52433232;

// One record as its header describes it. offset is the start of that header and payload the first
// byte after it. The size is taken as written, so in a damaged file it can reach past the end.
struct Rec {
    std::size_t offset, payload;
    int kind, channel;
    bool key;
    std::uint64_t size, stamp;
};

// What the walk found. count is the number the header claims, while recs holds the records that
// could be reached, and the damage tests rely on the two being separate.
struct Rcv {
    // Offsets in the header are relative to this, since a leading block moves the whole container.
    std::size_t base = 0;  // first signature byte
    bool extended = false;
    std::uint32_t startTime = 0, count = 0;
    std::vector<Rec> recs;
    // Set only for a wrong descriptor. Running out of bytes or meeting an oversized payload also
    // ends the walk but leaves this false.
    bool endedOnDescriptor = false;
};

// Walks the container without the manifest, so the two can be checked against each other. The
// variant is given by the caller and not detected, which keeps the walk usable on files with a
// damaged signature.
Rcv walkRcv(const std::string& b, bool extended) {
    Rcv r;
    r.extended = extended;
    // A leading block is recognised by ".rcv" at byte 15 or 19. In both forms the signature
    // follows at byte 58.
    if (b.size() >= 16 && (b.compare(15, 4, ".rcv") == 0 || b.compare(19, 4, ".rcv") == 0)) r.base = 58;
    const std::size_t info = r.base + (extended ? 740 : 604);
    r.startTime = static_cast<std::uint32_t>(le(b, info + 4, 4));
    r.count = static_cast<std::uint32_t>(le(b, info + 18, 4));
    // In an extended file without a leading block, the records start at 740 + 164 = 904; in a
    // basic one at 604 + 158 + 4096 = 4858. A leading block adds 58 to either.
    std::size_t at = info + (extended ? 164 : 158 + 4096);
    const std::size_t header = extended ? 156 : 150;
    // Bounded by the file as well as by the count, so a header that claims four billion records
    // ends the walk at the last real one.
    for (std::uint32_t i = 0; i < r.count && at + header <= b.size(); ++i) {
        if (le(b, at, 4) != (extended ? kExtDesc : kBasicDesc)) {
            r.endedOnDescriptor = true;
            break;
        }
        Rec rec{};
        rec.offset = at;
        rec.payload = at + header;
        rec.kind = static_cast<int>(le(b, at + 8, 1));
        // The extended header has a key byte at 10, which puts the size, channel and stamp two
        // bytes later than in the basic one.
        if (extended) {
            rec.key = le(b, at + 10, 1) != 0;
            rec.size = le(b, at + 11, 4);
            rec.channel = static_cast<int>(le(b, at + 15, 1));
            rec.stamp = le(b, at + 16, 8);
        } else {
            // The basic header has no key flag: kind 0 is a key frame and kind 1 any other frame.
            rec.key = rec.kind == 0;
            rec.size = le(b, at + 9, 4);
            rec.channel = static_cast<int>(le(b, at + 13, 1));
            rec.stamp = le(b, at + 14, 8);
        }
        r.recs.push_back(rec);
        // The record is stored before this check, so one with an oversized payload is the last in
        // the list and not lost. The loop has made sure that the header fits, so the subtraction
        // cannot wrap around.
        if (rec.size > b.size() - rec.payload) break;
        at = rec.payload + rec.size;
    }
    return r;
}

// The basic variant uses two kinds for video, which moves the others up by one: audio is 1 in
// extended files and 2 in basic ones, driving records are 2 and 3.
bool isVideo(const Rcv& r, const Rec& rec) { return r.extended ? rec.kind == 0 : rec.kind <= 1; }
bool isAudio(const Rcv& r, const Rec& rec) { return rec.kind == (r.extended ? 1 : 2); }
bool isDrv(const Rcv& r, const Rec& rec) { return rec.kind == (r.extended ? 2 : 3); }

// Annex-B NAL unit types in a payload.
std::set<int> nalTypes(const std::string& b, std::size_t off, std::size_t n) {
    std::set<int> types;
    // Looks for the start code 00 00 01; the four-byte form is found by its last three bytes. The
    // limit keeps the type byte inside the payload. Its low five bits are the type, so 0x67 gives
    // 7.
    for (std::size_t i = off; i + 3 < off + n; ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) types.insert(b[i + 3] & 0x1F);
    }
    return types;
}

// Runs the generator as a separate process and reads its files back. Each test has its own folder,
// so file names can repeat between tests.
class Samplegen : public ::testing::Test {
protected:
    CommandResult gen(std::vector<std::string> args) {
        args.insert(args.begin(), zavix::test::samplegenPath());
        return zavix::test::run(args);
    }
    // Writes a file and its manifest; the test stops on failure.
    json make(const std::string& file, std::vector<std::string> args) {
        // The manifest is the generator's own account of what it wrote, and the tests hold it
        // against the bytes.
        const std::string man = file + ".json";
        args.insert(args.end(), {"--manifest", man});
        const CommandResult r = gen(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // A function with a return value cannot use ASSERT, so a failed run gives an empty object,
        // and callers stop on it with ASSERT_FALSE(m.empty()).
        if (r.exitCode != 0) return json::object();
        return json::parse(readFile(man));
    }
    std::string path(const std::string& name) const { return dir_.file(name); }

    // Every complaint of a real decoder about one channel's payloads, and the frames it counts.
    std::pair<std::string, long> decodeChannel(const std::string& bytes, const Rcv& r, int channel) {
        // Payloads joined in file order make a stream that can be decoded, because Annex-B units
        // carry their own start codes.
        std::string stream;
        for (const Rec& rec : r.recs) {
            if (isVideo(r, rec) && rec.channel == channel) stream += bytes.substr(rec.payload, rec.size);
        }
        const std::string h264 = path("ch" + std::to_string(channel) + ".h264");
        zavix::test::writeFile(h264, stream);
        // At this log level only errors are printed, so a stream without errors leaves no text.
        // The frames are decoded and thrown away.
        const CommandResult dec = zavix::test::run({zavix::test::ffmpegPath(), "-v", "error", "-f", "h264", "-i", h264, "-f", "null", "-"});
        const CommandResult probe = zavix::test::run({zavix::test::ffprobePath(), "-v", "error", "-f", "h264", "-count_frames",
                                                      "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", h264});
        // No frame count can be -1, so output that is no number fails the caller's comparison and
        // does not throw out of the helper.
        long frames = -1;
        try {
            frames = std::stol(probe.out);
        } catch (const std::exception&) {
        }
        // The exit code is added to the text so that a decoder failing silently still counts as a
        // complaint.
        return {dec.err + dec.out + (dec.exitCode ? " (exit " + std::to_string(dec.exitCode) + ")" : ""), frames};
    }

    TempDir dir_;
};

// ---------------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    std::vector<std::string> args;
    bool extended;
    // The expected position of the signature: 58 with a leading block of either kind, otherwise 0.
    std::size_t base;
    // Must be in ascending order, since it is compared with channels collected from an ordered
    // map.
    std::vector<int> videoChannels;
    int countByte;  // extended byte 328
    // Video, audio and driving records all count their time from this value.
    std::uint64_t firstStamp;
    bool audio;
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class RcvLayout : public Samplegen, public ::testing::WithParamInterface<LayoutCase> {};

// Holds three accounts of one file against each other: the raw header bytes, the records found by
// walkRcv and the manifest. After that the video of each channel goes through a real decoder. The
// duration of 2.5 seconds is no whole number of frames or audio blocks, so the rounding is tested
// too.
TEST_P(RcvLayout, HeadersRecordsAndPayloadsFollowTheTables) {
    const LayoutCase& c = GetParam();
    const std::string file = path("t.rcv");
    std::vector<std::string> args{"rcv", file, "--duration", "2.5", "--start-time", "1714552200", "--serial", "SN-77",
                                  "--firmware", "FW 9.1", "--driver", "KIM"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const json m = make(file, args);
    ASSERT_FALSE(m.empty());
    const std::string b = readFile(file);
    const Rcv r = walkRcv(b, c.extended);

    ASSERT_EQ(r.base, c.base);
    if (c.base) {
        EXPECT_TRUE(b.compare(15, 4, ".rcv") == 0 || b.compare(19, 4, ".rcv") == 0);
    }
    EXPECT_EQ(le(b, r.base, 4), c.extended ? kExtSig : kBasicSig);
    if (c.extended) {
        EXPECT_EQ(textAt(b, r.base + 6, 64), "SN-77");
        EXPECT_EQ(textAt(b, r.base + 70, 64), "FW 9.1");
        std::string driver;
        // The name is stored in 16-bit units, so KIM is 4B 00 49 00 4D 00. Dropping the zero bytes
        // leaves the letters, and the check of byte 135 below shows that the zeros were there.
        for (std::size_t i = 0; i < 64; ++i) {
            if (b[r.base + 134 + i]) driver += b[r.base + 134 + i];
        }
        EXPECT_EQ(driver, "KIM");
        EXPECT_EQ(le(b, r.base + 135, 1), 0u) << "driver is 16-bit units";
        EXPECT_EQ(static_cast<int>(le(b, r.base + 328, 1)), c.countByte);
        for (int ch = 0; ch < 16; ++ch) {
            // Each channel has nine bytes: channel 0 starts at 329, channel 1 at 338, and channel
            // 15 ends at byte 472. An absent channel must show a frame rate of 0.
            const std::size_t vi = r.base + 329 + 9 * static_cast<std::size_t>(ch);
            const bool present = std::count(c.videoChannels.begin(), c.videoChannels.end(), ch) > 0;
            EXPECT_EQ(le(b, vi + 7, 2), present ? 15u : 0u) << "fps of channel " << ch;
            if (present) {
                EXPECT_EQ(le(b, vi + 1, 2), 320u);
                EXPECT_EQ(le(b, vi + 3, 2), 180u);
                EXPECT_GT(le(b, vi + 5, 2), 0u) << "bit rate";
            }
        }
        EXPECT_EQ(le(b, r.base + 474, 2), c.audio ? 16000u : 0u);
        EXPECT_EQ(le(b, r.base + 476, 2), c.audio ? 1024u : 0u);
    } else {
        EXPECT_EQ(le(b, r.base + 329, 2), 320u);
        EXPECT_EQ(le(b, r.base + 331, 2), 180u);
        EXPECT_EQ(le(b, r.base + 335, 2), 15u);
        EXPECT_EQ(le(b, r.base + 338, 2), c.audio ? 16000u : 0u);
        EXPECT_EQ(le(b, r.base + 340, 2), c.audio ? 1024u : 0u);
    }
    EXPECT_EQ(r.startTime, 1714552200u);
    EXPECT_FALSE(r.endedOnDescriptor);
    // ASSERT and not EXPECT, because the loop below indexes the manifest by the position in recs.
    ASSERT_EQ(r.recs.size(), r.count);
    ASSERT_EQ(m.at("records").size(), r.recs.size());
    // The last payload has to end exactly at the end of the file, so nothing follows it and
    // nothing is cut off.
    ASSERT_EQ(r.recs.back().payload + r.recs.back().size, b.size()) << "bytes after the last record";

    std::map<int, long> frames;
    std::uint64_t lastStamp = 0;
    long audio = 0, drv = 0;
    for (std::size_t i = 0; i < r.recs.size(); ++i) {
        const Rec& rec = r.recs[i];
        const json& mr = m.at("records").at(i);
        const std::string where = "record " + std::to_string(i);
        // The manifest's offsets count from the start of the file, with a leading block included.
        EXPECT_EQ(mr.at("offset"), rec.offset) << where;
        EXPECT_EQ(mr.at("kind"), rec.kind) << where;
        EXPECT_EQ(mr.at("channel"), rec.channel) << where;
        EXPECT_EQ(mr.at("key"), rec.key) << where;
        EXPECT_EQ(mr.at("stamp"), rec.stamp) << where;
        EXPECT_EQ(mr.at("size"), rec.size) << where;
        // Records of all kinds share one timeline. Equal stamps are allowed, as when video, audio
        // and driving data begin together.
        EXPECT_GE(rec.stamp, lastStamp) << where << ": records out of time order";
        lastStamp = rec.stamp;
        if (isVideo(r, rec)) {
            const long n = frames[rec.channel]++;
            // The stamp is worked out from the frame number and not by adding a rounded step:
            // frames 1, 2 and 15 are at 66, 133 and 1000 ms, whereas fifteen steps of 66 would
            // give 990.
            EXPECT_EQ(rec.stamp, c.firstStamp + static_cast<std::uint64_t>(n * 1000 / 15)) << where;
            EXPECT_EQ(rec.key, n % 15 == 0) << where << ": a key frame every second, and only there";
            const std::set<int> nals = nalTypes(b, rec.payload, rec.size);
            // A key frame must carry its own parameter sets, types 7 and 8, beside the picture of
            // type 5, so that decoding can start at any of them. Other frames hold type 1 and no
            // type 5.
            if (rec.key) {
                EXPECT_TRUE(nals.count(7) && nals.count(8) && nals.count(5)) << where << ": SPS, PPS and IDR in-band";
            } else {
                EXPECT_TRUE(nals.count(1) && !nals.count(5)) << where;
            }
        } else if (isAudio(r, rec)) {
            // A block has 1024 samples of two bytes. At 16000 samples a second that lasts 64 ms,
            // which is the step of the stamps.
            EXPECT_EQ(rec.size, 2048u) << where;
            EXPECT_EQ(rec.stamp, c.firstStamp + static_cast<std::uint64_t>(audio++ * 64)) << where;
        } else {
            ASSERT_TRUE(isDrv(r, rec)) << where << " kind " << rec.kind;
            EXPECT_EQ(rec.size, 256u) << where;
            // Driving records come every 100 ms, but their clock field counts whole seconds, so
            // ten records in a row share one time.
            EXPECT_EQ(rec.stamp, c.firstStamp + static_cast<std::uint64_t>(drv * 100)) << where;
            EXPECT_EQ(le(b, rec.payload + 4, 2), 256u);
            EXPECT_EQ(le(b, rec.payload + 6, 4), 1714552200u + static_cast<std::uint64_t>(drv / 10)) << where;
            const json& md = m.at("drv").at(static_cast<std::size_t>(drv));
            // The manifest numbers the records through all kinds, so this is the position in the
            // whole file and not among the driving records.
            EXPECT_EQ(md.at("record"), i);
            EXPECT_EQ(decodeRecord(b, rec.payload, kDrv), md.at("fields")) << where;
            ++drv;
        }
    }
    EXPECT_EQ(drv, 25);
    // 2.5 seconds are 40000 samples, which is 39.06 blocks, and the last one counts in full.
    EXPECT_EQ(audio, c.audio ? 40 : 0);  // ceil(2.5 s * 16000 / 1024)
    std::vector<int> seen;
    for (const auto& [ch, n] : frames) {
        seen.push_back(ch);
        // 37.5 frames round up to 38.
        EXPECT_EQ(n, 38) << "frames of channel " << ch;  // round(2.5 s * 15)
        // This list is indexed by channel number, so a file with only the rear camera still has
        // its count at index 1.
        EXPECT_EQ(m.at("video_frames").at(static_cast<std::size_t>(ch)), n);
        const auto [complaints, decoded] = decodeChannel(b, r, ch);
        EXPECT_EQ(complaints, "") << "channel " << ch;
        EXPECT_EQ(decoded, n) << "channel " << ch;
    }
    // Fails for a channel without any record as well as for one that should not be there.
    EXPECT_EQ(seen, c.videoChannels);
}

// The cases cover both variants, both leading blocks, one and two cameras, missing audio and
// shifted stamps. countByte is read only for extended files, so its 0 in the basic cases checks
// nothing. The case names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Variants, RcvLayout,
    ::testing::Values(
        LayoutCase{"extended_two_cameras", {}, true, 0, {0, 1}, 2, 0, true},
        LayoutCase{"extended_rear_only_count0_lead19_offset",
                   {"--rear-only", "--channel-count-byte", "0", "--leading-block", "19", "--first-stamp", "1234567"},
                   true, 58, {1}, 0, 1234567, true},
        LayoutCase{"extended_front_only_no_audio", {"--channels", "1", "--no-audio"}, true, 0, {0}, 1, 0, false},
        LayoutCase{"basic_two_cameras_lead15", {"--variant", "basic", "--leading-block", "15"}, false, 58, {0, 1}, 0, 0,
                   true},
        LayoutCase{"basic_front_only_offset", {"--variant", "basic", "--channels", "1", "--first-stamp", "5000"}, false, 0,
                   {0}, 0, 5000, true}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------

// A longer drive without pictures: the records carry every event a recorder
// reports, with plausible values, and the not-reported value where a device has none.
TEST_F(Samplegen, DrivingRecordsFollowTheDrive) {
    const std::string file = path("d.rcv");
    const json m = make(file, {"rcv", file, "--no-video", "--no-audio", "--duration", "90", "--odometer", "12345"});
    ASSERT_FALSE(m.empty());
    const std::string b = readFile(file);
    const Rcv r = walkRcv(b, true);
    std::vector<json> f;
    for (const Rec& rec : r.recs) {
        if (isDrv(r, rec)) f.push_back(decodeRecord(b, rec.payload, kDrv));
    }
    // Ten records a second for 90 seconds; the checks by second below count on this.
    ASSERT_EQ(f.size(), 900u);

    // Collects the integer values each field takes during the drive. Latitude and longitude are
    // doubles and stay out.
    std::map<std::string, std::set<std::int64_t>> seen;
    std::set<std::int64_t> gsensorBits;
    bool fcwEscalates = false, gpsDropKeepsPosition = false;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const json& x = f[i];
        for (const auto& [k, v] : x.items()) {
            if (v.is_number_integer()) seen[k].insert(v.get<std::int64_t>());
        }
        // The event is a set of bits, and a record may have more than one, so the bits are
        // gathered one by one.
        for (std::int64_t bit : {1, 2, 4, 8, 16}) {
            if (x.at("gsensor_event").get<std::int64_t>() & bit) gsensorBits.insert(bit);
        }
        EXPECT_EQ(x.at("time"), 1714552200 + static_cast<std::int64_t>(i / 10)) << i;
        EXPECT_EQ(x.at("tz_offset"), 540);
        EXPECT_GE(x.at("voltage"), 12000);
        EXPECT_LE(x.at("voltage"), 14500);
        EXPECT_LE(x.at("speed"), 9000);
        EXPECT_LT(x.at("heading"), 3600);
        EXPECT_NEAR(x.at("gsensor_z").get<double>(), 1000, 100) << "Z carries gravity";
        // The first record has no predecessor to compare with.
        if (i) {
            EXPECT_GE(x.at("odometer"), f[i - 1].at("odometer")) << i;
        }
        // With a fix the position has to lie near the scripted route. Without one, a latitude
        // other than 0 is the sign that the last position was kept.
        if (x.at("gps_valid") == 1) {
            EXPECT_NEAR(x.at("lat").get<double>(), 37.5052, 0.02);
            EXPECT_NEAR(x.at("lon").get<double>(), 127.0505, 0.02);
        } else if (x.at("lat").get<double>() != 0) {
            gpsDropKeepsPosition = true;
        }
        // Looks at the ten records of one second. 900 is a multiple of ten, so j stays within the
        // list.
        if (i % 10 == 0) {
            std::set<std::int64_t> fcw;
            for (std::size_t j = i; j < i + 10; ++j) fcw.insert(f[j].at("fcw").get<std::int64_t>());
            if (fcw.count(1) && fcw.count(2)) fcwEscalates = true;
        }
        // 3 is the not-reported value. Any other needs a speed of at least 4000, so ldw has to be
        // 3 whenever the drive is slower.
        if (x.at("ldw") != 3) {
            EXPECT_GE(x.at("speed"), 4000) << "lane warnings below their speed";
        }
    }
    EXPECT_EQ(f.front().at("odometer"), 12345);
    EXPECT_GT(f.back().at("odometer"), 12345);
    EXPECT_EQ(f.front().at("gps_valid"), 0) << "no fix at power-up";
    EXPECT_TRUE(gpsDropKeepsPosition) << "a fix lost on the way keeps the last position";
    EXPECT_TRUE(fcwEscalates) << "no second with FCW 1 and then FCW 2";
    EXPECT_EQ(gsensorBits, (std::set<std::int64_t>{1, 2, 4, 8, 16}));
    for (const char* key : {"panic", "over_speed", "fpw", "pcw", "drowsiness", "distraction", "yawning", "phone",
                            "smoking", "noseatbelt"}) {
        // The sets must match exactly: each event has to occur and also to be absent at some time,
        // and 3 must not appear for these fields without a --profile option.
        EXPECT_EQ(seen[key], (std::set<std::int64_t>{0, 1})) << key;
    }
    EXPECT_EQ(seen["fvsa"], (std::set<std::int64_t>{0, 1, 3}));
    EXPECT_EQ(seen["fcw"], (std::set<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(seen["hmw"], (std::set<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(seen["ldw"], (std::set<std::int64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(seen["error"], (std::set<std::int64_t>{0, 1, 8, 9, 16, 32, 64, 128}));
    // count gives 0 or 1 for a set, so a sum of 3 means that all three values occurred.
    EXPECT_EQ(seen["signals"].count(1) + seen["signals"].count(2) + seen["signals"].count(4), 3u);
    // The set is ordered, so rbegin is its largest value.
    EXPECT_GT(*seen["slr"].rbegin(), 0);
    // lane_state is a set of bits: 1 and 16 must each be set in some value. For the masks 6 and 96
    // further down, one bit out of the pair is enough.
    for (std::int64_t bits : {1, 16}) {
        EXPECT_TRUE(std::any_of(seen["lane_state"].begin(), seen["lane_state"].end(),
                                [&](std::int64_t v) { return v & bits; }))
            << "lane state bit " << bits;
    }
    EXPECT_TRUE(std::any_of(seen["lane_state"].begin(), seen["lane_state"].end(), [](std::int64_t v) { return v & 6; }));
    EXPECT_TRUE(std::any_of(seen["lane_state"].begin(), seen["lane_state"].end(), [](std::int64_t v) { return v & 96; }));
    for (const char* key : {"headway_time", "headway_distance", "breathalyzer", "taxi_state", "driving_service"}) {
        EXPECT_GT(seen[key].size(), 1u) << key;
    }

    // Devices without one kind of camera report 3 for its events throughout.
    struct Profile {
        const char* name;
        std::vector<const char*> unreported;
    };
    // Each profile lists the events of the camera it does not have.
    const Profile profiles[] = {{"adas", {"drowsiness", "distraction", "yawning", "phone", "smoking", "noseatbelt"}},
                                {"dsm", {"fvsa", "fpw", "fcw", "ldw", "hmw", "pcw"}}};
    for (const Profile& p : profiles) {
        const std::string pf = path(std::string(p.name) + ".rcv");
        const json pm = make(pf, {"rcv", pf, "--no-video", "--no-audio", "--duration", "60", "--profile", p.name});
        // Reads only the manifest; RcvLayout already shows that its fields match the bytes.
        for (const json& d : pm.at("drv")) {
            for (const char* key : p.unreported) ASSERT_EQ(d.at("fields").at(key), 3) << p.name << " " << key;
        }
    }
}

TEST_F(Samplegen, SameOptionsGiveTheSameBytes) {
    auto write = [&](const std::string& name, std::vector<std::string> args) {
        // Puts the file name right after the subcommand, as in "rcv a.rcv --duration 2", so that
        // the same options can be used for several files.
        args.insert(args.begin() + 1, path(name));
        const CommandResult r = gen(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readFile(path(name));
    };
    // With three threads, the test also shows that the order in which they finish does not reach
    // the file.
    const std::vector<std::string> rcv{"rcv", "--duration", "2", "--variant", "basic", "--threads", "3"};
    const std::string a = write("a.rcv", rcv), b = write("b.rcv", rcv);
    std::vector<std::string> otherSeed = rcv;
    otherSeed.insert(otherSeed.end(), {"--seed", "9"});
    const std::string other = write("c.rcv", otherSeed);
    EXPECT_FALSE(a.empty());
    // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both binary files on a
    // mismatch.
    EXPECT_TRUE(a == b) << "two runs with one seed differ";
    EXPECT_FALSE(a == other) << "another seed gives the same file";

    const std::vector<std::string> drv{"drvfile", "--sections", "2", "--event-at", "3", "phone"};
    const std::string d1 = write("d1.drv", drv), d2 = write("d2.drv", drv);
    EXPECT_FALSE(d1.empty());
    EXPECT_TRUE(d1 == d2);
}

TEST_F(Samplegen, DrivingRecordsFromAFileKeepTheirStampsAndBytes) {
    const std::string lines = path("drv.txt");
    std::string full;
    for (int i = 0; i < 256; ++i) {
        // Two digits and the final NUL fill the three bytes.
        char hex[3];
        // 7 and 256 have no common factor, so the 256 bytes are all different, and a shifted or
        // swapped byte shows up in the comparison.
        std::snprintf(hex, sizeof hex, "%02X", (i * 7) & 0xFF);
        full += hex;
    }
    // Out of order on purpose, plus a short and an empty record.
    zavix::test::writeFile(lines, "# stamp hex\n\n500 " + full + "\n100 " + full + "\n  1500   0A0B\n1600\n");
    struct Case {
        std::vector<std::string> args;
        bool extended;
    };
    // The first case has only the records from the file. The second has to fit them in among two
    // seconds of generated video and audio.
    const Case cases[] = {{{"--no-video", "--no-audio"}, true}, {{"--variant", "basic", "--duration", "2"}, false}};
    for (const Case& c : cases) {
        const std::string file = path("x.rcv");
        std::vector<std::string> args{"rcv", file, "--drv-records", lines};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const json m = make(file, args);
        ASSERT_FALSE(m.empty());
        const std::string b = readFile(file);
        const Rcv r = walkRcv(b, c.extended);
        std::vector<std::pair<std::uint64_t, std::string>> drv;
        for (std::size_t i = 0; i < r.recs.size(); ++i) {
            const Rec& rec = r.recs[i];
            if (!isDrv(r, rec)) continue;
            // In its place among the generated records (the out-of-order one goes as soon as it can).
            if (drv.empty() || rec.stamp >= drv.back().first) {
                // The neighbours are checked only if they are of another kind. The record stamped
                // 100 follows the one stamped 500 and is left out of the check by the condition
                // above, as no place after 500 could suit it.
                if (i > 0 && !isDrv(r, r.recs[i - 1])) {
                    EXPECT_LE(r.recs[i - 1].stamp, rec.stamp);
                }
                if (i + 1 < r.recs.size() && !isDrv(r, r.recs[i + 1])) {
                    EXPECT_GE(r.recs[i + 1].stamp, rec.stamp);
                }
            }
            drv.emplace_back(rec.stamp, b.substr(rec.payload, rec.size));
        }
        std::string bytes;
        for (int i = 0; i < 256; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
        // The order is that of the lines and not of the stamps. The short record keeps its two
        // bytes without padding, and the line with only a stamp gives an empty payload.
        const std::vector<std::pair<std::uint64_t, std::string>> expected{
            {500, bytes}, {100, bytes}, {1500, std::string("\x0A\x0B")}, {1600, ""}};
        EXPECT_EQ(drv, expected);
        EXPECT_EQ(m.at("drv").size(), 4u);
    }
}

// ---------------------------------------------------------------------------
// Damage on request: each option breaks exactly what it says.

struct DamageCase {
    const char* name;
    std::vector<std::string> args;
    bool extended;
    // Gets the damaged file and the manifest. The manifest still gives the place of records that a
    // walk can no longer reach.
    std::function<void(const std::string& bytes, const json& manifest)> check;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class RcvDamage : public Samplegen, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(RcvDamage, BreaksWhatItSays) {
    const DamageCase& c = GetParam();
    const std::string file = path("x.rcv");
    // Small pictures and a short duration keep these runs cheap, as the content of the video does
    // not matter here.
    std::vector<std::string> args{"rcv", file, "--duration", "1.5", "--size", "64x36"};
    if (!c.extended) args.insert(args.end(), {"--variant", "basic"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const json m = make(file, args);
    ASSERT_FALSE(m.empty());
    const std::string b = readFile(file);
    // The size in the manifest is that of the file after the damage, so it holds for the truncated
    // cases too.
    EXPECT_EQ(m.at("file_size"), b.size());
    c.check(b, m);
}

// Taken from the manifest, because walkRcv stops at the damage and cannot find what lies behind
// it.
std::size_t offsetOf(const json& m, std::size_t k) { return m.at("records").at(k).at("offset").get<std::size_t>(); }

INSTANTIATE_TEST_SUITE_P(
    Options, RcvDamage,
    ::testing::Values(
        DamageCase{"bad_descriptor_basic", {"--bad-descriptor", "2"}, false,
                   [](const std::string& b, const json& m) {
                       const Rcv r = walkRcv(b, false);
                       EXPECT_TRUE(r.endedOnDescriptor);
                       // Records count from 0, so a break at 2 leaves the walk with records 0 and
                       // 1.
                       EXPECT_EQ(r.recs.size(), 2u);
                       EXPECT_NE(le(b, offsetOf(m, 2), 4), kBasicDesc);
                       EXPECT_EQ(le(b, offsetOf(m, 3), 4), kBasicDesc) << "only record 2 is broken";
                   }},
        DamageCase{"bad_descriptor_extended", {"--bad-descriptor", "7"}, true,
                   [](const std::string& b, const json& m) {
                       const Rcv r = walkRcv(b, true);
                       EXPECT_TRUE(r.endedOnDescriptor);
                       // The same in the extended variant: the records 0 to 6 remain.
                       EXPECT_EQ(r.recs.size(), 7u);
                       EXPECT_FALSE(m.at("records").at(7).at("descriptor_ok"));
                   }},
        DamageCase{"huge_payload", {"--huge-payload", "4"}, true,
                   [](const std::string& b, const json& m) {
                       EXPECT_EQ(b.size(), offsetOf(m, 4) + 156) << "the file ends after the record header";
                       // The size field sits 11 bytes into an extended record header and holds the
                       // largest 32-bit value.
                       EXPECT_EQ(le(b, offsetOf(m, 4) + 11, 4), 0xFFFFFFFFu);
                       const Rcv r = walkRcv(b, true);
                       EXPECT_EQ(r.count, 5u);
                       // The walk lists record 4 although its payload is missing, because it
                       // stores a record before it checks the size.
                       ASSERT_EQ(r.recs.size(), 5u);
                       EXPECT_EQ(r.recs[3].payload + r.recs[3].size, r.recs[4].offset);
                   }},
        DamageCase{"past_end_payload_basic", {"--past-end-payload", "3"}, false,
                   [](const std::string& b, const json& m) {
                       const std::size_t at = offsetOf(m, 3);
                       // What is left of the file after the 150-byte header is less than the
                       // stated size.
                       EXPECT_GT(le(b, at + 9, 4), b.size() - (at + 150));
                       // The records after it are still there for a reader that does not trust the size.
                       EXPECT_EQ(le(b, offsetOf(m, 4), 4), kBasicDesc);
                       // payload_bytes is what was really written, in contrast to the size in the
                       // header, so it leads to the next record.
                       EXPECT_EQ(offsetOf(m, 4), at + 150 + m.at("records").at(3).at("payload_bytes").get<std::size_t>());
                   }},
        DamageCase{"drv_size_at", {"--drv-size-at", "1", "300", "--drv-size-at", "3", "100"}, true,
                   [](const std::string& b, const json&) {
                       // The option counts driving records only. Filtering them out first makes
                       // its 1 and 3 the indexes into sizes.
                       const Rcv r = walkRcv(b, true);
                       std::vector<std::uint64_t> sizes;
                       for (const Rec& rec : r.recs) {
                           if (isDrv(r, rec)) sizes.push_back(rec.size);
                       }
                       ASSERT_GE(sizes.size(), 5u);
                       EXPECT_EQ(sizes[0], 256u);
                       EXPECT_EQ(sizes[1], 300u);
                       EXPECT_EQ(sizes[2], 256u);
                       EXPECT_EQ(sizes[3], 100u);
                       // The changed size is also the number of bytes written, so the walk gets
                       // through to the end. This is what sets the option apart from those that
                       // falsify the size.
                       EXPECT_FALSE(r.endedOnDescriptor);
                       EXPECT_EQ(r.recs.size(), r.count);
                   }},
        DamageCase{"record_count_zero", {"--record-count", "0"}, true,
                   [](const std::string& b, const json& m) {
                       // The count field is 18 bytes into the block at 740. Only the number is
                       // changed; the records are still in the file.
                       EXPECT_EQ(le(b, 740 + 18, 4), 0u);
                       EXPECT_EQ(m.at("record_count"), 0);
                       EXPECT_GT(m.at("records_written").get<int>(), 0);
                   }},
        DamageCase{"record_count_beyond", {"--record-count", "4000000000"}, false,
                   [](const std::string& b, const json& m) {
                       // The value needs all 32 bits and would turn negative in a signed reader.
                       EXPECT_EQ(le(b, 604 + 18, 4), 4000000000u);
                       const Rcv r = walkRcv(b, false);
                       // Although the count is far too high, the walk ends at the end of the file
                       // with all real records.
                       EXPECT_EQ(r.recs.size(), m.at("records_written").get<std::size_t>());
                   }},
        DamageCase{"signature", {"--signature", "DEADBEEF", "--leading-block", "15"}, true,
                   [](const std::string& b, const json&) { EXPECT_EQ(le(b, 58, 4), 0xDEADBEEFu); }},
        DamageCase{"truncate_to", {"--truncate", "5000"}, true,
                   [](const std::string& b, const json&) { EXPECT_EQ(b.size(), 5000u); }},
        DamageCase{"truncate_off_the_end", {"--truncate", "-100"}, false,
                   [](const std::string& b, const json& m) {
                       const json& last = m.at("records").back();
                       // Adding the 100 missing bytes gives the end that the last record would
                       // have had, so the cut falls at the end of that record and it is marked as
                       // incomplete.
                       EXPECT_EQ(b.size() + 100, last.at("payload_offset").get<std::size_t>() + last.at("size").get<std::size_t>());
                       EXPECT_FALSE(last.at("complete"));
                       EXPECT_TRUE(m.at("records").at(0).at("complete"));
                   }}),
    [](const ::testing::TestParamInfo<DamageCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Driving-record files.

TEST_F(Samplegen, NameBlockFileHoldsQuietRecordsOneSecondApart) {
    const std::string file = path("n.drv");
    const json m = make(file, {"drvfile", file, "--layout", "names", "--start-time", "1714552200"});
    ASSERT_FALSE(m.empty());
    const std::string b = readFile(file);
    // A block of 80 bytes followed by 40 records of 256 bytes, 10320 bytes in all.
    ASSERT_EQ(b.size(), 80u + 40 * 256);
    EXPECT_EQ(b.substr(0, 4), "2024");
    // The four bytes here and those at 58 are the ones that the --zero-at cases below clear, so
    // they must not be zero to begin with.
    EXPECT_NE(le(b, 40, 4), 0u);
    EXPECT_EQ(le(b, 44, 4), 40u);
    EXPECT_NE(le(b, 58, 4), 0u);
    ASSERT_EQ(m.at("records").size(), 40u);
    json window;
    for (std::size_t k = 0; k < 40; ++k) {
        const std::size_t at = 80 + 256 * k;
        const json f = decodeRecord(b, at, kDrv);
        EXPECT_EQ(m.at("records").at(k).at("offset"), at);
        EXPECT_EQ(f, m.at("records").at(k).at("fields")) << k;
        EXPECT_EQ(f.at("size"), 256);
        EXPECT_EQ(f.at("time"), 1714552200 + static_cast<std::int64_t>(k));
        EXPECT_EQ(f.at("gps_valid"), 1);
        // Nothing that starts a new window: no events, no errors, steady states.
        for (const char* key : {"panic", "over_speed", "fpw", "fcw", "hmw", "pcw", "drowsiness", "distraction", "yawning",
                                "phone", "smoking", "noseatbelt", "error", "breathalyzer", "taxi_state",
                                "driving_service", "gsensor_event"}) {
            EXPECT_EQ(f.at(key), 0) << k << " " << key;
        }
        // Both 0 and the not-reported 3 are quiet values for these two fields.
        EXPECT_TRUE(f.at("ldw") == 0 || f.at("ldw") == 3);
        EXPECT_TRUE(f.at("fvsa") == 0 || f.at("fvsa") == 3);
        // 17 is the bits 1 and 16 together, and it must not change from record to record.
        EXPECT_EQ(f.at("lane_state"), 17);
    }
    // The start time is 08:30:00 UTC, and the offset of 540 minutes makes it 17:30.
    EXPECT_EQ(m.at("records").at(0).at("local"), "2024-05-01 17:30:00");

    struct Broken {
        std::vector<std::string> args;
        std::size_t offset;
        std::string bytes;
    };
    // Each case changes four bytes of the header. The last one sets the count to 0 while the 40
    // records stay in the file, which the size check below confirms.
    const Broken broken[] = {{{"--year", "2026"}, 0, "2026"},
                             {{"--zero-at", "40"}, 40, std::string(4, '\0')},
                             {{"--zero-at", "58"}, 58, std::string(4, '\0')},
                             {{"--record-count", "0"}, 44, std::string(4, '\0')}};
    for (const Broken& c : broken) {
        std::vector<std::string> args{"drvfile", file, "--layout", "names"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(gen(args).exitCode, 0);
        // The runs overwrite one file, while b still holds the undamaged content for comparison.
        const std::string x = readFile(file);
        EXPECT_EQ(x.substr(c.offset, 4), c.bytes) << c.args[0];
        EXPECT_EQ(x.size(), b.size());
    }
}

struct BinaryCase {
    const char* name;
    std::vector<std::string> args;
    std::uint32_t signature;
    std::size_t recordSize;
    int sections;
    // Whether a table of section offsets stands between the file header and the sections; without
    // it there is just one section.
    bool indexed;
    // Section numbers from 0: invalid ones have a damaged header, while those in pastEnd are
    // intact but have an index entry that leads outside the file.
    std::set<int> invalid, pastEnd;
};

void PrintTo(const BinaryCase& c, std::ostream* os) { *os << c.name; }

class DrvFileBinary : public Samplegen, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(DrvFileBinary, HeaderSectionsAndRecordsFollowTheTables) {
    const BinaryCase& c = GetParam();
    const std::string file = path("b.drv");
    // Two characters more than the field holds, so the cut to 128 is tested.
    const std::string longVehicle(130, 'V');
    std::vector<std::string> args{"drvfile", file, "--records", "6", "--device-id", "DEV-1", "--firmware", "3.2.1",
                                  "--serial", "SER-9", "--driver-id", "DRV-ID", "--vehicle", longVehicle,
                                  "--fmt-version", "7", "--status", "2", "--driver", "PARK"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const json m = make(file, args);
    ASSERT_FALSE(m.empty());
    const std::string b = readFile(file);

    EXPECT_EQ(le(b, 0, 4), c.signature);
    EXPECT_EQ(le(b, 4, 2), 7u);
    // The text fields follow each other without gaps: 6 + 64 = 70, + 32 = 102, + 32 = 134, + 64 =
    // 198, and + 128 = 326, where the status byte stands.
    EXPECT_EQ(textAt(b, 6, 64), "DEV-1");
    EXPECT_EQ(textAt(b, 70, 32), "3.2.1");
    EXPECT_EQ(textAt(b, 102, 32), "SER-9");
    EXPECT_EQ(textAt(b, 134, 64), "DRV-ID");
    EXPECT_EQ(textAt(b, 198, 128), std::string(128, 'V')) << "a text filling its field has no NUL";
    EXPECT_EQ(le(b, 326, 1), 2u);
    EXPECT_EQ(m.at("header").at("vehicleNumber"), std::string(128, 'V'));

    std::vector<std::size_t> headers;
    if (!c.indexed) {
        EXPECT_EQ(le(b, 583, 4), 0x52430030u);
        // Without an index the only section header is at byte 655, the same place where the index
        // entries start in the other layout.
        headers.push_back(583 + 72);
    } else {
        EXPECT_NE(le(b, 583, 4), 0x52430030u);
        ASSERT_EQ(le(b, 587, 4), static_cast<std::uint64_t>(c.sections));
        // Index entries are 11 bytes long with the offset in the last four: entry 1 starts at 666
        // and has its offset at 673.
        for (int s = 0; s < c.sections; ++s) headers.push_back(le(b, 655 + 11 * static_cast<std::size_t>(s) + 7, 4));
    }
    ASSERT_EQ(headers.size(), static_cast<std::size_t>(c.sections));
    std::size_t k = 0;
    std::set<std::uint64_t> signatures;
    for (int s = 0; s < c.sections; ++s) {
        const json& ms = m.at("sections").at(static_cast<std::size_t>(s));
        std::size_t at = headers[static_cast<std::size_t>(s)];
        if (c.pastEnd.count(s)) {
            // The entry leads nowhere, so the section's real place comes from the manifest, and
            // its content is checked like any other.
            EXPECT_GE(at, b.size()) << "index entry " << s;
            at = ms.at("offset").get<std::size_t>();
        }
        EXPECT_EQ(ms.at("offset"), at);
        const std::uint64_t sig = le(b, at, 4);
        // A single passing check makes a section count as good here, and a good one must then pass
        // all three below. Together this demands that an invalid section fails every check and
        // that none is half damaged.
        const bool good = sig == 0x52430030 || sig == 0x52430300 || le(b, at + 18, 1) < 60 || le(b, at + 23, 4) == 0;
        EXPECT_EQ(good, !c.invalid.count(s)) << "section " << s;
        EXPECT_EQ(ms.at("valid"), good);
        if (good) {
            EXPECT_TRUE((sig == 0x52430030 || sig == 0x52430300) && le(b, at + 18, 1) < 60 && le(b, at + 23, 4) == 0)
                << "section " << s;
            signatures.insert(sig);
        }
        // The record count and the driver have to be right in an invalid section too.
        EXPECT_EQ(le(b, at + 19, 4), 6u);
        EXPECT_EQ(textAt(b, at + 27, 20), "PARK");
        // The section header is 87 bytes long, with the records directly behind it.
        at += 87;
        // k is not reset between sections. With six records in each, section 1 starts at k = 6,
        // and the record times run on across the boundary.
        for (int i = 0; i < 6; ++i, ++k, at += c.recordSize) {
            const json& mr = m.at("records").at(k);
            EXPECT_EQ(mr.at("offset"), at);
            // The record size decides between the 256-byte and the 120-byte table.
            const json f = c.recordSize == 256 ? decodeRecord(b, at, kDrv) : decodeRecord(b, at, kCompact);
            EXPECT_EQ(f, mr.at("fields")) << "record " << k;
            EXPECT_EQ(f.at("time"), 1714552200 + static_cast<std::int64_t>(k)) << "record " << k;
        }
    }
    // The manifest must not list more records than the sections hold.
    EXPECT_EQ(k, m.at("records").size());
    // An invalid section may have lost its signature, so files with one are left out of this
    // check.
    if (c.sections > 1 && c.invalid.empty()) {
        EXPECT_EQ(signatures.size(), 2u) << "both section signatures";
    }
}

// The cases cover one section with and without an index, the compact records, and three sections
// with one damaged header and one index entry past the end.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DrvFileBinary,
    ::testing::Values(
        BinaryCase{"ktl_single", {}, 0x52430010, 256, 1, false, {}, {}},
        BinaryCase{"trax_indexed_one", {"--signature", "trax", "--index"}, 0x52430100, 256, 1, true, {}, {}},
        BinaryCase{"vigl_compact_sections", {"--signature", "vigl", "--sections", "3"}, 0x4B500010, 120, 3, true, {}, {}},
        BinaryCase{"ktl_invalid_and_past_end",
                   {"--sections", "3", "--invalid-section", "1", "--index-past-end", "2"}, 0x52430010, 256, 3, true, {1}, {2}}),
    [](const ::testing::TestParamInfo<BinaryCase>& p) { return std::string(p.param.name); });

TEST_F(Samplegen, DrivingRecordFileContentOnRequest) {
    auto records = [&](std::vector<std::string> extra) {
        const std::string file = path("c.drv");
        std::vector<std::string> args{"drvfile", file, "--layout", "names", "--records", "30", "--tz-offset", "540"};
        // The extra options come last, so a second --tz-offset takes the place of the 540 above.
        args.insert(args.end(), extra.begin(), extra.end());
        const json m = make(file, args);
        const std::string b = readFile(file);
        std::vector<json> out;
        // Reads as many whole records as the file holds, whatever its header says, and compares
        // the number with the manifest.
        for (std::size_t k = 0; 80 + 256 * (k + 1) <= b.size(); ++k) out.push_back(decodeRecord(b, 80 + 256 * k, kDrv));
        EXPECT_EQ(out.size(), m.at("records").size());
        return std::make_pair(out, m);
    };
    {
        const auto [f, m] = records({"--gap-at", "10", "400", "--gap-at", "20", "-5", "--event-at", "3", "drowsiness",
                                     "--event-at", "4", "fcw2", "--event-at", "5", "error8", "--bad-size-at", "7"});
        ASSERT_EQ(f.size(), 30u);
        // The gap lies before the record named in the option. After it the records go on one
        // second apart from the new time, and a negative gap makes the clock jump back.
        EXPECT_EQ(f[10].at("time").get<std::int64_t>() - f[9].at("time").get<std::int64_t>(), 400);
        EXPECT_EQ(f[20].at("time").get<std::int64_t>() - f[19].at("time").get<std::int64_t>(), -5);
        EXPECT_EQ(f[11].at("time").get<std::int64_t>() - f[10].at("time").get<std::int64_t>(), 1);
        EXPECT_EQ(f[3].at("drowsiness"), 1);
        EXPECT_EQ(f[2].at("drowsiness"), 0);
        EXPECT_EQ(f[4].at("fcw"), 2);
        EXPECT_EQ(f[5].at("error"), 8);
        // Only the size stated in the record is wrong; it still takes up 256 bytes, so the next
        // one is found in its place.
        EXPECT_NE(f[7].at("size"), 256);
        EXPECT_EQ(f[8].at("size"), 256);
    }
    {
        const auto [f, m] = records({"--midnight", "--start-time", "1714552200"});
        // --midnight wins over the start time given with it and begins 20 seconds before the day
        // changes, so record 20 is the first of the new day.
        EXPECT_EQ(m.at("records").at(0).at("local"), "2024-05-01 23:59:40");
        EXPECT_EQ(m.at("records").at(20).at("local"), "2024-05-02 00:00:00");
        // Adding the offset of 540 minutes gives the local time in seconds, which falls exactly on
        // a midnight.
        EXPECT_EQ(f[20].at("time").get<std::int64_t>() + 540 * 60, 1714608000);
    }
    {
        const auto [f, m] = records({"--start-local", "11:59:50", "--tz-offset", "0"});
        EXPECT_EQ(m.at("records").at(0).at("local"), "2024-05-01 11:59:50");
        // With an offset of 0 the local time is also UTC.
        EXPECT_EQ(f[0].at("time"), 1714564790);
        EXPECT_EQ(f[0].at("tz_offset"), 0);
    }
    {
        // Explicit records are written as given, whatever they hold.
        std::string hexLine, raw;
        // The bytes count down from 255 in lower-case hex; the test with records for a video file
        // uses upper case.
        for (int i = 0; i < 256; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", (255 - i) & 0xFF);
            hexLine += hex;
            raw += static_cast<char>(255 - i);
        }
        const std::string lines = path("r.txt");
        zavix::test::writeFile(lines, "# two records\n" + hexLine + "\n" + hexLine + "\n");
        const std::string file = path("e.drv");
        ASSERT_EQ(gen({"drvfile", file, "--drv-records", lines, "--layout", "names"}).exitCode, 0);
        const std::string b = readFile(file);
        EXPECT_EQ(b.size(), 80u + 512);
        // The count in the header follows the number of lines in the file and not a default.
        EXPECT_EQ(le(b, 44, 4), 2u);
        EXPECT_EQ(b.substr(80, 256), raw);
        // 336 is 80 + 256, so the second record follows directly, although the size field in the
        // first holds nothing like 256.
        EXPECT_EQ(b.substr(336, 256), raw);
    }
}

TEST_F(Samplegen, ExitCodesTellUsageFromFailure) {
    const std::string out = path("x.out");
    const std::string shortRecord = path("short.txt");
    // Two bytes are too short for a driving-record file, whose records have a fixed size. The rcv
    // command accepts such a record, as an earlier test shows.
    zavix::test::writeFile(shortRecord, "00FF\n");
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // Code 2 is for a command line that is wrong in itself. Code 1 is for one that can be
    // understood but not carried out, for example because a file is missing or a record does not
    // exist: one second has the driving records 0 to 9, so number 10 cannot be resized.
    const Case cases[] = {
        {{"rcv"}, 2},
        {{"rcv", out, "--variant", "rcve"}, 2},
        {{"rcv", out, "--channels", "3"}, 2},
        {{"rcv", out, "--channels", "1", "--rear-only"}, 2},
        {{"rcv", out, "--leading-block", "17"}, 2},
        {{"rcv", out, "--drv-size-at", "1"}, 2},
        {{"rcv", out, "--signature", "XYZ"}, 2},
        {{"drvfile", out, "--layout", "names", "--sections", "2"}, 2},
        {{"drvfile", out, "--event-at", "1", "sneezing"}, 2},
        {{"drvfile", out, "--signature", "vigl", "--event-at", "1", "fcw1"}, 2},
        {{"drvfile", out, "--signature", "vigl", "--bad-size-at", "1"}, 2},
        {{"drvfile", out, "--start-local", "25:00:00"}, 2},
        {{"rcv", out, "--duration", "1", "--huge-payload", "100000"}, 1},
        {{"rcv", out, "--duration", "1", "--drv-size-at", "10", "300"}, 1},
        {{"rcv", path("missing/x.rcv"), "--duration", "1"}, 1},
        {{"rcv", out, "--duration", "1", "--preset", "warp9"}, 1},
        {{"rcv", out, "--drv-records", path("missing.txt")}, 1},
        {{"drvfile", out, "--gap-at", "99", "5"}, 1},
        {{"drvfile", out, "--drv-records", shortRecord}, 1},
    };
    for (const Case& c : cases) {
        const CommandResult r = gen(c.args);
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(r.exitCode, c.code) << shown << "\n" << r.err;
        // Both kinds of failure have to say something, but only a wrong command line prints the
        // usage text.
        EXPECT_FALSE(r.err.empty()) << shown;
        if (c.code == 2) {
            EXPECT_NE(r.err.find("usage:"), std::string::npos) << shown;
        }
        // The path is shared by the cases, so a file left by one would make those after it fail as
        // well.
        EXPECT_FALSE(fs::exists(out)) << shown << " left a file";
    }
}

}  // namespace
