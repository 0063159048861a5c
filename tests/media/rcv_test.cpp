// The container walk, its start information and its driving-record document, on small
// containers laid out byte by byte here from the format's tables.

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media/rcv.h"
#include "tests/support/test_support.h"

using zavix::test::TempDir;
namespace media = zavix::media;

namespace {

// Lays out small containers in memory from Rcv, Rec and Drv, then checks three readers on them:
// readRcvStartInfo for channel count and mask, RcvReader for the record walk, and
// buildRcvDrvDocument for the JSON made from driving records. Every integer field goes through
// this function, which stores the low bytes of v, least significant first, and grows the buffer
// when the field reaches past its end. Tests damage a container either through fields of Rec and
// Rcv or by cutting the finished bytes. No payload is real video, since nothing here decodes one.
void put(std::string& b, size_t at, uint64_t v, int width) {
  if (b.size() < at + static_cast<size_t>(width)) b.resize(at + static_cast<size_t>(width), '\0');
  for (int i = 0; i < width; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
// Copies the bit pattern through memcpy, which is the defined way to view a double as an integer,
// and stores it in the same byte order as the integers.
void putDouble(std::string& b, size_t at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  put(b, at, bits, 8);
}

// A 256-byte driving record; event bytes default to 3 (not reported), as quiet devices write them.
struct Drv {
  std::string b = std::string(256, '\0');
  // Sets the record's length at 4, the time in UTC seconds at 6, an offset of 540 minutes (+09:00)
  // at 10 and the speed in hundredths of km/h at 16. Setters chained afterwards overwrite these
  // defaults.
  Drv(uint32_t time, uint16_t speed) {
    put(b, 4, 256, 2);
    put(b, 6, time, 4);
    put(b, 10, 540, 2);
    put(b, 16, speed, 2);
    for (size_t at : {33, 34, 35, 36, 37, 38, 39, 41, 48, 49, 50, 51, 52, 53}) put(b, at, 3, 1);
  }
  // The setters return the record itself so that calls can be chained; the first argument is the
  // byte offset within the record, and only the low bits that fit the field are kept.
  Drv& u8(size_t at, unsigned v) {
    put(b, at, v, 1);
    return *this;
  }
  Drv& u16(size_t at, unsigned v) {
    put(b, at, v, 2);
    return *this;
  }
  Drv& u32(size_t at, uint32_t v) {
    put(b, at, v, 4);
    return *this;
  }
  Drv& f64(size_t at, double v) {
    putDouble(b, at, v);
    return *this;
  }
};

// One record as the tests describe it; Rcv::bytes turns it into a header and payload. The meaning
// of kind depends on the variant, so use the constants of the variant being built.
struct Rec {
  int kind;  // the header's kind byte
  int channel;
  std::string payload;
  bool key = false;
  uint32_t descriptor = 0;  // 0: the variant's own
  // Changes the header field only. The payload is still written at its true length, so the next
  // record stands where it would without the lie.
  std::optional<uint32_t> size;  // the size field, when it should lie
};

// A container of either variant, from the header and record tables.
struct Rcv {
  bool extended = true;
  int leading = 0;  // 0 none, 15 or 19: where ".rcv" stands in the 58-byte leading block
  // Written for the extended variant only; the basic header built here has no such field.
  int channelCountByte = 2;
  uint32_t startTime = 1714552200;
  // Left unset, the header gives the true number of records.
  std::optional<uint32_t> recordCount;
  std::vector<Rec> records;

  // Order matters: the optional leading block, the main header, the info block, 4096 reserved
  // bytes in the basic variant only, then the records. All offsets given to put below are relative
  // to their own block, so the leading block shifts everything without changing them.
  std::string bytes() const {
    std::string out;
    if (leading) {
      out = std::string(58, 'x');
      std::memcpy(out.data() + leading, ".rcv", 4);
    }
    std::string main(extended ? 740 : 604, '\0');
    put(main, 0, extended ? 0x52433230 : 0x52430001, 4);
    if (extended) {
      put(main, 328, static_cast<uint64_t>(channelCountByte), 1);
      for (int c = 0; c < 2; ++c) {
        // Each camera's entry is 9 bytes long: width at 1, height at 3 and frame rate at 7 within
        // it. The front's width therefore stands at 330 and the rear's at 339.
        put(main, 329 + 9 * c + 1, 320, 2);
        put(main, 329 + 9 * c + 3, 180, 2);
        put(main, 329 + 9 * c + 7, 15, 2);
      }
      put(main, 473 + 1, 16000, 2);
    } else {
      put(main, 328 + 1, 320, 2);
      put(main, 328 + 3, 180, 2);
      put(main, 328 + 7, 15, 2);
      put(main, 337 + 1, 16000, 2);
    }
    std::string info(extended ? 164 : 158, '\0');
    put(info, 4, startTime, 4);
    put(info, 18, recordCount.value_or(static_cast<uint32_t>(records.size())), 4);
    out += main + info;
    if (!extended) out += std::string(4096, '\0');
    // Stamps start at 1000 and grow by 33 per record whatever its kind or channel, so they
    // strictly increase.
    uint64_t stamp = 1000;
    for (const Rec& r : records) {
      // The extended header has a key flag at byte 10, which the basic one lacks; size, channel
      // and stamp sit two bytes later in it.
      std::string h(extended ? 156 : 150, '\0');
      uint32_t size = r.size.value_or(static_cast<uint32_t>(r.payload.size()));
      if (extended) {
        put(h, 0, r.descriptor ? r.descriptor : 0x52433232, 4);
        put(h, 8, static_cast<uint64_t>(r.kind), 1);
        put(h, 10, r.key ? 1 : 0, 1);
        put(h, 11, size, 4);
        put(h, 15, static_cast<uint64_t>(r.channel), 1);
        put(h, 16, stamp, 8);
      } else {
        put(h, 0, r.descriptor ? r.descriptor : 0x52430003, 4);
        put(h, 8, static_cast<uint64_t>(r.kind), 1);
        put(h, 9, size, 4);
        put(h, 13, static_cast<uint64_t>(r.channel), 1);
        put(h, 14, stamp, 8);
      }
      stamp += 33;
      out += h + r.payload;
    }
    return out;
  }
};

// Kinds by variant.
constexpr int kExtVideo = 0, kExtAudio = 1, kExtDrv = 2;
// The basic variant tells key frames by the kind itself, so 0 means a key frame here but any video
// record in the extended variant.
constexpr int kBasicKey = 0, kBasicVideo = 1, kBasicDrv = 3;

std::string frameBytes(int n) { return std::string(static_cast<size_t>(n), '\x42'); }

// The container to write and the channel count and mask that must be read back from it.
struct StartInfoRow {
  const char* name;
  Rcv rcv;
  int32_t channelCount;
  int32_t mask;
};

}  // namespace

// The mask is built from the records seen, bit 0 for channel 0 and bit 1 for channel 1, while the
// channel count is expected from the header. The rows vary the two separately.
TEST(RcvStartInfo, TableOfLayouts) {
  const std::vector<Rec> both = {{kExtVideo, 0, frameBytes(300), true}, {kExtAudio, 0, frameBytes(64)},
                                 {kExtVideo, 1, frameBytes(200), true}, {kExtDrv, 0, Drv(1, 0).b}};
  std::vector<StartInfoRow> rows;
  rows.push_back({"extended, both channels", Rcv{.records = both}, 2, 3});
  rows.push_back({"leading block, .rcv at 15", Rcv{.leading = 15, .records = both}, 2, 3});
  rows.push_back({"leading block, .rcv at 19", Rcv{.leading = 19, .records = both}, 2, 3});
  // A count byte of 0 is reported as one channel, yet both bits are set because records of both
  // channels are present.
  rows.push_back({"channel count byte 0", Rcv{.channelCountByte = 0, .records = both}, 1, 3});
  rows.push_back({"rear only", Rcv{.records = {{kExtVideo, 1, frameBytes(10)}, {kExtVideo, 1, frameBytes(10)}}}, 2, 2});
  // With no records the count is 0 too, although the header byte says 2.
  rows.push_back({"no records", Rcv{.records = {}}, 0, 0});
  rows.push_back({"channels above 1 ignored", Rcv{.records = {{kExtVideo, 2, frameBytes(10)}}}, 2, 0});
  rows.push_back({"extended broken at record 2 keeps what was counted",
                  Rcv{.records = {{kExtVideo, 0, frameBytes(10)}, {kExtVideo, 1, frameBytes(10), false, 0x11223344}}},
                  2, 1});
  rows.push_back({"basic counts key frames only",
                  Rcv{.extended = false, .records = {{kBasicKey, 0, frameBytes(50)}, {kBasicVideo, 1, frameBytes(50)}}},
                  1, 1});
  // Unlike the extended row above, a broken record in the basic variant discards what was counted
  // before it, so the mask falls back to 0.
  rows.push_back({"basic, third record broken",
                  Rcv{.extended = false,
                      .records = {{kBasicKey, 0, frameBytes(50)}, {kBasicKey, 1, frameBytes(50)},
                                  {kBasicKey, 1, frameBytes(50), false, 0x52430001}}},
                  1, 0});
  // The walk has to end with the file and not try to go through four billion records.
  rows.push_back({"count far beyond the file", Rcv{.recordCount = 0xFFFFFFFFu, .records = both}, 2, 3});
  // The record with the impossible size still counts, which gives bit 0 next to the rear's bit 1.
  // The same mask would come out if the third record were reached, so the row mainly shows that
  // the size does no harm.
  rows.push_back({"payload size 0xFFFFFFFF ends the walk",
                  Rcv{.records = {{kExtVideo, 1, frameBytes(10)}, {kExtVideo, 0, frameBytes(10), false, 0, 0xFFFFFFFFu},
                                  {kExtVideo, 0, frameBytes(10)}}},
                  2, 3});
  TempDir dir;
  for (const StartInfoRow& row : rows) {
    std::string path = dir.file("f.rcv");
    zavix::test::writeFile(path, row.rcv.bytes());
    media::RcvStartInfo info = media::readRcvStartInfo(path);
    EXPECT_EQ(info.startTime, 1714552200) << row.name;
    EXPECT_EQ(info.channelCount, row.channelCount) << row.name;
    EXPECT_EQ(info.channelMask, row.mask) << row.name;
  }
  // A file that cannot be opened gives a zeroed result.
  media::RcvStartInfo missing = media::readRcvStartInfo(dir.file("missing.rcv"));
  EXPECT_EQ(missing.startTime, 0);
  EXPECT_EQ(missing.channelCount, 0);
  EXPECT_EQ(missing.channelMask, 0);
}

// Each payload is passed exactly once, after the basic file's reserved block, and a
// truncated file ends the walk at the last whole record.
TEST(RcvReader, WalksEveryRecordOnce) {
  for (bool extended : {false, true}) {
    Rcv rcv{.extended = extended};
    for (int i = 0; i < 6; ++i) {
      // Each payload has its own length and letter, from ten times 'a' to fifteen times 'f', so a
      // walk that is off by one byte or skips a record fails the comparison.
      rcv.records.push_back({extended ? kExtVideo : kBasicVideo, i % 2, std::string(static_cast<size_t>(10 + i), static_cast<char>('a' + i))});
    }
    std::string bytes = rcv.bytes();
    // The last payload is 15 bytes, so the cuts remove one byte of it or all of it with the header
    // left whole. In both cases five records must come out.
    for (size_t cut : {bytes.size(), bytes.size() - 1, bytes.size() - 15}) {
      media::RcvOpenError error;
      auto reader = media::RcvReader::open(media::ByteSource::fromMemory(std::string_view(bytes).substr(0, cut)), error);
      ASSERT_TRUE(reader);
      // 904 for the extended variant and 4858 for the basic one, where the reserved block is
      // skipped.
      EXPECT_EQ(reader->headers().firstRecord, extended ? 740u + 164u : 604u + 158u + 4096u);
      media::RcvRecord r;
      std::string payload;
      int seen = 0;
      while (reader->nextRcvRecord(r)) {
        if (!reader->readPayload(payload)) break;
        EXPECT_EQ(payload, std::string(static_cast<size_t>(10 + seen), static_cast<char>('a' + seen)));
        EXPECT_EQ(r.channel, seen % 2);
        ++seen;
      }
      EXPECT_EQ(seen, cut == bytes.size() ? 6 : 5) << "extended " << extended << " cut " << cut;
    }
  }
}

namespace {

// The reply is JSON whose DRV member is itself a JSON document held as a string, so callers parse
// again. An absent DRV gives an empty string.
std::string drvDocument(const TempDir& dir, const Rcv& rcv) {
  std::string path = dir.file("doc.rcv");
  zavix::test::writeFile(path, rcv.bytes());
  nlohmann::json reply = nlohmann::json::parse(media::buildRcvDrvDocument(path));
  EXPECT_EQ(reply["res"], "ok");
  return reply.value("DRV", std::string());
}

// Puts a video record ahead of each driving record, so driving record i is records[2 * i + 1].
// Tests that damage a given record rely on this layout.
Rcv withDrv(const std::vector<Drv>& drvs, bool extended = true) {
  Rcv rcv{.extended = extended};
  for (const Drv& d : drvs) {
    rcv.records.push_back({extended ? kExtVideo : kBasicKey, 0, frameBytes(40)});
    rcv.records.push_back({extended ? kExtDrv : kBasicDrv, 0, d.b});
  }
  return rcv;
}

}  // namespace

// Only a file that cannot be opened gives "failed". An unknown first word or a file shorter than
// the main header still gives "ok", but without a DRV member.
TEST(RcvDrvDocument, EmptyAndFailedDocuments) {
  TempDir dir;
  EXPECT_EQ(drvDocument(dir, Rcv{.records = {{kExtVideo, 0, frameBytes(10)}}}),
            "{\n  \"frames\": [\n\n  ],\n  \"distance\": 0.00,\n  \"duration\": \"00:00:00\"\n}");
  EXPECT_EQ(media::buildRcvDrvDocument(dir.file("missing.rcv")), "{ \"res\": \"failed\" }");
  std::string odd = Rcv{}.bytes();
  put(odd, 0, 0x12345678, 4);
  zavix::test::writeFile(dir.file("odd.rcv"), odd);
  EXPECT_EQ(media::buildRcvDrvDocument(dir.file("odd.rcv")), "{ \"res\": \"ok\" }");
  zavix::test::writeFile(dir.file("short.rcv"), Rcv{}.bytes().substr(0, 700));
  EXPECT_EQ(media::buildRcvDrvDocument(dir.file("short.rcv")), "{ \"res\": \"ok\" }");
}

// One frame per second: the frame text exactly (reals as json-c writes them), then the totals.
TEST(RcvDrvDocument, FramesOfOneSecond) {
  TempDir dir;
  std::vector<Drv> drvs;
  const uint32_t t0 = 1714552205;  // 2024-05-01 08:30:05 UTC, 17:30:05 at +09:00
  for (int i = 0; i < 10; ++i) {
    // 7000 to 7900 in steps of 100 sum to 74500 over ten records, hence 7450. The rpm values 2000
    // to 2090 average to 2045 in the same way.
    Drv d(t0, static_cast<uint16_t>(7000 + 100 * i));  // average 7450 (74.50 km/h)
    d.u16(132, 2000 + 10 * i).u8(64, 1).f64(72, 37.5052).f64(80, 127.0505).u16(88, 2755);
    // The mask stores -20 as 65516 in 16 bits; the expected text has -20.0, so the field is read
    // as signed.
    d.u16(96, 10).u16(98, static_cast<unsigned>(-20 & 0xFFFF)).u16(100, 1000).u32(112, 1500);
    d.u16(128, 13800).u8(18, 1).u8(19, 1).u8(15, 2).u8(24, 1).u8(46, 12).u8(47, 250).u8(45, 17);
    d.u8(154, i == 3 ? 1 : 0).u8(37, i < 5 ? 1 : 2).u8(38, 3).u8(35, 0).u8(36, 0).u8(33, 0).u8(34, 0);
    // Only the last of the ten records has a nonzero value at 20, and the frame must still report
    // an error. The odometer counts tenths: the last reading, 12354, appears as 1235.4.
    d.u32(20, i == 9 ? 9 : 0).u32(138, 12345 + i);
    drvs.push_back(d);
  }
  Drv next(t0 + 1, 7200);
  next.u8(38, 4).u8(32, 4).u8(42, 60).u32(138, 12400);
  drvs.push_back(next);
  std::string doc = drvDocument(dir, withDrv(drvs));

  const std::string first =
      "{ \"time\": \"2024-05-01T17:30:05+09:00\", \"speed\": { \"speed\": 7450.0, \"rpm\": 2045 }, "
      "\"error\": { \"error_code\": \"network_device_fail\" }, "
      "\"device_status\": { \"record\": 2, \"acc_mode\": 1, \"op_mode\": 1, \"breathalyzer\": 0, \"taxi_state\": 0, "
      "\"driving_service\": 0 }, "
      "\"gsensor\": { \"X\": 10.0, \"Y\": -20.0, \"Z\": 1000.0 }, \"gyro\": { \"X\": 1.5, \"Y\": 0.0, \"Z\": 0.0 }, "
      "\"gps\": { \"lat\": 37.505200000000002, \"lon\": 127.0505, \"head\": 275.5 }, "
      "\"can\": { \"volt\": 13.0, \"rpm\": 2045, \"ignition\": true, \"odometer\": 1235.4000000000001, \"protocol\": \"OBD\", "
      "\"signal\": { \"brake\": true } }, "
      "\"adas\": { \"hmw\": { \"state\": \"alert\", \"hmw_ttc\": 1.2, \"distance\": 25.0 }, "
      "\"ldw\": { \"left\": { \"state\": \"normal\" }, \"right\": { \"state\": \"normal\" } } }, "
      "\"event\": { \"fvsa\": false, \"fpw\": false, \"fcw\": \"FCW2\", \"gsensor\": \"NONE\", \"panic\": false, "
      "\"speed\": false } }";
  ASSERT_EQ(doc.rfind("{\n  \"frames\": [\n    ", 0), 0u) << doc;
  // Drops the closing " }" of the frame and appends the running totals, which are zero for the
  // first frame.
  std::string firstWithDuration =
      first.substr(0, first.size() - 2) + ", \"sum_duration\": { \"sum_duration\": 0, \"sum_distance\": 0.0 } }";
  // 20 is the length of the opening text checked just before, so the comparison starts at the
  // first frame's brace.
  EXPECT_EQ(doc.substr(20, firstWithDuration.size()), firstWithDuration) << doc;

  nlohmann::json parsed = nlohmann::json::parse(doc);
  ASSERT_EQ(parsed["frames"].size(), 2u);
  const nlohmann::json& second = parsed["frames"][1];
  EXPECT_EQ(second["event"]["ldw"], "RLC");
  EXPECT_EQ(second["event"]["gsensor"], "HARSH_BRAKE");
  EXPECT_EQ(second["event"]["slr"], 60);
  EXPECT_FALSE(second["event"].contains("fcw"));  // not reported (3)
  EXPECT_FALSE(parsed["frames"][0]["event"].contains("ldw"));
  EXPECT_EQ(second["sum_duration"]["sum_duration"], 1);
  // A frame's totals cover the seconds before it and not its own: one second at 74.5 km/h is 74.5
  // / 3600 km.
  EXPECT_NEAR(second["sum_duration"]["sum_distance"].get<double>(), 74.5 / 3600, 1e-12);
  // With odometer readings the final distance is last minus first, 1240.0 - 1234.5 = 5.5, and not
  // the sum of the speeds.
  EXPECT_EQ(doc.substr(doc.find("\n  ],\n")),
            "\n  ],\n  \"distance\": 5.5,\n  \"duration\": \"00:00:02\",\n  \"odometer_from\": \"1234.5\",\n"
            "  \"odometer_to\": \"1240.0\"\n}");
}

// Without odometer readings the distance is summed from each second's average speed.
TEST(RcvDrvDocument, DistanceFromAverageSpeeds) {
  TempDir dir;
  std::vector<Drv> drvs;
  for (uint32_t s = 0; s < 3; ++s) {
    for (int i = 0; i < 10; ++i) drvs.push_back(Drv(1714552200 + s, 7200));
  }
  for (bool extended : {true, false}) {
    Rcv rcv = withDrv(drvs, extended);
    // At 100 bytes this payload is shorter than a driving record and must add neither a frame nor
    // time.
    rcv.records.push_back({extended ? kExtDrv : kBasicDrv, 0, std::string(100, '\0')});  // not a driving record
    std::string doc = drvDocument(dir, rcv);
    nlohmann::json parsed = nlohmann::json::parse(doc);
    ASSERT_EQ(parsed["frames"].size(), 3u);
    // 72 km/h is 0.02 km per second. The third frame has two full seconds behind it, which gives
    // 0.04, while the totals at the end cover all three and give 0.06.
    EXPECT_NEAR(parsed["frames"][2]["sum_duration"]["sum_distance"].get<double>(), 0.04, 1e-12);
    EXPECT_EQ(doc.substr(doc.find("\n  ],\n")), "\n  ],\n  \"distance\": 0.06,\n  \"duration\": \"00:00:03\"\n}");
  }
}

TEST(RcvDrvDocument, DamagedContainersKeepWhatWasRead) {
  TempDir dir;
  std::vector<Drv> drvs;
  for (uint32_t s = 0; s < 4; ++s) drvs.push_back(Drv(1714552200 + s, 3600));
  Rcv broken = withDrv(drvs);
  broken.records[5].descriptor = 0xDEADBEEF;  // the third driving record's header
  EXPECT_EQ(nlohmann::json::parse(drvDocument(dir, broken))["frames"].size(), 2u);

  Rcv huge = withDrv(drvs);
  // Index 4 is the third video record. Its size reaches far past the end of the file, so the walk
  // stops there and the two driving records before it remain.
  huge.records[4].size = 0xFFFFFFFFu;
  EXPECT_EQ(nlohmann::json::parse(drvDocument(dir, huge))["frames"].size(), 2u);

  Drv noNumber(1714552200, 3600);
  // JSON has no NaN, so one bad coordinate turns the whole position into null even though the
  // other is valid.
  noNumber.u8(64, 1).f64(72, std::nan("")).f64(80, 127.0505);
  EXPECT_TRUE(nlohmann::json::parse(drvDocument(dir, withDrv({noNumber})))["frames"][0]["gps"].is_null());

  std::string bytes = withDrv(drvs).bytes();
  // Starts with an empty input and moves on in steps of 97 bytes, so the cuts fall at varying
  // places in headers and payloads. Each reply must be valid JSON with "ok", and any document in
  // it must parse as well.
  for (size_t cut = 0; cut < bytes.size(); cut += 97) {
    std::string reply = media::buildRcvDrvDocument(media::ByteSource::fromMemory(std::string_view(bytes).substr(0, cut)));
    nlohmann::json parsed = nlohmann::json::parse(reply);
    EXPECT_EQ(parsed["res"], "ok");
    if (parsed.contains("DRV")) {
      EXPECT_NO_THROW(nlohmann::json::parse(parsed["DRV"].get<std::string>())) << cut;
    }
  }
}
