#pragma once
// The recorders' own multi-channel container: headers, the walk over its records,
// the start information and the driving-record document of a file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zavix::media {

inline constexpr uint32_t ZAVIX_DESC_MEDIA_MAIN = 0x52430001;
inline constexpr uint32_t ZAVIX_RCVe_DESC_MAIN = 0x52433230;
inline constexpr uint32_t ZAVIX_DESC_FRAME = 0x52430003;
inline constexpr uint32_t ZAVIX_RCVe_DESC_FRAME = 0x52433232;

// Random access to the bytes of a file or of a buffer in memory (for fuzzing).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Copies up to n bytes at offset into out; returns the number copied (short at the end).
  virtual size_t readAt(uint64_t offset, void* out, size_t n) = 0;

  // A file opened for reading, or null when it cannot be opened. readAhead > 0 reads that
  // many bytes at a time and serves nearby reads from them; 0 reads exactly what is asked.
  static std::unique_ptr<ByteSource> openFile(const std::string& path, size_t readAhead);
  static std::unique_ptr<ByteSource> fromMemory(std::string_view bytes);
};

enum class RcvVariant { Basic, Extended };

struct RcvVideoInfo {
  uint16_t width = 0, height = 0, bitrate = 0, fps = 0;
};
struct RcvAudioInfo {
  uint16_t freq = 0, frameSize = 0, bitrate = 0;
};

struct RcvHeaders {
  RcvVariant variant = RcvVariant::Basic;
  uint32_t signature = 0;
  bool knownSignature = false;  // basic or extended signature
  std::string serial, firmware, driver;
  int channelCount = 1;        // extended: the header's count, 0 read as 1; basic: 1
  RcvVideoInfo video[16];      // basic: only channel 0
  RcvAudioInfo audio;
  uint32_t startTime = 0;      // seconds since 1970-01-01 UTC
  uint32_t recordCount = 0;
  uint64_t firstRecord = 0;    // offset of the first record header
};

enum class RcvKind { VideoFrame, AudioFrame, DrivingRecord, Other };

struct RcvRecord {
  uint32_t descriptor = 0;
  uint8_t rawKind = 0;  // the header's kind byte
  RcvKind kind = RcvKind::Other;
  bool keyFrame = false;
  uint32_t size = 0;
  uint8_t channel = 0;
  uint64_t stamp = 0;  // extended: milliseconds
  uint64_t payloadOffset = 0;
};

enum class RcvOpenError { None, CannotOpen, ShortHeader };

// Walks one container: headers first, then each record once, payload read or skipped.
class RcvReader {
 public:
  static std::unique_ptr<RcvReader> open(std::unique_ptr<ByteSource> source, RcvOpenError& error);
  const RcvHeaders& headers() const { return headers_; }

  // The next record's header. False at the end of the records, at a short header, or at
  // a header whose descriptor is not the variant's (which ends the walk and is reported).
  bool nextRcvRecord(RcvRecord& record);
  // The current record's payload; false when the file ends before it does.
  bool readPayload(std::string& out);
  // Bytes readPayloadInto writes: the payload and the next record's header, which comes with
  // the same read so that a walk costs one read per record it reads. 0 when the file ends
  // before the payload does (checked before the caller allocates anything).
  uint64_t payloadSpan() const;
  // The current record's payload into out, which has room for payloadSpan() bytes; what lies
  // behind the payload is scratch. False when the file ends before the payload does.
  bool readPayloadInto(uint8_t* out);
  // Records visited so far.
  uint32_t visited() const { return visited_; }
  // The walk ended at a header whose descriptor is not the variant's.
  bool brokenDescriptor() const { return broken_; }

 private:
  RcvReader(std::unique_ptr<ByteSource> source, RcvHeaders headers);
  std::unique_ptr<ByteSource> source_;
  RcvHeaders headers_;
  uint64_t position_ = 0;
  uint32_t visited_ = 0;
  bool broken_ = false;
  RcvRecord current_;
  static constexpr size_t kLargestRecordHeader = 156;  // the extended variant's
  size_t headerSize_ = 0;
  // The next header, when it came with the last payload read.
  uint8_t nextHeader_[kLargestRecordHeader] = {};
  uint64_t nextHeaderAt_ = UINT64_MAX;
};

// Opens a file by path; null with the reason when it cannot be read as a container.
std::unique_ptr<RcvReader> openRcv(const std::string& path, RcvOpenError& error, size_t readAhead = 0);

struct RcvStartInfo {
  int32_t startTime = 0;
  int32_t channelCount = 0;
  int32_t channelMask = 0;
};
RcvStartInfo readRcvStartInfo(const std::string& path);
RcvStartInfo readRcvStartInfo(std::unique_ptr<ByteSource> source, const std::string& label);

// The reply text of the driving-record document of a container.
std::string buildRcvDrvDocument(const std::string& path);
std::string buildRcvDrvDocument(std::unique_ptr<ByteSource> source);

}  // namespace zavix::media
