#include "media/mp4_backup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json-c/json.h>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "media/byte_order.h"
#include "media/diagnostics.h"
#include "media/ffmpeg_util.h"
#include "media/file_descriptor.h"
#include "media/osd_render.h"
#include "media/osd_records.h"
#include "media/remux.h"
#include "media/safe_output.h"
#include "media/subtitle_extract.h"

namespace zavix::media {

namespace {

constexpr const char* kFastStartWriter = "Lavf57.66.102";
// Bytes copied between two looks at the cancel flag, and the buffer of the plain copy.
constexpr size_t kCopyChunk = size_t{4} << 20;
constexpr size_t kCopyBuffer = size_t{1} << 20;
constexpr int kMinPayloadSize = 80;
constexpr int kPrzRecordSize = 2488;
constexpr int64_t kAacBitRate = 64000;
// Far more pictures than any decoder holds back; bounds the memory a broken stream can take.
constexpr size_t kMaxSnapshots = 512;

// Diagnostics go through the program's one sink.
void say(const char* text) { diag(text); }

struct SwrDeleter {
  void operator()(SwrContext* ctx) const { swr_free(&ctx); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

struct FifoDeleter {
  void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;

int32_t toInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// ---- osd 0 ----


// The kernel's copy for file systems that offer none, or none between these two files.
bool kernelCopyRefused(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// Progress in KiB, so that any file size fits the report.
int32_t kib(int64_t bytes) { return toInt32((bytes + 1023) / 1024); }

enum class CopyEnd { Done, Failed, Cancelled };

// One piece of the read/write copy: bytes moved, 0 at the end of the source, -1 on error
// (errno set, with `readFailed` telling which side).
ssize_t readWriteChunk(int in, int out, std::vector<char>& buffer, bool& readFailed) {
  if (buffer.empty()) buffer.resize(kCopyBuffer);
  ssize_t got = 0;
  do got = ::read(in, buffer.data(), buffer.size());
  while (got < 0 && errno == EINTR);
  if (got <= 0) {
    readFailed = got < 0;
    return got;
  }
  for (ssize_t written = 0; written < got;) {
    const ssize_t n = ::write(out, buffer.data() + written, static_cast<size_t>(got - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      readFailed = false;
      return -1;
    }
    written += n;
  }
  return got;
}

CopyEnd copyBytes(const std::string& source, const TemporaryOutput& output, const Mp4BackupProgress& progress,
                  const std::atomic<bool>& running) {
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) {
    say("DEST IS NOT NULL");
    return CopyEnd::Failed;
  }
  FileDescriptor out(::open(output.path().c_str(), O_WRONLY | O_CLOEXEC));
  if (!out) {
    say("SRC IS NOT NULL");
    return CopyEnd::Failed;
  }
  struct stat info {};
  const int64_t size = ::fstat(in.get(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 0;
  (void)::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const int32_t max = kib(size);
  auto writeFailed = [&] {
    std::fprintf(stderr, "backup: cannot write %s: %s\n", output.destination().c_str(), std::strerror(errno));
    return CopyEnd::Failed;
  };

  // The kernel copies without a round trip through this process (and shares the blocks where
  // the file system can); large pieces keep the calls few, and between two of them the cancel
  // flag is read and the progress reported.
  bool kernelCopy = true;
  std::vector<char> buffer;
  int64_t done = 0;
  for (;;) {
    // The process ending on a signal fails the copy, as it always has; the user's cancel
    // ends it as the re-encode's cancel does.
    if (abandonRequested()) return CopyEnd::Failed;
    if (!running.load()) {
      progress(std::min(kib(done), max), max, -5);
      return CopyEnd::Cancelled;
    }
    ssize_t n = 0;
    bool readFailed = false;
    if (kernelCopy) {
      n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, kCopyChunk, 0);
      if (n < 0 && errno == EINTR) continue;
      // Refused, or nothing copied short of the known end (file systems whose sizes are
      // not what their reads give): the plain copy from here on, where both offsets are.
      if ((n < 0 && kernelCopyRefused(errno)) || (n == 0 && done < size)) {
        kernelCopy = false;
        continue;
      }
      if (n < 0) {
        std::fprintf(stderr, "backup: cannot copy %s to %s: %s\n", source.c_str(), output.destination().c_str(),
                     std::strerror(errno));
        return CopyEnd::Failed;
      }
    } else {
      for (int64_t piece = 0; piece < static_cast<int64_t>(kCopyChunk);) {
        const ssize_t m = readWriteChunk(in.get(), out.get(), buffer, readFailed);
        if (m <= 0) {
          if (m < 0 || piece == 0) n = m;
          break;
        }
        piece += m;
        n = static_cast<ssize_t>(piece);
      }
    }
    if (n < 0) {
      if (readFailed) {
        std::fprintf(stderr, "backup: cannot read %s: %s\n", source.c_str(), std::strerror(errno));
        return CopyEnd::Failed;
      }
      return writeFailed();
    }
    if (n == 0) break;
    // The finished file is flushed before it takes the destination's name; starting each
    // piece's write-back now lets the disk work while the next piece is copied.
    (void)::sync_file_range(out.get(), done, n, SYNC_FILE_RANGE_WRITE);
    done += n;
    if (done < size) progress(kib(done), max, 0);
  }
  if (!out.close()) return writeFailed();
  return CopyEnd::Done;
}

int copyOrRemux(const std::string& source, TemporaryOutput& output, const Mp4BackupProgress& progress,
                const std::atomic<bool>& running) {
  const EncoderTag tag = readEncoderTag(source);
  // Files of that one writer keep their index at the end, where players reach it late.
  const bool remux = tag.status < 0 || tag.encoder == kFastStartWriter;
  int rc = 0;
  if (remux) {
    rc = remuxFastStartInto(source, output);
    if (rc < 0) std::fprintf(stderr, "backup: the fast-start copy of %s failed (%d)\n", source.c_str(), rc);
  } else {
    const CopyEnd end = copyBytes(source, output, progress, running);
    if (end == CopyEnd::Cancelled) {
      output.discard();
      return 0;
    }
    rc = end == CopyEnd::Done ? 0 : -1;
  }
  if (rc >= 0 && !output.commit()) {
    std::fprintf(stderr, "backup: %s\n", output.error().c_str());
    rc = -1;
  }
  if (rc < 0) {
    progress(0, 0, -1);
    return -1;
  }
  progress(1, 1, 0);
  return 0;
}

// ---- display records ----

std::string payloadText(const AVPacket* pkt) {
  const char* data = reinterpret_cast<const char*>(pkt->data);
  return std::string(data, strnlen(data, static_cast<size_t>(pkt->size)));
}

bool isTraxFamily(int family) { return family == kFamilyTrax4 || family == kFamilyTrax6L || family == kFamilyPrz60; }
bool isViglFamily(int family) {
  return family == kFamilyVigl3 || family == kFamilyVigl40 || family == kFamilyVigl40LT;
}

template <typename T>
void takeLarger(T& into, T v) {
  into = std::max(into, v);
}

void merge(TraxPrzDisplayRecord& a, const TraxPrzDisplayRecord& n) {
  takeLarger(a.canSpeed, n.canSpeed);
  takeLarger(a.rpm, n.rpm);
  takeLarger(a.gpsSignal, n.gpsSignal);
  takeLarger(a.gpsFix, n.gpsFix);
  takeLarger(a.gpsSpeed, n.gpsSpeed);
  takeLarger(a.gpsDirection, n.gpsDirection);
  takeLarger(a.gsensorX, n.gsensorX);
  takeLarger(a.gsensorY, n.gsensorY);
  takeLarger(a.gsensorZ, n.gsensorZ);
  takeLarger(a.leftDistance, n.leftDistance);
  takeLarger(a.rightDistance, n.rightDistance);
  takeLarger(a.forwardTtc, n.forwardTtc);
  takeLarger(a.product, n.product);
  takeLarger(a.isMph, n.isMph);
  takeLarger(a.slrActive, n.slrActive);
  takeLarger(a.slrResult, n.slrResult);
  takeLarger(a.slrSpeedLimit, n.slrSpeedLimit);
  a.signalL = (a.signalL || n.signalL) ? 1 : 0;
  a.signalR = (a.signalR || n.signalR) ? 1 : 0;
  a.signalBrake = (a.signalBrake || n.signalBrake) ? 1 : 0;
  if (n.gpsLat != 0) a.gpsLat = n.gpsLat;
  if (n.gpsLon != 0) a.gpsLon = n.gpsLon;
  if (n.ldwStatus == 1 || n.ldwStatus == 2) a.ldwStatus = n.ldwStatus;
  const uint8_t f = n.fcwStatus;
  if ((f >= 1 && f <= 4) || (f == 5 && a.fcwStatus != 4) || a.fcwStatus == 0) a.fcwStatus = f;
  if (n.pcwStatus == 3 || (n.pcwStatus == 1 && a.pcwStatus != 3)) a.pcwStatus = n.pcwStatus;
}

void merge(ViglDisplayRecord& a, const ViglDisplayRecord& n) {
  auto text = [](std::string& into, const std::string& v) {
    if (!v.empty()) into = v;
  };
  text(a.model, n.model);
  text(a.version, n.version);
  text(a.serial, n.serial);
  text(a.driver, n.driver);
  if (n.latitude != 0) a.latitude = n.latitude;
  if (n.longitude != 0) a.longitude = n.longitude;
  for (auto field : {&ViglDisplayRecord::speedUnit, &ViglDisplayRecord::speedSource, &ViglDisplayRecord::speed,
                     &ViglDisplayRecord::gsensorX, &ViglDisplayRecord::gsensorY, &ViglDisplayRecord::gsensorZ,
                     &ViglDisplayRecord::gpsFix, &ViglDisplayRecord::psr, &ViglDisplayRecord::pfid,
                     &ViglDisplayRecord::yaw, &ViglDisplayRecord::pitch, &ViglDisplayRecord::lyaw,
                     &ViglDisplayRecord::lpitch, &ViglDisplayRecord::cyaw, &ViglDisplayRecord::cpitch,
                     &ViglDisplayRecord::croll}) {
    takeLarger(a.*field, n.*field);
  }
}

// What the frames show: the records merged since the previous frame, or the previous merge.
struct Display {
  int family = kFamilyUnknown;
  TraxPrzDisplayRecord trax;
  ViglDisplayRecord vigl;
  bool merged = false;

  void add(const AVPacket* pkt) {
    if (!merged) {
      trax = {};
      vigl = {};
    }
    merged = true;
    if (!pkt->data || pkt->size < kMinPayloadSize) return;
    if (isTraxFamily(family)) {
      if (pkt->size == kPrzRecordSize) {
        merge(trax, przRecord(pkt->data));
      } else if (pkt->data[0] == '{') {
        merge(trax, TraxPrzDisplayRecord{});
      } else {
        merge(trax, traxRecord(payloadText(pkt)));
      }
    } else if (isViglFamily(family)) {
      ViglDisplayRecord n;
      if (pkt->data[0] == '{' && viglRecord(payloadText(pkt), n)) merge(vigl, n);
    }
  }
};

// ---- audio ----

// The source's audio decoded, resampled to the encoder's format and fed to it in whole
// encoder frames, stamped by the samples sent from the first decoded frame's time on.
class AudioTranscode {
 public:
  bool open(AVFormatContext* out, const AVStream* in) {
    inStream_ = in;
    const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
    if (!decoder) return fail("Could not find an audio decoder.");
    dec_.reset(avcodec_alloc_context3(decoder));
    if (!dec_ || avcodec_parameters_to_context(dec_.get(), in->codecpar) < 0) return fail("Could not copy audio parameters.");
    dec_->pkt_timebase = in->time_base;
    if (avcodec_open2(dec_.get(), decoder, nullptr) < 0) return fail("Could not open audio codec.");
    if (dec_->sample_rate <= 0) return fail("Could not open audio codec.");
    if (dec_->ch_layout.nb_channels <= 0) av_channel_layout_default(&dec_->ch_layout, 1);

    const AVCodec* codec = avcodec_find_encoder_by_name("libfdk_aac");
    if (!codec) codec = avcodec_find_encoder_by_name("aac");
    if (!codec || !codec->sample_fmts) return fail("Could not find encoder.");
    enc_.reset(avcodec_alloc_context3(codec));
    if (!enc_) return fail("Could not allocate an encoding context.");
    enc_->sample_rate = dec_->sample_rate;
    if (dec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&enc_->ch_layout, dec_->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&enc_->ch_layout, &dec_->ch_layout) < 0) {
      return fail("Could not open encoder.");
    }
    enc_->sample_fmt = codec->sample_fmts[0];
    enc_->bit_rate = kAacBitRate;
    enc_->time_base = AVRational{1, enc_->sample_rate};
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc_.get(), codec, nullptr) < 0) return fail("Could not open encoder.");
    frameSize_ = enc_->frame_size > 0 ? enc_->frame_size : 1024;
    smallLastFrame_ = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0 || enc_->frame_size == 0;

    stream_ = avformat_new_stream(out, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, enc_.get()) < 0)
      return fail("Could not create the audio output stream.");
    stream_->time_base = enc_->time_base;
    packet_.reset(av_packet_alloc());
    decoded_.reset(av_frame_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !decoded_ || !frame_) return fail("Could not allocate output frame samples.");
    return true;
  }

  // After the encoder: the resampler and the FIFO.
  bool prepare() {
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &enc_->ch_layout, enc_->sample_fmt, enc_->sample_rate, &dec_->ch_layout,
                            dec_->sample_fmt, dec_->sample_rate, 0, nullptr) < 0 || !raw) {
      say("Could not allocate resampler context");
      return false;
    }
    swr_.reset(raw);
    if (swr_init(swr_.get()) < 0) {
      say("Failed to initialize the resampling context");
      return false;
    }
    fifo_.reset(av_audio_fifo_alloc(enc_->sample_fmt, enc_->ch_layout.nb_channels, frameSize_ * 2));
    frame_->format = enc_->sample_fmt;
    frame_->nb_samples = frameSize_;
    frame_->sample_rate = enc_->sample_rate;
    if (!fifo_ || av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout) < 0 ||
        av_frame_get_buffer(frame_.get(), 0) < 0) {
      say("Could not allocate output frame samples.");
      return false;
    }
    return true;
  }

  AVStream* stream() const { return stream_; }

  void packet(AVFormatContext* out, const AVPacket* pkt) {
    if (avcodec_send_packet(dec_.get(), pkt) < 0) {
      say("Error sending the packet to the audio decoder.");
      return;
    }
    drainDecoder(out);
  }

  void finish(AVFormatContext* out) {
    if (avcodec_send_packet(dec_.get(), nullptr) >= 0) drainDecoder(out);
    convert(out, nullptr, 0);  // what the resampler still holds
    const int rest = av_audio_fifo_size(fifo_.get());
    if (rest > 0) sendFrame(out, rest);
    encode(out, nullptr);
  }

 private:
  bool fail(const char* text) {
    say(text);
    return false;
  }

  void drainDecoder(AVFormatContext* out) {
    while (avcodec_receive_frame(dec_.get(), decoded_.get()) >= 0) {
      if (!started_) {
        const int64_t stamp = decoded_->best_effort_timestamp;
        next_ = stamp == AV_NOPTS_VALUE ? 0 : av_rescale_q(stamp, inStream_->time_base, enc_->time_base);
        started_ = true;
      }
      convert(out, const_cast<const uint8_t**>(decoded_->extended_data), decoded_->nb_samples);
      av_frame_unref(decoded_.get());
    }
  }

  void convert(AVFormatContext* out, const uint8_t** in, int samples) {
    if (!started_) return;
    const int room = swr_get_out_samples(swr_.get(), samples);
    if (room <= 0) return;
    uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, enc_->ch_layout.nb_channels, room, enc_->sample_fmt, 0) < 0) {
      say("Could not allocate output frame samples.");
      return;
    }
    std::unique_ptr<uint8_t*, void (*)(uint8_t**)> owned(planes, [](uint8_t** p) {
      av_freep(&p[0]);
      av_freep(&p);
    });
    const int got = swr_convert(swr_.get(), planes, room, in, samples);
    if (got < 0) {
      say("Error while converting.");
      return;
    }
    if (got > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes), got) < got) return;
    while (av_audio_fifo_size(fifo_.get()) >= frameSize_) sendFrame(out, frameSize_);
  }

  void sendFrame(AVFormatContext* out, int samples) {
    if (av_frame_make_writable(frame_.get()) < 0) return;
    const int got = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), samples);
    if (got <= 0) return;
    frame_->nb_samples = got;
    if (got < frameSize_ && !smallLastFrame_) {
      av_samples_set_silence(frame_->data, got, frameSize_ - got, enc_->ch_layout.nb_channels, enc_->sample_fmt);
      frame_->nb_samples = frameSize_;
    }
    frame_->pts = next_;
    next_ += frame_->nb_samples;
    encode(out, frame_.get());
  }

  void encode(AVFormatContext* out, AVFrame* frame) {
    if (avcodec_send_frame(enc_.get(), frame) < 0) {
      say("Error sending the frame to the encoder.");
      return;
    }
    while (avcodec_receive_packet(enc_.get(), packet_.get()) >= 0) {
      av_packet_rescale_ts(packet_.get(), enc_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      if (av_interleaved_write_frame(out, packet_.get()) < 0) say("AUDIO : Error while writing output packet");
    }
  }

  const AVStream* inStream_ = nullptr;
  CodecContextPtr dec_;
  CodecContextPtr enc_;
  SwrPtr swr_;
  FifoPtr fifo_;
  FramePtr decoded_;
  FramePtr frame_;
  PacketPtr packet_;
  AVStream* stream_ = nullptr;
  int frameSize_ = 1024;
  bool smallLastFrame_ = false;
  bool started_ = false;
  int64_t next_ = 0;
};

// ---- osd 1 ----

class OsdExport {
 public:
  OsdExport(std::string source, const TemporaryOutput& output, const Mp4BackupProgress& progress,
            const std::atomic<bool>& running)
      : source_(std::move(source)), output_(output), url_(output.ffmpegUrl()), progress_(progress), running_(running) {}

  // The export stopped on a cancel; what it wrote is not a recording.
  bool cancelled() const { return cancelled_; }

  int run() {
    display_.family = detectTelemetryFamily(source_);
    modelName_ = telemetryFamilyName(display_.family);

    AVFormatContext* rawIn = nullptr;
    if (avformat_open_input(&rawIn, source_.c_str(), nullptr, nullptr) < 0) return fail("Could not avformat_open_input");
    in_.reset(rawIn);
    if (avformat_find_stream_info(in_.get(), nullptr) < 0) return fail("Could not find stream information");
    subtitleDec_.reset(avcodec_alloc_context3(nullptr));
    if (!subtitleDec_) return fail("Could not allocate subtitle codec context");

    if (int rc = openVideoInput(); rc < 0) return rc;
    AVFormatContext* rawOut = nullptr;
    if (avformat_alloc_output_context2(&rawOut, nullptr, "mp4", url_.c_str()) < 0 || !rawOut)
      return fail("Could not create output context");
    out_.reset(rawOut);
    if (int rc = openVideoOutput(); rc < 0) return rc;
    openAudio();
    if (!openSubtitle()) {
      // Without a readable telemetry track there is nothing to draw: a fast-start copy
      // serves the user better than a re-encode of the bare picture.
      say("Could not open subtitle codec");
      release();
      return remuxFastStartInto(source_, output_);
    }

    if (avio_open(&out_->pb, url_.c_str(), AVIO_FLAG_WRITE) < 0) {
      say("Could not avio_open");
      return -3;
    }
    if (avformat_write_header(out_.get(), nullptr) < 0) {
      say("Could not avformat_write_header");
      return -4;
    }
    startTime_ = startTimeFromName(source_);
    if (audio_ && !audio_->prepare()) return -1;
    packet_.reset(av_packet_alloc());
    decoded_.reset(av_frame_alloc());
    encoderFrame_.reset(av_frame_alloc());
    encoded_.reset(av_packet_alloc());
    if (!packet_ || !decoded_ || !encoderFrame_ || !encoded_) return fail("Could not allocate YUV buffer");

    const AVStream* video = in_->streams[videoIndex_];
    const int64_t duration = video->duration == AV_NOPTS_VALUE ? 0 : video->duration;
    const int32_t max = toInt32(duration);
    int64_t t = 0;
    while (av_read_frame(in_.get(), packet_.get()) >= 0) {
      std::unique_ptr<AVPacket, decltype(&av_packet_unref)> unref(packet_.get(), &av_packet_unref);
      if (!running_.load() || abandonRequested()) {
        // Stop at once; the caller drops the unfinished file.
        progress_(toInt32(t), max, -5);
        cancelled_ = true;
        return 0;
      }
      // A full disk or a size limit: the rest could never reach the file.
      if (outputFailed(out_.get())) return fail("Could not write the output file");
      const AVStream* stream = in_->streams[packet_->stream_index];
      if (packet_->stream_index == videoIndex_) {
        if (!videoPacket(packet_.get())) continue;
        if (packet_->pts != AV_NOPTS_VALUE) t = packet_->pts;
        display_.merged = false;
      } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (audio_ && packet_->stream_index == audioIndex_) {
          audio_->packet(out_.get(), packet_.get());
        } else if (audioCopy_ && packet_->stream_index == audioIndex_) {
          av_packet_rescale_ts(packet_.get(), stream->time_base, audioCopy_->time_base);
          packet_->stream_index = audioCopy_->index;
          packet_->pos = -1;
          if (av_interleaved_write_frame(out_.get(), packet_.get()) < 0) break;
        }
      } else if (packet_->stream_index == subtitleIndex_) {
        display_.add(packet_.get());
      }
      progress_(toInt32(t), max, 0);
    }

    // What the decoder still holds, then what the encoders still hold.
    if (avcodec_send_packet(videoDec_.get(), nullptr) >= 0) receiveFrames();
    encodeFrame(nullptr);
    if (audio_) audio_->finish(out_.get());
    if (abandonRequested()) {
      // Ended from outside while the encoders drained: the same end as a cancel.
      progress_(toInt32(t), max, -5);
      cancelled_ = true;
      return 0;
    }
    if (!finishOutput(out_.get())) return fail("Could not write the trailer");
    return 0;
  }

 private:
  int fail(const char* text) {
    say(text);
    return -1;
  }

  void release() {
    audio_.reset();
    out_.reset();
    videoEnc_.reset();
    videoDec_.reset();
    subtitleDec_.reset();
    in_.reset();
  }

  int openVideoInput() {
    videoIndex_ = av_find_best_stream(in_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    for (unsigned i = 0; i < in_->nb_streams && videoIndex_ < 0; ++i) {
      if (in_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) videoIndex_ = static_cast<int>(i);
    }
    if (videoIndex_ < 0) return fail("Could not find a video stream in the input file.");
    const AVStream* stream = in_->streams[videoIndex_];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) return fail("Could not find a decoder for the video stream.");
    videoDec_.reset(avcodec_alloc_context3(decoder));
    if (!videoDec_) return fail("Could not allocate a codec context.");
    if (avcodec_parameters_to_context(videoDec_.get(), stream->codecpar) < 0)
      return fail("Failed to copy codec parameters to codec context.");
    videoDec_->pkt_timebase = stream->time_base;
    // Decoding in parallel keeps the encoder fed; the frames then come back later than
    // their packets, which the display snapshots below account for.
    videoDec_->thread_count = 0;
    if (avcodec_open2(videoDec_.get(), decoder, nullptr) < 0) say("Could not open codec.");
    if (videoDec_->width <= 0 || videoDec_->height <= 0) return fail("Could not open codec.");
    return 0;
  }

  // The average rate of the first video stream that has one of at least a frame a second.
  AVRational frameRate() const {
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
      const AVStream* s = in_->streams[i];
      if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 &&
          av_q2d(s->avg_frame_rate) >= 1) {
        return s->avg_frame_rate;
      }
    }
    return AVRational{30, 1};  // no rate anywhere: a camera's usual one
  }

  int openVideoOutput() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) return fail("Could not open video codec");
    videoEnc_.reset(avcodec_alloc_context3(codec));
    if (!videoEnc_) return fail("Could not open video codec");
    const AVRational rate = frameRate();
    const int f = static_cast<int>(av_q2d(rate));
    AVCodecContext* e = videoEnc_.get();
    e->bit_rate = videoDec_->bit_rate;
    e->width = videoDec_->width;
    e->height = videoDec_->height;
    // The overlay hands over 4:2:0 frames; full-range sources stay full range.
    e->pix_fmt = videoDec_->pix_fmt == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    // The quantiser bounds stay the encoder's: a decoder's are generic defaults, not the
    // source's, and would cap the quality setting below.
    // One tick a frame at the exact rate: a rate cut to whole frames (29 for 29.97) would
    // stretch the picture against the sound by a frame every second.
    e->time_base = av_inv_q(rate);
    e->framerate = rate;
    e->gop_size = f;
    e->max_b_frames = 2;
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* raw = nullptr;
    av_dict_set(&raw, "preset", "medium", 0);
    av_dict_set(&raw, "crf", "23", 0);
    av_dict_set(&raw, "profile", "main", 0);
    const int opened = avcodec_open2(e, codec, &raw);
    DictionaryPtr options(raw);
    if (opened < 0) return fail("Could not open video codec");
    videoOut_ = avformat_new_stream(out_.get(), nullptr);
    if (!videoOut_ || avcodec_parameters_from_context(videoOut_->codecpar, e) < 0)
      return fail("Could not open video codec");
    // The source's rates and clock, so that players and probes see the recording's own
    // frame rate rather than one estimated from the stamps.
    const AVStream* source = in_->streams[videoIndex_];
    videoOut_->time_base = source->time_base.num > 0 && source->time_base.den > 0 ? source->time_base : e->time_base;
    videoOut_->avg_frame_rate = source->avg_frame_rate;
    videoOut_->r_frame_rate = source->r_frame_rate;
    return 0;
  }

  void openAudio() {
    audioIndex_ = -1;
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
      if (in_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        audioIndex_ = static_cast<int>(i);
        break;
      }
    }
    if (audioIndex_ < 0) {
      say("Could not find an audio stream in the input file.");
      return;
    }
    auto audio = std::make_unique<AudioTranscode>();
    if (audio->open(out_.get(), in_->streams[audioIndex_])) {
      audio_ = std::move(audio);
      return;
    }
    // Audio that cannot be re-encoded is carried over as it is, into a stream of its own.
    const AVStream* in = in_->streams[audioIndex_];
    audioCopy_ = avformat_new_stream(out_.get(), nullptr);
    if (!audioCopy_ || avcodec_parameters_copy(audioCopy_->codecpar, in->codecpar) < 0) {
      audioCopy_ = nullptr;
      return;
    }
    audioCopy_->codecpar->codec_tag = 0;
    audioCopy_->time_base = in->time_base;
  }

  bool openSubtitle() {
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
      if (in_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) subtitleIndex_ = static_cast<int>(i);
    }
    if (subtitleIndex_ < 0) return false;
    const AVStream* stream = in_->streams[subtitleIndex_];
    const AVCodec* text = avcodec_find_decoder_by_name("text");
    if (!text || avcodec_parameters_to_context(subtitleDec_.get(), stream->codecpar) < 0) return false;
    subtitleDec_->codec_id = text->id;
    subtitleDec_->pkt_timebase = stream->time_base;
    if (avcodec_open2(subtitleDec_.get(), text, nullptr) < 0) return false;
    AVStream* outStream = avformat_new_stream(out_.get(), nullptr);
    if (!outStream || avcodec_parameters_copy(outStream->codecpar, stream->codecpar) < 0) return false;
    outStream->codecpar->codec_tag = 0;
    const AVRational tb = subtitleDec_->time_base;
    outStream->time_base = tb.num > 0 && tb.den > 0 ? tb : stream->time_base;
    return true;
  }

  bool videoPacket(AVPacket* pkt) {
    if (avcodec_send_packet(videoDec_.get(), pkt) < 0) {
      say("Error sending a packet for decoding");
      return false;
    }
    // What this packet's picture shows is what had arrived when it was read, however long
    // the decoder keeps the picture.
    if (pkt->pts != AV_NOPTS_VALUE && snapshots_.size() < kMaxSnapshots) snapshots_[pkt->pts] = display_;
    receiveFrames();
    return true;
  }

  // The display for a decoded picture: the one saved with its packet, else the current one.
  const Display& displayFor(const AVFrame* frame) {
    auto it = frame->pts == AV_NOPTS_VALUE ? snapshots_.end() : snapshots_.find(frame->pts);
    if (it == snapshots_.end()) return display_;
    shown_ = std::move(it->second);
    // Pictures come out in presentation order, so nothing before this one is still needed.
    snapshots_.erase(snapshots_.begin(), std::next(it));
    return shown_;
  }

  // Every frame the decoder has ready: a decoder with reordering delay hands back frames
  // after the packets that carried them, and each one must reach the encoder.
  void receiveFrames() {
    for (;;) {
      const int ret = avcodec_receive_frame(videoDec_.get(), decoded_.get());
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
      if (ret < 0) {
        say("Error during decoding");
        return;
      }
      std::unique_ptr<AVFrame, decltype(&av_frame_unref)> unref(decoded_.get(), &av_frame_unref);
      drawAndEncode(decoded_.get());
    }
  }

  void drawAndEncode(AVFrame* frame) {
    const AVStream* stream = in_->streams[videoIndex_];
    const double x = frame->pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(frame->pts) * av_q2d(stream->time_base);
    int64_t pts = frame->best_effort_timestamp == AV_NOPTS_VALUE
                      ? lastPts_ + 1
                      : av_rescale_q(frame->best_effort_timestamp, stream->time_base, videoEnc_->time_base);
    // A source of varying rate can map two stamps onto one tick of the average rate;
    // the encoder needs them strictly increasing.
    if (havePts_ && pts <= lastPts_) pts = lastPts_ + 1;
    lastPts_ = pts;
    havePts_ = true;

    AVFrame* toEncode = frame;
    int drawn = 0;
    const Display& display = displayFor(frame);
    if (isTraxFamily(display_.family)) {
      drawn = overlayTraxPrz(painter_, frame, encoderFrame_.get(), display.trax, startTime_, x, modelName_);
      toEncode = encoderFrame_.get();
    } else if (isViglFamily(display_.family)) {
      drawn = overlayVigl(painter_, frame, encoderFrame_.get(), display.vigl, startTime_, x, modelName_,
                          display_.family);
      toEncode = encoderFrame_.get();
    } else if (frame->format != videoEnc_->pix_fmt) {
      drawn = painter_.overlay(frame, encoderFrame_.get(), {});
      toEncode = encoderFrame_.get();
    }
    if (drawn < 0) {
      say("Could not draw the overlay");
      return;
    }
    toEncode->pts = pts;
    toEncode->pict_type = AV_PICTURE_TYPE_NONE;
    encodeFrame(toEncode);
  }

  void encodeFrame(AVFrame* frame) {
    if (avcodec_send_frame(videoEnc_.get(), frame) < 0) {
      say("Error sending a frame for encoding");
      return;
    }
    while (avcodec_receive_packet(videoEnc_.get(), encoded_.get()) >= 0) {
      // The encoder's own decode stamps are kept: they increase and never pass the
      // presentation stamps, which B-frames need.
      // One frame each: the encoder leaves it unset, and the last frame's share of the
      // length would otherwise be missing from the stream.
      if (encoded_->duration <= 0) encoded_->duration = 1;
      av_packet_rescale_ts(encoded_.get(), videoEnc_->time_base, videoOut_->time_base);
      encoded_->stream_index = videoOut_->index;
      if (av_interleaved_write_frame(out_.get(), encoded_.get()) < 0) {
        say("Error while writing output packet");
        av_packet_unref(encoded_.get());
      }
    }
  }

  std::string source_;
  const TemporaryOutput& output_;
  std::string url_;
  bool cancelled_ = false;
  const Mp4BackupProgress& progress_;
  const std::atomic<bool>& running_;
  std::string modelName_;
  Display display_;
  int64_t startTime_ = 0;

  InputContextPtr in_;
  OutputContextPtr out_;
  CodecContextPtr subtitleDec_;
  CodecContextPtr videoDec_;
  CodecContextPtr videoEnc_;
  std::unique_ptr<AudioTranscode> audio_;
  AVStream* videoOut_ = nullptr;
  AVStream* audioCopy_ = nullptr;
  int videoIndex_ = -1, audioIndex_ = -1, subtitleIndex_ = -1;
  PacketPtr packet_, encoded_;
  FramePtr decoded_, encoderFrame_;
  OsdFramePainter painter_;
  std::map<int64_t, Display> snapshots_;  // by packet stamp, for pictures still in the decoder
  Display shown_;
  int64_t lastPts_ = 0;
  bool havePts_ = false;
};

}  // namespace

int mp4BackupWithOsd(const std::string& source, const std::string& destination, int32_t osd,
                     const Mp4BackupProgress& progress, const std::atomic<bool>& running) {
  // The copy reports its own failure; the re-encode leaves that to the caller.
  auto refuse = [&](const std::string& why, int code) {
    std::fprintf(stderr, "backup: %s\n", why.c_str());
    if (osd == 0) progress(0, 0, -1);
    return osd == 0 ? -1 : code;
  };
  if (const std::string conflict = destinationConflict(destination, {source}); !conflict.empty()) {
    return refuse(conflict, -1);
  }
  TemporaryOutput output;
  if (!output.create(destination)) return refuse(output.error(), -3);
  if (osd == 0) return copyOrRemux(source, output, progress, running);
  OsdExport job(source, output, progress, running);
  const int rc = job.run();
  if (job.cancelled()) {
    output.discard();
    return 0;
  }
  if (rc < 0) return rc;
  if (!output.commit()) {
    std::fprintf(stderr, "backup: %s\n", output.error().c_str());
    return -1;
  }
  return rc;
}

}  // namespace zavix::media
