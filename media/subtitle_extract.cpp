#include "media/subtitle_extract.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include <json-c/json.h>
#include <nlohmann/json.hpp>

#include "media/byte_order.h"
#include "media/diagnostics.h"
#include "media/osd_records.h"
#include "media/text_util.h"
#include "media/ffmpeg_util.h"

namespace zavix::media {

namespace {

constexpr int kMinPayloadSize = 80;
constexpr int kPrzRecordSize = 2488;
constexpr size_t kMaxTagBytes = 255;

// Bytes read per system call. The camera cards are slow and the subtitle samples are
// small and scattered between video chunks: a large read-ahead would pull in the video
// payloads around every sample, which nothing here needs.
constexpr const char* kReadBlockSize = "1024";

struct OpenedInput {
  InputContextPtr fmt;
  int subtitleStream = -1;
};

int lastSubtitleStream(const AVFormatContext* fmt) {
  int chosen = -1;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) chosen = static_cast<int>(i);
  }
  return chosen;
}

// Only the telemetry track is read; every other stream's payload is skipped unread.
void keepOnlyStream(AVFormatContext* fmt, int keep) {
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    fmt->streams[i]->discard = static_cast<int>(i) == keep ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
}

// Opens the file and probes it. The telemetry track is picked (and the others set aside)
// before probing, so probing does not decode video it will never need.
// The container opened and its header read: enough for its metadata.
InputContextPtr openHeader(const std::string& path) {
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    diag("Could not allocate context");
    return nullptr;
  }
  AVDictionary* rawOptions = nullptr;
  av_dict_set(&rawOptions, "blocksize", kReadBlockSize, 0);
  int ret = avformat_open_input(&raw, path.c_str(), nullptr, &rawOptions);
  DictionaryPtr options(rawOptions);
  if (ret < 0) {  // avformat_open_input frees the context on failure
    diagf("avformat_open_input failed : %s", errorText(ret).c_str());
    return nullptr;
  }
  return InputContextPtr(raw);
}

std::optional<OpenedInput> openInput(const std::string& path) {
  OpenedInput in;
  in.fmt = openHeader(path);
  if (!in.fmt) return std::nullopt;
  AVFormatContext* fmt = in.fmt.get();

  in.subtitleStream = lastSubtitleStream(fmt);
  keepOnlyStream(fmt, in.subtitleStream);

  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    diag("avformat_find_stream_info failed");
    if (fmt->nb_streams > 0) {
      const AVStream* first = fmt->streams[0];
      fmt->duration = first->duration == AV_NOPTS_VALUE
                          ? AV_NOPTS_VALUE
                          : av_rescale_q(first->duration, first->time_base, AV_TIME_BASE_Q);
    }
  }
  // Probing may have appended streams (never for MP4, but cheap to honour).
  int after = lastSubtitleStream(fmt);
  if (after != in.subtitleStream) {
    in.subtitleStream = after;
    keepOnlyStream(fmt, after);
  }
  if (fmt->pb) fmt->pb->eof_reached = 0;
  return in;
}

std::string readEncoder(const AVFormatContext* fmt) {
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(fmt->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    if (std::strcmp(entry->key, "encoder") == 0) {
      std::string value(entry->value);
      if (value.size() > kMaxTagBytes) value.resize(kMaxTagBytes);
      return value;
    }
    diagf("%s: %s", entry->key, entry->value);
  }
  return {};
}

// FFmpeg's plain "text" decoder, used as the gate every telemetry packet must pass.
CodecContextPtr openTextDecoder(const AVStream* stream) {
  CodecContextPtr ctx(avcodec_alloc_context3(nullptr));
  if (!ctx) {
    diag("avcodec_alloc_context3 failed");
    return nullptr;
  }
  const AVCodec* text = avcodec_find_decoder_by_name("text");
  if (!text || avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0) {
    diag("fail subtitle reading");
    return nullptr;
  }
  ctx->codec_id = text->id;
  ctx->pkt_timebase = stream->time_base;
  if (avcodec_open2(ctx.get(), text, nullptr) < 0) {
    diag("fail subtitle reading");
    return nullptr;
  }
  return ctx;
}

enum class GateResult { Accepted, Skipped, EndOfTrack };

// Text of 7-bit characters up to the first NUL, starting with a non-NUL, is always valid
// UTF-8 whatever escaping the decoder applies, so the decoder always yields a subtitle for it.
// Telemetry is nearly always such text; answering it here spares the decoder's per-character
// work, which costs more than reading the whole track.
bool alwaysDecodable(const AVPacket* pkt) {
  const uint8_t* p = pkt->data;
  const uint8_t* end = p + pkt->size;
  if (p == end || *p == 0) return false;
  uint8_t high = 0;
  for (; p < end && *p; ++p) high |= *p;
  return (high & 0x80) == 0;
}

// True when the decoder yields a subtitle for the packet; the decoded text itself is not used.
GateResult passesTextDecoder(AVCodecContext* ctx, AVPacket* pkt) {
  if (alwaysDecodable(pkt)) return GateResult::Accepted;
  AVSubtitle sub{};
  int got = 0;
  int ret = avcodec_decode_subtitle2(ctx, &sub, &got, pkt);
  if (ret >= 0) avsubtitle_free(&sub);
  if (ret < 0) return GateResult::Skipped;
  if (got < 0) return GateResult::EndOfTrack;
  return got ? GateResult::Accepted : GateResult::Skipped;
}

// Whole milliseconds of a stamp, truncated, computed exactly. Stamps inside the 32-bit
// range give what a 32-bit count gives; larger ones are used whole rather than wrapped,
// and times before zero are keyed 0.
uint64_t stampToMillis(int64_t stamp, AVRational timeBase) {
  if (stamp <= 0 || timeBase.num <= 0 || timeBase.den <= 0) return 0;
  __extension__ using Wide = __int128;  // stamp × numerator × 1000 overflows 64 bits for large stamps
  Wide ms = static_cast<Wide>(stamp) * timeBase.num * 1000 / timeBase.den;
  return ms > static_cast<Wide>(UINT64_MAX) ? UINT64_MAX : static_cast<uint64_t>(ms);
}

int32_t readI32(const uint8_t* p) { return static_cast<int32_t>(le32(p)); }
int16_t readI16(const uint8_t* p) { return static_cast<int16_t>(le16(p)); }

// A real as "%f", or as null when it is NaN or infinite: "%f" writes those as bare words that
// no JSON reader takes, and the line would be lost whole.
class RealText {
 public:
  explicit RealText(double v) {
    if (std::isfinite(v)) {
      std::snprintf(text_, sizeof text_, "%f", v);
    } else {
      std::memcpy(text_, "null", 5);
    }
  }
  const char* c_str() const { return text_; }

 private:
  char text_[320];  // the longest "%f" of a double: sign, 309 digits, point, six decimals
};

void appendPrzLine(std::string& out, unsigned long long key, const uint8_t* r) {
  appendf(out,
          "{\"%llu\":{\"MODEL\":\"%s\",\"PRODUCT\":%d,\"VERSION\":\"%s\",\"CAN_SPEED\":%d,\"RPM\":%d,"
          "\"SIGNAL_L\":%d,\"SIGNAL_R\":%d,\"SIGNAL_BRAKE\":%d,\"GPS_SIGNAL\":%d,\"GPS_FIX\":%d,"
          "\"GPS_SPEED\":%d,\"GPS_LAT\":%s,\"GPS_LON\":%s,\"GPS_DIRECTION\":%d,\"GSENSOR_X\":%d,"
          "\"GSENSOR_Y\":%d,\"GSENSOR_Z\":%d,\"LDW_STATUS\":%d,\"FCW_STATUS\":%d,\"PCW_STATUS\":%d,"
          "\"LEFT_DISTANCE\":%d,\"RIGHT_DISTANCE\":%d,\"FORWARD_TTC\":%d,\"IS_MPH\":%d,\"SLR_ACTIVE\":%d,"
          "\"SLR_RESULT\":%d,\"SLR_SPEED_LIMIT\":%d}}",
          key, "PRZ-60", r[71], "1.0.0", readI32(r + 4), readI32(r + 8), r[12], r[13], r[14], readI32(r + 16),
          readI32(r + 20), readI32(r + 40), RealText(leDouble(r + 24)).c_str(), RealText(leDouble(r + 32)).c_str(),
          readI32(r + 44), readI32(r + 48), readI32(r + 52), readI32(r + 56), r[60], r[66], r[70], readI16(r + 62),
          readI16(r + 64), readI16(r + 68), r[72], readI16(r + 74), readI16(r + 76), readI16(r + 78));
}

void appendTraxLine(std::string& out, unsigned long long key, const char* line) {
  const TraxTextValues v = parseTraxText(line);
  appendf(out,
          "{\"%llu\":{\"MODEL\":\"%s\",\"PRODUCT\":%d,\"VERSION\":\"%d.%d.%d\",\"CAN_SPEED\":%d,\"RPM\":%d,"
          "\"SIGNAL_L\":%d,\"SIGNAL_R\":%d,\"SIGNAL_BRAKE\":%d,\"GPS_SIGNAL\":%d,\"GPS_FIX\":%d,"
          "\"GPS_SPEED\":%d,\"GPS_LAT\":%s,\"GPS_LON\":%s,\"GPS_DIRECTION\":%d,\"GSENSOR_X\":%s,"
          "\"GSENSOR_Y\":%s,\"GSENSOR_Z\":%s,\"LDW_STATUS\":%d,\"FCW_STATUS\":%d,\"PCW_STATUS\":%d,"
          "\"LEFT_DISTANCE\":%d,\"RIGHT_DISTANCE\":%d,\"FORWARD_TTC\":%d,\"IS_MPH\":%d,\"SLR_ACTIVE\":%d,"
          "\"SLR_RESULT\":%d,\"SLR_SPEED_LIMIT\":%d}}",
          key, "TRAX", v.product, v.major, v.minor, v.patch, v.canSpeed, v.rpm, v.signalL, v.signalR, v.brake,
          v.gpsSignal, v.gpsFix, v.gpsSpeed, RealText(v.lat).c_str(), RealText(v.lon).c_str(), v.gpsDirection,
          RealText(v.gx).c_str(), RealText(v.gy).c_str(), RealText(v.gz).c_str(), v.ldw, v.fcw, v.pcw,
          v.leftDistance, v.rightDistance, v.ttc, v.isMph, v.slrActive, v.slrResult, v.slrLimit);
}

// The payload as C text: up to its first NUL. The demuxer pads packet data with zeros,
// but a copy keeps this independent of that.
std::string payloadText(const uint8_t* payload, size_t size) {
  const char* data = reinterpret_cast<const char*>(payload);
  return std::string(data, strnlen(data, size));
}

}  // namespace

bool appendRecordsLine(std::string& out, unsigned long long key, const uint8_t* payload, size_t size) {
  if (size == kPrzRecordSize) {
    appendPrzLine(out, key, payload);
    return true;
  }
  if (size == 0 || payload[0] != '{') {
    appendTraxLine(out, key, payloadText(payload, size).c_str());
    return true;
  }
  appendf(out, "{\"%llu\":", key);
  std::string text = payloadText(payload, size);
  // CR LF ends a line of the records text, so inside a payload it would cut the record in two.
  // Its CR becomes a space: in JSON both are whitespace, and a CR inside a string is not JSON
  // either way.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) text[at] = ' ';
  out += text;
  out += '}';
  // The viewer reads each line with this parser, so it is the one that decides.
  return nlohmann::json::accept(text);
}

SubtitleTrackText decodeSubtitleTrack(const std::string& path) {
  SubtitleTrackText result;
  diagf("start decode : %s", path.c_str());
  std::optional<OpenedInput> in = openInput(path);
  if (!in) return result;
  AVFormatContext* fmt = in->fmt.get();
  result.encoder = readEncoder(fmt);

  if (in->subtitleStream < 0) {
    diag("subtitle stream is NULL");
    return result;
  }
  const AVStream* stream = fmt->streams[in->subtitleStream];
  CodecContextPtr decoder = openTextDecoder(stream);
  if (!decoder) return result;

  PacketPtr pkt(av_packet_alloc());
  if (!pkt) return result;
  std::string& text = result.records;
  size_t notJson = 0;
  while (av_read_frame(fmt, pkt.get()) >= 0) {
    std::unique_ptr<AVPacket, decltype(&av_packet_unref)> unref(pkt.get(), &av_packet_unref);
    if (pkt->stream_index != in->subtitleStream) continue;
    GateResult gate = passesTextDecoder(decoder.get(), pkt.get());
    if (gate == GateResult::EndOfTrack) break;
    if (gate == GateResult::Skipped || pkt->size < kMinPayloadSize) continue;

    int64_t stamp = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    unsigned long long key = stampToMillis(stamp, stream->time_base);
    if (!appendRecordsLine(text, key, pkt->data, static_cast<size_t>(pkt->size))) ++notJson;
    text += "\r\n";
    result.hasRecords = true;
  }
  // Such lines are still handed on as the camera wrote them, but the viewer cannot read them:
  // say so once rather than letting them vanish.
  if (notJson > 0) {
    diagf("subtitle track: %zu %s not JSON", notJson, notJson == 1 ? "record is" : "records are");
  }
  diag("read thread end");
  result.status = 0;
  return result;
}

EncoderTag readEncoderTag(const std::string& path) {
  EncoderTag tag;
  diagf("start decode : %s", path.c_str());
  // The value sits in the container's header: no stream needs probing for it, which would read
  // into the media data.
  const InputContextPtr fmt = openHeader(path);
  if (!fmt) return tag;
  tag.encoder = readEncoder(fmt.get());
  tag.status = 0;
  return tag;
}

int telemetryFamilyOfPayload(const uint8_t* payload, size_t size) {
  if (size == kPrzRecordSize) return kFamilyPrz60;
  if (size == 0 || payload[0] != '{') return kFamilyTrax4;
  JsonPtr root(json_tokener_parse(payloadText(payload, size).c_str()));
  json_object* model = nullptr;
  std::string modelText;
  if (root && json_object_object_get_ex(root.get(), "MODEL", &model) && model) {
    modelText = json_object_get_string(model);
    if (modelText.size() > kMaxTagBytes) modelText.resize(kMaxTagBytes);
  }
  if (modelText.find("VIGL40LT") != std::string::npos) return kFamilyVigl40LT;
  if (modelText.find("VIGL40") != std::string::npos) return kFamilyVigl40;
  return kFamilyVigl3;
}

int detectTelemetryFamily(const std::string& path) {
  std::optional<OpenedInput> in = openInput(path);
  if (!in || in->subtitleStream < 0) return kFamilyUnknown;
  AVFormatContext* fmt = in->fmt.get();
  CodecContextPtr decoder = openTextDecoder(fmt->streams[in->subtitleStream]);
  if (!decoder) return kFamilyUnknown;
  PacketPtr pkt(av_packet_alloc());
  if (!pkt) return kFamilyUnknown;

  while (av_read_frame(fmt, pkt.get()) >= 0) {
    std::unique_ptr<AVPacket, decltype(&av_packet_unref)> unref(pkt.get(), &av_packet_unref);
    if (pkt->stream_index != in->subtitleStream) continue;
    GateResult gate = passesTextDecoder(decoder.get(), pkt.get());
    if (gate == GateResult::EndOfTrack) break;
    if (gate == GateResult::Skipped || pkt->size < kMinPayloadSize) continue;

    return telemetryFamilyOfPayload(pkt->data, static_cast<size_t>(pkt->size));
  }
  diag("read thread end");
  return kFamilyUnknown;
}

const char* telemetryFamilyName(int code) {
  switch (code) {
    case kFamilyTrax4: return "TRAX4";
    case kFamilyTrax6L: return "TRAX6L";
    case kFamilyVigl3: return "VIGL3";
    case kFamilyVigl40: return "VIGL40";
    case kFamilyVigl40LT: return "VIGL40LT";
    case kFamilyPrz60: return "PRZ60";
    default: return "UNKNOWN";
  }
}

}  // namespace zavix::media
