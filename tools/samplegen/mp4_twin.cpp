/*
 * Muxes H.264 Annex-B frames and optional mono 16-bit PCM, encoded to AAC, into an MP4 file
 * through libavformat. Nothing is created until the first key frame, because the video stream
 * needs that frame's parameter sets before the header can be written; audio arriving earlier is
 * queued and encoded right after the header. From then on video packets go straight to the muxer,
 * while audio collects until a whole encoder frame is available. finish() must come last: it
 * drains the audio, writes the trailer and closes the file.
 */
#include "tools/samplegen/mp4_twin.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "tools/samplegen/av_ptr.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace zavix::samplegen {
namespace {

constexpr AVRational kMs{1, 1000};

std::string avText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// SPS and PPS units of an Annex-B frame, each behind 00 00 00 01.
std::vector<std::uint8_t> parameterSets(const std::vector<std::uint8_t>& f) {
    std::vector<std::size_t> units;  // first byte after each start code
    // Three-byte start codes are matched, which also finds the four-byte form; its extra leading
    // zero is then trimmed from the end of the preceding unit. Writing the bound as i + 3 <= size
    // avoids unsigned wraparound on very short input.
    for (std::size_t i = 0; i + 3 <= f.size(); ++i) {
        if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1) {
            units.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < units.size(); ++k) {
        // A unit ends where the next start code begins, less trailing zeros. For 00 00 00 01 67 AA
        // 00 00 00 01 68 BB the units start at 4 and 10, so the first end is 10 - 3 = 7, trimmed
        // to 6, leaving 67 AA.
        std::size_t end = k + 1 < units.size() ? units[k + 1] - 3 : f.size();
        while (end > units[k] && f[end - 1] == 0) --end;
        if (end <= units[k]) continue;
        // The low five bits of the first byte hold the NAL unit type: 0x67 gives 7 (SPS) and 0x68
        // gives 8 (PPS).
        const int type = f[units[k]] & 0x1F;
        if (type != 7 && type != 8) continue;
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), f.begin() + static_cast<std::ptrdiff_t>(units[k]), f.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

}  // namespace

// Everything the public methods share. A null oc tells video() and audio() that open() has not run
// yet, and the single packet is reused for both streams in turn.
struct Mp4Twin::State {
    std::string path;
    int width = 0, height = 0, fps = 0, rate = 0;
    OutputContextPtr oc;
    CodecContextPtr aac;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    FramePtr frame;
    PacketPtr packet;
    // Set once the output file has been opened, so it stays true even if a later step fails and
    // leaves a partial file behind.
    bool created = false;
    std::deque<std::vector<std::uint8_t>> pendingAudio;  // blocks before the first key frame
    std::vector<float> samples;                           // waiting for a whole AAC frame
    std::int64_t sent = 0;                                // samples handed to the encoder
    std::int64_t videoPackets = 0;

    // Always returns false, so callers can report and leave in one statement. A zero code leaves
    // out the FFmpeg error text.
    bool fail(std::string& error, const std::string& what, int code = 0) {
        error = path + ": " + what + (code ? ": " + avText(code) : std::string());
        return false;
    }

    bool open(const std::vector<std::uint8_t>& sets, std::string& error) {
        AVFormatContext* raw = nullptr;
        int ret = avformat_alloc_output_context2(&raw, nullptr, "mp4", path.c_str());
        if (ret < 0 || !raw) return fail(error, "cannot set up the MP4 muxer", ret);
        oc.reset(raw);
        frame.reset(av_frame_alloc());
        packet.reset(av_packet_alloc());
        if (!frame || !packet) return fail(error, "out of memory");

        videoStream = avformat_new_stream(oc.get(), nullptr);
        if (!videoStream) return fail(error, "out of memory");
        AVCodecParameters* par = videoStream->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_H264;
        par->width = width;
        par->height = height;
        par->format = AV_PIX_FMT_YUV420P;
        // Must come from FFmpeg's allocator, since libavformat frees it along with the stream. The
        // zeroed padding is required because parsers may read past the end of the data.
        par->extradata = static_cast<std::uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return fail(error, "out of memory");
        std::memcpy(par->extradata, sets.data(), sets.size());
        par->extradata_size = static_cast<int>(sets.size());
        // Only a request: avformat_write_header may pick another time base, which is why
        // timestamps are rescaled to the stream's value when packets are written.
        videoStream->time_base = kMs;
        videoStream->avg_frame_rate = AVRational{fps, 1};

        if (rate > 0) {
            const AVCodec* codec = avcodec_find_encoder_by_name("aac");
            if (!codec) return fail(error, "the aac encoder is not available");
            aac.reset(avcodec_alloc_context3(codec));
            if (!aac) return fail(error, "out of memory");
            aac->sample_fmt = AV_SAMPLE_FMT_FLTP;
            aac->sample_rate = rate;
            av_channel_layout_default(&aac->ch_layout, 1);
            aac->bit_rate = 64000;
            aac->time_base = AVRational{1, rate};
            // MP4 keeps the AAC configuration in the track header, so the encoder must put it in
            // extradata rather than in the packets. The flags have to be set before avcodec_open2,
            // and the parameters copied after it.
            aac->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_GLOBAL_HEADER;
            ret = avcodec_open2(aac.get(), codec, nullptr);
            if (ret < 0) return fail(error, "cannot open the AAC encoder", ret);
            audioStream = avformat_new_stream(oc.get(), nullptr);
            if (!audioStream) return fail(error, "out of memory");
            ret = avcodec_parameters_from_context(audioStream->codecpar, aac.get());
            if (ret < 0) return fail(error, "cannot set up the audio stream", ret);
            audioStream->time_base = aac->time_base;
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = rate;
            // Sizes the buffer for the largest block sendSamples() will copy; addAudio() uses the
            // same fallback of 1024, and the two must agree.
            frame->nb_samples = aac->frame_size > 0 ? aac->frame_size : 1024;
            ret = av_channel_layout_copy(&frame->ch_layout, &aac->ch_layout);
            if (ret >= 0) ret = av_frame_get_buffer(frame.get(), 0);
            if (ret < 0) return fail(error, "cannot allocate an audio frame", ret);
        }
        ret = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (ret < 0) return fail(error, "cannot open for writing", ret);
        created = true;
        Dictionary options;
        options.set("fflags", "+bitexact");
        ret = avformat_write_header(oc.get(), options.address());
        if (ret < 0) return fail(error, "cannot write the MP4 header", ret);
        // Queued audio can be encoded only now, because encoding writes packets and the muxer
        // accepts none before its header.
        for (const auto& block : pendingAudio) {
            if (!addAudio(block, error)) return false;
        }
        pendingAudio.clear();
        return true;
    }

    // The muxer takes over the packet's data and leaves p blank, so the shared packet can be
    // filled again straight away. It may hold packets back to interleave the two streams by dts.
    bool write(AVPacket* p, std::string& error) {
        const int ret = av_interleaved_write_frame(oc.get(), p);
        if (ret < 0) return fail(error, "cannot write a packet", ret);
        return true;
    }

    // Sends one frame, then collects packets until the encoder wants more input (EAGAIN) or is
    // fully drained (EOF). A null frame starts the draining, after which no more audio can be
    // sent.
    bool encode(AVFrame* f, std::string& error) {
        int ret = avcodec_send_frame(aac.get(), f);
        if (ret < 0) return fail(error, "cannot encode audio", ret);
        for (;;) {
            ret = avcodec_receive_packet(aac.get(), packet.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
            if (ret < 0) return fail(error, "cannot encode audio", ret);
            av_packet_rescale_ts(packet.get(), aac->time_base, audioStream->time_base);
            packet->stream_index = audioStream->index;
            if (!write(packet.get(), error)) return false;
        }
    }

    // n must not exceed the number of waiting samples or the capacity of the frame buffer.
    bool sendSamples(int n, std::string& error) {
        // The encoder may still hold a reference to the previous contents, in which case this
        // gives the frame a buffer of its own before it is overwritten.
        int ret = av_frame_make_writable(frame.get());
        if (ret < 0) return fail(error, "cannot write an audio frame", ret);
        frame->nb_samples = n;
        std::memcpy(frame->data[0], samples.data(), static_cast<std::size_t>(n) * sizeof(float));
        samples.erase(samples.begin(), samples.begin() + n);
        // Audio time is counted in samples, matching the encoder's 1/rate time base: full blocks
        // of 1024 get pts 0, 1024, 2048.
        frame->pts = sent;
        sent += n;
        return encode(frame.get(), error);
    }

    bool addAudio(const std::vector<std::uint8_t>& pcm, std::string& error) {
        for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
            // Samples are little-endian: bytes 00 C0 form 0xC000, which is -16384 as a signed
            // value and becomes -0.5. An odd last byte is ignored.
            const auto v = static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8));
            samples.push_back(static_cast<float>(v) / 32768.0f);
        }
        const int size = aac->frame_size > 0 ? aac->frame_size : 1024;
        // Fewer samples than one frame stay behind for the next call, or for finish() to send.
        while (samples.size() >= static_cast<std::size_t>(size)) {
            if (!sendSamples(size, error)) return false;
        }
        return true;
    }
};

Mp4Twin::Mp4Twin(std::string path, int width, int height, int fps, int audioRate) : s_(std::make_unique<State>()) {
    s_->path = std::move(path);
    s_->width = width;
    s_->height = height;
    s_->fps = fps;
    s_->rate = audioRate;
}

// Defined here because destroying the unique_ptr needs the complete State type.
Mp4Twin::~Mp4Twin() = default;

bool Mp4Twin::created() const { return s_->created; }

bool Mp4Twin::video(const std::vector<std::uint8_t>& frame, std::int64_t ms, bool key, std::string& error) {
    if (!s_->oc) {
        if (!key) return true;  // nothing decodable before the first key frame
        const auto sets = parameterSets(frame);
        if (sets.empty()) return s_->fail(error, "the first key frame carries no SPS and PPS");
        if (!s_->open(sets, error)) return false;
    }
    PacketPtr& p = s_->packet;
    int ret = av_new_packet(p.get(), static_cast<int>(frame.size()));
    if (ret < 0) return s_->fail(error, "out of memory", ret);
    std::memcpy(p->data, frame.data(), frame.size());
    p->stream_index = s_->videoStream->index;
    // Equal pts and dts mean frames are expected in display order, without reordering. If the
    // muxer chose 1/16000, ms 40 becomes 640.
    p->pts = p->dts = av_rescale_q(ms, kMs, s_->videoStream->time_base);
    // Whole milliseconds, so 30 fps gives 33. fps must not be zero.
    p->duration = av_rescale_q(1000 / s_->fps, kMs, s_->videoStream->time_base);
    if (key) p->flags |= AV_PKT_FLAG_KEY;
    ++s_->videoPackets;
    return s_->write(p.get(), error);
}

bool Mp4Twin::audio(const std::vector<std::uint8_t>& pcm, std::string& error) {
    // Without a positive rate there is no audio track, and the data is accepted but dropped.
    if (s_->rate <= 0) return true;
    if (!s_->oc) {
        s_->pendingAudio.push_back(pcm);
        return true;
    }
    return s_->addAudio(pcm, error);
}

bool Mp4Twin::finish(std::string& error) {
    if (!s_->oc || s_->videoPackets == 0) return s_->fail(error, "--mp4: the chosen channel has no video");
    if (s_->aac) {
        // The remainder goes out as a shorter last frame. It has to precede the null frame below,
        // since the encoder takes no input once draining has begun.
        if (!s_->samples.empty() && !s_->sendSamples(static_cast<int>(s_->samples.size()), error)) return false;
        if (!s_->encode(nullptr, error)) return false;
    }
    // Writes the index of all samples, so both streams must be complete by now.
    int ret = av_write_trailer(s_->oc.get());
    if (ret < 0) return s_->fail(error, "cannot finish the MP4", ret);
    // Closing flushes buffered output, so a late write error shows up here and is reported.
    ret = avio_closep(&s_->oc->pb);
    if (ret < 0) return s_->fail(error, "cannot write the MP4", ret);
    s_->oc.reset();
    return true;
}

}  // namespace zavix::samplegen
