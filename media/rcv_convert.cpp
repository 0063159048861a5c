#include "media/rcv_convert.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "media/ffmpeg_util.h"
#include "media/h264_scan.h"
#include "media/osd_render.h"
#include "media/rcv.h"
#include "media/rcv_overlay.h"
#include "media/safe_output.h"

namespace zavix::media {

namespace {

constexpr AVRational kMilliseconds{1, 1000};
constexpr int64_t kAacBitRate = 64000;
// The largest read a packet's buffer can take.
constexpr uint64_t kMaxPacketRead =
    static_cast<uint64_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE);

struct SwrDeleter {
  void operator()(SwrContext* ctx) const { swr_free(&ctx); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

struct FifoDeleter {
  void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;

// How the recorder's frames reach an output's video stream: copied as they are, or (with
// the on-screen display) decoded, drawn on and encoded again.
class VideoPath {
 public:
  virtual ~VideoPath() = default;
  // Adds the stream; called before the header is written.
  virtual bool addStream(AVFormatContext* out) = 0;
  // One recorder frame at ms on the output's time line, its buffer handed over: frame is
  // blank or left for the caller to unreference on return.
  virtual void write(AVFormatContext* out, AVPacket* frame, int64_t ms, bool key) = 0;
  // Writes whatever the path still holds.
  virtual void finish(AVFormatContext* out) = 0;
  virtual int64_t packets() const = 0;
};

class CopyVideoPath final : public VideoPath {
 public:
  CopyVideoPath(const RcvVideoInfo& info, std::string parameterSets)
      : info_(info), parameterSets_(std::move(parameterSets)) {}

  bool addStream(AVFormatContext* out) override {
    stream_ = avformat_new_stream(out, nullptr);
    if (!stream_) return false;
    AVCodecParameters* par = stream_->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = info_.width;
    par->height = info_.height;
    par->format = AV_PIX_FMT_YUV420P;
    par->bit_rate = int64_t{info_.bitrate} * 1024;
    // The recorder's own parameter sets: a decoder that sets itself up from the sample
    // description alone must get the ones the frames were coded with. The muxer turns
    // the Annex-B form into avcC and the frames into length-prefixed units.
    par->extradata = static_cast<uint8_t*>(av_mallocz(parameterSets_.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return false;
    std::copy(parameterSets_.begin(), parameterSets_.end(), par->extradata);
    par->extradata_size = static_cast<int>(parameterSets_.size());
    // Record stamps are milliseconds; at 1/fps two frames of a rounded stamp sequence
    // can land on one tick.
    stream_->time_base = kMilliseconds;
    if (info_.fps > 0) stream_->avg_frame_rate = AVRational{info_.fps, 1};
    return true;
  }

  void write(AVFormatContext* out, AVPacket* frame, int64_t ms, bool key) override {
    // Frames before the first key frame cannot be decoded; a stamp that does not move on
    // would be refused by the muxer.
    if (!started_ && !key) return;
    if (started_ && ms <= lastMs_) return;
    frame->stream_index = stream_->index;
    frame->pts = frame->dts = av_rescale_q(ms, kMilliseconds, stream_->time_base);
    if (info_.fps > 0) frame->duration = av_rescale_q(1000 / info_.fps, kMilliseconds, stream_->time_base);
    if (key) frame->flags |= AV_PKT_FLAG_KEY;
    started_ = true;
    lastMs_ = ms;
    const int ret = av_interleaved_write_frame(out, frame);
    if (ret < 0) {
      std::fprintf(stderr, "video writeframe failure: %d\n", ret);
      return;
    }
    ++packets_;
    if (key) av_interleaved_write_frame(out, nullptr);
  }

  void finish(AVFormatContext*) override {}
  int64_t packets() const override { return packets_; }

 private:
  RcvVideoInfo info_;
  std::string parameterSets_;
  AVStream* stream_ = nullptr;
  bool started_ = false;
  int64_t lastMs_ = 0;
  int64_t packets_ = 0;
};

struct SwsDeleter {
  void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// The display path: each recorder frame is decoded, the KTL display of its second is drawn
// in, and the picture is encoded again. The encoder's own stamps are kept (a frame is never
// dropped for its stamp), so every decoded frame reaches the file.
class OverlayVideoPath final : public VideoPath {
 public:
  OverlayVideoPath(const RcvVideoInfo& info, const KtlOverlaySource& source)
      : info_(info), source_(source), encoded_(av_packet_alloc()), decoded_(av_frame_alloc()),
        scaled_(av_frame_alloc()), drawn_(av_frame_alloc()) {}

  bool addStream(AVFormatContext* out) override {
    if (!encoded_ || !decoded_ || !scaled_ || !drawn_) return false;
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (decoder) dec_.reset(avcodec_alloc_context3(decoder));
    if (!dec_) {
      std::fputs("can't alloc video codec context\n", stderr);
      return false;
    }
    dec_->time_base = kMilliseconds;
    dec_->pkt_timebase = kMilliseconds;
    dec_->width = info_.width;
    dec_->height = info_.height;
    dec_->pix_fmt = AV_PIX_FMT_YUV420P;
    if (avcodec_open2(dec_.get(), decoder, nullptr) < 0) {
      std::fputs("could not open codec\n", stderr);
      return false;
    }

    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (encoder) enc_.reset(avcodec_alloc_context3(encoder));
    if (!enc_) {
      std::fputs("avcodec_find_encoder failed\n", stderr);
      return false;
    }
    enc_->width = info_.width;
    enc_->height = info_.height;
    enc_->bit_rate = int64_t{info_.bitrate} * 1024;
    enc_->gop_size = 10;
    enc_->pix_fmt = AV_PIX_FMT_YUV420P;
    enc_->qmin = 0;
    enc_->qmax = 50;
    enc_->time_base = kMilliseconds;
    if (info_.fps > 0) enc_->framerate = AVRational{info_.fps, 1};
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* rawOptions = nullptr;
    av_dict_set(&rawOptions, "preset", "ultrafast", 0);
    const int opened = avcodec_open2(enc_.get(), encoder, &rawOptions);
    const DictionaryPtr unused(rawOptions);  // what the encoder did not take
    if (opened < 0) {
      std::fputs("avcodec_open2 failed\n", stderr);
      return false;
    }

    stream_ = avformat_new_stream(out, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, enc_.get()) < 0) return false;
    // Milliseconds, as on the copy path: at 1/fps two jittered stamps can share a tick.
    stream_->time_base = kMilliseconds;
    if (info_.fps > 0) stream_->avg_frame_rate = AVRational{info_.fps, 1};
    return true;
  }

  void write(AVFormatContext* out, AVPacket* frame, int64_t ms, bool key) override {
    frame->pts = frame->dts = ms;
    if (key) frame->flags |= AV_PKT_FLAG_KEY;
    const int sent = avcodec_send_packet(dec_.get(), frame);
    av_packet_unref(frame);
    if (sent < 0) {
      std::fputs("decode error\n", stderr);
      return;
    }
    receiveFrames(out);
  }

  void finish(AVFormatContext* out) override {
    if (!dec_ || !enc_ || !stream_) return;
    if (avcodec_send_packet(dec_.get(), nullptr) >= 0) receiveFrames(out);
    encode(out, nullptr);
  }

  int64_t packets() const override { return packets_; }

 private:
  void receiveFrames(AVFormatContext* out) {
    for (;;) {
      const int ret = avcodec_receive_frame(dec_.get(), decoded_.get());
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
      if (ret < 0) {
        std::fputs("decode error\n", stderr);
        return;
      }
      overlayAndEncode(out);
      av_frame_unref(decoded_.get());
    }
  }

  void overlayAndEncode(AVFormatContext* out) {
    int64_t ms = decoded_->best_effort_timestamp;
    if (ms == AV_NOPTS_VALUE) ms = lastMs_ + 1;
    // The encoder takes only rising stamps; a frame that does not move on goes one tick later.
    if (haveLast_ && ms <= lastMs_) ms = lastMs_ + 1;
    haveLast_ = true;
    lastMs_ = ms;

    const AVFrame* picture = decoded_.get();
    if (decoded_->width != enc_->width || decoded_->height != enc_->height) {
      // A stream whose frames disagree with the header is fitted to the encoder's size.
      if (!scaled_->data[0]) {
        scaled_->width = enc_->width;
        scaled_->height = enc_->height;
        scaled_->format = AV_PIX_FMT_YUV420P;
        if (av_frame_get_buffer(scaled_.get(), 0) < 0) return;
      }
      if (av_frame_make_writable(scaled_.get()) < 0) return;
      SwsContext* scaler = sws_getCachedContext(scaler_.release(), decoded_->width, decoded_->height,
                                                static_cast<AVPixelFormat>(decoded_->format), enc_->width,
                                                enc_->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                                nullptr);
      scaler_.reset(scaler);
      if (!scaler_ || sws_scale(scaler_.get(), decoded_->data, decoded_->linesize, 0, decoded_->height,
                                scaled_->data, scaled_->linesize) <= 0) {
        return;
      }
      if (av_frame_copy_props(scaled_.get(), decoded_.get()) < 0) return;
      picture = scaled_.get();
    }
    if (painter_.overlay(picture, drawn_.get(), source_.linesAt(ms)) < 0) {
      // A drawing that fails still leaves the picture to encode.
      av_frame_unref(drawn_.get());
      if (av_frame_ref(drawn_.get(), picture) < 0) return;
    }
    // Full-range frames share the layout of the encoder's format.
    if (drawn_->format == AV_PIX_FMT_YUVJ420P) drawn_->format = AV_PIX_FMT_YUV420P;
    drawn_->pts = ms;
    // A key frame at least every second of the recording.
    drawn_->pict_type = AV_PICTURE_TYPE_NONE;
    if (ms >= forcedKeyFrames_ * 1000) {
      drawn_->pict_type = AV_PICTURE_TYPE_I;
      ++forcedKeyFrames_;
    }
    encode(out, drawn_.get());
  }

  void encode(AVFormatContext* out, const AVFrame* frame) {
    if (avcodec_send_frame(enc_.get(), frame) < 0) return;
    for (;;) {
      const int ret = avcodec_receive_packet(enc_.get(), encoded_.get());
      if (ret < 0) return;  // EAGAIN, EOF or an error: nothing more from this frame
      av_packet_rescale_ts(encoded_.get(), enc_->time_base, stream_->time_base);
      encoded_->stream_index = stream_->index;
      const bool key = (encoded_->flags & AV_PKT_FLAG_KEY) != 0;
      const int written = av_interleaved_write_frame(out, encoded_.get());
      if (written < 0) {
        std::fprintf(stderr, "video writeframe failure: %d\n", written);
        continue;
      }
      ++packets_;
      if (key) av_interleaved_write_frame(out, nullptr);
    }
  }

  RcvVideoInfo info_;
  const KtlOverlaySource& source_;
  CodecContextPtr dec_;
  CodecContextPtr enc_;
  PacketPtr encoded_;
  FramePtr decoded_;
  FramePtr scaled_;
  FramePtr drawn_;
  SwsPtr scaler_;
  OsdFramePainter painter_;
  AVStream* stream_ = nullptr;
  bool haveLast_ = false;
  int64_t lastMs_ = 0;
  int64_t forcedKeyFrames_ = 0;
  int64_t packets_ = 0;
};

// overlay: the display of the recording, required when osd is non-zero.
std::unique_ptr<VideoPath> makeVideoPath(int32_t osd, const RcvVideoInfo& info, const std::string& parameterSets,
                                         const KtlOverlaySource* overlay) {
  if (osd != 0 && overlay) return std::make_unique<OverlayVideoPath>(info, *overlay);
  return std::make_unique<CopyVideoPath>(info, parameterSets);
}

// The PCM records as one AAC stream, stamped by the samples sent so the track lasts as
// long as the recording's audio.
class AacTrack {
 public:
  bool open(AVFormatContext* out, const RcvAudioInfo& info, int64_t startMs) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libfdk_aac");
    if (!codec) codec = avcodec_find_encoder_by_name("aac");
    if (!codec || !codec->sample_fmts) {
      std::fputs("avcodec open error\n", stderr);
      return false;
    }
    enc_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!enc_ || !frame_ || !packet_) return false;
    enc_->sample_fmt = codec->sample_fmts[0];
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
      if (*f == AV_SAMPLE_FMT_S16) enc_->sample_fmt = *f;  // no conversion when the encoder takes ours
    }
    enc_->sample_rate = info.freq;
    av_channel_layout_default(&enc_->ch_layout, 1);
    enc_->bit_rate = kAacBitRate;
    enc_->profile = FF_PROFILE_AAC_LOW;
    enc_->time_base = AVRational{1, info.freq};
    enc_->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc_.get(), codec, nullptr) < 0) {
      std::fputs("avcodec open error\n", stderr);
      return false;
    }
    frameSize_ = enc_->frame_size > 0 ? enc_->frame_size : (info.frameSize > 0 ? info.frameSize : 1024);
    smallLastFrame_ = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0 || enc_->frame_size == 0;

    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    SwrContext* rawSwr = nullptr;
    int ret = swr_alloc_set_opts2(&rawSwr, &enc_->ch_layout, enc_->sample_fmt, info.freq, &mono, AV_SAMPLE_FMT_S16,
                                  info.freq, 0, nullptr);
    av_channel_layout_uninit(&mono);
    swr_.reset(rawSwr);
    if (ret < 0 || !swr_ || swr_init(swr_.get()) < 0) return false;
    fifo_.reset(av_audio_fifo_alloc(enc_->sample_fmt, 1, frameSize_ * 2));
    if (!fifo_) return false;

    frame_->format = enc_->sample_fmt;
    frame_->nb_samples = frameSize_;
    frame_->sample_rate = info.freq;
    if (av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout) < 0) return false;
    if (av_frame_get_buffer(frame_.get(), 0) < 0) return false;

    stream_ = avformat_new_stream(out, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, enc_.get()) < 0) return false;
    stream_->time_base = enc_->time_base;
    // The track starts where the first audio record stands on the output's time line.
    next_ = av_rescale(std::max<int64_t>(startMs, 0), info.freq, 1000);
    return true;
  }

  void add(AVFormatContext* out, const uint8_t* pcm, size_t size) {
    const int samples = static_cast<int>(size / 2);
    if (samples == 0) return;
    const size_t bytes = static_cast<size_t>(samples) * static_cast<size_t>(av_get_bytes_per_sample(enc_->sample_fmt));
    if (converted_.size() < bytes) converted_.resize(bytes);
    const uint8_t* in = pcm;
    uint8_t* outPlane = converted_.data();
    const int got = swr_convert(swr_.get(), &outPlane, samples, &in, samples);
    if (got <= 0) return;
    void* planes[1] = {outPlane};
    if (av_audio_fifo_write(fifo_.get(), planes, got) < got) return;
    while (av_audio_fifo_size(fifo_.get()) >= frameSize_) sendFrame(out, frameSize_);
  }

  void finish(AVFormatContext* out) {
    if (!enc_) return;
    const int rest = av_audio_fifo_size(fifo_.get());
    if (rest > 0) sendFrame(out, rest);
    encode(out, nullptr);
  }

 private:
  void sendFrame(AVFormatContext* out, int samples) {
    if (av_frame_make_writable(frame_.get()) < 0) return;
    const int got = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), samples);
    if (got <= 0) return;
    frame_->nb_samples = got;
    if (got < frameSize_ && !smallLastFrame_) {
      // An encoder that takes only whole frames gets the last one padded with silence.
      av_samples_set_silence(frame_->data, got, frameSize_ - got, 1, enc_->sample_fmt);
      frame_->nb_samples = frameSize_;
    }
    frame_->pts = next_;
    // Every sample handed over counts, whether or not a packet comes back yet: the
    // encoder's delay is drained at the end.
    next_ += frame_->nb_samples;
    encode(out, frame_.get());
  }

  void encode(AVFormatContext* out, AVFrame* frame) {
    if (avcodec_send_frame(enc_.get(), frame) < 0) return;
    for (;;) {
      const int ret = avcodec_receive_packet(enc_.get(), packet_.get());
      if (ret < 0) return;  // EAGAIN, EOF or an error: nothing more from this frame
      av_packet_rescale_ts(packet_.get(), enc_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      const int written = av_interleaved_write_frame(out, packet_.get());
      if (written < 0) std::fprintf(stderr, "audio writeframe failure: %d\n", written);
    }
  }

  CodecContextPtr enc_;
  SwrPtr swr_;
  FifoPtr fifo_;
  FramePtr frame_;
  PacketPtr packet_;
  AVStream* stream_ = nullptr;
  std::vector<uint8_t> converted_;
  int frameSize_ = 1024;
  bool smallLastFrame_ = false;
  int64_t next_ = 0;  // stamp of the next sample sent, in samples
};

// One output MP4: the video path and, where the channel carries audio, the AAC track.
class RcvChannelOutput {
 public:
  // Writes into file, which becomes the destination only when the output is whole.
  explicit RcvChannelOutput(TemporaryOutput file) : file_(std::move(file)), path_(file_.destination()) {}

  bool open(const RcvVideoInfo& video, const std::string& parameterSets, const RcvAudioInfo* audio, int64_t audioStartMs,
            int32_t osd, const KtlOverlaySource* overlay) {
    AVFormatContext* raw = nullptr;
    const std::string url = file_.ffmpegUrl();
    if (avformat_alloc_output_context2(&raw, nullptr, "mp4", url.c_str()) < 0 || !raw) return false;
    out_.reset(raw);
    video_ = makeVideoPath(osd, video, parameterSets, overlay);
    if (!video_->addStream(out_.get())) return false;
    if (audio) {
      audio_ = std::make_unique<AacTrack>();
      // Without an encoder the file still plays, silently.
      if (!audio_->open(out_.get(), *audio, audioStartMs)) audio_.reset();
    }
    if (avio_open(&out_->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) {
      std::fprintf(stderr, "%s: failed to open output file.\n", path_.c_str());
      return false;
    }
    if (avformat_write_header(out_.get(), nullptr) < 0) {
      std::fprintf(stderr, "%s: failed to write header.\n", path_.c_str());
      return false;
    }
    return true;
  }

  void writeVideo(AVPacket* frame, int64_t ms, bool key) { video_->write(out_.get(), frame, ms, key); }
  void writeAudio(const uint8_t* pcm, size_t size) {
    if (audio_) audio_->add(out_.get(), pcm, size);
  }
  bool carriesAudio() const { return audio_ != nullptr; }
  int64_t videoPackets() const { return video_ ? video_->packets() : 0; }
  const std::string& path() const { return path_; }
  // The file has seen a write error (a full disk, a size limit): it can no longer be whole.
  bool failed() const { return out_ && outputFailed(out_.get()); }

  // Drains the encoders, writes the trailer and moves the file onto its destination. True
  // when the destination now holds the whole file; otherwise nothing is left of it.
  bool finish() {
    if (!out_) return false;
    video_->finish(out_.get());
    if (audio_) audio_->finish(out_.get());
    const int64_t size = out_->pb ? avio_size(out_->pb) : 0;
    bool whole = finishOutput(out_.get());
    close();
    if (whole) {
      std::fprintf(stderr, "complete length: %lld KByte\n", static_cast<long long>(size / 1024));
      whole = file_.commit();
      if (!whole) std::fprintf(stderr, "%s\n", file_.error().c_str());
    }
    if (!whole) file_.discard();
    return whole;
  }

  // Drops the unfinished file; the destination is not touched.
  void discard() {
    close();
    file_.discard();
  }

 private:
  void close() {
    audio_.reset();
    video_.reset();
    out_.reset();  // closes the file if it is still open
  }

  TemporaryOutput file_;
  std::string path_;
  OutputContextPtr out_;
  std::unique_ptr<VideoPath> video_;
  std::unique_ptr<AacTrack> audio_;
};

// One channel to convert and what a first look at the file found for it.
struct Target {
  int channel = 0;
  TemporaryOutput file;  // reserved before any work, handed to the output
  std::string parameterSets;  // of its first key frame; empty: no usable video
  bool audio = false;
  uint64_t firstAudioStamp = 0;
  // No audio was found, but the first look stopped before the end: an audio record of the
  // channel met later proves the guess wrong.
  bool audioGuessed = false;
  std::unique_ptr<RcvChannelOutput> output;
};

Target* targetFor(std::vector<Target>& targets, int channel) {
  for (Target& t : targets) {
    if (t.channel == channel) return &t;
  }
  return nullptr;
}

// Reads record headers (and each channel's first key frame) to learn which targets hold
// video and audio, and the first stamp of their records. Unless whole, it stops once every
// target has its parameter sets and either its audio or no audio to wait for: the header
// gives no audio, or the recording's one audio track has turned up on another channel.
void scanTargets(const RcvSourceOpener& open, std::vector<Target>& targets, bool whole, bool& haveFirst,
                 uint64_t& firstStamp) {
  for (Target& t : targets) {
    t.parameterSets.clear();
    t.audio = t.audioGuessed = false;
    t.firstAudioStamp = 0;
  }
  haveFirst = false;
  RcvOpenError error;
  std::unique_ptr<RcvReader> reader = RcvReader::open(open(), error);
  if (!reader) return;
  const bool noAudio = reader->headers().audio.freq == 0;
  int audioChannel = -1;  // the channel of the first audio record
  bool audioElsewhere = false;  // audio on a second channel too
  const auto settled = [&](const Target& x) {
    return !x.parameterSets.empty() &&
           (x.audio || noAudio || audioElsewhere || (audioChannel >= 0 && audioChannel != x.channel));
  };
  RcvRecord r;
  std::string payload;
  while (reader->nextRcvRecord(r)) {
    if (r.kind == RcvKind::AudioFrame) {
      if (audioChannel < 0) audioChannel = r.channel;
      if (audioChannel != r.channel) audioElsewhere = true;
    }
    Target* t = targetFor(targets, r.channel);
    if (t && !haveFirst) {
      haveFirst = true;
      firstStamp = r.stamp;
    }
    if (t && r.kind == RcvKind::AudioFrame && !t->audio) {
      t->audio = true;
      t->firstAudioStamp = r.stamp;
    }
    if (t && r.kind == RcvKind::VideoFrame && r.keyFrame && t->parameterSets.empty()) {
      if (!reader->readPayload(payload)) return;  // the walk ends here too
      t->parameterSets = parameterSetsOf(payload);
    }
    if (!whole && std::all_of(targets.begin(), targets.end(), settled)) {
      for (Target& x : targets) x.audioGuessed = !x.audio;
      return;
    }
  }
}

int32_t clampCount(uint32_t count) { return static_cast<int32_t>(std::min<uint32_t>(count, std::numeric_limits<int32_t>::max())); }

// Sets up an output for every target with video. False when one cannot be set up.
bool openOutputs(std::vector<Target>& targets, const RcvHeaders& h, uint64_t base, int32_t osd,
                 const KtlOverlaySource* overlay) {
  const bool extended = h.variant == RcvVariant::Extended;
  for (Target& t : targets) {
    // The extended header describes channels 0 to 15 only.
    if (t.parameterSets.empty() || (extended && t.channel >= 16)) continue;
    const RcvVideoInfo& video = extended ? h.video[t.channel] : h.video[0];
    std::fprintf(stderr, "audio freq %d frame_size %d bitrate %d\n", h.audio.freq, h.audio.frameSize, h.audio.bitrate);
    std::fprintf(stderr, "video width %d height %d fps %d\n", video.width, video.height, video.fps);
    const bool audio = t.audio && h.audio.freq > 0;
    const int64_t audioStart = extended ? static_cast<int64_t>(t.firstAudioStamp) - static_cast<int64_t>(base)
                                        : static_cast<int64_t>(t.firstAudioStamp);
    t.output = std::make_unique<RcvChannelOutput>(std::move(t.file));
    if (!t.output->open(video, t.parameterSets, audio ? &h.audio : nullptr, audioStart, osd, overlay)) return false;
  }
  return true;
}

enum class Walk { Complete, Stopped, Rescan };

// Hands every record of the targets to their outputs: Stopped when cancelled (running null:
// never), Rescan when a target met audio that the first look guessed it had none of. Each
// payload is read once, straight into the buffer that goes on; the payloads of records no
// output takes are passed over unread. Progress goes out for records from reported on, so
// that a second walk does not report a record twice.
Walk walkRecords(RcvReader& reader, std::vector<Target>& targets, uint64_t base, const RcvProgress& progress,
                 const std::atomic<bool>* running, int32_t& reported) {
  const RcvHeaders& h = reader.headers();
  const bool extended = h.variant == RcvVariant::Extended;
  const int32_t count = clampCount(h.recordCount);
  RcvRecord r;
  PacketPtr frame(av_packet_alloc());
  if (!frame) return Walk::Stopped;
  std::vector<uint8_t> pcm;
  for (int32_t k = 0; k < count; ++k) {
    if ((running && !running->load()) || abandonRequested()) {
      if (progress) progress(k, count, -5);
      return Walk::Stopped;
    }
    if (progress && k >= reported) progress(k, count, 0);
    reported = std::max(reported, k + 1);
    if (!reader.nextRcvRecord(r)) break;
    Target* t = targetFor(targets, r.channel);
    if (!t || !t->output || t->output->failed()) continue;
    if (r.kind == RcvKind::VideoFrame) {
      const uint64_t span = reader.payloadSpan();
      if (span == 0) break;  // cut short: keep what came before
      av_packet_unref(frame.get());  // what a frame that went nowhere left
      if (span > kMaxPacketRead || av_new_packet(frame.get(), static_cast<int>(span)) < 0) continue;
      if (!reader.readPayloadInto(frame->data)) break;
      // The next header shares the buffer; the padding after the frame is zeroed.
      av_shrink_packet(frame.get(), static_cast<int>(r.size));
      if (extended && r.stamp < base) continue;
      const uint64_t ms = extended ? r.stamp - base : r.stamp;
      if (ms > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 1000)) continue;
      t->output->writeVideo(frame.get(), static_cast<int64_t>(ms), r.keyFrame);
    } else if (r.kind == RcvKind::AudioFrame && t->output->carriesAudio()) {
      const uint64_t span = reader.payloadSpan();
      if (span == 0) break;
      pcm.resize(static_cast<size_t>(span));
      if (!reader.readPayloadInto(pcm.data())) break;
      t->output->writeAudio(pcm.data(), r.size);
    } else if (r.kind == RcvKind::AudioFrame && t->audioGuessed) {
      return Walk::Rescan;
    }
  }
  return Walk::Complete;
}

// Finishes every output; those that are not whole or hold no picture are dropped.
// Returns a bit per target whose file is kept (bit i for targets[i]).
int finishOutputs(std::vector<Target>& targets, bool complete) {
  int kept = 0;
  for (size_t i = 0; i < targets.size(); ++i) {
    Target& t = targets[i];
    if (!t.output) continue;
    const bool hasPicture = t.output->videoPackets() > 0;
    if (!complete || !hasPicture) {
      t.output->discard();
    } else if (t.output->finish()) {
      kept |= 1 << i;
    } else {
      std::fprintf(stderr, "%s: channel %d could not be written\n", t.output->path().c_str(), t.channel);
    }
  }
  return kept;
}

// Reserves the destination of a target before any work: refused when it is the source.
bool reserve(Target& t, const std::string& destination, const std::string& source) {
  t.file = TemporaryOutput{};
  if (const std::string conflict = destinationConflict(destination, {source}); !conflict.empty()) {
    std::fprintf(stderr, "%s\n", conflict.c_str());
    return false;
  }
  if (!t.file.create(destination)) {
    std::fprintf(stderr, "%s\n", t.file.error().c_str());
    return false;
  }
  return true;
}

void discardAll(std::vector<Target>& targets) {
  for (Target& t : targets) {
    if (t.output) t.output->discard();
    t.output.reset();
  }
}

uint64_t wholeSecondBelow(uint64_t ms) { return ms - ms % 1000; }

RcvSourceOpener sourceOpener(const std::string& source, const RcvSourceOpener& open) {
  if (open) return open;
  // Positioned reads of just what a pass needs: a read-ahead would bring in the frames of
  // the channels that are passed over.
  return [source] { return ByteSource::openFile(source, 0); };
}

}  // namespace

int rcvToMp4Channel(const std::string& source, const std::string& destination, int32_t channel, int32_t osd,
                    const RcvProgress& progress, const std::atomic<bool>& running, const RcvSourceOpener& open) {
  std::fprintf(stderr, "src %s\n", source.c_str());
  std::fprintf(stderr, "dst %s\n", destination.c_str());
  const RcvSourceOpener openSource = sourceOpener(source, open);
  RcvOpenError error;
  std::unique_ptr<RcvReader> reader = RcvReader::open(openSource(), error);
  if (!reader || reader->headers().recordCount == 0 || channel < 0 || channel > 255) return -1;
  const RcvHeaders h = reader->headers();

  // Outlives the outputs that draw from it.
  std::unique_ptr<KtlOverlaySource> overlay;
  std::vector<Target> targets(1);
  targets[0].channel = channel;
  if (!reserve(targets[0], destination, source)) return -1;
  if (osd != 0) overlay = std::make_unique<KtlOverlaySource>(h, readKtlDisplayItems(source));
  int32_t reported = 0;
  for (bool wholeScan = false;; wholeScan = true) {
    bool haveFirst = false;
    uint64_t first = 0;
    scanTargets(openSource, targets, wholeScan, haveFirst, first);
    // Nothing to show: no file rather than an empty one.
    if (targets[0].parameterSets.empty()) return -1;
    const uint64_t base = wholeSecondBelow(first);

    if (!openOutputs(targets, h, base, osd, overlay.get())) {
      discardAll(targets);
      return -1;
    }
    const Walk walk = walkRecords(*reader, targets, base, progress, &running, reported);
    if (walk == Walk::Rescan) {
      // Again from the start, with what a look at every record says.
      discardAll(targets);
      if (!reserve(targets[0], destination, source) || !(reader = RcvReader::open(openSource(), error))) return -1;
      continue;
    }
    reader.reset();
    return finishOutputs(targets, walk == Walk::Complete) != 0 ? 0 : -1;
  }
}

int rcvToMp4Both(const std::string& source, const std::string& frontDestination, const std::string& rearDestination,
                 int32_t osd, const RcvProgress& progress, RcvBothResult& result, const RcvSourceOpener& open) {
  std::fprintf(stderr, "src %s\n", source.c_str());
  std::fprintf(stderr, "dst F %s\n", frontDestination.c_str());
  std::fprintf(stderr, "dst R %s\n", rearDestination.c_str());
  result = RcvBothResult{};
  if (sameDestination(frontDestination, rearDestination)) {
    std::fprintf(stderr, "%s: the front and rear files cannot be one file\n", frontDestination.c_str());
    return -1;
  }
  const RcvSourceOpener openSource = sourceOpener(source, open);
  RcvOpenError error;
  std::unique_ptr<RcvReader> reader = RcvReader::open(openSource(), error);
  if (!reader || reader->headers().recordCount == 0) return -1;
  const RcvHeaders h = reader->headers();
  result.startTime = static_cast<int32_t>(h.startTime);

  std::unique_ptr<KtlOverlaySource> overlay;
  // A basic header describes one camera: only the front is converted from it.
  std::vector<Target> targets(h.variant == RcvVariant::Extended ? 2 : 1);
  const std::string* destinations[2] = {&frontDestination, &rearDestination};
  const auto reserveAll = [&] {
    for (size_t i = 0; i < targets.size(); ++i) {
      targets[i].channel = static_cast<int>(i);
      if (!reserve(targets[i], *destinations[i], source)) return false;
    }
    return true;
  };
  if (!reserveAll()) return -1;
  // The rear file shows the same seconds as the front: both come from one recording.
  if (osd != 0) overlay = std::make_unique<KtlOverlaySource>(h, readKtlDisplayItems(source));
  int32_t reported = 0;
  for (bool wholeScan = false;; wholeScan = true) {
    bool haveFirst = false;
    uint64_t first = 0;
    scanTargets(openSource, targets, wholeScan, haveFirst, first);
    // One base for both files, so that front and rear stay in step.
    const uint64_t base = wholeSecondBelow(first);

    if (!openOutputs(targets, h, base, osd, overlay.get())) {
      discardAll(targets);
      return -1;
    }
    // Not cancelled by the export flag; only by the process ending.
    const Walk walk = walkRecords(*reader, targets, base, progress, nullptr, reported);
    if (walk == Walk::Rescan) {
      discardAll(targets);
      if (!reserveAll() || !(reader = RcvReader::open(openSource(), error))) return -1;
      continue;
    }
    reader.reset();
    result.channelMask = finishOutputs(targets, walk == Walk::Complete);
    return result.channelMask != 0 ? 0 : -1;
  }
}

}  // namespace zavix::media
