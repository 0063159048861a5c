#include "media/mp4_recover.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "media/diagnostics.h"
#include "media/ffmpeg_util.h"
#include "media/file_descriptor.h"
#include "media/safe_output.h"
#include "media/subtitle_extract.h"

namespace zavix::media {

namespace {

// Bytes read from the damaged file at a time; a sample larger than this is read whole.
constexpr size_t kWindow = size_t{16} << 20;
// No H.264 unit a camera writes comes near this; a larger length field is not one.
constexpr uint32_t kMaxNalSize = 64u << 20;
constexpr size_t kMaxTelemetrySize = 64 * 1024;
// An AAC frame holds at most 6144 bits a channel; what a reference's index claims beyond a
// few channels' worth, or runs of more frames than this, would only stretch every search.
constexpr size_t kMaxAudioFrame = 8192;
constexpr int kMaxAudioRun = 64;
// Pictures held for the check where the walk stops: a stream whose key pictures never come
// again is checked from the last ones held, and memory stays bounded.
constexpr size_t kMaxHeldPictures = 1024;
// Samples of each telemetry track read from the reference to learn its form.
constexpr int kFormSamples = 16;
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint64_t be64(const uint8_t* p) { return static_cast<uint64_t>(be32(p)) << 32 | be32(p + 4); }

bool preadAll(int fd, uint8_t* to, size_t n, int64_t at) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, to, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    n -= static_cast<size_t>(got);
    at += got;
  }
  return true;
}

// The damaged file's media data, read forward through one buffer.
class DataWindow {
 public:
  DataWindow(int fd, int64_t begin, int64_t end) : fd_(fd), begin_(begin), end_(end) {}
  int64_t begin() const { return begin_; }
  int64_t end() const { return end_; }
  bool readFailed() const { return readFailed_; }

  // A few bytes (at most kPeek) at pos, read on their own when the window does not hold them:
  // a length field that points far ahead must not move the window there and back. Valid until
  // the next call.
  static constexpr size_t kPeek = 64;
  const uint8_t* peek(int64_t pos, size_t n) {
    if (pos < begin_ || n > kPeek || n > static_cast<uint64_t>(end_ - pos)) return nullptr;
    if (pos >= base_ && pos + static_cast<int64_t>(n) <= base_ + static_cast<int64_t>(size_)) {
      return buffer_.data() + (pos - base_);
    }
    if (!preadAll(fd_, scratch_, n, pos)) {
      readFailed_ = true;
      return nullptr;
    }
    return scratch_;
  }

  // The n bytes at pos, or null when they run past the end of the data (or cannot be read).
  // Valid until the next call.
  const uint8_t* at(int64_t pos, size_t n) {
    if (pos < begin_ || n > static_cast<uint64_t>(end_ - pos)) return nullptr;
    if (pos >= base_ && pos + static_cast<int64_t>(n) <= base_ + static_cast<int64_t>(size_)) {
      return buffer_.data() + (pos - base_);
    }
    // The walk looks back to the start of the sample it is on and ahead past it: the window
    // keeps some bytes behind pos, and bytes it already holds are moved, not read again.
    const int64_t base = std::max(begin_, pos - static_cast<int64_t>(kBehind));
    const int64_t stop = std::min(end_, std::max(pos + static_cast<int64_t>(n), base + static_cast<int64_t>(kWindow)));
    const size_t want = static_cast<size_t>(stop - base);
    const int64_t held = base_ + static_cast<int64_t>(size_);
    size_t kept = 0;
    if (size_ > 0 && base >= base_ && base < held) {
      kept = static_cast<size_t>(std::min(held, stop) - base);
      std::memmove(buffer_.data(), buffer_.data() + (base - base_), kept);
    }
    buffer_.resize(std::max(buffer_.size(), want));
    if (!preadAll(fd_, buffer_.data() + kept, want - kept, base + static_cast<int64_t>(kept))) {
      readFailed_ = true;
      size_ = 0;
      return nullptr;
    }
    base_ = base;
    size_ = want;
    return buffer_.data() + (pos - base_);
  }

 private:
  static constexpr size_t kBehind = size_t{4} << 20;
  int fd_;
  int64_t begin_, end_;
  int64_t base_ = 0;
  size_t size_ = 0;
  std::vector<uint8_t> buffer_;
  uint8_t scratch_[kPeek];
  bool readFailed_ = false;
};

// Exp-Golomb reader over the first bytes of an H.264 unit, emulation prevention removed.
class BitReader {
 public:
  BitReader(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n && bytes_.size() < 32; ++i) {
      if (i >= 2 && p[i] == 3 && p[i - 1] == 0 && p[i - 2] == 0) continue;
      bytes_.push_back(p[i]);
    }
  }
  bool ue(uint32_t& out) {
    int zeros = 0;
    for (;;) {
      int b = bit();
      if (b < 0 || zeros > 31) return false;
      if (b == 1) break;
      ++zeros;
    }
    uint64_t v = 0;
    for (int i = 0; i < zeros; ++i) {
      const int b = bit();
      if (b < 0) return false;
      v = v << 1 | static_cast<unsigned>(b);
    }
    v += (uint64_t{1} << zeros) - 1;
    if (v > 0xFFFFFFFFu) return false;
    out = static_cast<uint32_t>(v);
    return true;
  }

 private:
  int bit() {
    if (at_ >= bytes_.size() * 8) return -1;
    const int b = bytes_[at_ / 8] >> (7 - at_ % 8) & 1;
    ++at_;
    return b;
  }
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

enum class TrackKind { Video, Audio, Telemetry };
enum class TelemetryForm { Json, Fixed, Text, Unknown };

struct Track {
  TrackKind kind = TrackKind::Video;
  int refIndex = -1;
  int outIndex = -1;
  AVRational timeBase{1, 1};
  int64_t firstDts = 0;
  int64_t duration = 1;
  // Walk state.
  int64_t nextDts = 0;
  int32_t count = 0;
  // Video.
  int nalLengthSize = 4;
  std::set<uint32_t> ppsIds;
  // Audio.
  size_t minSize = 1, maxSize = 1;
  int frameSamples = 1024;
  int maxRun = 1;
  // Telemetry.
  TelemetryForm form = TelemetryForm::Unknown;
  int family = kFamilyUnknown;
  std::string prefix;              // fixed-size records start with these bytes
  bool nulEnded = false;           // JSON records end in a NUL
  bool textChars[256] = {};        // bytes a text record is made of
  std::set<std::pair<int, int>> separators;  // ('/' count, ',' count) of text records
  CodecContextPtr decoder;
};

struct Model {
  std::vector<Track> tracks;
  int video = -1, audio = -1;
  bool emptyTelemetry = false;  // the muxer's two-byte empty samples occur
  int64_t refSamples = 0;       // samples and their bytes in the reference, for the index's size
  int64_t refSampleBytes = 0;
};

double seconds(int64_t ts, AVRational tb) { return static_cast<double>(ts) * tb.num / tb.den; }

int64_t medianDelta(AVStream* st) {
  const int n = std::min(avformat_index_get_entries_count(st), 201);
  std::vector<int64_t> deltas;
  const AVIndexEntry* previous = nullptr;
  for (int i = 0; i < n; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (!e) break;
    if (e->size <= 2 && st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) continue;  // empty samples
    if (previous && e->timestamp > previous->timestamp) deltas.push_back(e->timestamp - previous->timestamp);
    previous = e;
  }
  if (deltas.empty()) return 0;
  std::nth_element(deltas.begin(), deltas.begin() + static_cast<long>(deltas.size() / 2), deltas.end());
  return deltas[deltas.size() / 2];
}

CodecContextPtr openDecoder(const AVCodecParameters* par) {
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return nullptr;
  CodecContextPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) return nullptr;
  ctx->thread_count = 1;
  ctx->err_recognition |= AV_EF_EXPLODE;
  // Most trials are meant to fail; their complaints would bury the diagnostics.
  ctx->log_level_offset = 64;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
  return ctx;
}

// The avcC record: the unit length size and the picture parameter set ids.
bool readAvcConfig(const AVCodecParameters* par, Track& t) {
  const uint8_t* x = par->extradata;
  const size_t n = par->extradata ? static_cast<size_t>(par->extradata_size) : 0;
  if (n < 7 || x[0] != 1) return false;
  t.nalLengthSize = (x[4] & 3) + 1;
  size_t at = 6;
  for (int i = 0, sps = x[5] & 31; i < sps; ++i) {
    if (at + 2 > n) return false;
    const size_t len = static_cast<size_t>(x[at] << 8 | x[at + 1]);
    if (len > n - at - 2) return false;
    at += 2 + len;
  }
  if (at >= n) return false;
  for (int i = 0, pps = x[at++]; i < pps; ++i) {
    if (at + 2 > n) return false;
    const size_t len = static_cast<size_t>(x[at] << 8 | x[at + 1]);
    if (len < 2 || len > n - at - 2) return false;
    BitReader bits(x + at + 3, len - 1);
    uint32_t id = 0;
    if (bits.ue(id)) t.ppsIds.insert(id);
    at += 2 + len;
  }
  return !t.ppsIds.empty();
}

void learnTelemetryForm(int fd, AVStream* st, Track& t, bool& emptySeen) {
  std::vector<std::string> samples;
  const int n = avformat_index_get_entries_count(st);
  t.minSize = kMaxTelemetrySize;
  t.maxSize = 0;
  for (int i = 0; i < n && static_cast<int>(samples.size()) < kFormSamples; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (!e || e->size <= 0 || static_cast<size_t>(e->size) > kMaxTelemetrySize) continue;
    std::string bytes(static_cast<size_t>(e->size), '\0');
    if (!preadAll(fd, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), e->pos)) continue;
    if (bytes.size() == 2 && bytes[0] == 0 && bytes[1] == 0) {
      emptySeen = true;
      continue;
    }
    t.minSize = std::min(t.minSize, bytes.size());
    t.maxSize = std::max(t.maxSize, bytes.size());
    samples.push_back(std::move(bytes));
  }
  // The muxer's empty samples may all come late in the track.
  for (int i = 0; i < n && !emptySeen; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    uint8_t two[2];
    if (e && e->size == 2 && preadAll(fd, two, 2, e->pos) && two[0] == 0 && two[1] == 0) emptySeen = true;
  }
  if (samples.empty()) return;
  const auto* first = reinterpret_cast<const uint8_t*>(samples[0].data());
  t.family = telemetryFamilyOfPayload(first, samples[0].size());
  const bool json = std::all_of(samples.begin(), samples.end(), [](const std::string& s) { return s[0] == '{'; });
  const bool sameSize = t.minSize == t.maxSize;
  const bool text = std::all_of(samples.begin(), samples.end(), [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  });
  if (json) {
    t.form = TelemetryForm::Json;
    t.nulEnded = std::all_of(samples.begin(), samples.end(), [](const std::string& s) { return s.back() == '\0'; });
  } else if (sameSize && !text) {
    t.form = TelemetryForm::Fixed;
    t.prefix = samples[0].substr(0, 4);
    for (const std::string& s : samples) {
      size_t common = 0;
      while (common < t.prefix.size() && s[common] == t.prefix[common]) ++common;
      t.prefix.resize(common);
    }
  } else if (text) {
    t.form = TelemetryForm::Text;
    for (const std::string& s : samples) {
      for (char c : s) t.textChars[static_cast<uint8_t>(c)] = true;
      t.separators.insert({static_cast<int>(std::count(s.begin(), s.end(), '/')),
                           static_cast<int>(std::count(s.begin(), s.end(), ','))});
    }
  }
}

// Reads the reference's stream set and how its camera laid the samples out.
int buildModel(const std::string& ref, Model& model) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, ref.c_str(), nullptr, nullptr) < 0) {
    diagf("recover: the reference %s cannot be opened as a recording", ref.c_str());
    return kRecoverBadReference;
  }
  InputContextPtr in(raw);
  if (avformat_find_stream_info(in.get(), nullptr) < 0 || !in->iformat || !std::strstr(in->iformat->name, "mp4")) {
    diagf("recover: the reference %s is no MP4 with an index", ref.c_str());
    return kRecoverBadReference;
  }
  FileDescriptor fd(::open(ref.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return kRecoverBadReference;

  struct Placed {
    int64_t pos;
    int track;
  };
  std::vector<Placed> placed;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* st = in->streams[i];
    const AVCodecParameters* par = st->codecpar;
    if (avformat_index_get_entries_count(st) <= 0) continue;
    Track t;
    t.refIndex = static_cast<int>(i);
    t.timeBase = st->time_base;
    t.firstDts = avformat_index_get_entry(st, 0)->timestamp;
    t.duration = std::max<int64_t>(1, medianDelta(st));
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (model.video >= 0) continue;
      if (par->codec_id != AV_CODEC_ID_H264 || !readAvcConfig(par, t)) {
        diagf("recover: the reference's video is not H.264 in MP4 form");
        return kRecoverNoMatch;
      }
      t.kind = TrackKind::Video;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (model.audio >= 0) continue;
      if (par->codec_id != AV_CODEC_ID_AAC) {
        diagf("recover: the reference's audio is not AAC");
        return kRecoverNoMatch;
      }
      t.kind = TrackKind::Audio;
      t.frameSamples = par->frame_size > 0 ? par->frame_size : 1024;
      t.duration = t.frameSamples;
      t.minSize = SIZE_MAX;
      t.maxSize = 0;
      const int n = avformat_index_get_entries_count(st);
      for (int k = 0; k < n; ++k) {
        const AVIndexEntry* e = avformat_index_get_entry(st, k);
        if (!e || e->size <= 0) continue;
        t.minSize = std::min(t.minSize, static_cast<size_t>(e->size));
        t.maxSize = std::max(t.maxSize, static_cast<size_t>(e->size));
      }
      if (t.maxSize == 0) continue;
      t.maxSize = std::min(t.maxSize, kMaxAudioFrame);
      t.minSize = std::min(t.minSize, t.maxSize);
    } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE && par->codec_id == AV_CODEC_ID_MOV_TEXT) {
      t.kind = TrackKind::Telemetry;
      learnTelemetryForm(fd.get(), st, t, model.emptyTelemetry);
      // The muxer also leaves empty timed-text samples that no index lists, between others.
      model.emptyTelemetry = true;
    } else {
      continue;
    }
    if (t.kind != TrackKind::Telemetry) {
      t.decoder = openDecoder(par);
      if (!t.decoder) {
        diagf("recover: no decoder for the reference's %s", t.kind == TrackKind::Video ? "video" : "audio");
        return kRecoverNoMatch;
      }
    }
    const int index = static_cast<int>(model.tracks.size());
    if (t.kind == TrackKind::Video) model.video = index;
    if (t.kind == TrackKind::Audio) model.audio = index;
    const int n = avformat_index_get_entries_count(st);
    for (int k = 0; k < n; ++k) {
      const AVIndexEntry* e = avformat_index_get_entry(st, k);
      placed.push_back({e->pos, index});
      model.refSampleBytes += e->size;
    }
    model.refSamples += n;
    model.tracks.push_back(std::move(t));
  }
  if (model.video < 0) {
    diagf("recover: the reference %s has no video", ref.c_str());
    return kRecoverNoMatch;
  }
  // The longest run of audio samples the camera writes between two others bounds how far
  // an audio block may reach.
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.pos < b.pos; });
  int run = 0;
  for (const Placed& p : placed) {
    run = p.track == model.audio ? std::min(run + 1, kMaxAudioRun) : 0;
    if (model.audio >= 0) model.tracks[static_cast<size_t>(model.audio)].maxRun =
        std::max(model.tracks[static_cast<size_t>(model.audio)].maxRun, run);
  }
  for (Track& t : model.tracks) t.nextDts = t.firstDts;
  return kRecoverOk;
}

struct Sample {
  int64_t end = 0;
  bool key = false;
};

// One picture of length-prefixed units: optional parameter sets, SEI or delimiter, then the
// slices of one picture, each unit's header valid and each slice naming a known parameter set.
std::optional<Sample> videoAt(DataWindow& data, int64_t pos, const Track& t) {
  const size_t L = static_cast<size_t>(t.nalLengthSize);
  int64_t at = pos;
  int slices = 0;
  bool key = false;
  for (;;) {
    const size_t look = std::min<size_t>(DataWindow::kPeek, static_cast<size_t>(data.end() - at));
    if (look < L + 1) break;
    const uint8_t* h = data.peek(at, look);
    if (!h) break;
    uint32_t len = 0;
    for (size_t i = 0; i < L; ++i) len = len << 8 | h[i];
    if (len == 0 || len > kMaxNalSize || len > static_cast<uint64_t>(data.end() - at - static_cast<int64_t>(L))) break;
    // Nor does a picture: a chain of slices longer than this is not one.
    if (at - pos + static_cast<int64_t>(L + len) > static_cast<int64_t>(kMaxNalSize)) break;
    const uint8_t header = h[L];
    const int type = header & 0x1F;
    const int refIdc = header >> 5 & 3;
    if (header & 0x80) break;
    const bool vcl = type == 1 || type == 5;
    if (vcl) {
      if ((type == 5 && refIdc == 0)) break;
      // The slice header's first fields lie in the bytes already looked at.
      const size_t have = std::min<size_t>({len - 1, 24, look - L - 1});
      BitReader bits(h + L + 1, have);
      uint32_t firstMb = 0, sliceType = 0, ppsId = 0;
      if (!bits.ue(firstMb) || !bits.ue(sliceType) || !bits.ue(ppsId)) break;
      if (sliceType > 9 || !t.ppsIds.count(ppsId)) break;
      if (type == 5 && sliceType % 5 != 2 && sliceType % 5 != 4) break;
      if (slices == 0 ? firstMb != 0 : firstMb == 0) break;  // the next picture starts here
      ++slices;
      key = key || type == 5;
    } else {
      if (slices > 0) break;  // belongs to the next picture
      if (type == 6 || type == 9 || type == 12) {
        if (refIdc != 0) break;
      } else if (type == 7 || type == 8) {
        if (refIdc == 0) break;
      } else {
        break;
      }
    }
    at += static_cast<int64_t>(L) + len;
  }
  if (slices == 0) return std::nullopt;
  // The units of a picture cut by the end of the data chain no further: such a picture may
  // have lost a slice, so only one that ends before the data does, or exactly at it, counts.
  return Sample{at, key};
}

bool decodes(AVCodecContext* ctx, const uint8_t* bytes, size_t n, std::vector<int>* remaining = nullptr,
             int* frames = nullptr) {
  PacketPtr pkt(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!pkt || !frame || n > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return false;
  if (av_new_packet(pkt.get(), static_cast<int>(n)) < 0) return false;
  std::memcpy(pkt->data, bytes, n);
  avcodec_flush_buffers(ctx);
  if (avcodec_send_packet(ctx, pkt.get()) < 0) return false;
  const bool drain = ctx->codec_type == AVMEDIA_TYPE_VIDEO;
  if (drain && avcodec_send_packet(ctx, nullptr) < 0) return false;
  int got = 0;
  bool clean = true;
  for (;;) {
    const int ret = avcodec_receive_frame(ctx, frame.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) {
      clean = false;
      break;
    }
    ++got;
    if (remaining) remaining->push_back(frame->pkt_size);
    if (ctx->codec_type == AVMEDIA_TYPE_AUDIO && ctx->frame_size > 0 && frame->nb_samples != ctx->frame_size) {
      clean = false;
    }
    av_frame_unref(frame.get());
    if (!clean) break;
  }
  if (drain) avcodec_flush_buffers(ctx);
  if (frames) *frames = got;
  return clean && got > 0;
}

bool emptyTelemetryAt(DataWindow& data, int64_t pos, const Model& model) {
  if (!model.emptyTelemetry) return false;
  const uint8_t* p = data.peek(pos, 2);
  return p && p[0] == 0 && p[1] == 0;
}

// The size of a telemetry record of the track's form at pos, or 0.
size_t telemetryAt(DataWindow& data, int64_t pos, const Track& t) {
  const size_t room = static_cast<size_t>(std::min<int64_t>(data.end() - pos, static_cast<int64_t>(kMaxTelemetrySize)));
  size_t size = 0;
  switch (t.form) {
    case TelemetryForm::Fixed: {
      if (t.minSize > room) return 0;
      const uint8_t* p = data.at(pos, t.minSize);
      if (!p || std::memcmp(p, t.prefix.data(), t.prefix.size()) != 0) return 0;
      size = t.minSize;
      break;
    }
    case TelemetryForm::Json: {
      const uint8_t* p = data.at(pos, std::min(room, t.maxSize * 2 + 64));
      const size_t limit = std::min(room, t.maxSize * 2 + 64);
      if (!p || limit == 0 || p[0] != '{') return 0;
      int depth = 0;
      bool quoted = false, escaped = false;
      for (size_t i = 0; i < limit && size == 0; ++i) {
        const uint8_t c = p[i];
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return 0;
        if (quoted) {
          if (escaped) escaped = false;
          else if (c == '\\') escaped = true;
          else if (c == '"') quoted = false;
        } else if (c == '"') {
          quoted = true;
        } else if (c == '{' || c == '[') {
          ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
          size = i + 1;
        }
      }
      // A record the camera ends with a NUL keeps it.
      if (size > 0 && size < limit && p[size] == 0 && t.nulEnded) size += 1;
      break;
    }
    case TelemetryForm::Text: {
      const size_t limit = std::min(room, t.maxSize * 2 + 16);
      const uint8_t* p = data.at(pos, limit);
      if (!p) return 0;
      int slashes = 0, commas = 0;
      size_t i = 0;
      while (i < limit && t.textChars[p[i]]) {
        slashes += p[i] == '/';
        commas += p[i] == ',';
        ++i;
      }
      if (!t.separators.count({slashes, commas}) || i < t.minSize / 2) return 0;
      size = i;
      break;
    }
    case TelemetryForm::Unknown:
      return 0;
  }
  if (size == 0) return 0;
  const uint8_t* p = data.at(pos, size);
  if (!p || telemetryFamilyOfPayload(p, size) != t.family) return 0;
  std::string line;
  if (!appendRecordsLine(line, 0, p, size)) return 0;
  return size;
}

class Walker {
 public:
  // reserve: bytes kept for the index ahead of the media data, or 0 to move it there after.
  Walker(DataWindow& data, Model& model, AVFormatContext* out, const std::string& src, int64_t reserve)
      : data_(data), model_(model), out_(out), src_(src), reserve_(reserve) {}

  bool headerWritten() const { return headerWritten_; }
  bool writeFailed() const { return writeFailed_; }
  int64_t recognisedBytes() const { return recognised_; }
  bool decoderRefused() const { return decoderRefused_; }

  // The next sample at pos: its end, or pos when nothing fits (why is then set).
  int64_t step(int64_t pos, std::string& why) {
    Track& video = model_.tracks[static_cast<size_t>(model_.video)];
    if (const std::optional<Sample> v = videoAt(data_, pos, video)) {
      const size_t n = static_cast<size_t>(v->end - pos);
      const uint8_t* bytes = data_.at(pos, n);
      if (!bytes) return fail(why, "cannot read the media data");
      // The first key picture is checked by the decoder: it tells whether the reference's
      // parameter sets fit at all. Later pictures are checked where the walk stops, the one
      // place where noise can pass for the end of a picture (finish).
      if (!v->key || video.count > 0 || decodes(video.decoder.get(), bytes, n)) {
        if (!emit(video, bytes, n, v->key)) return pos;
        return v->end;
      }
      why = "an H.264 key picture the decoder refuses";
      decoderRefused_ = true;
    }
    if (const int64_t end = telemetryStep(pos); end > pos) return end;
    if (model_.audio >= 0) {
      if (const int64_t end = audioStep(pos); end > pos) return end;
    }
    if (why.empty()) why = runsPastEnd(pos) ? "the sample there runs past the end of the data"
                                            : "bytes that fit no sample of the reference's tracks";
    return pos;
  }

  // Every track ends at the same moment in milliseconds, the longest taken.
  int64_t durationMs() const {
    int64_t ms = 0;
    for (const Track& t : model_.tracks) {
      if (t.kind == TrackKind::Telemetry || t.count == 0) continue;
      ms = std::max(ms, av_rescale_q(t.nextDts - std::max<int64_t>(t.firstDts, 0), t.timeBase, AVRational{1, 1000}));
    }
    return ms;
  }

 private:
  // A cut inside a picture: its length field reaches beyond what was written.
  bool runsPastEnd(int64_t pos) {
    const Track& video = model_.tracks[static_cast<size_t>(model_.video)];
    const size_t L = static_cast<size_t>(video.nalLengthSize);
    int64_t at = pos;
    for (int units = 0; units < 16; ++units) {
      const uint8_t* h = data_.peek(at, L);
      if (!h) return at > pos;
      uint32_t len = 0;
      for (size_t i = 0; i < L; ++i) len = len << 8 | h[i];
      if (len == 0 || len > kMaxNalSize) return false;
      if (len > static_cast<uint64_t>(data_.end() - at - static_cast<int64_t>(L))) return true;
      at += static_cast<int64_t>(L) + len;
    }
    return false;
  }

  static int64_t fail(std::string& why, const char* text) {
    why = text;
    return -1;
  }

  int64_t telemetryStep(int64_t pos) {
    // Among tracks of one form, the one whose next sample is due first: the muxer writes in
    // time order, and the earlier track first on a tie.
    Track* best = nullptr;
    size_t bestSize = 0;
    for (Track& t : model_.tracks) {
      if (t.kind != TrackKind::Telemetry) continue;
      const size_t size = telemetryAt(data_, pos, t);
      if (size == 0) continue;
      if (!best || seconds(t.nextDts, t.timeBase) < seconds(best->nextDts, best->timeBase)) {
        best = &t;
        bestSize = size;
      }
    }
    if (best) {
      const uint8_t* bytes = data_.at(pos, bestSize);
      if (!bytes || !emit(*best, bytes, bestSize, true)) return pos;
      return pos + static_cast<int64_t>(bestSize);
    }
    // The muxer's own empty samples carry nothing: the muxer of the copy writes its own.
    if (emptyTelemetryAt(data_, pos, model_)) {
      recognised_ += 2;
      return pos + 2;
    }
    return pos;
  }

  bool otherSampleAt(int64_t pos) {
    if (pos == data_.end()) return true;
    if (videoAt(data_, pos, model_.tracks[static_cast<size_t>(model_.video)])) return true;
    for (const Track& t : model_.tracks) {
      if (t.kind == TrackKind::Telemetry && telemetryAt(data_, pos, t) > 0) return true;
    }
    return emptyTelemetryAt(data_, pos, model_);
  }

  // A run of AAC frames up to the next sample of another track. The decoder, handed the run
  // as one packet, reports for each frame how much of the packet was left where it began,
  // which gives every frame's size.
  int64_t audioStep(int64_t pos) {
    Track& audio = model_.tracks[static_cast<size_t>(model_.audio)];
    const int64_t reach = static_cast<int64_t>(audio.maxSize) * (audio.maxRun + 1) * 2 + 64;
    const int64_t limit = std::min(data_.end(), pos + reach);
    const int64_t from = pos + std::max<int64_t>(1, static_cast<int64_t>(audio.minSize / 2));
    for (int64_t end = from; end <= limit; ++end) {
      if (!otherSampleAt(end)) continue;
      const size_t n = static_cast<size_t>(end - pos);
      const uint8_t* bytes = data_.at(pos, n);
      if (!bytes) break;
      std::vector<int> left;
      int frames = 0;
      if (!decodes(audio.decoder.get(), bytes, n, &left, &frames) || left.empty() ||
          left.front() != static_cast<int>(n)) {
        continue;
      }
      std::vector<size_t> sizes;
      for (size_t i = 0; i < left.size(); ++i) {
        const int next = i + 1 < left.size() ? left[i + 1] : 0;
        if (next >= left[i]) break;
        sizes.push_back(static_cast<size_t>(left[i] - next));
      }
      if (sizes.size() != left.size()) continue;
      return emitFrames(audio, pos, sizes);
    }
    // No other sample follows within reach (the data ends in the middle of one, or in bytes
    // that are none): the first frame alone, as the shortest piece the decoder takes whole.
    const int64_t most = std::min<int64_t>(data_.end() - pos, static_cast<int64_t>(audio.maxSize) * 2 + 64);
    for (int64_t n = std::max<int64_t>(1, static_cast<int64_t>(audio.minSize / 2)); n <= most; ++n) {
      const uint8_t* bytes = data_.at(pos, static_cast<size_t>(n));
      if (!bytes) break;
      int frames = 0;
      if (decodes(audio.decoder.get(), bytes, static_cast<size_t>(n), nullptr, &frames) && frames == 1) {
        return emitFrames(audio, pos, {static_cast<size_t>(n)});
      }
    }
    return pos;
  }

  int64_t emitFrames(Track& audio, int64_t pos, const std::vector<size_t>& sizes) {
    int64_t at = pos;
    for (size_t size : sizes) {
      const uint8_t* bytes = data_.at(at, size);
      if (!bytes || !emit(audio, bytes, size, true)) return pos;
      at += static_cast<int64_t>(size);
    }
    return at;
  }

  bool emit(Track& t, const uint8_t* bytes, size_t n, bool key) {
    recognised_ += static_cast<int64_t>(n);
    // Another sample follows the held picture: its bytes were no noise.
    if (!flushPending()) return false;
    PacketPtr pkt(av_packet_alloc());
    if (!pkt || av_new_packet(pkt.get(), static_cast<int>(n)) < 0) {
      writeFailed_ = true;
      return false;
    }
    std::memcpy(pkt->data, bytes, n);
    pkt->stream_index = t.outIndex;
    pkt->dts = pkt->pts = t.nextDts;
    pkt->duration = t.duration;
    if (key) pkt->flags |= AV_PKT_FLAG_KEY;
    t.nextDts += t.duration;
    ++t.count;
    if (t.kind == TrackKind::Video) {
      // A picture whose units chain but whose data turned to noise is told only by what comes
      // after it: it waits for the next sample.
      pending_ = std::move(pkt);
      pendingTrack_ = &t;
      return true;
    }
    return write(t, std::move(pkt));
  }

 public:
  // The held picture once the walk has stopped: where the walk stopped short of the end of the
  // data, it is kept only when the decoder takes it after the pictures it depends on.
  bool finish(bool stoppedShort) {
    if (!pending_) return !writeFailed_;
    // Without the pictures it depends on the decoder cannot judge one; it is kept then.
    const bool judged = (pending_->flags & AV_PKT_FLAG_KEY) || gopWhole_;
    if (stoppedShort && judged && !pendingDecodes()) {
      diagf("recover: the last picture before the stop does not decode; left out");
      pendingTrack_->nextDts -= pendingTrack_->duration;
      --pendingTrack_->count;
      pending_.reset();
      return !writeFailed_;
    }
    return flushPending();
  }

 private:
  bool pendingDecodes() {
    AVCodecContext* ctx = pendingTrack_->decoder.get();
    avcodec_flush_buffers(ctx);
    FramePtr frame(av_frame_alloc());
    if (!frame) return false;
    bool clean = true;
    auto receive = [&] {
      for (;;) {
        const int ret = avcodec_receive_frame(ctx, frame.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
        if (ret < 0 || frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) clean = false;
        av_frame_unref(frame.get());
        if (ret < 0) return;
      }
    };
    if (!(pending_->flags & AV_PKT_FLAG_KEY)) {
      for (const PacketPtr& p : gop_) {
        if (avcodec_send_packet(ctx, p.get()) < 0) clean = false;
        receive();
      }
    }
    if (avcodec_send_packet(ctx, pending_.get()) < 0) clean = false;
    receive();
    if (avcodec_send_packet(ctx, nullptr) < 0) clean = false;
    receive();
    avcodec_flush_buffers(ctx);
    return clean;
  }

  bool flushPending() {
    if (!pending_) return !writeFailed_;
    if (pending_->flags & AV_PKT_FLAG_KEY) {
      gop_.clear();
      gopWhole_ = true;
    } else if (gop_.size() >= kMaxHeldPictures) {
      gop_.clear();
      gopWhole_ = false;
    }
    PacketPtr copy(av_packet_clone(pending_.get()));
    if (copy) gop_.push_back(std::move(copy));
    return write(*pendingTrack_, std::move(pending_));
  }

  bool write(Track& t, PacketPtr pkt) {
    if (writeFailed_) return false;
    if (!headerWritten_) {
      AVDictionary* raw = nullptr;
      if (reserve_ > 0) {
        av_dict_set_int(&raw, "moov_size", reserve_, 0);
      } else {
        av_dict_set(&raw, "movflags", "faststart", 0);
      }
      const int ret = avformat_write_header(out_, &raw);
      DictionaryPtr options(raw);
      if (ret < 0) {
        diagf("recover: cannot start the output: %s", errorText(ret).c_str());
        writeFailed_ = true;
        return false;
      }
      headerWritten_ = true;
    }
    av_packet_rescale_ts(pkt.get(), t.timeBase, out_->streams[t.outIndex]->time_base);
    if (av_interleaved_write_frame(out_, pkt.get()) < 0 || outputFailed(out_)) {
      diagf("recover: cannot write a sample of %s", src_.c_str());
      writeFailed_ = true;
      return false;
    }
    return true;
  }

  PacketPtr pending_;
  Track* pendingTrack_ = nullptr;
  std::vector<PacketPtr> gop_;
  bool gopWhole_ = false;  // gop_ reaches back to a key picture
  DataWindow& data_;
  Model& model_;
  AVFormatContext* out_;
  const std::string& src_;
  int64_t reserve_;
  bool headerWritten_ = false;
  bool writeFailed_ = false;
  bool decoderRefused_ = false;
  int64_t recognised_ = 0;
};

// Where the media data lies: after the header of the first "mdat" box, up to its end or the
// end of the file, whichever comes first (the camera writes 0, or the size it meant to reach).
bool findMediaData(int fd, int64_t fileSize, int64_t& begin, int64_t& end) {
  int64_t at = 0;
  while (fileSize - at >= 8) {
    uint8_t h[16];
    if (!preadAll(fd, h, 8, at)) return false;
    uint64_t size = be32(h);
    int64_t header = 8;
    if (size == 1) {
      if (fileSize - at < 16 || !preadAll(fd, h + 8, 8, at + 8)) return false;
      size = be64(h + 8);
      header = 16;
    }
    const bool toEnd = size == 0 || size > static_cast<uint64_t>(fileSize - at);
    if (!toEnd && size < static_cast<uint64_t>(header)) return false;
    if (std::memcmp(h + 4, "mdat", 4) == 0) {
      begin = at + header;
      end = toEnd ? fileSize : at + static_cast<int64_t>(size);
      return begin < end;
    }
    if (toEnd) return false;
    at += static_cast<int64_t>(size);
  }
  return false;
}

}  // namespace

bool isHealthyMp4(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
  InputContextPtr in(raw);
  if (!in->iformat || !std::strstr(in->iformat->name, "mp4")) return false;
  if (avformat_find_stream_info(in.get(), nullptr) < 0 || in->nb_streams == 0) return false;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    if (avformat_index_get_entries_count(in->streams[i]) > 0) return true;
  }
  return false;
}

namespace {

RecoverResult recoverInto(int fd, int64_t begin, int64_t end, Model& model, const std::string& src,
                          const std::string& ref, const std::string& dst, const RecoverProgress& progress,
                          const std::atomic<bool>& cancelled, int64_t reserve, bool& retry) {
  RecoverResult result;
  for (Track& t : model.tracks) {
    t.nextDts = t.firstDts;
    t.count = 0;
  }
  const AVOutputFormat* format = av_guess_format("mp4", nullptr, nullptr);
  TemporaryOutput output;
  if (!format || !output.create(dst)) {
    diagf("recover: %s", output.error().c_str());
    result.result = kRecoverCannotWrite;
    return result;
  }
  // The muxer reopens its own file when it moves the index to the front: it must see the temporary.
  const std::string url = output.ffmpegUrl();
  AVFormatContext* rawOut = nullptr;
  AVFormatContext* rawRef = nullptr;
  if (avformat_alloc_output_context2(&rawOut, format, nullptr, url.c_str()) < 0 || !rawOut) {
    result.result = kRecoverCannotWrite;
    return result;
  }
  OutputContextPtr out(rawOut);
  if (avformat_open_input(&rawRef, ref.c_str(), nullptr, nullptr) < 0) {
    result.result = kRecoverBadReference;
    return result;
  }
  InputContextPtr refIn(rawRef);
  for (Track& t : model.tracks) {
    AVStream* from = refIn->streams[t.refIndex];
    AVStream* st = avformat_new_stream(out.get(), nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, from->codecpar) < 0) {
      result.result = kRecoverCannotWrite;
      return result;
    }
    st->codecpar->codec_tag = 0;
    if (t.kind == TrackKind::Audio) st->codecpar->frame_size = t.frameSamples;
    st->time_base = t.timeBase;
    av_dict_copy(&st->metadata, from->metadata, 0);
    t.outIndex = st->index;
  }
  refIn.reset();
  if (avio_open(&out->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) {
    diagf("recover: cannot write %s", dst.c_str());
    result.result = kRecoverCannotWrite;
    return result;
  }

  DataWindow data(fd, begin, end);
  (void)::posix_fadvise(fd, begin, end - begin, POSIX_FADV_SEQUENTIAL);
  Walker walker(data, model, out.get(), src, reserve);
  int64_t pos = begin;
  std::string why;
  auto lastReport = std::chrono::steady_clock::now();
  const int64_t max = end - begin;
  while (pos < end) {
    if (cancelled.load() || abandonRequested()) {
      diagf("recover: %s cancelled at byte %lld", src.c_str(), static_cast<long long>(pos));
      result.result = kRecoverCancelled;
      return result;
    }
    const auto now = std::chrono::steady_clock::now();
    if (progress && now - lastReport >= kProgressEvery) {
      progress(pos - begin, max);
      lastReport = now;
    }
    const int64_t next = walker.step(pos, why);
    if (walker.writeFailed()) {
      result.result = kRecoverCannotWrite;
      return result;
    }
    if (next <= pos) break;
    pos = next;
  }
  if (data.readFailed()) why = "the file cannot be read further";
  if (pos < end) {
    diagf("recover: %s: the walk stopped at byte %lld of %lld (%lld into the media data): %s", src.c_str(),
          static_cast<long long>(pos), static_cast<long long>(end), static_cast<long long>(pos - begin), why.c_str());
  } else {
    diagf("recover: %s: the walk reached the end of the media data at byte %lld", src.c_str(),
          static_cast<long long>(end));
  }
  if (!walker.finish(pos < end)) {
    result.result = kRecoverCannotWrite;
    return result;
  }
  for (const Track& t : model.tracks) {
    if (t.kind == TrackKind::Video) result.video += t.count;
    if (t.kind == TrackKind::Audio) result.audio += t.count;
    if (t.kind == TrackKind::Telemetry) result.telemetry += t.count;
  }
  result.durationMs = walker.durationMs();
  if (progress) progress(pos - begin, max);
  if (result.video == 0) {
    // Without a single picture nothing is a recording; bytes that were there but fit nothing
    // mean the reference is of another camera.
    const bool foreign = walker.decoderRefused() || (walker.recognisedBytes() == 0 && end - pos >= 4096);
    result.result = foreign ? kRecoverNoMatch : kRecoverNothing;
    if (result.result == kRecoverNoMatch) diagf("recover: %s holds no sample of the reference's codecs", src.c_str());
    result.video = result.audio = result.telemetry = 0;
    result.durationMs = 0;
    return result;
  }
  if (reserve > 0) {
    // The index outgrew the room kept for it: the muxer says so before anything is final.
    const int ret = av_write_trailer(out.get());
    if (ret == AVERROR(EINVAL)) {
      retry = true;
      return result;
    }
    bool ok = ret >= 0;
    avio_flush(out->pb);
    if (out->pb->error < 0 || avio_closep(&out->pb) < 0) ok = false;
    if (!ok) {
      diagf("recover: %s could not be written whole", dst.c_str());
      result.result = kRecoverCannotWrite;
      return result;
    }
  } else if (!finishOutput(out.get())) {
    diagf("recover: %s could not be written whole", dst.c_str());
    result.result = kRecoverCannotWrite;
    return result;
  }
  out.reset();
  if (!output.commit()) {
    diagf("recover: %s", output.error().c_str());
    result.result = kRecoverCannotWrite;
    return result;
  }
  result.result = kRecoverOk;
  return result;
}

}  // namespace

RecoverResult recoverMp4(const std::string& src, const std::string& ref, const std::string& dst,
                         const RecoverProgress& progress, const std::atomic<bool>& cancelled) {
  RecoverResult result;
  FileDescriptor fd(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    diagf("recover: cannot read %s: %s", src.c_str(), std::strerror(errno));
    return result;
  }
  int64_t begin = 0, end = 0;
  if (!findMediaData(fd.get(), info.st_size, begin, end)) {
    diagf("recover: %s holds no media data", src.c_str());
    return result;
  }
  Model model;
  if (const int rc = buildModel(ref, model); rc < 0) {
    result.result = rc;
    return result;
  }
  if (const std::string conflict = destinationConflict(dst, {src, ref}); !conflict.empty()) {
    diagf("recover: %s", conflict.c_str());
    result.result = kRecoverCannotWrite;
    return result;
  }
  // Room for the index ahead of the media data, so that the file is written once: twice the
  // reference's samples per byte, at most 24 index bytes a sample. Should the camera have
  // written far smaller samples, the index is moved to the front afterwards instead.
  const double perByte = model.refSampleBytes > 0 ? static_cast<double>(model.refSamples) / model.refSampleBytes : 0;
  const double samples = perByte * static_cast<double>(end - begin) * 2;
  const int64_t reserve = perByte > 0 && samples < 5e7 ? static_cast<int64_t>(samples * 24) + (64 << 10) : 0;
  bool retry = false;
  result = recoverInto(fd.get(), begin, end, model, src, ref, dst, progress, cancelled, reserve, retry);
  if (retry) {
    diagf("recover: the index of %s outgrew the room kept for it; it is moved to the front", dst.c_str());
    retry = false;
    result = recoverInto(fd.get(), begin, end, model, src, ref, dst, progress, cancelled, 0, retry);
  }
  return result;
}

}  // namespace zavix::media
