// zavix_samplegen's recordings as a real demuxer and decoder see them: the
// tracks ffprobe reports, the telemetry packets read back byte for byte and
// decoded here from the payload tables (independently of the writer), stamps in
// both time bases, determinism, naming and exit codes.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Runs the generator as a child process, then has ffprobe and ffmpeg read what it wrote and
// compares their output with the JSON manifest the generator wrote beside it. The fixture gives
// each test its own temporary folder, and its helpers turn the tools' text output into JSON,
// packets or pixel values. The telemetry decoders are written out here from offsets and patterns,
// so a wrong byte in the writer cannot be hidden by shared code. Tests follow one path: build an
// argument list, run it, stop if the exit code is wrong, then inspect the files.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

struct Result {
    // Stays -1 when the program could not be started or did not exit normally, so a crash never
    // looks like a real exit code.
    int code = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    // A missing or empty file yields an empty string here, not an error, so callers have to check
    // the content or the exit code themselves.
    s << in.rdbuf();
    return s.str();
}

// Runs a program without a shell, capturing its output through files.
Result run(const std::vector<std::string>& argv, const fs::path& scratch) {
    // Both names are fixed, so each run overwrites the output of the one before. The text is
    // therefore read into the Result before returning, and two runs must not share a scratch
    // folder at the same time.
    const fs::path outPath = scratch / "stdout.txt", errPath = scratch / "stderr.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Sending the output to files rather than pipes lets the parent simply wait. With a pipe, a
    // child that prints more than the pipe holds would block until somebody reads it.
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which outlive the call. The list must end with a
    // null pointer, as for any exec-style argument array.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    Result r;
    // The first argument is used as the program's path as it stands, with no PATH search, and the
    // child inherits this process's environment.
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        // Blank lines are dropped, so a trailing newline adds no entry and a list of printed paths
        // can be compared directly with the expected list.
        if (!l.empty()) out.push_back(l);
    }
    return out;
}

// ffprobe's -show_data dump: "00000000: 7b22 4d4f ...  {"MO".
Bytes fromHexDump(const std::string& dump) {
    Bytes out;
    for (const std::string& line : lines(dump)) {
        // A line this short has no hex column, and substr would throw for a start position beyond
        // its end.
        if (line.size() < 10) continue;
        // The offset and its colon take 10 columns. The next 40 hold up to 16 bytes as eight
        // groups of four digits and a space, so cutting there keeps the readable text on the right
        // from being taken for digits.
        const std::string hex = line.substr(10, 40);
        // Holds the first digit of a byte until the second arrives, or -1 between bytes. For "7b"
        // it becomes 7, then 7 * 16 + 11 = 123, which is '{'.
        int high = -1;
        for (char c : hex) {
            if (c == ' ') continue;
            const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
            if (high < 0) {
                high = v;
            } else {
                out.push_back(static_cast<std::uint8_t>(high * 16 + v));
                high = -1;
            }
        }
    }
    return out;
}

struct Packet {
    // In units of the stream's own time base, not milliseconds: 9000 in a 1/90000 track is 100 ms.
    std::int64_t pts;
    Bytes data;
};

std::int64_t i16(const Bytes& b, std::size_t off) {
    // Little-endian. The cast to 16 bits restores the sign before widening: FF FF gives 65535 and
    // then -1. There is no bounds check, so the caller must have made sure that both bytes exist.
    return static_cast<std::int16_t>(b[off] | (b[off + 1] << 8));
}
std::int64_t i32(const Bytes& b, std::size_t off) {
    std::uint32_t u = 0;
    // Each byte is widened to unsigned before the shift, because shifting a high top byte by 24 as
    // a plain int would overflow. The sign comes back in the final cast.
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[off + i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}
double f64(const Bytes& b, std::size_t off) {
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(b[off + i]) << (8 * i);
    double d;
    // Copies the bit pattern instead of converting the number. As the value was put together by
    // shifts, the result does not depend on the byte order of the machine running the test.
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// The 2488-byte record by its byte table: offset, width (1, 2, 4 or 8 = double), key.
struct PrzField {
    std::size_t offset;
    int width;
    const char* key;
};
// Fields are little-endian and lie on their natural alignment, which leaves unused bytes at 15,
// 61, 67 and 73. The last field ends at byte 79. The keys must be spelled as in the manifest,
// since the two are compared by name.
constexpr PrzField kPrzTable[] = {
    {4, 4, "CAN_SPEED"},       {8, 4, "RPM"},           {12, 1, "SIGNAL_L"},      {13, 1, "SIGNAL_R"},
    {14, 1, "SIGNAL_BRAKE"},   {16, 4, "GPS_SIGNAL"},   {20, 4, "GPS_FIX"},       {24, 8, "GPS_LAT"},
    {32, 8, "GPS_LON"},        {40, 4, "GPS_SPEED"},    {44, 4, "GPS_DIRECTION"}, {48, 4, "GSENSOR_X"},
    {52, 4, "GSENSOR_Y"},      {56, 4, "GSENSOR_Z"},    {60, 1, "LDW_STATUS"},    {62, 2, "LEFT_DISTANCE"},
    {64, 2, "RIGHT_DISTANCE"}, {66, 1, "FCW_STATUS"},   {68, 2, "FORWARD_TTC"},   {70, 1, "PCW_STATUS"},
    {71, 1, "PRODUCT"},        {72, 1, "IS_MPH"},       {74, 2, "SLR_ACTIVE"},    {76, 2, "SLR_RESULT"},
    {78, 2, "SLR_SPEED_LIMIT"},
};

json decodePrz(const Bytes& b) {
    json f = json::object();
    // Reads up to byte 79 without checking the length, so callers first make sure that the packet
    // has at least 80 bytes. One-byte fields come out unsigned, while two- and four-byte fields
    // are signed.
    for (const PrzField& p : kPrzTable) {
        switch (p.width) {
        case 1: f[p.key] = b[p.offset]; break;
        case 2: f[p.key] = i16(b, p.offset); break;
        case 4: f[p.key] = i32(b, p.offset); break;
        default: f[p.key] = f64(b, p.offset); break;
        }
    }
    return f;
}

// Parses a TRAX line with the cameras' own pattern; nullopt unless every field is there.
std::optional<json> decodeTrax(const Bytes& b) {
    // The copy into a string supplies the terminating NUL that sscanf needs, which the packet's
    // bytes do not have to contain.
    const std::string text(b.begin(), b.end());
    int can, rpm, sl, sr, br, sig, fix, gspd, dir, ldw, fcw, pcw, ld, rd, ttc, ma, mi, pa, prod, mph, sa, sres, slim;
    double lat, lon;
    float gx, gy, gz;
    const int n = std::sscanf(text.c_str(),
                              "%d,%d,%d,%d,%d/%d,%d,%d,%lf,%lf,%d/%f,%f,%f,%d,%d,%d,%d,%d,%d/%d.%d.%d,%d,%d,%d,%d,%d", &can,
                              &rpm, &sl, &sr, &br, &sig, &fix, &gspd, &lat, &lon, &dir, &gx, &gy, &gz, &ldw, &fcw, &pcw, &ld,
                              &rd, &ttc, &ma, &mi, &pa, &prod, &mph, &sa, &sres, &slim);
    // sscanf returns how many conversions succeeded, and it stops at the first mismatch. Fewer
    // than 28 means that the variables after that point were never set, so none of them may be
    // used.
    if (n != 28) return std::nullopt;
    // The 28 values become 26 keys, because the three version numbers are joined into one string:
    // 1, 2 and 3 give "1.2.3".
    return json{{"CAN_SPEED", can},     {"RPM", rpm},         {"SIGNAL_L", sl},       {"SIGNAL_R", sr},
                {"SIGNAL_BRAKE", br},   {"GPS_SIGNAL", sig},  {"GPS_FIX", fix},       {"GPS_SPEED", gspd},
                {"GPS_LAT", lat},       {"GPS_LON", lon},     {"GPS_DIRECTION", dir}, {"GSENSOR_X", gx},
                {"GSENSOR_Y", gy},      {"GSENSOR_Z", gz},    {"LDW_STATUS", ldw},    {"FCW_STATUS", fcw},
                {"PCW_STATUS", pcw},    {"LEFT_DISTANCE", ld}, {"RIGHT_DISTANCE", rd}, {"FORWARD_TTC", ttc},
                {"VERSION", std::to_string(ma) + "." + std::to_string(mi) + "." + std::to_string(pa)},
                {"PRODUCT", prod},      {"IS_MPH", mph},      {"SLR_ACTIVE", sa},     {"SLR_RESULT", sres},
                {"SLR_SPEED_LIMIT", slim}};
}

// Every key of `decoded` equals the manifest's value (reals to the precision the payload carries).
void expectSameFields(const json& decoded, const json& manifest, const std::string& where) {
    // Equal sizes, together with the check below that each decoded key exists in the manifest,
    // prove that both hold the same keys. An ASSERT here leaves this helper only, and the calling
    // test goes on.
    ASSERT_EQ(decoded.size(), manifest.size()) << where;
    for (const auto& [key, value] : decoded.items()) {
        ASSERT_TRUE(manifest.contains(key)) << where << " " << key;
        const json& m = manifest.at(key);
        // One side may store a whole number where the other has a real one, so a real on either
        // side is enough to choose the tolerant comparison. 5e-7 is half a unit in the sixth
        // decimal place.
        if (value.is_number_float() || m.is_number_float()) {
            EXPECT_NEAR(value.get<double>(), m.get<double>(), 5e-7) << where << " " << key;
        } else {
            EXPECT_EQ(value, m) << where << " " << key;
        }
    }
}

class Samplegen : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::path(::testing::TempDir()) / "samplegen_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // folder's real name is in templ only after the call. A failure here is fatal and keeps
        // the test body from running.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        // Lies inside the test's folder, so removing that one folder cleans up the captured output
        // as well.
        scratch_ = dir_ / ".scratch";
        fs::create_directories(scratch_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error code overload reports a failed removal without throwing, so cleaning up cannot
        // fail a test that passed.
        fs::remove_all(dir_, ec);
    }

    // Takes the arguments by value because the program's path is put in front of them. It does not
    // judge the exit code, as some tests expect a failure.
    Result gen(std::vector<std::string> args) {
        args.insert(args.begin(), ZAVIX_SAMPLEGEN);
        return run(args, scratch_);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    json probe(std::vector<std::string> args) {
        // At log level "error" the tool prints nothing but real problems on stderr, and those
        // become the failure message below.
        args.insert(args.begin(), {FFPROBE, "-v", "error", "-of", "json"});
        const Result r = run(args, scratch_);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
        // form. Empty output is parsed as an empty object, so callers fail on the missing key
        // instead of on a parse error.
        EXPECT_EQ(r.code, 0) << r.err;
        return json::parse(r.out.empty() ? "{}" : r.out);
    }
    // The stream is its absolute index in the file, counting video and audio too. The interval
    // uses ffprobe's syntax: "%+#1" reads one packet from the start, and an empty string reads
    // them all.
    std::vector<Packet> packets(const std::string& file, int stream, const std::string& intervals = "") {
        std::vector<std::string> args{"-select_streams", std::to_string(stream), "-show_packets", "-show_data"};
        if (!intervals.empty()) args.insert(args.end(), {"-read_intervals", intervals});
        args.push_back(file);
        const json j = probe(args);
        std::vector<Packet> out;
        // A stream without packets gives an empty list. A packet without a stamp throws at the
        // lookup of "pts", which fails the test.
        for (const json& p : j.value("packets", json::array())) {
            out.push_back({p.at("pts").get<std::int64_t>(), fromHexDump(p.value("data", ""))});
        }
        return out;
    }
    // What a real decoder complains about: nothing, for a good file.
    std::string decodeComplaints(const std::string& file) {
        // The null output makes ffmpeg decode the whole file and discard the result, so damage
        // anywhere in the streams can show up, not only in the headers.
        const Result r = run({FFMPEG, "-v", "error", "-i", file, "-f", "null", "-"}, scratch_);
        // Returns an empty string when all is well. The exit code is added when it is not 0, so a
        // silent failure is still noticed and a comparison with "" covers both.
        return r.err + r.out + (r.code ? " (exit " + std::to_string(r.code) + ")" : "");
    }
    json manifest(const std::string& file) { return json::parse(slurp(file)); }
    // The first frame's luma in the lower left and the upper right corner, where the captions go.
    std::vector<int> captionCorners(const std::string& file) {
        const json streams = probe({"-select_streams", "v:0", "-show_streams", file}).value("streams", json::array());
        if (streams.empty()) return {};
        const int w = streams[0].at("width").get<int>(), h = streams[0].at("height").get<int>();
        // Format "gray" gives one byte per pixel, row after row with no header, so the first frame
        // must be exactly width * height bytes. Any other size returns an empty list, which
        // callers can tell from a pair of values.
        const Result r = run({FFMPEG, "-v", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                             scratch_);
        if (r.out.size() != static_cast<std::size_t>(w) * h) return {};
        // The cast keeps bright pixels from turning negative where char is signed. The index is y
        // * w + x: in a 640x360 picture the upper right sample (638, 1) is byte 1278.
        const auto at = [&](int x, int y) { return static_cast<unsigned char>(r.out[static_cast<std::size_t>(y) * w + x]); };
        // One pixel in from each edge: first the lower left corner, then the upper right.
        return {at(1, h - 2), at(w - 2, 1)};
    }

    fs::path dir_, scratch_;
};

// ---------------------------------------------------------------------------
// Tracks and telemetry packets, per family and time base.

struct TrackCase {
    const char* name;
    const char* family;
    // Added after the arguments common to all cases. The fields below state what these options
    // should lead to, so both must be changed together.
    std::vector<std::string> args;
    // Ticks per second of the telemetry track; hz is the number of telemetry samples per second
    // and startMs the time of the first one.
    int den;
    double hz;
    std::int64_t startMs;
    // Whether the file should have an audio track, a second telemetry track in front of the main
    // one, and records whose first byte is '{'.
    bool audio, decoy, brace;
};

// Found by GoogleTest through its argument type, so a failure shows the case's name instead of the
// raw bytes of the struct.
void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.name; }

class SamplegenTracks : public Samplegen, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(SamplegenTracks, StreamsAndTelemetryReadBackAsWritten) {
    const TrackCase& c = GetParam();
    const std::string file = path("t.mp4"), man = path("t.json");
    std::vector<std::string> args{"mp4", file, "--family", c.family, "--manifest", man};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = gen(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(decodeComplaints(file), "");

    const json streams = probe({"-show_streams", file}).at("streams");
    // Index of the last stream checked so far. It moves on only when there is audio, which makes
    // the telemetry positions below follow from it.
    std::size_t s = 0;
    EXPECT_EQ(streams.at(s).at("codec_name"), "h264");
    EXPECT_EQ(streams.at(s).at("width"), 640);
    EXPECT_EQ(streams.at(s).at("height"), 360);
    EXPECT_EQ(streams.at(s).at("pix_fmt"), "yuv420p");
    EXPECT_EQ(streams.at(s).at("avg_frame_rate"), "30/1");
    if (c.audio) {
        ++s;
        EXPECT_EQ(streams.at(s).at("codec_name"), "aac");
        EXPECT_EQ(streams.at(s).at("sample_rate"), "16000");
        EXPECT_EQ(streams.at(s).at("channels"), 1);
    }
    const json m = manifest(man);
    // With audio and a decoy the order is video 0, audio 1, decoy 2, main 3. With neither, the
    // main track is 1. Without a decoy both indexes are equal, and decoyIndex is not used.
    const std::size_t decoyIndex = s + 1, mainIndex = c.decoy ? s + 2 : s + 1;
    ASSERT_EQ(streams.size(), mainIndex + 1);
    for (std::size_t i = s + 1; i <= mainIndex; ++i) {
        EXPECT_EQ(streams.at(i).at("codec_name"), "mov_text");
        EXPECT_EQ(streams.at(i).at("time_base"), "1/" + std::to_string(c.den));
    }
    EXPECT_EQ(m.at("stream_index"), mainIndex);
    EXPECT_EQ(m.at("timebase"), c.den);

    // Every packet of the main track is a manifest sample, in order, or an empty sample the muxer added.
    std::set<std::int64_t> inserted;
    for (const json& e : m.at("muxer_inserted")) inserted.insert(e.at("pts").get<std::int64_t>());
    const json& samples = m.at("samples");
    ASSERT_FALSE(samples.empty());
    // The manifest sample expected next. It advances on a match alone, so a lost, reordered or
    // altered packet leaves it behind and the count after the loop fails.
    std::size_t next = 0;
    const auto mainPackets = packets(file, static_cast<int>(mainIndex));
    for (const Packet& p : mainPackets) {
        // An empty sample can share its stamp with the sample after it; scripted packets never start with NUL.
        const bool empty = p.data == Bytes{0, 0} && inserted.count(p.pts);
        if (!empty && next < samples.size() && p.pts == samples[next].at("pts") &&
            p.data.size() == samples[next].at("size")) {
            const json& sample = samples[next];
            const std::string where = "sample " + std::to_string(next);
            // Integer division, so the manifest's milliseconds are rounded down: 9000 at 90000
            // ticks per second gives 9000 * 1000 / 90000 = 100.
            EXPECT_EQ(sample.at("ms"), p.pts * 1000 / c.den) << where;
            const std::string kind = sample.at("kind");
            if (kind == "short") {
                EXPECT_NE(p.data[0], 0);
                EXPECT_GE(p.data.size(), 2u);
                EXPECT_LE(p.data.size(), 79u);
            } else if (kind == "prz") {
                ASSERT_EQ(p.data.size(), 2488u) << where;
                // The first four bytes lie before the first field in the table, so a leading '{'
                // changes no decoded value. It makes the record look like JSON to a reader that
                // judges by the first byte.
                EXPECT_EQ(p.data[0] == '{', c.brace) << where;
                EXPECT_NE(p.data[0], 0) << where;
                // The gaps between the fields of the table; the loop after this one covers the
                // 2408 bytes behind the last field.
                for (std::size_t off : {15, 61, 67, 73}) EXPECT_EQ(p.data[off], 0) << where << " byte " << off;
                // ASSERT stops at the first wrong byte, which avoids a flood of messages when the
                // whole tail is bad.
                for (std::size_t off = 80; off < p.data.size(); ++off) ASSERT_EQ(p.data[off], 0) << where << " byte " << off;
                expectSameFields(decodePrz(p.data), sample.at("fields"), where);
            } else if (kind == "trax") {
                EXPECT_GE(p.data.size(), 80u) << where;
                const auto decoded = decodeTrax(p.data);
                ASSERT_TRUE(decoded) << where << ": " << std::string(p.data.begin(), p.data.end());
                expectSameFields(*decoded, sample.at("fields"), where);
            } else {
                ASSERT_EQ(kind, "vigl");
                const std::string text(p.data.begin(), p.data.end());
                // The text is compared as a whole first, which fixes its bytes. The checks after
                // it are about JSON types: a speed written as 12.0 would fail as an integer
                // although its value is right.
                EXPECT_EQ(text, sample.at("fields").at("payload")) << where;
                const json v = json::parse(text);
                for (const char* key : {"MODEL", "VERSION", "SERIAL"}) EXPECT_TRUE(v.at(key).is_string()) << key;
                for (const char* key : {"SPEEDUNIT", "SPEEDSOURCE", "SPEED"}) EXPECT_TRUE(v.at(key).is_number_integer()) << key;
                for (const char* key : {"X", "Y", "Z"}) EXPECT_TRUE(v.at("GSENSOR").at(key).is_number_float()) << key;
                EXPECT_TRUE(v.at("GPS").at("FIX").is_number_integer());
                EXPECT_TRUE(v.at("GPS").at("LA").is_number_float());
                EXPECT_TRUE(v.at("GPS").at("LO").is_number_float());
                EXPECT_TRUE(v.at("ALGO").at("DRIVER").is_string());
                for (const char* key : {"PSR", "PFID", "YAW", "PITCH", "LYAW", "LPITCH", "CYAW", "CPITCH", "CROLL"}) {
                    EXPECT_TRUE(v.at("ALGO").at(key).is_number_integer()) << key;
                }
            }
            ++next;
        } else {
            // Whatever is not the next manifest sample has to be an empty text sample, two zero
            // bytes of length, and its stamp must be listed as inserted.
            EXPECT_EQ(p.data, (Bytes{0, 0})) << "unexpected packet at " << p.pts;
            EXPECT_TRUE(inserted.count(p.pts)) << "empty sample at " << p.pts << " missing in the manifest";
        }
    }
    EXPECT_EQ(next, samples.size());

    // Samples sit exactly on their slots: start + k / hz, in the track's own units.
    std::int64_t k = 0;
    for (const json& sample : samples) {
        // Short packets lie between the slots and use none up, so k counts full telemetry samples
        // only.
        if (sample.at("kind") == "short") continue;
        // Computed from the start each time, not by adding steps, so rounding cannot build up.
        // With a start of 250 ms, 10 Hz and 1000 ticks, slot 3 is (0.25 + 0.3) * 1000 = 550.
        const auto expected = std::llround((c.startMs / 1000.0 + static_cast<double>(k++) / c.hz) * c.den);
        EXPECT_EQ(sample.at("pts"), expected) << "sample slot " << k - 1;
    }

    // The decoy track carries the same slots with values no real drive has.
    if (c.decoy) {
        std::vector<std::int64_t> mainStamps, decoyStamps;
        // Takes all samples of the main track, short ones included. None of the decoy cases asks
        // for short packets, so the list matches the decoy's full packets; a case with both
        // options would need them left out here.
        for (const json& sample : samples) mainStamps.push_back(sample.at("pts"));
        for (const Packet& p : packets(file, static_cast<int>(decoyIndex))) {
            // Leaves out empty samples, which carry no telemetry and are too short for the
            // decoders.
            if (p.data.size() < 80) continue;
            decoyStamps.push_back(p.pts);
            const std::string fam = c.family;
            if (fam == "prz") {
                EXPECT_EQ(decodePrz(p.data).at("RPM"), 9999);
            } else if (fam == "trax") {
                EXPECT_EQ(decodeTrax(p.data)->at("CAN_SPEED"), 999);
            } else {
                EXPECT_EQ(json::parse(std::string(p.data.begin(), p.data.end())).at("SPEED"), 999);
            }
        }
        EXPECT_EQ(decoyStamps, mainStamps);
    }
}

// The values after the arguments are den, hz, startMs, audio, decoy and brace, in that order. The
// name becomes part of the test's name, so it may hold letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, SamplegenTracks,
    ::testing::Values(
        TrackCase{"trax_1000", "trax", {"--duration", "6"}, 1000, 1, 0, true, false, false},
        TrackCase{"prz_90000", "prz", {"--timebase", "90000", "--duration", "4"}, 90000, 10, 0, true, false, false},
        TrackCase{"vigl_short_packets", "vigl", {"--short-packets", "--duration", "3"}, 1000, 10, 0, true, false, false},
        TrackCase{"trax_short_packets_90000", "trax", {"--short-packets", "--timebase", "90000", "--duration", "5"},
                  90000, 1, 0, true, false, false},
        TrackCase{"prz_decoy_late_start", "prz", {"--second-track", "--start-ms", "250", "--duration", "3"}, 1000, 10,
                  250, true, true, false},
        TrackCase{"vigl_decoy_telemetry_first_90000", "vigl",
                  {"--second-track", "--telemetry-first", "--timebase", "90000", "--model", "VIGL40LT", "--duration", "3"},
                  90000, 10, 0, true, true, false},
        TrackCase{"trax_decoy", "trax", {"--second-track", "--duration", "4"}, 1000, 1, 0, true, true, false},
        TrackCase{"prz_brace_4hz_no_audio", "prz", {"--prz-brace", "--no-audio", "--telemetry-hz", "4", "--duration", "3"},
                  1000, 4, 0, false, false, true}),
    [](const ::testing::TestParamInfo<TrackCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------

TEST_F(Samplegen, SameOptionsGiveTheSameBytesAndTheDriveDoesNotDependOnTheLength) {
    const std::vector<std::string> opts{"--family", "prz", "--short-packets", "--second-track", "--duration", "3"};
    // The extra arguments come last, so for "long" the duration of 5 has to win over the 3 in the
    // common options. The size check further down fails if it does not.
    auto write = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args{"mp4", path(name + ".mp4"), "--manifest", path(name + ".json")};
        args.insert(args.end(), opts.begin(), opts.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = gen(args);
        EXPECT_EQ(r.code, 0) << r.err;
        return slurp(path(name + ".mp4"));
    };
    const std::string a = write("a", {}), b = write("b", {}), other = write("c", {"--seed", "7"});
    write("long", {"--duration", "5"});
    EXPECT_FALSE(a.empty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole video files.
    EXPECT_TRUE(a == b) << "two runs with one seed differ";
    EXPECT_FALSE(a == other) << "another seed gives the same file";

    const json shortRun = manifest(path("a.json")).at("samples"), longRun = manifest(path("long.json")).at("samples");
    ASSERT_LT(shortRun.size(), longRun.size());
    // The shorter drive must be an exact beginning of the longer one. A script that stretched its
    // events to fit the duration would fail here.
    for (std::size_t i = 0; i < shortRun.size(); ++i) EXPECT_EQ(shortRun[i], longRun[i]) << "sample " << i;
}

TEST_F(Samplegen, EncoderTagIsTheOneAskedFor) {
    struct Case {
        std::vector<std::string> args;
        // An empty optional means that the file must have no encoder tag at all, which differs
        // from an empty tag.
        std::optional<std::string> tag;
    };
    const Case cases[] = {{{}, "Lavf57.66.102"}, {{"--encoder", "Cam FW 2.1"}, "Cam FW 2.1"}, {{"--no-encoder"}, std::nullopt}};
    for (const Case& c : cases) {
        std::vector<std::string> args{"mp4", path("e.mp4"), "--duration", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = gen(args);
        ASSERT_EQ(r.code, 0) << r.err;
        // A file without tags may lack the "tags" object, so an empty one stands in and the
        // lookups below still work.
        const json tags = probe({"-show_format", path("e.mp4")}).at("format").value("tags", json::object());
        if (c.tag) {
            EXPECT_EQ(tags.value("encoder", "<none>"), *c.tag);
        } else {
            EXPECT_FALSE(tags.contains("encoder")) << tags.dump();
        }
    }
}

TEST_F(Samplegen, PairWritesCameraNamesWithOneTelemetryAndTwoPictures) {
    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{"--form", "ch"}, {"20240315_142530_FCW_CH0.mp4", "20240315_142530_FCW_CH1.mp4"}},
        {{"--form", "fr"}, {"20240315_142530F_FCW.mp4", "20240315_142530R_FCW.mp4"}},
        {{"--form", "fr-lower"}, {"20240315_142530f_FCW.mp4", "20240315_142530r_FCW.mp4"}},
        {{"--form", "ch", "--front-only"}, {"20240315_142530_FCW_CH0.mp4"}},
        {{"--form", "fr", "--rear-only"}, {"20240315_142530R_FCW.mp4"}},
    };
    for (const Case& c : cases) {
        // The distance of c from the start of the array is its index, giving folders pair0, pair1
        // and so on. This needs c to be a reference to the element; a copy would have an unrelated
        // address.
        const fs::path out = dir_ / ("pair" + std::to_string(&c - cases));
        std::vector<std::string> args{"pair", out.string(), "--time", "20240315_142530", "--trigger", "FCW",
                                      "--family", "trax", "--duration", "2"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const Result r = gen(args);
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<std::string> expected;
        for (const std::string& n : c.names) expected.push_back((out / n).string());
        // The program has to print the full path of each file it wrote, front before rear, and
        // nothing else.
        EXPECT_EQ(lines(r.out), expected);
        for (const std::string& p : expected) EXPECT_EQ(decodeComplaints(p), "") << p;
        if (expected.size() == 2) {
            // Stream 2 is the telemetry, after video 0 and audio 1. The counts are compared first
            // because the loop below stops at the shorter list.
            EXPECT_EQ(packets(expected[0], 2).size(), packets(expected[1], 2).size());
            const auto front = packets(expected[0], 2), rear = packets(expected[1], 2);
            // Two empty tracks would pass all the comparisons, so there must be at least one
            // packet.
            ASSERT_FALSE(front.empty());
            for (std::size_t i = 0; i < front.size() && i < rear.size(); ++i) {
                EXPECT_EQ(front[i].pts, rear[i].pts);
                EXPECT_EQ(front[i].data, rear[i].data);
            }
            // The first video packet alone is enough to tell the two pictures apart, and reading
            // one packet avoids dumping the whole stream.
            EXPECT_NE(packets(expected[0], 0, "%+#1").at(0).data, packets(expected[1], 0, "%+#1").at(0).data)
                << "front and rear show the same picture";
        }
    }
}

TEST_F(Samplegen, PacketsFromAFileKeepTheirStampsAndBytes) {
    const std::string file = path("p.txt");
    // Covers a comment line, a blank line and leading spaces. The 160 digits are 80 bytes of 0x44.
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // generator reads it.
    std::ofstream(file) << "# header line\n\n0 7B2241223A317D\n  1234 " << std::string(160, '4') << "\n2000 FF\n";
    for (int den : {1000, 90000}) {
        const std::string mp4 = path("p" + std::to_string(den) + ".mp4");
        const Result r = gen({"mp4", mp4, "--packets", file, "--timebase", std::to_string(den), "--duration", "3",
                              "--manifest", path("p.json")});
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<Packet> got;
        for (const Packet& p : packets(mp4, 2)) {
            // Removes empty samples, so the three packets from the file can be checked by
            // position.
            if (p.data != Bytes{0, 0}) got.push_back(p);
        }
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].pts, 0);
        EXPECT_EQ(got[0].data, (Bytes{'{', '"', 'A', '"', ':', '1', '}'}));
        // The stamp is the same in both runs, because the file gives it in ticks of the track and
        // not in milliseconds.
        EXPECT_EQ(got[1].pts, 1234);
        EXPECT_EQ(got[1].data, Bytes(80, 0x44));
        EXPECT_EQ(got[2].pts, 2000);
        EXPECT_EQ(got[2].data, Bytes{0xFF});
        const json m = manifest(path("p.json"));
        EXPECT_EQ(m.at("samples").at(1).at("kind"), "raw");
        // 1234 ticks are 1234 ms at 1000 per second, but at 90000 they are 1234000 / 90000 = 13.7,
        // stored as 13.
        EXPECT_EQ(m.at("samples").at(1).at("ms"), 1234 * 1000 / den);
    }
}

TEST_F(Samplegen, ExitCodesTellUsageFromFailure) {
    const std::string bad = path("bad.txt");
    // Both lines are valid on their own, but they have the same stamp, which must be refused.
    std::ofstream(bad) << "10 41\n10 42\n";
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // Code 2 is for a command line that is wrong in itself, such as an odd width, an unknown
    // family, a missing value or options that exclude each other. Code 1 is for a well-formed
    // command that fails when carried out.
    const Case cases[] = {
        {{}, 2},
        {{"mp4"}, 2},
        {{"frob", path("x.mp4")}, 2},
        {{"mp4", path("x.mp4"), "--size", "641x360"}, 2},
        {{"mp4", path("x.mp4"), "--family", "ktl"}, 2},
        {{"mp4", path("x.mp4"), "--duration"}, 2},
        {{"mp4", path("x.mp4"), "--no-encoder", "--encoder", "X"}, 2},
        {{"pair", path("d"), "--time", "2024_1425", "--trigger", "N", "--form", "ch"}, 2},
        {{"pair", path("d"), "--time", "20240315_142530", "--trigger", "N", "--form", "side"}, 2},
        {{"mp4", path("missing/x.mp4"), "--duration", "1"}, 1},
        {{"mp4", path("x.mp4"), "--packets", path("missing.txt")}, 1},
        {{"mp4", path("x.mp4"), "--packets", bad}, 1},
        {{"mp4", path("x.mp4"), "--preset", "warp9"}, 1},
    };
    for (const Case& c : cases) {
        const Result r = gen(c.args);
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(r.code, c.code) << shown << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << shown;
        if (c.code == 2) {
            EXPECT_NE(r.err.find("usage:"), std::string::npos) << shown;
        } else {
            // A failed run must leave no output behind, since a half-written file could be taken
            // for a good recording.
            EXPECT_FALSE(fs::exists(path("x.mp4"))) << shown << "left a partial file";
        }
    }
}

// A long drive read back from the file: the fields decoded from the packets
// match the manifest and show the events a real drive has.
TEST_F(Samplegen, ScriptedDriveHasTheEventsOfARealDrive) {
    auto drive = [&](const std::string& family) {
        const std::string file = path(family + ".mp4");
        // Tiny pictures at 5 frames a second keep the 75 seconds cheap, as only the telemetry
        // matters here. Without audio that track is stream 1, not 2.
        const Result r = gen({"mp4", file, "--family", family, "--duration", "75", "--size", "32x32", "--fps", "5",
                              "--no-audio", "--manifest", path(family + ".json")});
        EXPECT_EQ(r.code, 0) << r.err;
        const json samples = manifest(path(family + ".json")).at("samples");
        std::vector<Bytes> payloads;
        for (const Packet& p : packets(file, 1)) {
            if (p.data.size() >= 80) payloads.push_back(p.data);
        }
        // Samples and payloads are paired by index later on, so the counts have to agree once the
        // empty samples are gone.
        EXPECT_EQ(payloads.size(), samples.size());
        return std::make_pair(samples, payloads);
    };

    const auto [przSamples, przPayloads] = drive("prz");
    std::map<std::string, std::set<std::int64_t>> seen;
    double maxSpeed = 0;
    std::set<std::int64_t> headings;
    for (std::size_t i = 0; i < przPayloads.size() && i < przSamples.size(); ++i) {
        const json f = decodePrz(przPayloads[i]);
        expectSameFields(f, przSamples[i].at("fields"), "sample " + std::to_string(i));
        for (const auto& [key, value] : f.items()) {
            // Collects each value an integer field ever takes, so the checks after the loop can
            // ask whether an event happened at all. Latitude and longitude are reals and stay out.
            if (value.is_number_integer()) seen[key].insert(value.get<std::int64_t>());
        }
        maxSpeed = std::max(maxSpeed, f.at("CAN_SPEED").get<double>());
        // Groups the headings in blocks of 30, so 95 falls in block 3. Small wobbles stay in one
        // block, while real turns reach several.
        headings.insert(f.at("GPS_DIRECTION").get<std::int64_t>() / 30);
        EXPECT_NEAR(f.at("GPS_LAT").get<double>(), 37.5052, 0.02);
        EXPECT_NEAR(f.at("GPS_LON").get<double>(), 127.0505, 0.02);
        // The checks from here on tie fields together: no forward warning goes with a negative
        // time to collision, a sign result of 1 with a positive limit, and a lane warning with
        // neither turn signal on.
        if (f.at("FCW_STATUS") == 0) {
            EXPECT_LT(f.at("FORWARD_TTC"), 0);
        }
        if (f.at("SLR_RESULT") == 1) {
            EXPECT_GT(f.at("SLR_SPEED_LIMIT"), 0);
        }
        if (f.at("LDW_STATUS") != 0) {
            EXPECT_FALSE(f.at("SIGNAL_L") == 1 || f.at("SIGNAL_R") == 1) << "lane warning while signalling";
        }
    }
    EXPECT_GE(maxSpeed, 50);
    EXPECT_LE(maxSpeed, 90);
    EXPECT_GE(headings.size(), 3u) << "the route never turns";
    for (const char* key : {"SIGNAL_L", "SIGNAL_R", "SIGNAL_BRAKE"}) EXPECT_TRUE(seen[key].count(1)) << key;
    for (std::int64_t v : {1, 2}) EXPECT_TRUE(seen["LDW_STATUS"].count(v)) << "LDW " << v;
    for (std::int64_t v : {0, 1, 4, 5}) EXPECT_TRUE(seen["FCW_STATUS"].count(v)) << "FCW " << v;
    // Either of the two values will do, whereas the values in the loop above must all occur.
    EXPECT_TRUE(seen["FCW_STATUS"].count(2) || seen["FCW_STATUS"].count(3)) << "no collision alert";
    for (std::int64_t v : {1, 3}) EXPECT_TRUE(seen["PCW_STATUS"].count(v)) << "PCW " << v;
    EXPECT_TRUE(seen["SLR_RESULT"].count(1) && seen["SLR_RESULT"].count(3));

    const auto [viglSamples, viglPayloads] = drive("vigl");
    std::int64_t psr = 0, pfid = 0;
    for (std::size_t i = 0; i < viglPayloads.size() && i < viglSamples.size(); ++i) {
        const std::string text(viglPayloads[i].begin(), viglPayloads[i].end());
        EXPECT_EQ(text, viglSamples[i].at("fields").at("payload"));
        const json v = json::parse(text);
        EXPECT_EQ(v.at("MODEL"), "VIGL40");
        // Bits are gathered over the whole drive, so the events may happen at different times and
        // still all count.
        psr |= v.at("ALGO").at("PSR").get<std::int64_t>();
        pfid |= v.at("ALGO").at("PFID").get<std::int64_t>();
    }
    // Bits 1, 2 and 3 must all have been set at some time. The three masks after it need just one
    // of their bits: 0x30000C, for example, covers bits 2, 3, 20 and 21.
    EXPECT_EQ(psr & 0xE, 0xE) << "phone, smoking and seat belt results";
    EXPECT_NE(pfid & 0x30000C, 0) << "distraction";
    EXPECT_NE(pfid & 0x1000060, 0) << "drowsiness";
    EXPECT_NE(pfid & 0x400, 0) << "yawning";
}

TEST_F(Samplegen, BitrateTargetIsReached) {
    // With audio and telemetry switched off the video is the sole stream, and 8 seconds give the
    // encoder time to settle on its target.
    const Result r = gen({"mp4", path("b.mp4"), "--duration", "8", "--bitrate", "3000000", "--no-audio", "--no-subtitle"});
    ASSERT_EQ(r.code, 0) << r.err;
    const json streams = probe({"-show_streams", path("b.mp4")}).at("streams");
    ASSERT_EQ(streams.size(), 1u);
    // ffprobe gives the rate as a string in its JSON. The tolerance of 15 percent accepts 2.55 to
    // 3.45 million bits per second.
    EXPECT_NEAR(std::stod(streams.at(0).at("bit_rate").get<std::string>()), 3e6, 0.15 * 3e6);
}

// The captions box lower left and the label box upper right are dark; without captions the
// corners show the road and the sky, both far brighter.
TEST_F(Samplegen, CaptionsAreDrawnOnlyWhenAsked) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The file to look at, which is not always the one the command names first: pair builds
        // the name inside its folder, and rcv is judged by the MP4 it writes alongside.
        std::string file;
        bool captions;
    };
    const Case cases[] = {
        {"mp4", {"mp4", path("plain.mp4"), "--duration", "1"}, path("plain.mp4"), false},
        {"mp4 --frame-text", {"mp4", path("text.mp4"), "--duration", "1", "--frame-text"}, path("text.mp4"), true},
        {"pair --frame-text", {"pair", path("pair"), "--time", "20240315_142530", "--trigger", "N", "--form", "ch",
                               "--rear-only", "--duration", "1", "--frame-text"},
         path("pair/20240315_142530_N_CH1.mp4"), true},
        {"rcv", {"rcv", path("plain.rcv"), "--duration", "1", "--mp4", path("rcv-plain.mp4")}, path("rcv-plain.mp4"), false},
        {"rcv --frame-text", {"rcv", path("text.rcv"), "--duration", "1", "--mp4", path("rcv-text.mp4"), "--frame-text"},
         path("rcv-text.mp4"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = gen(c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<int> corners = captionCorners(c.file);
        // Without this, a picture that could not be read would give an empty list and the loop
        // would check nothing.
        ASSERT_EQ(corners.size(), 2u);
        for (const int luma : corners) {
            // The limits leave a gap from 50 to 80 that passes neither check, so a half-dark
            // corner fails either way.
            if (c.captions) {
                EXPECT_LT(luma, 50);
            } else {
                EXPECT_GT(luma, 80);
            }
        }
    }
}

TEST_F(Samplegen, DemoFolderHasEveryFamilyInBothNamingForms) {
    const Result r = gen({"demo", path("demo")});
    ASSERT_EQ(r.code, 0) << r.err;
    // A minute each, so that the 15-second skips and the move to the next recording can be tried.
    for (const std::string& p : lines(r.out)) {
        const json format = probe({"-show_format", p}).at("format");
        EXPECT_NEAR(std::stod(format.at("duration").get<std::string>()), 60.0, 0.1) << p;
    }
    // In both patterns the first group is the trigger, so the code below can read it without
    // knowing which form matched.
    const std::regex ch(R"(\d{8}_\d{6}_([A-Z]+)_CH[01]\.mp4)"), fr(R"(\d{8}_\d{6}[FRfr]_([A-Z]+)\.mp4)");
    std::set<std::string> forms, triggers, families;
    std::set<std::size_t> decoded;
    for (const std::string& p : lines(r.out)) {
        ASSERT_TRUE(fs::exists(p)) << p;
        const std::string name = fs::path(p).filename().string();
        std::smatch m;
        if (std::regex_match(name, m, ch)) forms.insert("ch");
        else if (std::regex_match(name, m, fr)) forms.insert(std::islower(static_cast<unsigned char>(name[15])) ? "fr-lower" : "fr");
        else ADD_FAILURE() << "not a camera name: " << name;
        triggers.insert(m[1]);
        // The writer is checked by a decoder elsewhere; one file per naming form is enough here.
        if (decoded.insert(forms.size()).second) {
            EXPECT_EQ(decodeComplaints(p), "") << p;
            // Pictures as a camera takes them: no captions.
            for (const int luma : captionCorners(p)) EXPECT_GT(luma, 80) << p;
        }
        // Three packets are enough to find one full telemetry packet even if empty or short ones
        // come first, and this spares reading a minute of data from each file.
        for (const Packet& pk : packets(p, 2, "%+#3")) {
            if (pk.data.size() < 80) continue;
            // The size is tested before the first byte, because a fixed-size record may also begin
            // with '{' and would then be counted as JSON.
            families.insert(pk.data.size() == 2488 ? "prz" : pk.data[0] == '{' ? "vigl" : "trax");
            break;
        }
    }
    EXPECT_EQ(forms, (std::set<std::string>{"ch", "fr", "fr-lower"}));
    EXPECT_EQ(families, (std::set<std::string>{"prz", "trax", "vigl"}));
    EXPECT_TRUE(triggers.count("N"));
    EXPECT_GE(triggers.size(), 4u) << "event codes besides N";
}

}  // namespace
