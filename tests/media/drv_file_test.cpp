// Day documents of standalone driving-record files. The files are built here byte by byte
// from the record and layout tables; expected texts are written out by hand.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media/diagnostics.h"
#include "media/drv_file.h"
#include "tests/media/diagnostic_capture.h"
#include "tests/support/test_support.h"

namespace media = zavix::media;
using zavix::test::DiagnosticCapture;
using nlohmann::json;
using zavix::test::TempDir;

namespace {

// Little-endian fields placed by byte offset.
class Bytes {
 public:
  // The buffer starts zeroed, so a field a test doesn't place reads as zero, and a text shorter
  // than its field ends at a zero byte.
  explicit Bytes(size_t size) : b_(size, '\0') {}
  Bytes& u8(size_t at, unsigned v) { return put(at, v, 1); }
  Bytes& u16(size_t at, unsigned v) { return put(at, v, 2); }
  Bytes& u32(size_t at, uint32_t v) { return put(at, v, 4); }
  // A negative number is stored in two's complement: -12 becomes the bytes F4 FF.
  Bytes& i16(size_t at, int v) { return put(at, static_cast<uint16_t>(v), 2); }
  // The bit pattern is copied, not converted, so a NaN or an extreme value reaches the file
  // exactly as given.
  Bytes& f64(size_t at, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return put(at, bits, 8);
  }
  // As many bytes are replaced as are written, so the size and later offsets hold. The text must
  // fit between its offset and the end, since a replace running past the end would lengthen the
  // buffer. No terminator is added.
  Bytes& text(size_t at, const std::string& s) {
    b_.replace(at, s.size(), s);
    return *this;
  }
  const std::string& str() const { return b_; }

 private:
  // Writes the low byte first: 256 with a width of 2 gives 00 01. The index isn't checked, so
  // offset plus width must stay within the size given to the constructor. Returning the object
  // lets the setters chain.
  Bytes& put(size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b_[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return *this;
  }
  std::string b_;
};

// Offsets of the 256-byte driving record.
enum DrvAt : size_t {
  // The bytes from kDrowsinessAt to kNoSeatBeltAt are a run of six one-byte driver events.
  // quietRecord loops over that run, so these two must stay its first and last offsets.
  kSizeAt = 4, kTimeAt = 6, kTzAt = 10, kStateAt = 15, kSpeedAt = 16, kInterfaceAt = 18, kIgnitionAt = 19,
  kErrorAt = 20, kPanicAt = 33, kOverSpeedAt = 34, kFvsaAt = 35, kFpwAt = 36, kFcwAt = 37, kLdwAt = 38,
  kHmwAt = 39, kDrowsinessAt = 48, kNoSeatBeltAt = 53, kGpsValidAt = 64, kLatAt = 72, kLonAt = 80,
  kVoltageAt = 128, kRpmAt = 132,
};

// Seconds since 1970 of a device-local clock time on 2024-05-01 at +09:00.
uint32_t deviceTime(int hour, int minute, int second, int day = 1) {
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 mean May 2024.
  tm.tm_year = 124;
  tm.tm_mon = 4;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC whatever the host's time zone, and taking nine hours off then
  // gives the instant at which a +09:00 clock shows them. 08:30 on May 1 becomes 23:30 UTC on
  // April 30.
  return static_cast<uint32_t>(timegm(&tm) - 9 * 3600);
}
// This instant still lies on April 30 in UTC, so a document dated 2024-05-01 shows that days are
// split by the record's own offset.
const uint32_t kMorning = deviceTime(8, 30, 0);

// A record of a quiet drive: 50 km/h, 1500 rpm, no GPS, the optional events not reported.
Bytes quietRecord(uint32_t time, unsigned speed = 5000) {
  Bytes r(256);
  // The time zone is in minutes, 540 for +09:00, and the speed in hundredths of km/h, so 5000 is
  // 50 km/h.
  r.u16(kSizeAt, 256).u32(kTimeAt, time).u16(kTzAt, 540).u8(kStateAt, 1).u16(kSpeedAt, speed);
  // The voltage is in millivolts. The expected frame shows 12.0 for 12600, so the part below a
  // whole volt is dropped.
  r.u8(kInterfaceAt, 1).u8(kIgnitionAt, 1).u16(kVoltageAt, 12600).u16(kRpmAt, 1500);
  // The value 3 means "not reported" and keeps the event's key out of the frame. A zero would put
  // the key in as false or NONE, as the compact records show.
  for (size_t at : {kFvsaAt, kFpwAt, kFcwAt, kLdwAt, kHmwAt}) r.u8(at, 3);
  for (size_t at = kDrowsinessAt; at <= kNoSeatBeltAt; ++at) r.u8(at, 3);
  return r;
}

// Records are exactly one second apart, so n of them span n - 1 seconds: 40 records make a
// 39-second drive. Tests then replace single records to bring in an event or another speed.
std::vector<std::string> quietDrive(uint32_t start, int count) {
  std::vector<std::string> records;
  for (int i = 0; i < count; ++i) records.push_back(quietRecord(start + static_cast<uint32_t>(i)).str());
  return records;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

// Builds the layout without a binary file header: an 80-byte block whose text opens with the year
// and ends in the model, then the records back to back. The fields at 40, 44 and 58 must be
// non-zero for the file to be read, and 44 holds the record count. One record gives 336 bytes,
// less than a 583-byte file header, and such a file is refused.
std::string nameBlockFile(const std::vector<std::string>& records, const std::string& year = "2024") {
  Bytes head(80);
  head.text(0, year).text(4, "0501_083000_KTL").u32(40, 1).u32(44, static_cast<uint32_t>(records.size()));
  head.u32(58, 0x01020304);
  return head.str() + joined(records);
}

// The signature at the start of a binary file picks the model name in the reply. VIGL files carry
// 120-byte compact records here, while the KTL and TRAX ones carry the 256-byte kind.
constexpr uint32_t kVigl = 0x4B500010, kKtl = 0x52430010, kTrax = 0x52430100;
constexpr uint32_t kSectionSig = 0x52430030, kSectionSigAlt = 0x52430300;

// Builds the 583-byte header that opens the binary layouts. The format version 258 has two
// different bytes, so reading them in the wrong order would give 513 and show up in the reply.
Bytes fileHeader(uint32_t signature) {
  Bytes h(583);
  h.u32(0, signature).u16(4, 258).text(6, "DEV-01").text(70, "1.2.3").text(102, "SN123").text(134, "DRV-7");
  h.text(198, "12GA3456").u8(326, 2);
  return h;
}

// The defaults describe a valid section. Tests fill the members by position, so their order is
// part of how the struct is used.
struct Section {
  std::vector<std::string> records;
  std::string driver = "Kim";
  uint32_t signature = kSectionSig;
  uint32_t testValue = 0;
  unsigned minute = 30;
  int64_t count = -1;  // the records' number unless set
};

// Builds an 87-byte section header followed directly by the records. Signature, test value and
// minute are the three fields that together decide whether the section is valid.
std::string sectionBytes(const Section& s) {
  Bytes h(87);
  h.u32(0, s.signature).u8(18, s.minute);
  // The count is held in 64 bits so that -1 can mean "not set" while 0 and 0xFFFFFFFF stay usable
  // as counts to write.
  h.u32(19, s.count >= 0 ? static_cast<uint32_t>(s.count) : static_cast<uint32_t>(s.records.size()));
  // The name is cut to its 20-byte field. A name of exactly 20 bytes leaves no zero behind it, so
  // the reader has to stop at the field's end.
  h.u32(23, s.testValue).text(27, s.driver.substr(0, 20));
  return h.str() + joined(s.records);
}

// The 72-byte table head starts with a section signature here, whereas indexFile leaves those four
// bytes zero and puts an entry count at offset 4. The section header therefore begins at 583 + 72
// = 655 and the first record at 655 + 87 = 742, the offsets the truncation cases cut at.
std::string singleSectionFile(uint32_t signature, const Section& section) {
  return fileHeader(signature).str() + Bytes(72).u32(0, kSectionSig).str() + sectionBytes(section);
}

// An index of entries pointing at the given sections, laid out after it in order, or at the
// explicit offsets when given.
std::string indexFile(uint32_t signature, const std::vector<Section>& sections, std::vector<uint32_t> offsets = {},
                      int64_t claimedEntries = -1) {
  const size_t entries = offsets.empty() ? sections.size() : offsets.size();
  std::string body;
  // Sections start behind the file header, the table head and the 11-byte entries, so the number
  // of entries has to be known first. With two entries the first section is at 583 + 72 + 22 =
  // 677.
  size_t at = 583 + 72 + 11 * entries;
  std::vector<uint32_t> natural;
  for (const Section& s : sections) {
    natural.push_back(static_cast<uint32_t>(at));
    std::string bytes = sectionBytes(s);
    at += bytes.size();
    body += bytes;
  }
  // Explicit offsets replace the computed ones but don't move the sections, so a caller passing
  // them has to work out the positions from the number of offsets it gives.
  if (offsets.empty()) offsets = natural;
  std::string index;
  for (uint32_t o : offsets) index += Bytes(11).u32(7, o).str();
  // The claimed count may differ from the entries really written, which lets a test announce
  // 0xFFFFFFFF of them. The negative default means the true number.
  const auto claimed = static_cast<uint32_t>(claimedEntries >= 0 ? claimedEntries : static_cast<int64_t>(entries));
  return fileHeader(signature).str() + Bytes(72).u32(4, claimed).str() + index + body;
}

// The frame text of quiet records, written from the frame object's key order.
std::string quietFrame(const std::string& localTime, int sumDuration, const std::string& speed = "5000.0") {
  // The reply is compared as text, so key order, spacing and the ".0" endings matter here. Speed
  // stays in the record's hundredths of km/h, while sum_duration is the window's length in
  // seconds.
  return "{ \"time\": \"2024-05-01T" + localTime + "+09:00\", \"speed\": { \"speed\": " + speed +
         ", \"rpm\": 1500 }, \"error\": null, \"device_status\": { \"record\": 1, \"acc_mode\": 1, \"op_mode\": 0, "
         "\"breathalyzer\": 0, \"taxi_state\": 0, \"driving_service\": 0 }, \"gsensor\": { \"X\": 0.0, \"Y\": 0.0, "
         "\"Z\": 0.0 }, \"gyro\": { \"X\": 0.0, \"Y\": 0.0, \"Z\": 0.0 }, \"gps\": null, \"can\": { \"volt\": 12.0, "
         "\"rpm\": 1500, \"ignition\": true, \"odometer\": 0.0, \"protocol\": \"OBD\", \"signal\": { } }, "
         "\"adas\": { \"hmw\": { \"state\": \"none\", \"hmw_ttc\": 0.0, \"distance\": 0.0 }, \"ldw\": { \"left\": { "
         "\"state\": \"none\" }, \"right\": { \"state\": \"none\" } } }, \"event\": { \"gsensor\": \"NONE\", "
         "\"panic\": false, \"speed\": false }, \"sum_duration\": { \"sum_duration\": " +
         std::to_string(sumDuration) + ", \"sum_distance\": 0.0 } }";
}

// Lays out one day as the document prints it, with distances passed as finished text so that their
// two decimals are compared too.
std::string dayText(const std::string& day, const std::string& driver, const std::string& am,
                    const std::string& amTime, const std::string& pm, const std::string& pmTime,
                    const std::string& total, const std::string& totalTime, const std::vector<std::string>& frames) {
  std::string t = "\"" + day + "\": {  \"driver\": \"" + driver + "\",\n  \"am_distance\": " + am +
                  ",\n  \"am_duration\": \"" + amTime + "\",\n  \"pm_distance\": " + pm + ",\n  \"pm_duration\": \"" +
                  pmTime + "\",\n  \"distance\": " + total + ",\n  \"duration\": \"" + totalTime +
                  "\",\n  \"frames\": [\n";
  // The separator goes before each frame but the first, so a single frame has no comma.
  for (size_t i = 0; i < frames.size(); ++i) t += (i ? ",\n    " : "    ") + frames[i];
  return t + "      ]\n    }";
}

std::string documentText(const std::vector<std::string>& days) {
  std::string t = "{\n\"dates\": {\n";
  // With no days the loop adds nothing and the result is the empty document that
  // BinaryHeaderAndModelPerSignature spells out.
  for (size_t i = 0; i < days.size(); ++i) t += days[i] + (i + 1 < days.size() ? ",\n" : "\n");
  return t + "  }\n}";
}

// With ZAVIX_DRV_SEEDS naming a folder, every file the tests build is kept there as a fuzzing seed.
void keepSeed(const std::string& bytes) {
  const char* dir = std::getenv("ZAVIX_DRV_SEEDS");
  // The name is a hash of the content, so equal files share one seed and the tests need no names
  // of their own. With the variable unset or empty nothing is written.
  if (dir && *dir) zavix::test::writeFile(std::string(dir) + "/" + std::to_string(std::hash<std::string>{}(bytes)), bytes);
}

// The capture lives until the return and takes in the diagnostics of this one call. Tests that
// check diagnostics call the media function directly under their own capture instead.
std::string build(const std::string& bytes) {
  keepSeed(bytes);
  DiagnosticCapture quiet;
  return media::buildDrvFileDocumentFromBytes(bytes);
}

// The reply and its document, both through a real JSON parser.
struct Parsed {
  json reply;
  json dates;  // null when the reply carries no document
};
// The document travels as a JSON string inside the JSON reply, so it is parsed a second time.
// Malformed text at either level throws and fails the test, which makes each call a check of
// well-formedness as well.
Parsed parse(const std::string& replyText) {
  Parsed p;
  p.reply = json::parse(replyText);
  if (p.reply.contains("DRV")) p.dates = json::parse(p.reply.at("DRV").get<std::string>()).at("dates");
  return p;
}

// Lengths in seconds of the day's windows, in document order. A trailing 0 is the last record
// standing alone.
std::vector<int> durations(const json& day) {
  std::vector<int> out;
  for (const json& frame : day.at("frames")) out.push_back(frame.at("sum_duration").at("sum_duration").get<int>());
  return out;
}

std::vector<std::string> frameTimes(const json& day) {
  std::vector<std::string> out;
  // Characters 11 to 18 are the clock part: "2024-05-01T08:30:00+09:00" gives "08:30:00".
  for (const json& frame : day.at("frames")) out.push_back(frame.at("time").get<std::string>().substr(11, 8));
  return out;
}

}  // namespace

// Forty records fall into windows of 15, 15 and 10. A window lasts until the next one's first
// record, or until its own last record if it is the final one, which gives 15, 15 and 9 seconds.
TEST(DrvFile, FortyQuietRecordsMakeThreeWindowsAndARepeatedLastRecord) {
  // Name-block files keep the last record in its window and then write it once more alone.
  std::vector<std::string> records = quietDrive(kMorning, 40);
  // The last record gets its own speed so that the window's average shows whether it was counted:
  // (9 * 5000 + 9000) / 10 = 5400.
  records[39] = quietRecord(kMorning + 39, 9000).str();
  // The distance is each window's average speed times its length: 30 s at 50 km/h is 0.417 km and
  // 9 s at 54 km/h is 0.135 km, together 0.55.
  const std::string doc = documentText({dayText(
      "2024-05-01", "", "0.55", "00:00:39", "0.00", "00:00:00", "0.55", "00:00:39",
      {quietFrame("08:30:00", 15), quietFrame("08:30:15", 15), quietFrame("08:30:30", 9, "5400.0"),
       quietFrame("08:30:39", 0, "9000.0")})});
  DiagnosticCapture diagnostics;
  const std::string reply = media::buildDrvFileDocumentFromBytes(nameBlockFile(records));
  // Dumping the document as a JSON string gives the same quoting and escaping the reply must use,
  // so the whole reply can be compared byte for byte.
  EXPECT_EQ(reply, "{ \"Header\": { \"model\": \"KTL\" }, \"DRV\": " + json(doc).dump() + ", \"res\": \"ok\" }");
  EXPECT_EQ(parse(reply).reply.at("DRV"), doc);
  // The unescaped document is also written to the diagnostics, followed by a newline.
  EXPECT_NE(diagnostics.text().find(doc + "\n"), std::string::npos);

  // In a binary section the last record never joins a window: it stands alone, once.
  const std::string binary = build(singleSectionFile(kKtl, Section{records}));
  // With the 9000 record outside the window, the average stays at 5000 and the distance is 39 s at
  // 50 km/h, 0.54 km instead of 0.55.
  const std::string binaryDoc = documentText({dayText(
      "2024-05-01", "Kim", "0.54", "00:00:39", "0.00", "00:00:00", "0.54", "00:00:39",
      {quietFrame("08:30:00", 15), quietFrame("08:30:15", 15), quietFrame("08:30:30", 9),
       quietFrame("08:30:39", 0, "9000.0")})});
  EXPECT_EQ(parse(binary).reply.at("DRV"), binaryDoc);
}

// A long day's frames run to more than a megabyte, past the first stretch of their list and
// across the blocks it continues in: the document must come out whole, in order, and once.
TEST(DrvFile, ALongDayComesOutWhole) {
  constexpr int kRecords = 32000;  // 2133 windows of 15, one of 5, the last record alone
  auto local = [](int seconds) {  // device time, seconds after 08:30:00
    const int t = 8 * 3600 + 30 * 60 + seconds;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    return std::string(buf);
  };
  std::vector<std::string> frames;
  for (int k = 0; k < 2133; ++k) frames.push_back(quietFrame(local(15 * k), 15));
  // The last five records, 31995 to 31999, span four seconds. The final one is then repeated with
  // length 0, as in other name-block files.
  frames.push_back(quietFrame(local(15 * 2133), 4));
  frames.push_back(quietFrame(local(kRecords - 1), 0));
  // Windows from 12:00:00 on count to the afternoon.
  const std::string doc = documentText({dayText("2024-05-01", "", "175.00", "03:30:00", "269.43", "05:23:19",
                                                "444.43", "08:53:19", frames)});
  DiagnosticCapture diagnostics;
  const std::string reply = media::buildDrvFileDocumentFromBytes(nameBlockFile(quietDrive(kMorning, kRecords)));
  // Makes sure the document really is longer than 1 MiB plus 64 KiB. If frames became shorter, the
  // test would otherwise pass without reaching the sizes it is meant for.
  ASSERT_GT(doc.size(), (size_t{1} << 20) + (size_t{64} << 10));
  EXPECT_EQ(reply, "{ \"Header\": { \"model\": \"KTL\" }, \"DRV\": " + json(doc).dump() + ", \"res\": \"ok\" }");
  EXPECT_NE(diagnostics.text().find(doc + "\n"), std::string::npos);
}

// Builds one name-block file per case from second offsets and checks where the windows break, how
// long they last and which half of the day they count to.
TEST(DrvFile, WindowsFollowGapsEventsAndDays) {
  struct Record {
    int at;  // seconds after the start
    unsigned speed = 5000;
    bool drowsy = false;
  };
  struct DayExpect {
    std::string day;
    std::vector<std::string> times;
    std::vector<int> durations;
    std::string am, pm;
    // The total is rounded from its own sum, not added up from the rounded halves: in the noon
    // case 0.21 and 0.06 go with 0.26, as 19 s at 50 km/h is 0.264 km.
    double amKm, pmKm, km;
  };
  struct Case {
    const char* name;
    uint32_t start;
    std::vector<Record> records;
    std::vector<DayExpect> days;
  };
  // In the first case the 400 s between offsets 4 and 404 belong to no window, so the day lasts 4
  // + 1 = 5 s. In the second, 300 s at 36.5 km/h count and give 3.04 km, while the 400 s after
  // them don't. The shared-second case averages four speeds to 2500, and one second at 25 km/h
  // shows as 0.01 km.
  const Case cases[] = {
      {"a gap of 400 s closes at the record before it",
       kMorning,
       {{0}, {1}, {2}, {3}, {4}, {404}, {405}},
       {{"2024-05-01", {"08:30:00", "08:36:44", "08:36:45"}, {4, 1, 0}, "00:00:05", "00:00:00", 0.07, 0, 0.07}}},
      {"a gap of exactly 300 s is counted, real speeds feed the distance",
       kMorning,
       {{0, 3650}, {300}, {700}},
       {{"2024-05-01", {"08:30:00", "08:35:00", "08:41:40"}, {300, 0, 0}, "00:05:00", "00:00:00", 3.04, 0, 3.04}}},
      {"drowsiness one second in starts a window",
       kMorning,
       {{0}, {1, 5000, true}, {2}, {3}, {4}, {5}},
       {{"2024-05-01", {"08:30:00", "08:30:01", "08:30:05"}, {1, 4, 0}, "00:00:05", "00:00:00", 0.07, 0, 0.07}}},
      {"device-local midnight splits the days",
       deviceTime(23, 59, 55),
       {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}},
       {{"2024-05-01", {"23:59:55"}, {5}, "00:00:00", "00:00:05", 0, 0.07, 0.07},
        {"2024-05-02", {"00:00:00", "00:00:04"}, {4, 0}, "00:00:04", "00:00:00", 0.06, 0, 0.06}}},
      {"a window starting before noon counts wholly to the morning",
       deviceTime(11, 59, 50),
       {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}, {12}, {13}, {14}, {15}, {16}, {17}, {18}, {19}},
       {{"2024-05-01", {"11:59:50", "12:00:05", "12:00:09"}, {15, 4, 0}, "00:00:15", "00:00:04", 0.21, 0.06, 0.26}}},
      {"records sharing a second fold into the window, the speed averaged",
       kMorning,
       {{0, 1000}, {0, 2000}, {0, 3000}, {1, 4000}},
       {{"2024-05-01", {"08:30:00", "08:30:01"}, {1, 0}, "00:00:01", "00:00:00", 0.01, 0, 0.01}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> records;
    for (const Record& r : c.records) {
      Bytes b = quietRecord(c.start + static_cast<uint32_t>(r.at), r.speed);
      if (r.drowsy) b.u8(kDrowsinessAt, 1);
      records.push_back(b.str());
    }
    const Parsed p = parse(build(nameBlockFile(records)));
    ASSERT_EQ(p.reply.at("res"), "ok");
    // Comparing the number of days first catches an extra day, which the lookups by expected date
    // below would miss.
    ASSERT_EQ(p.dates.size(), c.days.size());
    for (const DayExpect& d : c.days) {
      SCOPED_TRACE(d.day);
      const json& day = p.dates.at(d.day);
      EXPECT_EQ(frameTimes(day), d.times);
      EXPECT_EQ(durations(day), d.durations);
      EXPECT_EQ(day.at("am_duration"), d.am);
      EXPECT_EQ(day.at("pm_duration"), d.pm);
      EXPECT_DOUBLE_EQ(day.at("am_distance").get<double>(), d.amKm);
      EXPECT_DOUBLE_EQ(day.at("pm_distance").get<double>(), d.pmKm);
      EXPECT_DOUBLE_EQ(day.at("distance").get<double>(), d.km);
    }
  }
  // The frame of the drowsy window reports it; the quiet one leaves the unreported event out.
  std::vector<std::string> records = quietDrive(kMorning, 3);
  // The second record changes drowsiness from 3 to 1, which starts a window at it. The first
  // window then holds a single record whose event is still unreported.
  records[1] = Bytes(quietRecord(kMorning + 1)).u8(kDrowsinessAt, 1).str();
  const json frames = parse(build(nameBlockFile(records))).dates.at("2024-05-01").at("frames");
  EXPECT_FALSE(frames.at(0).at("event").contains("drowsiness"));
  EXPECT_EQ(frames.at(1).at("event").at("drowsiness"), true);
}

// Changes one field at a time and reads from the window lengths whether the change split the
// drive.
TEST(DrvFile, WhatStartsANewWindow) {
  // The first record sets the window's state; the second, one second on, either joins the
  // window or starts its own. Values 0 and 3 are "not set".
  struct Field {
    size_t at;
    unsigned value;
  };
  struct Case {
    const char* name;
    // Fields set on the first record before the comparison, and fields set on the second. A pair
    // such as 1 then 2 tests a rise, and the same pair reversed tests that a fall doesn't split.
    std::vector<Field> window, record;
    bool starts;
  };
  const Case full[] = {
      {"pcw", {}, {{41, 1}}, true},
      {"fvsa", {}, {{kFvsaAt, 1}}, true},
      {"fpw not reported", {}, {{kFpwAt, 3}}, false},
      {"panic", {}, {{kPanicAt, 2}}, true},
      {"over-speed", {}, {{kOverSpeedAt, 1}}, true},
      {"yawning", {}, {{50, 1}}, true},
      {"no seat belt", {}, {{kNoSeatBeltAt, 1}}, true},
      {"driver event off", {}, {{kDrowsinessAt, 0}}, false},
      {"fcw rising", {{kFcwAt, 1}}, {{kFcwAt, 2}}, true},
      {"fcw not above the window's", {{kFcwAt, 2}}, {{kFcwAt, 1}}, false},
      {"ldw", {}, {{kLdwAt, 4}}, true},
      {"hmw rising", {{kHmwAt, 1}}, {{kHmwAt, 2}}, true},
      {"error bits larger", {{kErrorAt, 8}}, {{kErrorAt, 16}}, true},
      {"error bits smaller", {{kErrorAt, 16}}, {{kErrorAt, 8}}, false},
      {"lane state", {}, {{45, 1}}, true},
      {"breathalyzer", {}, {{146, 1}}, true},
      {"taxi state", {}, {{147, 1}}, true},
      {"driving service", {}, {{148, 1}}, true},
      {"GPS fix gained", {}, {{kGpsValidAt, 1}}, true},
      {"GPS still valid", {{kGpsValidAt, 1}}, {{kGpsValidAt, 2}}, false},
      {"speed and engine", {}, {{kSpeedAt, 9000}, {kRpmAt, 3000}}, false},
  };
  auto windows = [](const std::string& file) { return durations(parse(build(file)).dates.at("2024-05-01")); };
  // The three records lie at seconds 0, 1 and 2. If the second joins, one window lasts 2 s. If it
  // starts its own, the first ends after 1 s and the second runs 1 s to the last record. The final
  // 0 is the repeated last record.
  const std::vector<int> joins{2, 0}, starts{1, 1, 0};
  for (const Case& c : full) {
    SCOPED_TRACE(c.name);
    Bytes first = quietRecord(kMorning), second = quietRecord(kMorning + 1);
    // Values above 255 need two bytes, such as the speed 9000. Smaller ones change just the low
    // byte, and a higher byte keeps what the record had.
    auto set = [](Bytes& r, const Field& f) { f.value > 255 ? r.u16(f.at, f.value) : r.u8(f.at, f.value); };
    for (const Field& f : c.window) set(first, f);
    for (const Field& f : c.record) set(second, f);
    // The third record is quiet again, so the expected lengths also show that an event ending, or
    // a GPS fix lost, doesn't split the window.
    EXPECT_EQ(windows(nameBlockFile({first.str(), second.str(), quietRecord(kMorning + 2).str()})),
              c.starts ? starts : joins);
  }
  // Compact records know only error bits and the five driver events (and the day).
  auto compact = [](uint32_t time, size_t at, unsigned value) {
    return Bytes(120).u32(43, time).u16(47, 540).u8(at, value).str();
  };
  const Case compactCases[] = {
      {"phone", {}, {{5, 1}}, true},
      {"error bits", {}, {{61, 1}}, true},
      {"GPS fix gained", {}, {{9, 1}}, false},
      {"event not reported", {}, {{3, 3}}, false},
  };
  for (const Case& c : compactCases) {
    SCOPED_TRACE(c.name);
    const Field f = c.record.front();
    // Binary sections end with their last record alone; a fourth record keeps the third in.
    std::vector<std::string> records{compact(kMorning, 0, 0), compact(kMorning + 1, f.at, f.value),
                                     compact(kMorning + 2, 0, 0), compact(kMorning + 3, 0, 0)};
    // The records lie at seconds 0 to 3. A split gives 1 s, then 2 s from the second record up to
    // the last, and the last alone; without one, the first window runs the full 3 s.
    EXPECT_EQ(windows(singleSectionFile(kVigl, Section{records})),
              (c.starts ? std::vector<int>{1, 2, 0} : std::vector<int>{3, 0}));
  }
}

// The years 2024 and 2025 are recognised as the start of a name block. With another year the file
// has no known layout, and the reply fails without a header.
TEST(DrvFile, NameBlockYearsAndRequiredFields) {
  const std::vector<std::string> records = quietDrive(kMorning, 3);
  EXPECT_EQ(parse(build(nameBlockFile(records, "2025"))).reply.at("res"), "ok");
  DiagnosticCapture diagnostics;
  EXPECT_EQ(media::buildDrvFileDocumentFromBytes(nameBlockFile(records, "2026")), "{ \"res\": \"failed\" }");
  EXPECT_EQ(diagnostics.text(), "file open error\n");
  for (size_t zeroAt : {40, 44, 58}) {
    SCOPED_TRACE(zeroAt);
    std::string file = nameBlockFile(records);
    // Zeroes one required field at a time. The name text is still readable, so the reply keeps its
    // header with the model and fails after that.
    file.replace(zeroAt, 4, 4, '\0');
    EXPECT_EQ(build(file), "{ \"Header\": { \"model\": \"KTL\" }, \"res\": \"failed\" }");
  }
}

TEST(DrvFile, BinaryHeaderAndModelPerSignature) {
  const struct {
    uint32_t signature;
    const char* model;
  } cases[] = {{kVigl, "VIGL"}, {kKtl, "KTL"}, {kTrax, "TRAX"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    // An index without entries is still a good file: the reply is ok and carries a document with
    // no days.
    EXPECT_EQ(build(indexFile(c.signature, {})),
              std::string("{ \"Header\": { \"deviceID\": \"DEV-01\", \"driverID\": \"DRV-7\", \"firmVersion\": "
                          "\"1.2.3\", \"fmtVersion\": \"258\", \"serialNumber\": \"SN123\", \"vehicleNumber\": "
                          "\"12GA3456\", \"status\": 2, \"model\": \"") +
                  c.model + "\" }, \"DRV\": \"{\\n\\\"dates\\\": {\\n  }\\n}\", \"res\": \"ok\" }");
  }
  // A text filling its whole field ends there, not in the next field.
  std::string file = indexFile(kKtl, {});
  // The device identifier occupies bytes 6 to 69 and the firmware version starts at 70. Filling
  // all 64 bytes removes the zero that would otherwise end the text.
  file.replace(6, 64, std::string(64, 'D'));
  EXPECT_EQ(parse(build(file)).reply.at("Header").at("deviceID"), std::string(64, 'D'));
  DiagnosticCapture diagnostics;
  // The value is one above kKtl, so the signature has to match exactly. Without a known signature
  // the reply carries no header even though the fields behind it are intact.
  file.replace(0, 4, Bytes(4).u32(0, 0x52430011).str());
  EXPECT_EQ(media::buildDrvFileDocumentFromBytes(file), "{ \"res\": \"failed\" }");
  EXPECT_EQ(diagnostics.text(), "file open error\n");
}

TEST(DrvFile, SectionValidity) {
  // Breaks the three conditions at once: an unknown signature, a non-zero test value and a minute
  // above 59.
  Section invalid{quietDrive(kMorning, 5), "Lee", 0x11111111, 7, 60};
  const std::string empty = build(indexFile(kTrax, {}));
  // Cuts the reply of an empty index just before its document, leaving the header text that a
  // failed reply for the same file header must begin with.
  const std::string header = empty.substr(0, empty.find(", \"DRV\""));
  // One failing condition leaves a section valid; only all three together make it invalid.
  for (Section valid : {Section{quietDrive(kMorning, 5), "Lee", 0x11111111, 0, 60},
                        Section{quietDrive(kMorning, 5), "Lee", kSectionSigAlt, 7, 60},
                        Section{quietDrive(kMorning, 5), "Lee", 0x11111111, 7, 59}}) {
    EXPECT_EQ(parse(build(singleSectionFile(kTrax, valid))).reply.at("res"), "ok");
  }
  DiagnosticCapture diagnostics;
  // When the only section is invalid the reply fails but keeps the header, which was read before
  // the section.
  EXPECT_EQ(media::buildDrvFileDocumentFromBytes(singleSectionFile(kTrax, invalid)), header + ", \"res\": \"failed\" }");
  EXPECT_EQ(diagnostics.text(), "file open error\n");

  // In an index the invalid section is skipped and the valid one read with its driver.
  Section valid{quietDrive(deviceTime(14, 0, 0), 5), "Park"};
  const Parsed p = parse(build(indexFile(kTrax, {invalid, valid})));
  ASSERT_EQ(p.reply.at("res"), "ok");
  ASSERT_EQ(p.dates.size(), 1u);
  const json& day = p.dates.at("2024-05-01");
  EXPECT_EQ(day.at("driver"), "Park");
  EXPECT_EQ(frameTimes(day), (std::vector<std::string>{"14:00:00", "14:00:04"}));
  EXPECT_EQ(day.at("pm_duration"), "00:00:04");
}

// Fills the 120-byte record with values that differ from field to field, so that one read from a
// wrong offset shows in the frame.
TEST(DrvFile, CompactViglRecords) {
  auto compact = [](uint32_t time) {
    Bytes r(120);
    // Speed is one byte of whole km/h here, unlike the hundredths of the 256-byte record. The
    // heading is in tenths of a degree with its fraction dropped: 2755.9 gives 275.5.
    r.u8(0, 88).u16(1, 2100).u8(8, 2).u8(9, 1).f64(11, 37.5).f64(19, 127.25).f64(27, 2755.9);
    r.u32(43, time).u16(47, 540).u8(52, 4).i16(55, -12).i16(57, 34).i16(59, 1000).u8(61, 8).u8(62, 5).u8(97, 13);
    return r;
  };
  // Two records of one second, the second without a seat belt, then distraction one second on.
  const std::string file = singleSectionFile(
      kVigl, Section{{compact(kMorning).str(), compact(kMorning).u8(7, 1).str(), compact(kMorning + 1).u8(4, 1).str()}});
  const Parsed p = parse(build(file));
  ASSERT_EQ(p.reply.at("res"), "ok");
  EXPECT_EQ(p.reply.at("Header").at("model"), "VIGL");
  const json& day = p.dates.at("2024-05-01");
  // The two records of the first second share a window, which lasts until the distraction record
  // one second later. That record is the section's last and stands alone with length 0.
  EXPECT_EQ(durations(day), (std::vector<int>{1, 0}));
  const json& first = day.at("frames").at(0);
  EXPECT_EQ(first.at("time"), "2024-05-01T08:30:00+09:00");
  EXPECT_EQ(first.at("speed"), json::parse(R"({"speed": 88.0, "rpm": 2100})"));
  EXPECT_EQ(first.at("error"), json::parse(R"({"error_code": "network_device_fail"})"));
  EXPECT_EQ(first.at("device_status").at("record"), 2);
  EXPECT_EQ(first.at("device_status").at("acc_mode"), 5);
  EXPECT_EQ(first.at("gsensor"), json::parse(R"({"X": -12.0, "Y": 34.0, "Z": 1000.0})"));
  EXPECT_EQ(first.at("gps"), json::parse(R"({"lat": 37.5, "lon": 127.25, "head": 275.5})"));
  EXPECT_EQ(first.at("can").at("protocol"), "VOLTAGE");
  EXPECT_EQ(first.at("can").at("ignition"), true);
  EXPECT_EQ(first.at("can").at("volt"), 0.0);  // one byte of millivolts
  // The events the records leave at 0 count as reported and appear as false or NONE. The seat belt
  // comes from the window's second record, so an event is gathered over the whole window and not
  // just from its first record.
  EXPECT_EQ(first.at("event"), json::parse(R"({"fvsa": false, "fpw": false, "fcw": "NONE", "gsensor": "HARSH_BRAKE",
      "panic": false, "speed": false, "ldw": "NONE", "hmw": "NONE", "drowsiness": false, "distraction": false,
      "yawning": false, "phone": false, "smoking": false, "noseatbelt": true})"));
  EXPECT_EQ(day.at("frames").at(1).at("event").at("distraction"), true);
  EXPECT_EQ(day.at("am_duration"), "00:00:01");
}

TEST(DrvFile, DeviceBytesThatWouldBreakJson) {
  // Quotes, a control byte, an invalid byte and a character cut by the end of the field.
  const std::string driver = std::string("A\"B\\C\x01\xFF\xEA\xB9\x80xxxxxxxx\xEA\xB9", 20);
  Bytes nan = quietRecord(kMorning + 1);
  // The record claims a valid fix but its latitude is NaN, which JSON can't express, so the
  // frame's gps is expected to be null. The fix also starts a new window, which is why this record
  // is frame 1 below.
  nan.u8(kGpsValidAt, 1).f64(kLatAt, std::numeric_limits<double>::quiet_NaN()).f64(kLonAt, 127.0);
  Bytes extreme(256);
  for (size_t i = 0; i < 256; ++i) extreme.u8(i, 0xFF);
  // Size and time are set back to usable values so that the record is still read. The latitude is
  // the largest negative double and the longitude the smallest normal one, which stretch the
  // printed number the most in opposite directions.
  extreme.u16(kSizeAt, 256).u32(kTimeAt, kMorning + 2).f64(kLatAt, -1.7976931348623157e308);
  extreme.f64(kLonAt, -2.2250738585072014e-308);
  std::string file =
      singleSectionFile(kKtl, Section{{quietRecord(kMorning).str(), nan.str(), extreme.str()}, driver});
  // C3 announces a two-byte character that 28 can't continue. The C3 alone becomes a replacement
  // character, and the "(" is kept.
  file.replace(6, 3, "\xC3\x28Z");  // invalid UTF-8 in the device identifier
  const Parsed p = parse(build(file));
  EXPECT_EQ(p.reply.at("Header").at("deviceID"), "\xEF\xBF\xBD(Z-01");
  ASSERT_EQ(p.reply.at("res"), "ok");
  // The extreme record is on another device day: its offset is 65535 minutes.
  ASSERT_EQ(p.dates.size(), 2u);
  const json& day = p.dates.at("2024-05-01");
  // The lone FF turns into one replacement character, and so does the cut-off pair at the end,
  // while quote, backslash and control byte come back unchanged.
  EXPECT_EQ(day.at("driver"), "A\"B\\C\x01\xEF\xBF\xBD\xEA\xB9\x80xxxxxxxx\xEF\xBF\xBD");
  EXPECT_EQ(day.at("frames").at(1).at("gps"), nullptr);
  // 65535 minutes are 45 days, 12 hours and 15 minutes. Added to 23:30:02 UTC on April 30, they
  // lead to June 15.
  const json& extremeFrame = p.dates.at("2024-06-15").at("frames").at(0);
  EXPECT_EQ(extremeFrame.at("gps").at("lat").get<double>(), -1.7976931348623157e308);
}

// Feeds the reader files whose counts or offsets disagree with their size, and expects the records
// that are really there, or a failed reply.
TEST(DrvFile, HostileCountsOffsetsAndTruncation) {
  const std::vector<std::string> forty = quietDrive(kMorning, 40);
  const std::string nameBlock = nameBlockFile(forty);
  const std::string single = singleSectionFile(kKtl, Section{forty});
  // The file is taken by value, so the shared originals stay intact for the other cases.
  auto withU32 = [](std::string file, size_t at, uint32_t v) { return file.replace(at, 4, Bytes(4).u32(0, v).str()); };
  const Section five{quietDrive(kMorning, 5)};
  const Section late{quietDrive(deviceTime(15, 0, 0), 5), "Late"};
  struct Case {
    const char* name;
    std::string file;
    const char* res;
    bool header;
    std::vector<int> durations;  // of the one day, when the document has one
  };
  // A cut in record 21 leaves 20 whole records, windows of 15 and 5, hence 15 and 4 with no
  // closing record. The repeated section starts at 11655 and the file has 21982 bytes, room for at
  // most 85 records of 256 bytes. Two passes take 80, and the third ends after 5 more, with a
  // length of 4.
  const Case cases[] = {
      {"empty file", "", "failed", false, {}},
      {"cut inside the file header", single.substr(0, 582), "failed", false, {}},
      {"name-block file shorter than the file header", nameBlockFile(quietDrive(kMorning, 1)), "failed", false, {}},
      {"cut inside the section table head", single.substr(0, 600), "failed", true, {}},
      {"cut inside the single section header", single.substr(0, 700), "failed", true, {}},
      {"records cut away", single.substr(0, 742), "ok", true, {}},
      {"cut inside record 21", single.substr(0, 742 + 20 * 256 + 100), "ok", true, {15, 4}},
      {"name-block cut inside record 21", nameBlock.substr(0, 80 + 20 * 256 + 100), "ok", true, {15, 4}},
      // Without its last record in reach the walk ends with the last record there is.
      {"section count 0xFFFFFFFF", withU32(single, 655 + 19, 0xFFFFFFFF), "ok", true, {15, 15, 9}},
      {"name-block count 0xFFFFFFFF", withU32(nameBlock, 44, 0xFFFFFFFF), "ok", true, {15, 15, 9}},
      {"section count 0 reads one record", withU32(single, 655 + 19, 0), "ok", true, {0}},
      {"index count 0xFFFFFFFF, entries past the end", indexFile(kKtl, {}, {1u << 30, 99999, 0xFFFFFFFF}, 0xFFFFFFFF),
       "ok", true, {}},
      {"entry past the end between two sections", indexFile(kKtl, {five, late}, {655 + 33, 0xFFFFFF00, 655 + 33 + 87 + 5 * 256}),
       "ok", true, {4, 0, 4, 0}},
      {"entry whose section header runs past the end", indexFile(kKtl, {five}, {655 + 22, 655 + 22 + 87 + 5 * 256 - 40}), "ok",
       true, {4, 0}},
      // A thousand entries on one section: the walk never reads more records than the file holds.
      {"entries repeating one section", indexFile(kKtl, {Section{forty}}, std::vector<uint32_t>(1000, 583 + 72 + 11000)),
       "ok", true, {15, 15, 9, 0, 15, 15, 9, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = parse(build(c.file));
    EXPECT_EQ(p.reply.at("res"), c.res);
    EXPECT_EQ(p.reply.contains("Header"), c.header);
    // A reply carries a document exactly when it is ok, even if the document has no days.
    EXPECT_EQ(p.reply.contains("DRV"), std::string(c.res) == "ok");
    if (c.durations.empty()) {
      // Covers both outcomes without windows: no document at all, where dates stays null, and a
      // document with an empty list of days.
      EXPECT_TRUE(p.dates.is_null() || p.dates.empty());
    } else {
      ASSERT_EQ(p.dates.size(), 1u);
      EXPECT_EQ(durations(p.dates.begin().value()), c.durations);
    }
  }

  // Every cut of an indexed file gives a well-formed reply of what was there.
  const std::string indexed = indexFile(kTrax, {five, late});
  for (size_t cut = 0; cut <= indexed.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Parsed p = parse(build(indexed.substr(0, cut)));
    // The file header and the table head together take 655 bytes. Once they are complete the reply
    // is ok, even if the index or the sections are cut off.
    EXPECT_EQ(p.reply.at("res"), cut >= 655 ? "ok" : "failed");
    if (cut < 655) continue;
    size_t frames = 0;
    if (!p.dates.empty()) frames = p.dates.begin().value().at("frames").size();
    // Uncut, the two sections share one day and give two frames each, a 4 s window and the last
    // record. A cut may lose frames but can't add any.
    EXPECT_LE(frames, 4u);
  }
}

TEST(DrvFile, PathEntryReadsTheSameAsBytes) {
  TempDir dir;
  const std::string file = singleSectionFile(kKtl, Section{quietDrive(kMorning, 40)});
  zavix::test::writeFile(dir.file("day.drv"), file);
  DiagnosticCapture diagnostics;
  // Both calls run under one capture, and their replies must be identical, so reading from disk
  // adds nothing to the result.
  EXPECT_EQ(media::buildDrvFileDocument(dir.file("day.drv")), media::buildDrvFileDocumentFromBytes(file));
  EXPECT_EQ(media::buildDrvFileDocument(dir.file("missing.drv")), "{ \"res\": \"failed\" }");
  // A directory exists but holds no file bytes, and it has to fail like the missing path before
  // it. Each of the two leaves its own line in the diagnostics.
  EXPECT_EQ(media::buildDrvFileDocument(dir.path().string()), "{ \"res\": \"failed\" }");
  EXPECT_NE(diagnostics.text().find("file open error\nfile open error\n"), std::string::npos);
}

namespace {

// Each frame against the records it covers, as the writer describes them in its manifest.
void expectFramesCover(const json& day, const json& records, const std::vector<std::pair<int, int>>& windows) {
  const json& frames = day.at("frames");
  ASSERT_EQ(frames.size(), windows.size());
  for (size_t k = 0; k < windows.size(); ++k) {
    SCOPED_TRACE(k);
    const auto [first, count] = windows[k];
    const json& lead = records.at(static_cast<size_t>(first)).at("fields");
    std::string local = records.at(static_cast<size_t>(first)).at("local");
    // The manifest separates date and time at position 10 with another character, and the frame
    // uses "T" there.
    local[10] = 'T';
    int64_t speed = 0, rpm = 0, gx = 0;
    for (int i = first; i < first + count; ++i) {
      const json& f = records.at(static_cast<size_t>(i)).at("fields");
      speed += f.at("speed").get<int64_t>();
      rpm += f.at("rpm").get<int64_t>();
      gx += f.at("gsensor_x").get<int64_t>();
    }
    const json& frame = frames.at(k);
    EXPECT_EQ(frame.at("time"), local + "+09:00");
    // The average speed is cut to a whole number before it becomes a double, and rpm is cut
    // likewise, while the acceleration below keeps its fraction.
    EXPECT_EQ(frame.at("speed").at("speed").get<double>(), static_cast<double>(speed / count));
    EXPECT_EQ(frame.at("speed").at("rpm"), rpm / count);
    EXPECT_DOUBLE_EQ(frame.at("gsensor").at("X").get<double>(), static_cast<double>(gx) / count);
    ASSERT_EQ(lead.at("gps_valid"), 1);
    // The position is the one of the window's first record, not an average, so it is compared with
    // the lead record within a tiny tolerance.
    EXPECT_NEAR(frame.at("gps").at("lat").get<double>(), lead.at("lat").get<double>(), 1e-9);
    EXPECT_NEAR(frame.at("gps").at("lon").get<double>(), lead.at("lon").get<double>(), 1e-9);
  }
}

}  // namespace

TEST(DrvFile, SampleWriterNameBlockFile) {
  TempDir dir;
  const std::string file = dir.file("day.dat"), manifest = dir.file("day.json");
  zavix::test::samplegen({"drvfile", file, "--layout", "names", "--records", "40", "--start-local", "11:59:50",
                          "--event-at", "20", "drowsiness", "--manifest", manifest});
  const json records = json::parse(zavix::test::readFile(manifest)).at("records");
  DiagnosticCapture diagnostics;
  const Parsed p = parse(media::buildDrvFileDocument(file));
  EXPECT_EQ(p.reply.at("Header"), json::parse(R"({"model": "KTL"})"));
  ASSERT_EQ(p.reply.at("res"), "ok");
  ASSERT_EQ(p.dates.size(), 1u);
  const json& day = p.dates.at("2024-05-01");
  // The event at record 20 closes the second window after 5 s and starts the third. Records 35 to
  // 39 span 4 s, and the last is repeated with 0.
  EXPECT_EQ(durations(day), (std::vector<int>{15, 5, 15, 4, 0}));
  // The first window starts at 11:59:50 and counts wholly to the morning. The later ones start
  // from 12:00:05 on, which gives 5 + 15 + 4 = 24 s for the afternoon.
  EXPECT_EQ(day.at("am_duration"), "00:00:15");
  EXPECT_EQ(day.at("pm_duration"), "00:00:24");
  EXPECT_EQ(day.at("duration"), "00:00:39");
  EXPECT_EQ(day.at("frames").at(2).at("event").at("drowsiness"), true);
  // Record 39 is covered twice, once in the window of five and once alone.
  expectFramesCover(day, records, {{0, 15}, {15, 5}, {20, 15}, {35, 5}, {39, 1}});
}

TEST(DrvFile, SampleWriterIndexedFiles) {
  for (const char* signature : {"ktl", "vigl"}) {
    SCOPED_TRACE(signature);
    TempDir dir;
    const std::string file = dir.file("day.drv"), manifest = dir.file("day.json");
    zavix::test::samplegen({"drvfile", file, "--signature", signature, "--sections", "3", "--records", "10",
                            "--invalid-section", "1", "--driver", "Hong", "--midnight", "--manifest", manifest});
    const json written = json::parse(zavix::test::readFile(manifest));
    DiagnosticCapture diagnostics;
    const Parsed p = parse(media::buildDrvFileDocument(file));
    json header = written.at("header");
    // The manifest holds the version as a number and the model outside the header. Both are
    // brought into the reply's form so that the two headers compare as whole objects.
    header["fmtVersion"] = std::to_string(header.at("fmtVersion").get<int>());
    header["model"] = written.at("model");
    EXPECT_EQ(p.reply.at("Header"), header);
    ASSERT_EQ(p.reply.at("res"), "ok");
    // The invalid middle section is skipped; each valid one ends with its last record alone.
    ASSERT_EQ(p.dates.size(), 2u);
    const json& before = p.dates.at("2024-05-01");
    const json& after = p.dates.at("2024-05-02");
    EXPECT_EQ(before.at("driver"), "Hong");
    // Nine records run for 9 s up to the tenth, which stands alone because it closes its section.
    EXPECT_EQ(durations(before), (std::vector<int>{9, 0}));
    EXPECT_EQ(before.at("pm_duration"), "00:00:09");
    EXPECT_EQ(after.at("am_duration"), "00:00:09");
    expectFramesCover(before, written.at("records"), {{0, 9}, {9, 1}});
    // The manifest also counts the ten records of the skipped section, so the third section's
    // records start at index 20, not 10.
    expectFramesCover(after, written.at("records"), {{20, 9}, {29, 1}});
  }
}
