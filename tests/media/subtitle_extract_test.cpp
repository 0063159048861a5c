// Telemetry extraction on real MP4 files written by zavix_samplegen. Expected texts are
// written out by hand from the payload layouts, not produced by the code under test.

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media/diagnostics.h"
#include "media/subtitle_extract.h"
#include "tests/media/diagnostic_capture.h"
#include "tests/support/test_support.h"

using zavix::test::TempDir;
namespace media = zavix::media;
using zavix::test::DiagnosticCapture;

namespace {

// Builds small MP4 files whose telemetry packets are known byte for byte, runs the extraction over
// them and compares the text with lines written out by hand. Packets go as a time stamp and raw
// bytes into a list file, the sample generator muxes that list into a subtitle track, and the
// decoder turns the track into one record per usable packet, each ended by CR LF. The same few
// payloads and expected lines serve several tests, which change just the key or single values.
// Other tests use the generator's own scripted drives, cut files short, or capture the diagnostics
// to see how a failure is reported.
struct Packet {
  long long pts;
  std::string bytes;
};

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned because a negative char would give a negative index into the
  // digits. For example 0xEA gives 14 and 10, written "ea".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// An MP4 whose telemetry track holds exactly these packets.
std::string mp4With(const TempDir& dir, const std::string& name, const std::vector<Packet>& packets,
                    std::vector<std::string> extra = {}) {
  // One line per packet, the stamp and then the bytes in hex, so that NULs and line breaks inside
  // a payload cannot break the list. A packet at 1000 starting with "63" gives "1000 3633...". The
  // stamp is in units of the track's time base, which is milliseconds unless a test passes
  // another.
  std::string list;
  for (const Packet& p : packets) list += std::to_string(p.pts) + " " + hex(p.bytes) + "\n";
  std::string listPath = dir.file(name + ".packets");
  zavix::test::writeFile(listPath, list);
  std::string out = dir.file(name + ".mp4");
  std::vector<std::string> args{"mp4", out, "--duration", "2", "--size", "160x90", "--packets", listPath};
  args.insert(args.end(), extra.begin(), extra.end());
  zavix::test::samplegen(args);
  return out;
}

// A 2488-byte PRZ record, little-endian, fields placed by their byte offsets.
class PrzRecord {
 public:
  // The bytes not set later stay zero, so a field a test leaves out reads as 0.
  PrzRecord() : bytes_(2488, '\0') { std::memcpy(bytes_.data(), "PRZ1", 4); }
  PrzRecord& u8(size_t at, unsigned v) {
    bytes_[at] = static_cast<char>(v);
    return *this;
  }
  // The cast to the unsigned type of the same width keeps the two's complement bits: -35 becomes
  // 0xFFDD and is stored as DD FF.
  PrzRecord& i16(size_t at, int v) { return put(at, static_cast<uint64_t>(static_cast<uint16_t>(v)), 2); }
  PrzRecord& i32(size_t at, int v) { return put(at, static_cast<uint64_t>(static_cast<uint32_t>(v)), 4); }
  PrzRecord& f64(size_t at, double v) {
    uint64_t bits;
    // Copies the bit pattern, so NaN and infinities reach the record unchanged. A numeric cast to
    // an integer would be undefined for them.
    std::memcpy(&bits, &v, 8);
    return put(at, bits, 8);
  }
  std::string bytes() const { return bytes_; }

 private:
  PrzRecord& put(size_t at, uint64_t v, int width) {
    // Shifting puts the lowest byte first whatever the host's byte order is. 2150 is 0x0866, so a
    // four-byte field holds 66 08 00 00.
    for (int i = 0; i < width; ++i) bytes_[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return *this;
  }
  std::string bytes_;
};

// The record behind kPrzLine: a value changed here must be changed there as well. The values
// differ between most neighbouring fields, so a wrong offset shows up, and negative numbers check
// that the fields are read as signed. FORWARD_TTC comes out as -1 from bytes of 0xFF.
PrzRecord samplePrz() {
  PrzRecord r;
  r.i32(4, 63).i32(8, 2150).u8(12, 200).u8(13, 0).u8(14, 1).i32(16, 1).i32(20, 3);
  r.f64(24, 37.5052).f64(32, 127.0505).i32(40, 61).i32(44, 275);
  r.i32(48, -12).i32(52, 3).i32(56, 98).u8(60, 2).i16(62, -35).i16(64, 120).u8(66, 4);
  r.u8(68, 0xFF).u8(69, 0xFF).u8(70, 3).u8(71, 60).u8(72, 0).i16(74, 1).i16(76, 2).i16(78, 80);
  return r;
}

// The key has four digits on purpose: tests put another in its place with replace(2, 4, ...),
// counting from after the opening brace and quote.
const char* kPrzLine =
    "{\"1234\":{\"MODEL\":\"PRZ-60\",\"PRODUCT\":60,\"VERSION\":\"1.0.0\",\"CAN_SPEED\":63,\"RPM\":2150,"
    "\"SIGNAL_L\":200,\"SIGNAL_R\":0,\"SIGNAL_BRAKE\":1,\"GPS_SIGNAL\":1,\"GPS_FIX\":3,\"GPS_SPEED\":61,"
    "\"GPS_LAT\":37.505200,\"GPS_LON\":127.050500,\"GPS_DIRECTION\":275,\"GSENSOR_X\":-12,\"GSENSOR_Y\":3,"
    "\"GSENSOR_Z\":98,\"LDW_STATUS\":2,\"FCW_STATUS\":4,\"PCW_STATUS\":3,\"LEFT_DISTANCE\":-35,"
    "\"RIGHT_DISTANCE\":120,\"FORWARD_TTC\":-1,\"IS_MPH\":0,\"SLR_ACTIVE\":1,\"SLR_RESULT\":2,"
    "\"SLR_SPEED_LIMIT\":80}}";

// Four groups separated by slashes: vehicle signals, GPS, acceleration with the driver-assistance
// values, and last the version, product and speed-limit values. The order inside the last group
// differs from the output, where VERSION and PRODUCT come near the front.
const char* kTraxPayload = "63,2150,1,0,1/1,3,61,37.505200,127.050500,275/0.12,-0.05,0.98,1,2,0,-35,120,-1/2.4.1,4,0,1,2,80";
const char* kTraxLine =
    "{\"1000\":{\"MODEL\":\"TRAX\",\"PRODUCT\":4,\"VERSION\":\"2.4.1\",\"CAN_SPEED\":63,\"RPM\":2150,"
    "\"SIGNAL_L\":1,\"SIGNAL_R\":0,\"SIGNAL_BRAKE\":1,\"GPS_SIGNAL\":1,\"GPS_FIX\":3,\"GPS_SPEED\":61,"
    "\"GPS_LAT\":37.505200,\"GPS_LON\":127.050500,\"GPS_DIRECTION\":275,\"GSENSOR_X\":0.120000,"
    "\"GSENSOR_Y\":-0.050000,\"GSENSOR_Z\":0.980000,\"LDW_STATUS\":1,\"FCW_STATUS\":2,\"PCW_STATUS\":0,"
    "\"LEFT_DISTANCE\":-35,\"RIGHT_DISTANCE\":120,\"FORWARD_TTC\":-1,\"IS_MPH\":0,\"SLR_ACTIVE\":1,"
    "\"SLR_RESULT\":2,\"SLR_SPEED_LIMIT\":80}}";

// A text payload of a fixed size: the text, then NUL bytes, as fixed-size camera buffers are.
std::string padded(const std::string& text, size_t size) {
  // Resizing would also cut a text longer than the size, so callers pass a size at least as large
  // as the text.
  std::string s = text;
  s.resize(size, '\0');
  return s;
}

// The expected line for a payload that stops after the GPS group: the fields of the two absent
// groups come out as zero and the version as "0.0.0".
const char* kShortTraxLine =
    "{\"3000\":{\"MODEL\":\"TRAX\",\"PRODUCT\":0,\"VERSION\":\"0.0.0\",\"CAN_SPEED\":10,\"RPM\":900,"
    "\"SIGNAL_L\":0,\"SIGNAL_R\":1,\"SIGNAL_BRAKE\":0,\"GPS_SIGNAL\":1,\"GPS_FIX\":3,\"GPS_SPEED\":10,"
    "\"GPS_LAT\":37.500000,\"GPS_LON\":127.000000,\"GPS_DIRECTION\":90,\"GSENSOR_X\":0.000000,"
    "\"GSENSOR_Y\":0.000000,\"GSENSOR_Z\":0.000000,\"LDW_STATUS\":0,\"FCW_STATUS\":0,\"PCW_STATUS\":0,"
    "\"LEFT_DISTANCE\":0,\"RIGHT_DISTANCE\":0,\"FORWARD_TTC\":0,\"IS_MPH\":0,\"SLR_ACTIVE\":0,"
    "\"SLR_RESULT\":0,\"SLR_SPEED_LIMIT\":0}}";

// The uneven spacing and the multi-byte driver name are deliberate. A decoder that parsed the JSON
// and wrote it again would change the spacing and fail the comparison.
const std::string kJsonPayload =
    "{ \"SPEED\" :42,\"MODEL\":\"VIGL40LT\",  \"ALGO\":{\"DRIVER\":\"\xEA\xB9\x80\xEC\xB2\xA0\xEC\x88\x98\"},"
    "\"GPS\":{\"FIX\":1,\"LA\":37.5052,\"LO\":127.0505} }";

}  // namespace

TEST(SubtitleExtract, PayloadFormsAndSizeThresholds) {
  TempDir dir;
  std::string prz = samplePrz().bytes();
  PrzRecord braced = samplePrz();
  // The record now starts like a JSON text but keeps its 2488 bytes. It must still be read as PRZ,
  // so the test for a leading brace may not come before the one for the record.
  braced.u8(0, '{');
  // 43 characters, so the two padded copies differ in nothing but their size: at 79 bytes the
  // packet is passed over, at 80 it yields a record.
  const std::string shortText = "10,900,0,1,0/1,3,10,37.500000,127.000000,90";
  std::string file = mp4With(dir, "forms",
                             {
                                 {1000, kTraxPayload},
                                 {1234, prz},
                                 {1500, braced.bytes()},
                                 {2000, padded(shortText, 79)},
                                 {3000, padded(shortText, 80)},
                                 {4000, kJsonPayload},
                                 {4500, std::string(2488, '\0')},  // the text decoder yields nothing for it
                                 // Not UTF-8 before the first NUL: the decoder rejects it.
                                 {5000, padded("{\"MODEL\":\"\xFF\xFEVIGL\"}", 90)},
                                 // Whatever follows the first NUL does not matter.
                                 {6000, padded(kTraxPayload, 110) + "\xFF\xFF"},
                             });
  media::SubtitleTrackText t = media::decodeSubtitleTrack(file);
  ASSERT_EQ(t.status, 0);
  ASSERT_TRUE(t.hasRecords);
  std::string bracedLine = kPrzLine;
  bracedLine.replace(2, 4, "1500");
  // Nine packets go in and six lines come out. Those at 2000, 4500 and 5000 leave no trace, not
  // even an empty line, and the last record ends with CR LF like the others.
  std::string expected = std::string(kTraxLine) + "\r\n" + kPrzLine + "\r\n" + bracedLine + "\r\n" +
                         kShortTraxLine + "\r\n" + "{\"4000\":" + kJsonPayload + "}\r\n" +
                         std::string(kTraxLine).replace(2, 4, "6000") + "\r\n";
  EXPECT_EQ(t.records, expected);
}

TEST(SubtitleExtract, KeysAreWholeMillisecondsInEveryTimeBase) {
  struct Row {
    int den;
    std::vector<long long> stamps;
    std::vector<std::string> keys;
  };
  // Stamps are cut down to whole milliseconds, not rounded. In 1/90000 units 90089 is 1000.99 ms
  // and gives "1000", while 180090 is exactly 2001. The last row goes past 20 minutes to check
  // larger stamps.
  const Row rows[] = {
      {1000, {1001, 1234, 59999}, {"1001", "1234", "59999"}},
      {90000, {90089, 180000, 180090}, {"1000", "2000", "2001"}},
      {90000, {123456789}, {"1371742"}},
  };
  TempDir dir;
  int n = 0;
  for (const Row& row : rows) {
    std::vector<Packet> packets;
    for (long long s : row.stamps) packets.push_back({s, kTraxPayload});
    std::string file = mp4With(dir, "tb" + std::to_string(n++), packets, {"--timebase", std::to_string(row.den)});
    media::SubtitleTrackText t = media::decodeSubtitleTrack(file);
    ASSERT_EQ(t.status, 0) << file;
    std::vector<std::string> lines = zavix::test::splitCrLf(t.records);
    ASSERT_EQ(lines.size(), row.keys.size()) << "time base 1/" << row.den;
    for (size_t i = 0; i < lines.size(); ++i) {
      // Takes the text up to the first colon, which is the brace and the quoted key, so the
      // payload plays no part here.
      EXPECT_EQ(lines[i].substr(0, lines[i].find(':')), "{\"" + row.keys[i] + "\"") << "time base 1/" << row.den;
    }
  }
}

// Every sample of a scripted drive comes out with the values the writer put in.
TEST(SubtitleExtract, ScriptedDrivesMatchWhatWasWritten) {
  TempDir dir;
  for (const char* family : {"trax", "prz", "vigl"}) {
    std::string file = dir.file(std::string(family) + ".mp4");
    std::string manifestPath = file + ".json";
    zavix::test::samplegen({"mp4", file, "--family", family, "--duration", "6", "--size", "160x90", "--manifest",
                            manifestPath, "--second-track", "--short-packets", "--seed", "7"});
    nlohmann::json manifest = nlohmann::json::parse(zavix::test::readFile(manifestPath));
    media::SubtitleTrackText t = media::decodeSubtitleTrack(file);
    ASSERT_EQ(t.status, 0) << family;
    std::vector<std::string> lines = zavix::test::splitCrLf(t.records);
    ASSERT_EQ(t.records.substr(t.records.size() - 2), "\r\n");

    std::vector<nlohmann::json> expected;
    for (const nlohmann::json& s : manifest["samples"]) {
      // Packets below 80 bytes are listed in the manifest too but give no record. They are dropped
      // here so that both lists pair up by index.
      if (s["size"].get<int>() >= 80) expected.push_back(s);
    }
    // Guards against a manifest with next to no samples, for which the comparisons below would
    // pass without checking much.
    ASSERT_GT(expected.size(), 5u) << family;
    ASSERT_EQ(lines.size(), expected.size()) << family;
    for (size_t i = 0; i < lines.size(); ++i) {
      const nlohmann::json& want = expected[i];
      std::string key = std::to_string(want["ms"].get<long long>());
      if (want["kind"] == "vigl") {
        // JSON payloads are compared as text, since they must be copied unchanged into the record.
        // The other families are parsed and compared field by field.
        EXPECT_EQ(lines[i], "{\"" + key + "\":" + want["fields"]["payload"].get<std::string>() + "}");
        continue;
      }
      nlohmann::json got = nlohmann::json::parse(lines[i]);
      ASSERT_TRUE(got.contains(key)) << lines[i];
      const nlohmann::json& rec = got[key];
      EXPECT_EQ(rec["MODEL"], want["kind"] == "prz" ? "PRZ-60" : "TRAX");
      for (auto& [name, value] : want["fields"].items()) {
        // These two are strings and cannot go through the numeric comparison below. The model was
        // checked above, and the version is compared for TRAX alone.
        if (name == "VERSION" || name == "MODEL") {
          if (want["kind"] == "trax" && name == "VERSION") {
            EXPECT_EQ(rec[name], value) << lines[i];
          }
          continue;
        }
        ASSERT_TRUE(rec.contains(name)) << name << " missing in " << lines[i];
        // Coordinates are printed with six decimals, so the written value may be off by half of
        // the last digit, which the tolerance covers.
        EXPECT_NEAR(rec[name].get<double>(), value.get<double>(), 1e-6) << name << " in " << lines[i];
      }
    }
  }
}

TEST(SubtitleExtract, EncoderTag) {
  TempDir dir;
  std::string tagged = mp4With(dir, "tagged", {{0, kTraxPayload}}, {"--encoder", "Lavf57.66.102"});
  std::string untagged = mp4With(dir, "untagged", {{0, kTraxPayload}}, {"--no-encoder"});
  // Both ways to get the tag must agree: the full decode reports it along with the records, the
  // other call asks for it alone.
  EXPECT_EQ(media::decodeSubtitleTrack(tagged).encoder, "Lavf57.66.102");
  EXPECT_EQ(media::readEncoderTag(tagged).encoder, "Lavf57.66.102");
  EXPECT_EQ(media::readEncoderTag(tagged).status, 0);
  EXPECT_EQ(media::decodeSubtitleTrack(untagged).encoder, "");
  EXPECT_EQ(media::readEncoderTag(dir.file("missing.mp4")).status, -1);
}

TEST(SubtitleExtract, FailuresAndDiagnostics) {
  TempDir dir;
  std::string notMp4 = dir.file("notes.mp4");
  zavix::test::writeFile(notMp4, "this is not a recording\n");
  std::string noTrack = dir.file("plain.mp4");
  zavix::test::samplegen({"mp4", noTrack, "--duration", "1", "--size", "160x90", "--no-subtitle"});
  // Both packets lie under the 80-byte limit, the second by a single byte.
  std::string onlyShort = mp4With(dir, "short", {{0, std::string(40, 'a')}, {500, std::string(79, 'b')}});

  {
    DiagnosticCapture diag;
    media::SubtitleTrackText t = media::decodeSubtitleTrack(notMp4);
    EXPECT_EQ(t.status, -1);
    EXPECT_FALSE(t.hasRecords);
    std::string text = diag.text();
    EXPECT_NE(text.find("start decode : " + notMp4 + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("avformat_open_input failed : "), std::string::npos) << text;
  }
  {
    DiagnosticCapture diag;
    EXPECT_EQ(media::decodeSubtitleTrack(noTrack).status, -1);
    EXPECT_NE(diag.text().find("subtitle stream is NULL\n"), std::string::npos);
  }
  {
    DiagnosticCapture diag;
    media::SubtitleTrackText t = media::decodeSubtitleTrack(onlyShort);
    // A readable track without a usable packet counts as success. Callers tell it from a file that
    // cannot be opened, or has no such track, by the status, and from a normal result by
    // hasRecords.
    EXPECT_EQ(t.status, 0);
    EXPECT_FALSE(t.hasRecords);
    EXPECT_EQ(t.records, "");
    EXPECT_NE(diag.text().find("read thread end\n"), std::string::npos);
  }
}

TEST(SubtitleExtract, FamilyDetection) {
  TempDir dir;
  // The fields after the model bring even the shortest text to 89 bytes. Below 80 the packet would
  // be passed over and the model never looked at.
  auto json = [](const std::string& model) {
    return "{\"MODEL\":\"" + model + "\",\"SPEED\":30,\"GPS\":{\"FIX\":1,\"LA\":37.5052,\"LO\":127.0505},\"SERIAL\":\"ZX0001\"}";
  };
  struct Row {
    const char* name;
    std::vector<Packet> packets;
    int code;
  };
  // The model is searched for inside the string, so "X-VIGL40LT-KR" counts. It contains "VIGL40"
  // as well, so the longer name must win. In "badjson" the text ends at the NUL after 19
  // characters, before its closing brace: it does not parse, and the result is the VIGL3 family
  // although VIGL40LT is written in it.
  const Row rows[] = {
      {"trax", {{0, kTraxPayload}}, media::kFamilyTrax4},
      {"prz", {{0, samplePrz().bytes()}}, media::kFamilyPrz60},
      {"vigl3", {{0, json("VIGL3")}}, media::kFamilyVigl3},
      {"vigl40", {{0, json("VIGL40")}}, media::kFamilyVigl40},
      {"vigl40lt", {{0, json("X-VIGL40LT-KR")}}, media::kFamilyVigl40LT},
      {"badjson", {{0, padded("{\"MODEL\":\"VIGL40LT\"", 20) + std::string(80, 'z')}}, media::kFamilyVigl3},
      // Short and undecodable packets are passed over until one qualifies.
      {"later", {{0, std::string(60, 'a')}, {100, std::string(2488, '\0')}, {200, samplePrz().bytes()}},
       media::kFamilyPrz60},
      {"none", {{0, std::string(60, 'a')}}, media::kFamilyUnknown},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(media::detectTelemetryFamily(mp4With(dir, row.name, row.packets)), row.code) << row.name;
  }
  std::string noTrack = dir.file("plain.mp4");
  zavix::test::samplegen({"mp4", noTrack, "--duration", "1", "--size", "160x90", "--no-subtitle"});
  EXPECT_EQ(media::detectTelemetryFamily(noTrack), media::kFamilyUnknown);
  EXPECT_EQ(media::detectTelemetryFamily(dir.file("missing.mp4")), media::kFamilyUnknown);
  EXPECT_STREQ(media::telemetryFamilyName(media::kFamilyTrax6L), "TRAX6L");
  EXPECT_STREQ(media::telemetryFamilyName(media::kFamilyUnknown), "UNKNOWN");
}

// Hostile input: truncated files and packets of arbitrary bytes end in a result, never a crash.
TEST(SubtitleExtract, DamagedFilesNeverCrash) {
  TempDir dir;
  std::vector<Packet> packets;
  // A fixed seed makes the noise the same on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int i = 0; i < 60; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Sizes run from 1 to 3000 bytes, on both sides of the 80-byte limit and of the 2488-byte
    // record. A packet is never empty.
    std::string bytes(1 + seed % 3000, '\0');
    for (char& c : bytes) {
      seed = seed * 1664525u + 1013904223u;
      // Takes the top byte because the low bits of such a generator repeat after a few steps.
      c = static_cast<char>(seed >> 24);
    }
    packets.push_back({i * 100LL, bytes});
  }
  std::string file = mp4With(dir, "noise", packets);
  media::SubtitleTrackText whole = media::decodeSubtitleTrack(file);
  EXPECT_EQ(whole.status, 0);
  // What the noise decodes to is not fixed, but a line that does come out must start like a
  // record.
  for (const std::string& line : zavix::test::splitCrLf(whole.records)) EXPECT_EQ(line.rfind("{\"", 0), 0u);

  std::string recording = dir.file("drive.mp4");
  zavix::test::samplegen({"mp4", recording, "--family", "vigl", "--duration", "3", "--size", "160x90"});
  std::string bytes = zavix::test::readFile(recording);
  // The index (moov) is written last: a cut anywhere before it leaves nothing to open, while
  // losing the file's last bytes (the end of the encoder text) keeps every track readable.
  struct Cut {
    size_t size;
    int status;
    int family;
  };
  const Cut cuts[] = {
      {0, -1, media::kFamilyUnknown},
      {7, -1, media::kFamilyUnknown},
      {100, -1, media::kFamilyUnknown},
      {bytes.size() / 3, -1, media::kFamilyUnknown},
      {bytes.size() / 2, -1, media::kFamilyUnknown},
      {bytes.size() - 9, 0, media::kFamilyVigl40},
  };
  // The reference for the last cut, which must give the same records as the whole file.
  const media::SubtitleTrackText uncut = media::decodeSubtitleTrack(recording);
  ASSERT_EQ(uncut.status, 0);
  for (const Cut& cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut.size));
    std::string cutPath = dir.file("cut" + std::to_string(cut.size) + ".mp4");
    zavix::test::writeFile(cutPath, bytes.substr(0, cut.size));
    media::SubtitleTrackText t = media::decodeSubtitleTrack(cutPath);
    EXPECT_EQ(t.status, cut.status);
    EXPECT_EQ(t.hasRecords, cut.status == 0);
    if (cut.status == 0) {
      EXPECT_EQ(t.records, uncut.records);
    }
    EXPECT_EQ(media::detectTelemetryFamily(cutPath), cut.family);
  }
}

// Values that are not finite numbers ("nan", "inf" in a TRAX line, NaN or infinite reals in a
// PRZ record) come out as null, so every TRAX and PRZ line stays JSON; a JSON payload that does
// not parse is still copied as the camera wrote it, and counted in one diagnostic line; and no
// payload's line breaks split its record.
TEST(SubtitleExtract, NonFiniteValuesAreNullAndBrokenJsonIsReported) {
  // Derives an expected line from a good one: first the new key, then null for each named field.
  // The value runs from after the colon to the next comma or closing brace, so
  // "GPS_LAT":37.505200, becomes "GPS_LAT":null, with the comma kept. This works for plain
  // numbers; a string containing a comma would be cut short.
  auto withNull = [](std::string line, const std::string& key, std::vector<const char*> fields) {
    line.replace(2, 4, key);
    for (const char* field : fields) {
      const size_t at = line.find(std::string("\"") + field + "\":");
      const size_t value = line.find(':', at) + 1;
      line.replace(value, line.find_first_of(",}", value) - value, "null");
    }
    return line;
  };
  auto trax = [](const std::string& lat, const std::string& lon, const std::string& g) {
    return "63,2150,1,0,1/1,3,61," + lat + "," + lon + ",275/" + g + ",1,2,0,-35,120,-1/2.4.1,4,0,1,2,80";
  };
  struct Row {
    std::string payload;
    std::vector<const char*> nullFields;
  };
  const Row rows[] = {
      {trax("nan", "127.050500", "0.12,-0.05,0.98"), {"GPS_LAT"}},
      {trax("37.505200", "-inf", "0.12,-0.05,0.98"), {"GPS_LON"}},
      {trax("37.505200", "127.050500", "inf,NaN,-Infinity"), {"GSENSOR_X", "GSENSOR_Y", "GSENSOR_Z"}},
      // Beyond the range of a float: read as infinite.
      {trax("37.505200", "127.050500", "1e39,-0.05,0.98"), {"GSENSOR_X"}},
      {trax("INF", "-nan", "0.12,-0.05,0.98"), {"GPS_LAT", "GPS_LON"}},
  };
  PrzRecord prz = samplePrz();
  prz.f64(24, std::numeric_limits<double>::quiet_NaN()).f64(32, -std::numeric_limits<double>::infinity());
  // Ends right after a colon. The record still gets its own closing brace, so the expected line is
  // the broken text inside an intact wrapper.
  const std::string cut =
      "{\"MODEL\":\"VIGL40\",\"SPEED\":42,\"GPS\":{\"FIX\":1,\"LA\":37.5052,\"LO\":127.0505},\"SERIAL\":";
  const std::string bareNan =
      "{\"MODEL\":\"VIGL40\",\"SPEED\":42,\"GPS\":{\"FIX\":1,\"LA\":nan,\"LO\":127.0505},\"SERIAL\":\"Z\"}";
  // Written over several lines: CR LF would end the record's line early; its CR is written as a space.
  const std::string multiLine =
      "{\"MODEL\":\"VIGL40\",\"SERIAL\":\"VG01\",\r\n\"SPEED\":42,\r\n\"GPS\":{\"FIX\":1,\"LA\":37.5052,\"LO\":127.0505}}\r\n";

  // Three lists filled in step: entry i of each describes the packet at (i + 1) * 1000 ms. A
  // packet added to one needs its entry in the other two.
  std::vector<Packet> packets;
  std::vector<std::string> expected;
  std::vector<bool> json;
  long long t = 1000;
  for (const Row& row : rows) {
    packets.push_back({t, row.payload});
    expected.push_back(withNull(kTraxLine, std::to_string(t), row.nullFields));
    json.push_back(true);
    t += 1000;
  }
  const struct {
    std::string payload, written;
    bool json;
  } copies[] = {
      {cut, cut, false},
      {kJsonPayload, kJsonPayload, true},
      {bareNan, bareNan, false},
      {multiLine,
       "{\"MODEL\":\"VIGL40\",\"SERIAL\":\"VG01\", \n\"SPEED\":42, \n\"GPS\":{\"FIX\":1,\"LA\":37.5052,\"LO\":127.0505}} \n",
       true},
  };
  for (const auto& copy : copies) {
    packets.push_back({t, copy.payload});
    expected.push_back("{\"" + std::to_string(t) + "\":" + copy.written + "}");
    json.push_back(copy.json);
    t += 1000;
  }
  packets.push_back({t, prz.bytes()});
  // The stamp has reached 10000 by now, so a five-digit key takes the place of the four-digit one
  // and the line grows by a character.
  expected.push_back(withNull(kPrzLine, std::to_string(t), {"GPS_LAT", "GPS_LON"}));
  json.push_back(true);

  TempDir dir;
  const std::string file = mp4With(dir, "nonfinite", packets);
  DiagnosticCapture diag;
  media::SubtitleTrackText result = media::decodeSubtitleTrack(file);
  ASSERT_EQ(result.status, 0);
  const std::vector<std::string> lines = zavix::test::splitCrLf(result.records);
  // A CR LF left inside the multi-line payload would split its record and make this count too
  // high.
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], expected[i]);
    EXPECT_EQ(nlohmann::json::accept(lines[i]), json[i]) << lines[i];
  }
  const std::string text = diag.text();
  // The two are the cut text and the one with the bare nan. The multi-line payload is valid JSON,
  // and the null values keep the TRAX and PRZ lines valid, so none of those may be counted.
  const std::string report = "subtitle track: 2 records are not JSON\n";
  const size_t at = text.find(report);
  EXPECT_NE(at, std::string::npos) << text;
  // Searches on from the end of the first report, to show that it is printed once for the track
  // and not once per record.
  EXPECT_EQ(text.find("records are not JSON", at + report.size()), std::string::npos) << text;

  // A track whose payloads are all JSON says nothing of the kind.
  DiagnosticCapture quiet;
  ASSERT_EQ(media::decodeSubtitleTrack(mp4With(dir, "clean", {{0, kJsonPayload}, {1000, kTraxPayload}})).status, 0);
  EXPECT_EQ(quiet.text().find("not JSON"), std::string::npos) << quiet.text();
}
