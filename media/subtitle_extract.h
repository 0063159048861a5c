#pragma once
// Telemetry carried in an MP4 subtitle track: the records text of a whole file,
// the file's "encoder" tag, and the device family of its payloads.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zavix::media {

struct SubtitleTrackText {
  int status = -1;        // 0 success, -1 failure
  bool hasRecords = false;  // false when no packet qualified
  std::string records;    // one line per qualifying packet, each ending in CR LF
  std::string encoder;    // the file's "encoder" metadata value, empty when absent
};

SubtitleTrackText decodeSubtitleTrack(const std::string& path);

// Appends the records line of one telemetry payload (without its CR LF): {"KEY":{...}}, KEY the
// payload's time in whole milliseconds. A 2488-byte payload is a PRZ record and any other not
// starting with '{' a TRAX text line, both written field by field, with null for a value that
// is not a finite number; a payload starting with '{' is copied as it is, up to its first NUL.
// False when the line is not JSON: a copied payload that is not JSON itself.
bool appendRecordsLine(std::string& out, unsigned long long key, const uint8_t* payload, size_t size);

struct EncoderTag {
  int status = -1;
  std::string encoder;
};
EncoderTag readEncoderTag(const std::string& path);

// Family codes of the telemetry payloads.
enum TelemetryFamily : int {
  kFamilyTrax4 = 1,
  kFamilyTrax6L = 2,
  kFamilyVigl3 = 3,
  kFamilyVigl40 = 4,
  kFamilyVigl40LT = 5,
  kFamilyPrz60 = 6,
  kFamilyUnknown = 7,
};
int detectTelemetryFamily(const std::string& path);
// The family of a file whose first qualifying telemetry payload is this one.
int telemetryFamilyOfPayload(const uint8_t* payload, size_t size);
// The model name an on-screen display shows for a family code ("UNKNOWN" outside 1..7).
const char* telemetryFamilyName(int code);

}  // namespace zavix::media
