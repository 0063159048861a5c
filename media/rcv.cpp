/*
 * Reads a multi-channel recording container through a byte source and turns it into start
 * information or a JSON reply holding its driving records. RcvReader::open picks the basic or
 * extended layout from the signature and finds the first record. nextRcvRecord then steps from
 * header to header, and the payload calls act on the record it returned last, so they must follow
 * it and come before the next step. readPayloadInto can also leave the following header behind for
 * that step. The document builder groups driving records by their time value, writes one frame per
 * group and appends totals at the end.
 */
#include "media/rcv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <json-c/json.h>

#include "media/byte_order.h"
#include "media/diagnostics.h"
#include "media/text_util.h"
#include "media/drv_record.h"
#include "media/ffmpeg_util.h"

namespace zavix::media {

namespace {

// Uses positioned reads, so the descriptor's own file offset plays no part. The size is taken once
// at opening and bounds later reads. The object owns the descriptor and closes it.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, uint64_t size, size_t readAhead) : fd_(fd), size_(size), window_(readAhead) {}
  ~FileSource() override { ::close(fd_); }
  uint64_t size() const override { return size_; }

  size_t readAt(uint64_t offset, void* out, size_t n) override {
    if (offset >= size_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    // Reads larger than the window go straight to the caller's buffer and leave the window as it
    // was, so a big payload does not displace the bytes held for small reads.
    if (window_.empty() || n > window_.size()) return readDirect(offset, out, n);
    // With a 4096-byte window, a 150-byte read at 4858 loads bytes up to 8954. A read at 5008 is
    // then a copy, while 150 bytes at 8900 would end at 9050, so the window is loaded again from
    // 8900.
    if (offset < windowStart_ || offset + n > windowStart_ + windowFill_) {
      windowStart_ = offset;
      windowFill_ = readDirect(offset, window_.data(), window_.size());
    }
    // The fill can be less than asked for when the underlying read came up short, so the copy is
    // limited to what the window really holds.
    size_t have = static_cast<size_t>(std::min<uint64_t>(n, windowStart_ + windowFill_ - offset));
    std::memcpy(out, window_.data() + (offset - windowStart_), have);
    return have;
  }

 private:
  // pread may return fewer bytes than requested, hence the loop. End of file and errors both end
  // it, and callers see either one as a short count.
  size_t readDirect(uint64_t offset, void* out, size_t n) {
    size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd_, static_cast<char*>(out) + done, n - done, static_cast<off_t>(offset + done));
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

  int fd_;
  uint64_t size_;
  std::vector<char> window_;
  uint64_t windowStart_ = 0;
  size_t windowFill_ = 0;
};

// Holds only a view: the caller's bytes must outlive this source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t readAt(uint64_t offset, void* out, size_t n) override {
    if (offset >= bytes_.size()) return 0;
    n = std::min<size_t>(n, bytes_.size() - static_cast<size_t>(offset));
    std::memcpy(out, bytes_.data() + offset, n);
    return n;
  }

 private:
  std::string_view bytes_;
};

constexpr size_t kLeadingBlock = 58;
constexpr size_t kBasicMainHeader = 604;
constexpr size_t kExtendedMainHeader = 740;
constexpr size_t kBasicInfoHeader = 158;
constexpr size_t kExtendedInfoHeader = 164;
constexpr size_t kBasicReserved = 4096;
constexpr size_t kBasicRecordHeader = 150;
constexpr size_t kExtendedRecordHeader = 156;
// Sizes the header buffer in nextRcvRecord, so it must stay the larger of the two record header
// sizes.
constexpr size_t kMaxRecordHeader = kExtendedRecordHeader;

// Ends at the first zero byte or at the full width, so a field filled to its last byte needs no
// terminator.
std::string paddedText(const uint8_t* p, size_t width) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), width));
}

// The entry's first byte is skipped; the four little-endian values fill bytes 1 to 8, which makes
// an entry 9 bytes long.
RcvVideoInfo videoInfo(const uint8_t* p) { return {le16(p + 1), le16(p + 3), le16(p + 5), le16(p + 7)}; }
RcvAudioInfo audioInfo(const uint8_t* p) { return {le16(p + 1), le16(p + 3), le16(p + 5)}; }

}  // namespace

std::unique_ptr<ByteSource> ByteSource::openFile(const std::string& path, size_t readAhead) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Only regular files pass, because st_size becomes the limit for every later read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FileSource>(fd, static_cast<uint64_t>(st.st_size), readAhead);
}

std::unique_ptr<ByteSource> ByteSource::fromMemory(std::string_view bytes) {
  return std::make_unique<MemorySource>(bytes);
}

// Members are initialised in the order the class declares them. headers_ has to stay declared
// before position_ and headerSize_, which are computed from it after the argument has been moved
// away.
RcvReader::RcvReader(std::unique_ptr<ByteSource> source, RcvHeaders headers)
    : source_(std::move(source)), headers_(std::move(headers)), position_(headers_.firstRecord),
      headerSize_(headers_.variant == RcvVariant::Extended ? kExtendedRecordHeader : kBasicRecordHeader) {
  // The class sizes nextHeader_ with its own constant; this keeps it equal to the size used here,
  // so that copying a header never overruns it.
  static_assert(kLargestRecordHeader == kMaxRecordHeader);
}

std::unique_ptr<RcvReader> RcvReader::open(std::unique_ptr<ByteSource> source, RcvOpenError& error) {
  // The reason is set ahead of the checks it covers, so each early return already carries the
  // right one.
  error = RcvOpenError::CannotOpen;
  if (!source) return nullptr;
  error = RcvOpenError::ShortHeader;
  RcvHeaders h;

  uint8_t probe[23] = {0};
  size_t probed = source->readAt(0, probe, sizeof probe);
  uint64_t at = 0;
  if (probed >= 16) {
    // The name is looked for at two offsets, and each test first makes sure its four bytes were
    // read: 15 + 4 = 19 and 19 + 4 = 23. A match moves all header offsets on by the leading block.
    bool at15 = probed >= 19 && std::memcmp(probe + 15, ".rcv", 4) == 0;
    bool at19 = probed >= 23 && std::memcmp(probe + 19, ".rcv", 4) == 0;
    if (at15 || at19) at = kLeadingBlock;
  }

  uint8_t main[kExtendedMainHeader];
  // The signature alone is read first because it decides how long the main header is. An unknown
  // signature is walked as basic, with knownSignature left false for callers that care.
  if (source->readAt(at, main, 4) != 4) return nullptr;
  h.signature = le32(main);
  h.variant = h.signature == ZAVIX_RCVe_DESC_MAIN ? RcvVariant::Extended : RcvVariant::Basic;
  h.knownSignature = h.signature == ZAVIX_RCVe_DESC_MAIN || h.signature == ZAVIX_DESC_MEDIA_MAIN;
  const bool extended = h.variant == RcvVariant::Extended;
  const size_t mainSize = extended ? kExtendedMainHeader : kBasicMainHeader;
  const size_t infoSize = extended ? kExtendedInfoHeader : kBasicInfoHeader;
  if (source->readAt(at, main, mainSize) != mainSize) return nullptr;
  uint8_t info[kExtendedInfoHeader];
  if (source->readAt(at + mainSize, info, infoSize) != infoSize) return nullptr;

  if (extended) {
    h.serial = paddedText(main + 6, 64);
    h.firmware = paddedText(main + 70, 64);
    // Zero bytes are left out wherever they stand, so text after a zero is kept, unlike in
    // paddedText.
    for (size_t i = 0; i < 64; ++i) {
      if (main[134 + i] != 0) h.driver += static_cast<char>(main[134 + i]);
    }
    h.channelCount = main[328] == 0 ? 1 : main[328];
    // Sixteen 9-byte entries from offset 329 end at 473, exactly where the audio entry begins.
    for (int c = 0; c < 16; ++c) h.video[c] = videoInfo(main + 329 + 9 * c);
    h.audio = audioInfo(main + 473);
  } else {
    h.channelCount = 1;
    h.video[0] = videoInfo(main + 328);
    h.audio = audioInfo(main + 337);
  }
  h.startTime = le32(info + 4);
  h.recordCount = le32(info + 18);
  // Without a leading block this gives 740 + 164 = 904 for extended and 604 + 158 + 4096 = 4858
  // for basic; with one, both are 58 higher.
  h.firstRecord = at + mainSize + infoSize + (extended ? 0 : kBasicReserved);

  error = RcvOpenError::None;
  return std::unique_ptr<RcvReader>(new RcvReader(std::move(source), std::move(h)));
}

bool RcvReader::nextRcvRecord(RcvRecord& record) {
  if (broken_ || visited_ >= headers_.recordCount) return false;
  const bool extended = headers_.variant == RcvVariant::Extended;
  const size_t headerSize = headerSize_;
  uint8_t b[kMaxRecordHeader];
  // The header is already in memory when the last payload was read with readPayloadInto. Matching
  // by offset keeps an older saved header from being taken for this one.
  if (position_ == nextHeaderAt_) {
    std::memcpy(b, nextHeader_, headerSize);
  } else if (source_->readAt(position_, b, headerSize) != headerSize) {
    // A short header ends the walk without setting broken_, so callers can tell a truncated file
    // from a wrong descriptor.
    return false;
  }
  RcvRecord r;
  r.descriptor = le32(b);
  if (extended) {
    if (r.descriptor != ZAVIX_RCVe_DESC_FRAME) {
      std::fprintf(stderr, "rcve file system broken %x\n", r.descriptor);
      broken_ = true;
      return false;
    }
    r.rawKind = b[8];
    // Here kind 0 covers all video and a separate byte marks key frames. The basic layout spends
    // kinds 0 and 1 on video, which moves audio and driving records up by one.
    r.kind = r.rawKind == 0 ? RcvKind::VideoFrame
             : r.rawKind == 1 ? RcvKind::AudioFrame
             : r.rawKind == 2 ? RcvKind::DrivingRecord
                              : RcvKind::Other;
    r.keyFrame = r.kind == RcvKind::VideoFrame && b[10] != 0;
    r.size = le32(b + 11);
    r.channel = b[15];
    r.stamp = le64(b + 16);
  } else {
    if (r.descriptor != ZAVIX_DESC_FRAME) {
      std::fputs("rcv file system broken\n", stderr);
      broken_ = true;
      return false;
    }
    r.rawKind = b[8];
    r.kind = r.rawKind <= 1 ? RcvKind::VideoFrame
             : r.rawKind == 2 ? RcvKind::AudioFrame
             : r.rawKind == 3 ? RcvKind::DrivingRecord
                              : RcvKind::Other;
    r.keyFrame = r.rawKind == 0;
    r.size = le32(b + 9);
    r.channel = b[13];
    r.stamp = le64(b + 14);
  }
  // A basic record at 4858 with 1000 payload bytes has its payload at 5008 and the next header at
  // 6008. The sums are 64-bit, so a large size field does not wrap.
  r.payloadOffset = position_ + headerSize;
  // The payload is passed over here whether or not the caller reads it.
  position_ = r.payloadOffset + r.size;
  ++visited_;
  // Kept separately from the caller's copy: the payload calls use this one, so changing the
  // returned record does not affect them.
  current_ = r;
  record = r;
  return true;
}

// Does not move the walk, so it may be skipped or repeated for the same record. The following
// header is not saved here.
bool RcvReader::readPayload(std::string& out) {
  // Checked against the file first: a hostile size never turns into an allocation.
  if (current_.payloadOffset > source_->size() || current_.size > source_->size() - current_.payloadOffset) {
    return false;
  }
  out.resize(current_.size);
  return source_->readAt(current_.payloadOffset, out.data(), current_.size) == current_.size;
}

uint64_t RcvReader::payloadSpan() const {
  if (current_.payloadOffset > source_->size() || current_.size > source_->size() - current_.payloadOffset) return 0;
  // Even an empty payload gives a non-zero span, which leaves 0 free to mean that the payload does
  // not fit. For the last record the span may reach past the end of the file.
  return uint64_t{current_.size} + headerSize_;
}

bool RcvReader::readPayloadInto(uint8_t* out) {
  const uint64_t span = payloadSpan();
  if (span == 0) return false;
  const size_t got = source_->readAt(current_.payloadOffset, out, static_cast<size_t>(span));
  if (got < current_.size) return false;
  // Only a full read includes a complete next header. After the last record the read is usually
  // shorter; the payload still counts as read, and the next step goes to the source.
  if (got == span) {
    std::memcpy(nextHeader_, out + current_.size, headerSize_);
    nextHeaderAt_ = current_.payloadOffset + current_.size;
  }
  return true;
}

std::unique_ptr<RcvReader> openRcv(const std::string& path, RcvOpenError& error, size_t readAhead) {
  return RcvReader::open(ByteSource::openFile(path, readAhead), error);
}

RcvStartInfo readRcvStartInfo(std::unique_ptr<ByteSource> source, const std::string& label) {
  RcvStartInfo info;
  RcvOpenError error;
  std::unique_ptr<RcvReader> reader = RcvReader::open(std::move(source), error);
  if (!reader) {
    std::fprintf(stderr, "ERROR FOPEN %s\n", label.c_str());
    return info;
  }
  const RcvHeaders& h = reader->headers();
  info.startTime = static_cast<int32_t>(h.startTime);
  // A container without records reports no channels, whatever its header says.
  info.channelCount = h.recordCount == 0 ? 0 : h.channelCount;
  bool seen[2] = {false, false};
  RcvRecord r;
  while (reader->nextRcvRecord(r)) {
    // Kind 0 means any video frame in an extended file but only a key frame in a basic one.
    // Channels 0 and 1 both seen give a mask of 3; higher channels are not counted.
    if (r.rawKind == 0 && r.channel < 2) seen[r.channel] = true;
  }
  // A broken descriptor in a basic file discards what was counted; an extended file, or a
  // walk cut short by the end of the file, keeps it.
  if (reader->brokenDescriptor() && h.variant == RcvVariant::Basic) return info;
  info.channelMask = (seen[0] ? 1 : 0) + (seen[1] ? 2 : 0);
  return info;
}

// No read-ahead, since the walk touches only headers and skips the payloads between them.
RcvStartInfo readRcvStartInfo(const std::string& path) { return readRcvStartInfo(ByteSource::openFile(path, 0), path); }

}  // namespace zavix::media

namespace zavix::media {

namespace {

// One page at a time: small records that lie close together come with one read, while
// large video payloads are still passed over rather than read.
constexpr size_t kDocumentReadAhead = 4 * 1024;

// {"res": res}, the reply without a document.
std::string replyText(const char* res) {
  // The reply object takes over the string added to it and owns the printed text, so the text is
  // copied into the result before the object is released.
  JsonPtr reply(json_object_new_object());
  json_object_object_add(reply.get(), "res", json_object_new_string(res));
  return json_object_to_json_string(reply.get());
}

// {"DRV": document, "res": "ok"} as json-c prints it, around the escaped document. The reply
// is written directly, so the document never exists a second time as its own text.
constexpr std::string_view kReplyHead = "{ \"DRV\": \"";
// Closes the string opened by kReplyHead: the document travels as a JSON string inside the reply,
// which is why everything between the two is escaped.
constexpr std::string_view kReplyTail = "\", \"res\": \"ok\" }";
// Room kept free after each frame for the totals and the reply's end, so that they can be
// written even after the text could not grow any more.
constexpr size_t kTotalsRoom = 1024;
constexpr size_t kFirstReserve = 4096 + kTotalsRoom;

}  // namespace

std::string buildRcvDrvDocument(std::unique_ptr<ByteSource> source) {
  RcvOpenError error;
  std::unique_ptr<RcvReader> reader = RcvReader::open(std::move(source), error);
  // Only a source that cannot be opened answers "failed". A short header or an unknown signature
  // answers "ok" without a document.
  if (error == RcvOpenError::CannotOpen) {
    diag("file open error");
    return replyText("failed");
  }
  if (!reader || !reader->headers().knownSignature) return replyText("ok");

  const bool extended = reader->headers().variant == RcvVariant::Extended;
  const uint8_t drvKind = extended ? 2 : 3;
  std::string reply;
  try {
    reply.reserve(kFirstReserve);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "alloc %zu byte fail\n", kFirstReserve);
    return replyText("ok");
  }
  reply += kReplyHead;
  appendJsonEscaped(reply, "{\n  \"frames\": [\n");

  DrvAggregate aggregate;
  int32_t seconds = 0;
  double distance = 0;
  uint32_t firstOdometer = 0, lastOdometer = 0;
  bool anyFrame = false;
  size_t wanted = 0;

  // Closes the current group. It must be called only with at least one record in the aggregate,
  // because the average divides by the count. The frame carries the totals from before its own
  // group, so the first one shows zero duration and distance.
  auto writeFrame = [&]() {
    aggregate.frameDuration = seconds;
    aggregate.runningDistance = distance;
    JsonPtr frame = drvFrameJson(aggregate);
    size_t length = 0;
    const char* frameText = json_object_to_json_string_length(frame.get(), JSON_C_TO_STRING_SPACED, &length);
    const std::string_view separator = anyFrame ? ",\n    " : "    ";
    const std::string_view frameView(frameText, length);
    const size_t need = jsonEscapedLength(separator) + jsonEscapedLength(frameView) + kTotalsRoom;
    // With 5120 bytes reserved and 4000 used, 1120 are free; a frame of 200 escaped bytes needs
    // 200 + 1024 = 1224, so the reply grows first.
    if (reply.capacity() - reply.size() < need) {
      // Grown before anything of the frame is written: when it cannot grow, the document
      // ends with the frames before it.
      wanted = reply.size() + need;
      reply.reserve(wanted);
    }
    appendJsonEscaped(reply, separator);
    appendJsonEscaped(reply, frameView);
    anyFrame = true;
    // The second's average speed: the sum covers every record of the second.
    distance += static_cast<double>(aggregate.speedSum / aggregate.count) / 100.0 / 3600.0;
    // Counts groups written, not clock time, so a gap between records adds nothing to the
    // duration.
    ++seconds;
    aggregate = DrvAggregate{};
  };

  RcvRecord record;
  std::string payload;
  try {
    while (reader->nextRcvRecord(record)) {
      if (record.rawKind != drvKind) continue;
      // Checked before parsing, so that the parser gets exactly the number of bytes a record has.
      if (record.size != kDrvRecordSize) {
        diag("invalid drv size");
        continue;
      }
      // A truncated payload ends the walk, but the group collected so far is still written below.
      if (!reader->readPayload(payload)) break;
      DrvRecord drv = parseDrvRecord(reinterpret_cast<const uint8_t*>(payload.data()));
      // Any change of time closes the group. For times 10, 10, 11 the third record writes the
      // frame for 10 and starts the one for 11.
      if (aggregate.count > 0 && drv.time != aggregate.time) writeFrame();
      addDrvRecord(aggregate, drv);
      // Zero counts as no reading, so it neither starts nor ends the odometer range.
      if (drv.odometer != 0) {
        if (firstOdometer == 0) firstOdometer = drv.odometer;
        lastOdometer = drv.odometer;
      }
    }
    // The last group has no later record to close it.
    if (aggregate.count > 0) writeFrame();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "realloc %zu byte fail\n", wanted);
  }

  // A few hundred bytes at most, within the room kept free: writing them never grows the reply.
  std::string totals = "\n  ],\n";
  if (firstOdometer != 0) {
    // Readings 12345 and 12400 give a distance of 5.5, from 1234.5 to 1240.0. Converting before
    // subtracting avoids unsigned wrap-around when the last reading is the smaller one.
    appendf(totals, "  \"distance\": %.1f,\n", (static_cast<double>(lastOdometer) - firstOdometer) / 10.0);
    appendf(totals, "  \"duration\": \"%s\",\n", clockText(seconds).c_str());
    appendf(totals, "  \"odometer_from\": \"%.1f\",\n", firstOdometer / 10.0);
    appendf(totals, "  \"odometer_to\": \"%.1f\"\n", lastOdometer / 10.0);
  } else {
    // Without any odometer reading, the distance summed from the average speeds stands in, and the
    // odometer fields are left out.
    appendf(totals, "  \"distance\": %.2f,\n", distance);
    appendf(totals, "  \"duration\": \"%s\"\n", clockText(seconds).c_str());
  }
  totals += "}";
  appendJsonEscaped(reply, totals);
  reply += kReplyTail;
  return reply;
}

std::string buildRcvDrvDocument(const std::string& path) {
  return buildRcvDrvDocument(ByteSource::openFile(path, kDocumentReadAhead));
}

}  // namespace zavix::media
