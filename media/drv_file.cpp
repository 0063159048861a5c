#include "media/drv_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include <json-c/json.h>

#include "media/byte_order.h"
#include "media/diagnostics.h"
#include "media/text_util.h"
#include "media/drv_record.h"
#include "media/rcv.h"

namespace zavix::media {

namespace {

constexpr uint64_t kFileHeaderSize = 583;
constexpr uint64_t kNameBlockSize = 58;
constexpr uint64_t kNameHeaderAt = 58;
constexpr uint64_t kNameHeaderSize = 22;
constexpr uint64_t kNameRecordsAt = 80;
constexpr uint64_t kTableHeadAt = kFileHeaderSize;
constexpr uint64_t kTableHeadSize = 72;
constexpr uint64_t kTableBodyAt = kTableHeadAt + kTableHeadSize;
constexpr uint64_t kIndexEntrySize = 11;
constexpr uint64_t kSectionHeaderSize = 87;
constexpr uint64_t kCompactRecordSize = 120;

constexpr uint32_t kSignatureVigl = 0x4B500010;
constexpr uint32_t kSignatureKtl = 0x52430010;
constexpr uint32_t kSignatureTrax = 0x52430100;
constexpr uint32_t kSectionSignature = 0x52430030;
constexpr uint32_t kSectionSignatureAlt = 0x52430300;

constexpr int64_t kMaxGapSeconds = 300;
constexpr int64_t kMaxWindowSpan = 14;
constexpr int64_t kSecondsPerDay = 86400;
// Every frame value has a bounded width, so a frame object stays near 1.2 KB at most; the cut
// only guards the day lists.
constexpr size_t kFrameTextLimit = 4095;
// What a hostile file can make the document grow to; a day's file needs a few megabytes.
constexpr size_t kDocumentLimit = size_t{256} << 20;
// Records are read front to back; one read serves a few hundred of them.
constexpr size_t kReadAhead = size_t{64} << 10;

// Reads exactly n bytes or reports that the file ends before them.
bool readExact(ByteSource& source, uint64_t offset, uint8_t* dst, size_t n) {
  return source.readAt(offset, dst, n) == n;
}

// Device texts keep their valid UTF-8; each invalid sequence becomes U+FFFD, so that the
// reply and the document stay valid JSON whatever the device wrote.
std::string validUtf8(std::string_view in) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<uint8_t>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t taken = 1;
    while (taken < length && i + taken < in.size()) {
      const auto next = static_cast<uint8_t>(in[i + taken]);
      if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
      ++taken;
    }
    if (taken == length) {
      out.append(in.substr(i, length));
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  return out;
}

// A fixed-width text field: up to its first NUL byte or the end of the field.
std::string fieldText(const uint8_t* field, size_t width) {
  const void* nul = std::memchr(field, 0, width);
  const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : width;
  return validUtf8(std::string_view(reinterpret_cast<const char*>(field), length));
}

// The inside of a JSON string literal; the driver name is the only file text the document
// writes itself.
std::string jsonStringBody(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out;
}

// Device-local seconds since 1970; the device's day and hour are this taken as UTC. Both the
// time and the offset are unsigned, so the value is never negative.
int64_t localSeconds(uint32_t time, uint16_t offsetMinutes) {
  return int64_t{time} + int64_t{offsetMinutes} * 60;
}

std::string dayText(int64_t local) {
  const auto t = static_cast<std::time_t>(local);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// The 120-byte records of the VIGL family carry a subset of the driving record.
DrvRecord parseCompactRecord(const uint8_t* b) {
  DrvRecord r;
  r.speed = b[0];
  r.rpm = le16(b + 1);
  r.drowsiness = b[3];
  r.distraction = b[4];
  r.phone = b[5];
  r.smoking = b[6];
  r.noSeatBelt = b[7];
  r.recordState = b[8];
  r.gpsValid = b[9];
  r.latitude = leDouble(b + 11);
  r.longitude = leDouble(b + 19);
  // Truncated like the device's own tools do; a value no heading field can hold is clamped
  // (and NaN read as 0) instead of being converted with undefined results.
  const double heading = leDouble(b + 27);
  r.heading = std::isnan(heading) ? 0 : static_cast<int16_t>(std::clamp(std::trunc(heading), -32768.0, 32767.0));
  r.time = le32(b + 43);
  r.tzOffset = le16(b + 47);
  r.gsensorEvents = b[52];
  r.gsensorX = static_cast<int16_t>(le16(b + 55));
  r.gsensorY = static_cast<int16_t>(le16(b + 57));
  r.gsensorZ = static_cast<int16_t>(le16(b + 59));
  r.errorBits = b[61];
  r.accMode = b[62];
  r.ignition = b[62];
  r.voltage = b[97];
  return r;
}

enum class RecordForm { kFull, kCompact };

// Event bytes: 0 off, 3 not reported.
bool eventSet(uint8_t v) { return v != 0 && v != 3; }

// Whether a record of the same day must start a window of its own instead of joining one.
bool bringsChange(const DrvRecord& r, const DrvAggregate& w, RecordForm form) {
  const bool driverEvent = eventSet(r.drowsiness) || eventSet(r.distraction) || eventSet(r.phone) ||
                           eventSet(r.smoking) || eventSet(r.noSeatBelt);
  if (form == RecordForm::kCompact) return r.errorBits > w.errorBits || driverEvent;
  auto raised = [](uint8_t v, uint8_t current) { return eventSet(v) && v > current; };
  return (r.gpsValid != 0) != (w.gpsValid != 0) || driverEvent || eventSet(r.yawning) || eventSet(r.pcw) ||
         eventSet(r.fvsa) || eventSet(r.fpw) || eventSet(r.panic) || eventSet(r.overSpeed) ||
         raised(r.fcw, w.fcw) || raised(r.ldw, w.ldw) || raised(r.hmw, w.hmw) || r.errorBits > w.errorBits ||
         r.laneState > w.laneState || r.breathalyzer > w.breathalyzer || r.taxiState > w.taxiState ||
         r.drivingService > w.drivingService;
}

struct DaySummary {
  std::string driver;
  double distance = 0, amDistance = 0, pmDistance = 0;
  int64_t duration = 0, amDuration = 0, pmDuration = 0;
};

// A day's frame texts, joined as the document lists them. Beyond a first stretch on the heap
// they live in blocks mapped from the system, each unmapped as soon as the reply has taken its
// text: the reply then grows while the frames shrink, and the document never exists twice.
class FrameList {
 public:
  FrameList() = default;
  FrameList(FrameList&& other) noexcept
      : head_(std::move(other.head_)), blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}
  FrameList& operator=(FrameList&&) = delete;
  ~FrameList() {
    for (const Block& b : blocks_) ::munmap(b.data, kBlockBytes);
  }

  bool empty() const { return size_ == 0; }

  void append(std::string_view text) {
    size_ += text.size();
    if (blocks_.empty() && head_.size() < kHeadBytes) {
      const size_t n = std::min(text.size(), kHeadBytes - head_.size());
      head_.append(text.substr(0, n));
      text.remove_prefix(n);
    }
    while (!text.empty()) {
      if (blocks_.empty() || blocks_.back().used == kBlockBytes) addBlock();
      Block& b = blocks_.back();
      const size_t n = std::min(text.size(), kBlockBytes - b.used);
      std::memcpy(b.data + b.used, text.data(), n);
      b.used += n;
      text.remove_prefix(n);
    }
  }

  size_t escapedLength() const {
    size_t length = jsonEscapedLength(head_);
    for (const Block& b : blocks_) length += jsonEscapedLength(std::string_view(b.data, b.used));
    return length;
  }

  // Passes the text on piece by piece, releasing each piece once passed; empty afterwards.
  template <class Take> void drain(Take take) {
    take(std::string_view(head_));
    std::string().swap(head_);
    for (size_t i = 0; i < blocks_.size(); ++i) {
      take(std::string_view(blocks_[i].data, blocks_[i].used));
      ::munmap(blocks_[i].data, kBlockBytes);
      blocks_[i].data = nullptr;
      blocks_[i].used = 0;
    }
    blocks_.clear();
    size_ = 0;
  }

 private:
  // Most days of a file are a few frames; a mapping each would only waste address space.
  static constexpr size_t kHeadBytes = size_t{64} << 10;
  static constexpr size_t kBlockBytes = size_t{1} << 20;
  struct Block {
    char* data = nullptr;
    size_t used = 0;
  };

  void addBlock() {
    blocks_.reserve(blocks_.size() + 1);  // a failure here leaves no mapping behind
    void* p = ::mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    blocks_.push_back(Block{static_cast<char*>(p), 0});
  }

  std::string head_;
  std::vector<Block> blocks_;
  size_t size_ = 0;
};

struct Day {
  DaySummary summary;
  FrameList frames;
};

// The days of one file, filled section by section.
class DayBook {
 public:
  // Walks the records of one section. budget counts the records the file can still hold, so
  // that overlapping sections of a hostile index cannot make the walk outgrow the file.
  void walkSection(ByteSource& source, uint64_t recordsAt, uint64_t count, RecordForm form,
                   bool lastRecordOpensWindow, const std::string& driver, uint64_t& budget);
  bool full() const { return full_; }
  // The length of the document text once escaped as a JSON string.
  size_t escapedDocumentLength() const;
  // Appends the document text, escaped as a JSON string, to out (and as it is to echo when
  // given); the book is empty afterwards.
  void moveDocument(std::string& out, std::FILE* echo);

 private:
  void closeWindow(DrvAggregate& window, int64_t duration, const std::string& driver);
  Day& dayOf(int64_t local, const std::string& driver);
  void appendFrame(Day& day, const DrvAggregate& frame);

  std::map<std::string, Day> days_;  // ordered by the day text, as the document lists them
  size_t frameBytes_ = 0;
  bool full_ = false;
};

void DayBook::walkSection(ByteSource& source, uint64_t recordsAt, uint64_t count, RecordForm form,
                          bool lastRecordOpensWindow, const std::string& driver, uint64_t& budget) {
  const size_t recordSize = form == RecordForm::kFull ? kDrvRecordSize : kCompactRecordSize;
  // A count beyond the end of the file is cut to the records actually there.
  const uint64_t available = recordsAt < source.size() ? (source.size() - recordsAt) / recordSize : 0;
  const uint64_t readable = std::min({count, available, budget});
  budget -= readable;

  uint8_t bytes[kDrvRecordSize];
  DrvAggregate window;
  uint32_t previousTime = 0;
  bool lastFolded = false;
  DrvRecord lastRecord;
  for (uint64_t i = 0; i < readable && !full_; ++i) {
    if (!readExact(source, recordsAt + i * recordSize, bytes, recordSize)) break;
    DrvRecord r = form == RecordForm::kFull ? parseDrvRecord(bytes) : parseCompactRecord(bytes);
    if (form == RecordForm::kFull && r.recordSize != kDrvRecordSize) continue;
    // json-c would write a non-finite coordinate as a bare NaN; such a position is no fix.
    if (!std::isfinite(r.latitude) || !std::isfinite(r.longitude)) r.latitude = r.longitude = 0;
    const bool last = i + 1 == count;
    if (last) lastRecord = r;

    if (window.count == 0) {
      addDrvRecord(window, r);
    } else if (r.time == previousTime) {
      addDrvRecord(window, r);
      if (last) lastFolded = true;
    } else {
      const int64_t gap = int64_t{r.time} - int64_t{previousTime};
      const int64_t span = int64_t{r.time} - int64_t{window.time};
      if (gap > kMaxGapSeconds || gap < 0) {
        diagf("drv gap of %lld s ends a window", static_cast<long long>(gap));
        closeWindow(window, int64_t{previousTime} - int64_t{window.time}, driver);
        addDrvRecord(window, r);
      } else if (span <= kMaxWindowSpan &&
                 localSeconds(r.time, r.tzOffset) / kSecondsPerDay ==
                     localSeconds(window.time, window.tzOffset) / kSecondsPerDay &&
                 !bringsChange(r, window, form) && !(lastRecordOpensWindow && last)) {
        addDrvRecord(window, r);
        if (last) lastFolded = true;
      } else {
        diagf("drv window of %lld s", static_cast<long long>(span));
        closeWindow(window, span, driver);
        addDrvRecord(window, r);
      }
    }
    previousTime = r.time;
  }
  if (full_) return;
  if (window.count != 0) closeWindow(window, int64_t{previousTime} - int64_t{window.time}, driver);
  // A last record that joined a window is listed once more on its own, after that window.
  if (lastFolded) {
    DrvAggregate alone;
    addDrvRecord(alone, lastRecord);
    appendFrame(dayOf(localSeconds(alone.time, alone.tzOffset), driver), alone);
  }
}

void DayBook::closeWindow(DrvAggregate& window, int64_t duration, const std::string& driver) {
  const int64_t local = localSeconds(window.time, window.tzOffset);
  Day& day = dayOf(local, driver);
  window.frameDuration = static_cast<int32_t>(duration);  // at most a gap plus a window span
  window.runningDistance = 0;
  appendFrame(day, window);
  const double distance =
      static_cast<double>(window.speedSum) / 100.0 / window.count * (static_cast<double>(duration) / 3600.0);
  DaySummary& s = day.summary;
  s.distance += distance;
  s.duration += duration;
  if (local % kSecondsPerDay / 3600 >= 12) {
    s.pmDistance += distance;
    s.pmDuration += duration;
  } else {
    s.amDistance += distance;
    s.amDuration += duration;
  }
  window = DrvAggregate{};
}

Day& DayBook::dayOf(int64_t local, const std::string& driver) {
  auto [it, created] = days_.try_emplace(dayText(local));
  if (created) it->second.summary.driver = driver;
  return it->second;
}

void DayBook::appendFrame(Day& day, const DrvAggregate& frame) {
  JsonPtr object = drvFrameJson(frame);
  if (!object) return;
  size_t length = 0;
  const char* text = json_object_to_json_string_length(object.get(), JSON_C_TO_STRING_SPACED, &length);
  if (!text) return;
  length = std::min(length, kFrameTextLimit);
  if (frameBytes_ + length + 8 > kDocumentLimit) {
    diagf("drv document over %zu bytes, walk stopped", kDocumentLimit);
    full_ = true;
    return;
  }
  day.frames.append(day.frames.empty() ? "    " : ",\n    ");
  day.frames.append(std::string_view(text, length));
  frameBytes_ += length + 6;
}

// A day's summary and the opening of its frame list.
std::string dayHeadText(const std::string& day, const DaySummary& s) {
  std::string text;
  appendf(text, "\"%s\": {", day.c_str());
  text += "  \"driver\": \"";
  text += jsonStringBody(s.driver);
  text += "\",\n";
  appendf(text, "  \"am_distance\": %.2f,\n", s.amDistance);
  appendf(text, "  \"am_duration\": \"%s\",\n", clockText(s.amDuration).c_str());
  appendf(text, "  \"pm_distance\": %.2f,\n", s.pmDistance);
  appendf(text, "  \"pm_duration\": \"%s\",\n", clockText(s.pmDuration).c_str());
  appendf(text, "  \"distance\": %.2f,\n", s.distance);
  appendf(text, "  \"duration\": \"%s\"", clockText(s.duration).c_str());
  text += ",\n  \"frames\": [\n";
  return text;
}

constexpr std::string_view kDocumentHead = "{\n\"dates\": {\n";
constexpr std::string_view kDayEnd = "      ]\n    }";
constexpr std::string_view kDayAfter = ",\n", kLastDayAfter = "\n";
constexpr std::string_view kDocumentEnd = "  }\n}";

size_t DayBook::escapedDocumentLength() const {
  size_t length = jsonEscapedLength(kDocumentHead) + jsonEscapedLength(kDocumentEnd);
  for (auto it = days_.begin(); it != days_.end(); ++it) {
    length += jsonEscapedLength(dayHeadText(it->first, it->second.summary)) + it->second.frames.escapedLength() +
              jsonEscapedLength(kDayEnd) + jsonEscapedLength(std::next(it) != days_.end() ? kDayAfter : kLastDayAfter);
  }
  return length;
}

void DayBook::moveDocument(std::string& out, std::FILE* echo) {
  // One locked write, as for any diagnostic line, released even when a piece cannot be made.
  struct EchoLock {
    std::FILE* f;
    explicit EchoLock(std::FILE* file) : f(file) {
      if (f) flockfile(f);
    }
    ~EchoLock() {
      if (f) funlockfile(f);
    }
    EchoLock(const EchoLock&) = delete;
    EchoLock& operator=(const EchoLock&) = delete;
  } lock(echo);
  auto put = [&](std::string_view piece) {
    appendJsonEscaped(out, piece);
    if (echo) std::fwrite(piece.data(), 1, piece.size(), echo);
  };
  put(kDocumentHead);
  for (auto it = days_.begin(); it != days_.end();) {
    put(dayHeadText(it->first, it->second.summary));
    it->second.frames.drain(put);
    put(kDayEnd);
    it = days_.erase(it);  // each day's frames are freed once written
    put(it != days_.end() ? kDayAfter : kLastDayAfter);
  }
  put(kDocumentEnd);
  if (echo) {
    std::fputc('\n', echo);
    std::fflush(echo);
  }
  frameBytes_ = 0;
}

// {"Header": header, "res": "failed"}, or without "Header" when there is none.
std::string replyText(JsonPtr header) {
  JsonPtr root(json_object_new_object());
  if (header) json_object_object_add(root.get(), "Header", header.release());
  json_object_object_add(root.get(), "res", json_object_new_string("failed"));
  size_t length = 0;
  const char* text = json_object_to_json_string_length(root.get(), JSON_C_TO_STRING_SPACED, &length);
  if (!text) return "{ \"res\": \"failed\" }";
  return std::string(text, length);
}

// {"Header": header, "DRV": document, "res": "ok"} as json-c prints it. The document is written
// straight into the reply, escaped, into room reserved to the byte: it never exists as a text
// of its own, and the reply never grows by copying itself.
std::string documentReply(JsonPtr header, DayBook& book, bool echoDocument) {
  size_t headerLength = 0;
  const char* headerText = json_object_to_json_string_length(header.get(), JSON_C_TO_STRING_SPACED, &headerLength);
  if (!headerText) return "{ \"res\": \"failed\" }";
  static constexpr std::string_view kOpen = "{ \"Header\": ";
  static constexpr std::string_view kDrv = ", \"DRV\": \"";
  static constexpr std::string_view kClose = "\", \"res\": \"ok\" }";
  std::string reply;
  reply.reserve(kOpen.size() + headerLength + kDrv.size() + book.escapedDocumentLength() + kClose.size());
  reply += kOpen;
  reply.append(headerText, headerLength);
  reply += kDrv;
  // The name-block tools print their document as well.
  book.moveDocument(reply, echoDocument ? diagnosticStream() : nullptr);
  reply += kClose;
  return reply;
}

std::string failedReply(JsonPtr header) {
  diag("file open error");
  return replyText(std::move(header));
}

void addText(json_object* obj, const char* key, const std::string& text) {
  json_object_object_add(obj, key, json_object_new_string_len(text.data(), static_cast<int>(text.size())));
}

JsonPtr modelHeader(const char* model) {
  JsonPtr header(json_object_new_object());
  json_object_object_add(header.get(), "model", json_object_new_string(model));
  return header;
}

JsonPtr binaryHeader(const uint8_t* h, uint32_t signature) {
  JsonPtr header(json_object_new_object());
  json_object* o = header.get();
  addText(o, "deviceID", fieldText(h + 6, 64));
  addText(o, "driverID", fieldText(h + 134, 64));
  addText(o, "firmVersion", fieldText(h + 70, 32));
  addText(o, "fmtVersion", std::to_string(le16(h + 4)));
  addText(o, "serialNumber", fieldText(h + 102, 32));
  addText(o, "vehicleNumber", fieldText(h + 198, 128));
  json_object_object_add(o, "status", json_object_new_int(h[326]));
  const char* model = signature == kSignatureVigl ? "VIGL" : signature == kSignatureTrax ? "TRAX" : "KTL";
  json_object_object_add(o, "model", json_object_new_string(model));
  return header;
}

bool sectionValid(const uint8_t* section) {
  const uint32_t signature = le32(section);
  return le32(section + 23) == 0 || signature == kSectionSignature || signature == kSectionSignatureAlt ||
         section[18] < 60;
}

uint64_t sectionRecordCount(const uint8_t* section) {
  const uint32_t count = le32(section + 19);
  return count == 0 ? 1 : count;
}

std::string nameBlockFile(ByteSource& source) {
  JsonPtr header = modelHeader("KTL");
  uint8_t block[kNameBlockSize];
  uint8_t head[kNameHeaderSize];
  if (!readExact(source, 0, block, sizeof block) || !readExact(source, kNameHeaderAt, head, sizeof head) ||
      le32(block + 40) == 0 || le32(block + 44) == 0 || le32(head) == 0) {
    return failedReply(std::move(header));
  }
  DayBook book;
  uint64_t budget = source.size() / kDrvRecordSize;
  book.walkSection(source, kNameRecordsAt, le32(block + 44), RecordForm::kFull, false, std::string(), budget);
  return documentReply(std::move(header), book, true);
}

std::string binaryFile(ByteSource& source, const uint8_t* fileHeader, uint32_t signature) {
  JsonPtr header = binaryHeader(fileHeader, signature);
  uint8_t head[kTableHeadSize];
  if (!readExact(source, kTableHeadAt, head, sizeof head)) return failedReply(std::move(header));

  const RecordForm form = signature == kSignatureVigl ? RecordForm::kCompact : RecordForm::kFull;
  uint64_t budget = source.size() / (form == RecordForm::kFull ? kDrvRecordSize : kCompactRecordSize);
  DayBook book;
  uint8_t section[kSectionHeaderSize];
  if (le32(head) == kSectionSignature) {
    if (!readExact(source, kTableBodyAt, section, sizeof section) || !sectionValid(section)) {
      return failedReply(std::move(header));
    }
    book.walkSection(source, kTableBodyAt + kSectionHeaderSize, sectionRecordCount(section), form, true,
                     fieldText(section + 27, 20), budget);
  } else {
    // The entries the file can hold, whatever the count claims.
    const uint64_t room = source.size() > kTableBodyAt ? (source.size() - kTableBodyAt) / kIndexEntrySize : 0;
    const uint64_t entries = std::min<uint64_t>(le32(head + 4), room);
    std::vector<uint32_t> offsets;
    offsets.reserve(entries);
    for (uint64_t i = 0; i < entries; ++i) {
      uint8_t entry[kIndexEntrySize];
      if (!readExact(source, kTableBodyAt + i * kIndexEntrySize, entry, sizeof entry)) break;
      offsets.push_back(le32(entry + 7));
    }
    for (uint32_t at : offsets) {
      if (book.full() || budget == 0) break;
      if (!readExact(source, at, section, sizeof section) || !sectionValid(section)) continue;
      book.walkSection(source, uint64_t{at} + kSectionHeaderSize, sectionRecordCount(section), form, true,
                       fieldText(section + 27, 20), budget);
    }
  }
  return documentReply(std::move(header), book, false);
}

std::string buildDocument(ByteSource& source) {
  uint8_t header[kFileHeaderSize];
  if (!readExact(source, 0, header, sizeof header)) return failedReply(nullptr);
  if (std::memcmp(header, "2024", 4) == 0 || std::memcmp(header, "2025", 4) == 0) return nameBlockFile(source);
  const uint32_t signature = le32(header);
  if (signature == kSignatureVigl || signature == kSignatureKtl || signature == kSignatureTrax) {
    return binaryFile(source, header, signature);
  }
  return failedReply(nullptr);
}

// The channel calls these on the UI thread: nothing may escape, not even an allocation failure.
template <class Build> std::string guarded(Build build) {
  try {
    return build();
  } catch (const std::exception& e) {
    diagf("drv document: %s", e.what());
    return "{ \"res\": \"failed\" }";
  }
}

}  // namespace

std::string buildDrvFileDocument(const std::string& path) {
  return guarded([&] {
    std::unique_ptr<ByteSource> file = ByteSource::openFile(path, kReadAhead);
    if (!file) return failedReply(nullptr);
    return buildDocument(*file);
  });
}

std::string buildDrvFileDocumentFromBytes(std::string_view bytes) {
  return guarded([&] {
    std::unique_ptr<ByteSource> source = ByteSource::fromMemory(bytes);
    return buildDocument(*source);
  });
}

}  // namespace zavix::media
