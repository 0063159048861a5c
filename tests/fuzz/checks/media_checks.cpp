/*
 * Feeds arbitrary bytes to the media entry points and tests properties that must hold for whatever
 * input arrives, since no expected output exists. Replies are tested for their JSON shape, RCV
 * input is read from memory and again through a scratch file and the results compared, and derived
 * names, lines and parameter sets are tested against the bytes they came from. Each check stops at
 * its first failure and returns that text. Apart from the scratch file, no state passes from one
 * check to another.
 */
#include "tests/fuzz/checks/media_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>

#include "media/drv_file.h"
#include "media/h264_scan.h"
#include "media/osd_records.h"
#include "media/osd_render.h"
#include "media/rcv.h"
#include "media/subtitle_extract.h"
#include "tests/fuzz/checks/json_check.h"

namespace zavix::fuzz {

namespace {

namespace media = zavix::media;

constexpr size_t kPrzRecordSize = 2488;

// Caps quoted input at 300 bytes so that a failure message stays readable; shorter text is
// returned whole.
std::string head(std::string_view text) { return std::string(text.substr(0, 300)); }

// nlohmann's strict error handler throws while dumping a string that is not valid UTF-8, so a
// completed dump is the proof. The dumped text itself is not needed.
bool isUtf8(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

std::string checkLines(const std::vector<media::OsdLine>& lines, const char* what) {
  for (const media::OsdLine& line : lines) {
    if (!isUtf8(line.text)) return std::string(what) + " display text is not UTF-8: " + head(line.text);
  }
  return {};
}

// The reply of a driving-record document: {"res": TEXT, "DRV": DOCUMENT TEXT, ...}. The
// document, when there is one, must be a JSON object holding `member` of the given kind.
std::string checkDocumentReply(const std::string& reply, const char* member, nlohmann::json::value_t kind,
                               bool documentMeansOk) {
  const auto members = replyMembers(reply);
  if (!members) return "reply is not a JSON object: " + head(reply);
  const auto res = members->find("res");
  if (res == members->end()) return "reply without \"res\": " + head(reply);
  const auto drv = members->find("DRV");
  // With documentMeansOk, "ok" without a document fails, and so does a document beside any other
  // result. Without it both combinations pass, and a document is still examined if present.
  if (documentMeansOk && (res->second == "ok") != (drv != members->end())) {
    return "\"res\" and \"DRV\" disagree: " + head(reply);
  }
  if (drv == members->end()) return {};
  const std::string& document = drv->second;
  const auto top = topLevelMembers(document);
  if (!top) return "document is not a JSON object: " + head(document);
  const auto found = top->find(member);
  // topLevelMembers keeps the kind of nested values but empties them, so only the type can be
  // compared here, not the content.
  if (found == top->end() || found->type() != kind) return std::string("document without its \"") + member + "\"";
  return {};
}

bool sameRecord(const media::RcvRecord& a, const media::RcvRecord& b) {
  return a.descriptor == b.descriptor && a.rawKind == b.rawKind && a.kind == b.kind && a.keyFrame == b.keyFrame &&
         a.size == b.size && a.channel == b.channel && a.stamp == b.stamp && a.payloadOffset == b.payloadOffset;
}

// Compares field by field, including all 16 video slots whatever channelCount says, so a
// difference in a slot beyond the count is also found.
bool sameHeaders(const media::RcvHeaders& a, const media::RcvHeaders& b) {
  if (a.variant != b.variant || a.signature != b.signature || a.knownSignature != b.knownSignature ||
      a.serial != b.serial || a.firmware != b.firmware || a.driver != b.driver || a.channelCount != b.channelCount ||
      a.startTime != b.startTime || a.recordCount != b.recordCount || a.firstRecord != b.firstRecord) {
    return false;
  }
  for (int c = 0; c < 16; ++c) {
    const media::RcvVideoInfo &x = a.video[c], &y = b.video[c];
    if (x.width != y.width || x.height != y.height || x.bitrate != y.bitrate || x.fps != y.fps) return false;
  }
  return a.audio.freq == b.audio.freq && a.audio.frameSize == b.audio.frameSize && a.audio.bitrate == b.audio.bitrate;
}

// The walk over the records through a small read-ahead window gives what the walk over
// memory gives.
std::string checkWalk(std::string_view bytes, const std::string& scratch) {
  media::RcvOpenError memoryError, fileError;
  std::unique_ptr<media::RcvReader> memory = media::RcvReader::open(media::ByteSource::fromMemory(bytes), memoryError);
  // The 256 keeps the read-ahead window small, so that even short inputs make the reader cross
  // window edges.
  std::unique_ptr<media::RcvReader> file = media::openRcv(scratch, fileError, 256);
  // The negations turn the pointers into booleans: both readers must open or both must fail, and
  // with the same error.
  if (memoryError != fileError || !memory != !file) return "the container opens differently through a file";
  if (!memory) return {};
  if (!sameHeaders(memory->headers(), file->headers())) return "the headers read differently through a file";
  media::RcvRecord a, b;
  std::string payloadA, payloadB;
  for (;;) {
    // Both readers advance in lockstep, and each payload is read before the next header. A payload
    // that neither reader can deliver is no failure, and the walk goes on to the next record.
    const bool more = memory->nextRcvRecord(a);
    if (more != file->nextRcvRecord(b)) return "the walk ends differently through a file";
    if (!more) break;
    if (!sameRecord(a, b)) return "a record header reads differently through a file";
    const bool readA = memory->readPayload(payloadA);
    if (readA != file->readPayload(payloadB) || (readA && payloadA != payloadB)) {
      return "a payload reads differently through a file";
    }
    if (readA && payloadA.size() != a.size) return "a payload of the wrong size";
  }
  // Equal records are not enough: both walks must also have counted the same visits and stopped on
  // the same broken descriptor.
  if (memory->visited() != file->visited() || memory->brokenDescriptor() != file->brokenDescriptor()) {
    return "the walk ends differently through a file";
  }
  return {};
}

}  // namespace

bool writeScratch(const std::string& path, std::string_view bytes) {
  // O_TRUNC matters because the path is reused: without it a shorter input would keep the tail of
  // a longer one before it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  // write may accept only part of the bytes, so the loop continues from done until everything is
  // written or a call makes no progress.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // close comes first in the condition so that the descriptor is released even after an incomplete
  // write.
  return ::close(fd) == 0 && done == bytes.size();
}

std::string checkDrvFile(std::string_view bytes, const std::string&) {
  const std::string reply = media::buildDrvFileDocumentFromBytes(bytes);
  return checkDocumentReply(reply, "dates", nlohmann::json::value_t::object, true);
}

// The memory results are taken first and serve as the reference. The scratch file must be written
// before any entry point that takes a path, including those in checkWalk.
std::string checkRcv(std::string_view bytes, const std::string& scratch) {
  const media::RcvStartInfo memoryInfo = media::readRcvStartInfo(media::ByteSource::fromMemory(bytes), "fuzz");
  const std::string memoryReply = media::buildRcvDrvDocument(media::ByteSource::fromMemory(bytes));
  if (std::string failed = checkDocumentReply(memoryReply, "frames", nlohmann::json::value_t::array, false);
      !failed.empty()) {
    return failed;
  }
  if (!writeScratch(scratch, bytes)) return "cannot write " + scratch;
  const media::RcvStartInfo fileInfo = media::readRcvStartInfo(scratch);
  if (fileInfo.startTime != memoryInfo.startTime || fileInfo.channelCount != memoryInfo.channelCount ||
      fileInfo.channelMask != memoryInfo.channelMask) {
    return "the start information differs through a file";
  }
  if (media::buildRcvDrvDocument(scratch) != memoryReply) return "the document reply differs through a file";
  return checkWalk(bytes, scratch);
}

std::string checkSubtitleRecords(std::string_view bytes, const std::string&) {
  unsigned long long key = 0;
  if (bytes.size() >= 8) {
    // Goes from the last byte to the first, so byte 0 ends up lowest: 01 02 followed by six zeros
    // gives 2, then 2 << 8 | 1 = 513. Inputs under 8 bytes keep key 0 and are payload as a whole.
    for (int i = 7; i >= 0; --i) key = key << 8 | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
    bytes.remove_prefix(8);
  }
  const auto* payload = reinterpret_cast<const uint8_t*>(bytes.data());
  std::string line;
  const bool json = media::appendRecordsLine(line, key, payload, bytes.size());
  // A payload that opens with a brace and does not have the PRZ size may legitimately yield a line
  // that is not JSON. All others, the empty payload included, must yield JSON.
  const bool copied = bytes.size() != kPrzRecordSize && !bytes.empty() && bytes[0] == '{';
  if (!copied && !json) return "a PRZ or TRAX line is said not to be JSON";
  // The family a file is shown as follows from the same payload.
  const int family = media::telemetryFamilyOfPayload(payload, bytes.size());
  const bool viglFamily =
      family == media::kFamilyVigl3 || family == media::kFamilyVigl40 || family == media::kFamilyVigl40LT;
  const int lineFamily = bytes.size() == kPrzRecordSize ? media::kFamilyPrz60 : media::kFamilyTrax4;
  // The size outranks the brace: 2488 bytes starting with a brace must still be PRZ60, while an
  // empty payload must be TRAX4.
  if (copied ? !viglFamily : family != lineFamily) return "the family disagrees with the line's form";
  // Tested before the return for lines that are not JSON, because a stray CR LF would split the
  // records text in either case.
  if (line.find("\r\n") != std::string::npos) return "the line breaks the records text: " + head(line);
  if (!json) return {};
  const auto members = topLevelMembers(line);
  if (!members) return "the line is not JSON: " + head(line);
  const auto record = members->find(std::to_string(key));
  // With key 513 the line must have the form {"513":{...}}, with no second member beside it.
  if (members->size() != 1 || record == members->end() || !record->is_object()) {
    return "the line is not one record under its time: " + head(line);
  }
  return {};
}

std::string checkOsdRecords(std::string_view bytes, const std::string&) {
  constexpr int64_t kStart = 1714552200;
  constexpr double kAt = 12.345;
  // The text readers get the bytes up to the first zero, while przRecord below gets the raw bytes.
  const std::string text(bytes.data(), strnlen(bytes.data(), bytes.size()));
  // przRecord receives a pointer without a length, so the size has to be tested here; shorter
  // inputs go through the text readers only.
  if (bytes.size() >= 80) {
    const media::TraxPrzDisplayRecord prz = media::przRecord(reinterpret_cast<const uint8_t*>(bytes.data()));
    if (std::string failed = checkLines(media::osdLinesTraxPrz(prz, kStart, kAt, "PRZ60"), "PRZ"); !failed.empty()) {
      return failed;
    }
  }
  const media::TraxPrzDisplayRecord trax = media::traxRecord(text);
  if (std::string failed = checkLines(media::osdLinesTraxPrz(trax, 0, kAt, "TRAX4"), "TRAX"); !failed.empty()) {
    return failed;
  }
  media::ViglDisplayRecord vigl;
  if (media::viglRecord(text, vigl)) {
    // One parsed record is laid out for each of the three families, since the input does not say
    // which one applies.
    for (int family : {3, 4, 5}) {
      if (std::string failed = checkLines(media::osdLinesVigl(vigl, kStart, kAt, "VIGL", family), "VIGL");
          !failed.empty()) {
        return failed;
      }
    }
  }
  return {};
}

std::string checkCameraName(std::string_view bytes, const std::string&) {
  const std::string path(bytes);
  const int64_t start = media::startTimeFromName(path);
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Six numbers are read from the front of the name; a name that cannot start with one has no time.
  size_t i = 0;
  while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
  // The rule works in one direction only. "clip.mp4" must give 0, while a name starting with a
  // digit or sign may give a time or 0.
  const bool number = i < name.size() && (std::isdigit(static_cast<unsigned char>(name[i])) || name[i] == '-' ||
                                          name[i] == '+');
  if (start != 0 && !number) return "a time from a name that does not start with one: " + head(name);
  return {};
}

std::string checkH264Scan(std::string_view bytes, const std::string&) {
  const std::string frame(bytes);
  const std::string sets = media::parameterSetsOf(frame);
  if (sets.empty()) return {};
  // The length is explicit because the literal begins with a zero byte and would otherwise become
  // an empty string.
  static const std::string kStartCode("\0\0\0\1", 4);
  if (sets.compare(0, 4, kStartCode) != 0) return "the parameter sets do not start with a start code";
  bool sps = false, pps = false;
  size_t at = 4;
  // The bound includes the size so that a start code at the very end is caught as an empty unit.
  // For 00 00 00 01 67 AA 00 00 00 01 68 BB, at goes 4, 10, 16 and the loop ends past size 12.
  while (at <= sets.size()) {
    size_t next = sets.find(kStartCode, at);
    if (next == std::string::npos) next = sets.size();
    const std::string unit = sets.substr(at, next - at);
    if (unit.empty()) return "an empty unit among the parameter sets";
    // The low five bits of the first byte are the NAL unit type: 0x67 gives 7, an SPS, and 0x68
    // gives 8, a PPS.
    const int type = static_cast<uint8_t>(unit[0]) & 0x1F;
    if (type != 7 && type != 8) return "a unit of type " + std::to_string(type) + " among the parameter sets";
    // An H.264 NAL unit cannot end in a zero byte, so one here means that padding or part of the
    // next start code was taken along.
    if (unit.back() == '\0') return "a unit ending in a zero byte";
    if (frame.find(unit) == std::string::npos) return "a unit that is not in the frame";
    (type == 7 ? sps : pps) = true;
    at = next + 4;
  }
  if (!sps || !pps) return "parameter sets without both an SPS and a PPS";
  return {};
}

}  // namespace zavix::fuzz
