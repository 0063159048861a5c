/*
 * Builds one MP4 from a job through libavformat and libavcodec, then opens the finished file again
 * and compares its telemetry with what was given. Streams are created first, the header fixes
 * their indexes and time bases, and a loop over the pictures feeds audio and telemetry up to the
 * end of each picture before encoding it. Audio, video and telemetry packets all leave through one
 * write step that shares a single packet. Every step returns false after storing a message, so the
 * first failure ends the run.
 */
#include "tools/samplegen/mp4_writer.h"

#include <cmath>
#include <cstring>

#include "tools/samplegen/av_ptr.h"
#include "tools/samplegen/h264_encoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

namespace zavix::samplegen {
namespace {

// Sample rate of the mono tone and also the denominator of the audio time base, so an audio pts is
// simply a count of samples.
constexpr int kAudioRate = 16000;
constexpr double kPi = 3.14159265358979323846;

// Text for a negative libav error code; av_strerror fills in a generic message when it does not
// know the code.
std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// 3GPP timed-text sample description: no flags, centred at the bottom, one
// style record and a font table naming one font. Players expect it; readers of
// the telemetry ignore it.
std::vector<std::uint8_t> timedTextHeader() {
    return {
        0x00, 0x00, 0x00, 0x00,                          // display flags
        0x01, 0xFF,                                      // horizontal centre, vertical bottom
        0x00, 0x00, 0x00, 0x00,                          // background colour
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // default text box
        0x00, 0x00, 0x00, 0x00,                          // style: first and last character
        0x00, 0x01, 0x00, 0x12,                          // font 1, plain, 18 px
        0xFF, 0xFF, 0xFF, 0xFF,                          // white
        0x00, 0x00, 0x00, 0x12, 'f', 't', 'a', 'b',      // font table box
        0x00, 0x01, 0x00, 0x01, 0x05, 'S', 'e', 'r', 'i', 'f',
    };
}

// Good for one run over one job. The raw stream pointers belong to oc_, which therefore has to
// stay alive through verify(), where their indexes are still needed. The job and the result are
// held by reference and must outlive the writer.
class Writer {
public:
    Writer(const Mp4Job& job, Mp4Result& result) : job_(job), result_(result) {}

    bool run(std::string& error) {
        // The order matters: packets need the header written by open(), and finish() needs every
        // packet to have been handed over. verify() comes after this because it can only read a
        // file whose index is written and whose output is closed.
        if (!open() || !emitAll() || !finish()) {
            error = error_;
            return false;
        }
        if (!verify()) {
            error = error_;
            return false;
        }
        return true;
    }

private:
    // Stores the message and returns false, so callers can write "return fail(...)". A code of 0
    // means there is no libav error to append.
    bool fail(const std::string& what, int code = 0) {
        error_ = what + (code ? ": " + avError(code) : std::string());
        return false;
    }

    // Creates the muxer and all streams, then writes the header. No stream can be added after
    // avformat_write_header, so everything optional is decided here.
    bool open() {
        AVFormatContext* raw = nullptr;
        int ret = avformat_alloc_output_context2(&raw, nullptr, "mp4", job_.path.c_str());
        if (ret < 0 || !raw) return fail("cannot create the MP4 muxer", ret);
        oc_.reset(raw);
        // Keeps library version strings out of the file.
        oc_->flags |= AVFMT_FLAG_BITEXACT;

        if (!openVideo() || (job_.audio && !openAudio())) return false;
        // The decoy is added before the main track and so gets the lower index: with audio the
        // order is video 0, audio 1, decoy 2, main 3. A decoy is only made beside a main track;
        // decoyTrack alone has no effect.
        if (job_.mainTrack && job_.decoyTrack) {
            decoy_ = addSubtitleStream();
            if (!decoy_) return false;
        }
        if (job_.mainTrack) {
            main_ = addSubtitleStream();
            if (!main_) return false;
        }

        ret = avio_open(&oc_->pb, job_.path.c_str(), AVIO_FLAG_WRITE);
        if (ret < 0) return fail("cannot open " + job_.path + " for writing", ret);
        ret = avformat_write_header(oc_.get(), nullptr);
        if (ret < 0) return fail("cannot write the MP4 header of " + job_.path, ret);
        // A muxer may replace a stream's time base while writing the header. Telemetry stamps are
        // written without rescaling, so a changed base would silently shift every one of them; the
        // run stops instead.
        for (AVStream* st : {main_, decoy_}) {
            if (st && (st->time_base.num != 1 || st->time_base.den != job_.subtitleDen)) {
                return fail("the muxer changed the telemetry time base to " + std::to_string(st->time_base.num) +
                            "/" + std::to_string(st->time_base.den));
            }
        }
        result_.mainStreamIndex = main_ ? main_->index : -1;
        result_.decoyStreamIndex = decoy_ ? decoy_->index : -1;

        // The muxer puts its own ident under "encoder" while writing the header
        // (bit-exact: nothing) and writes the tool atom, which readers list as
        // "encoder", from "encoding_tool" with the moov at the end; so the value
        // set now is the one the file carries.
        av_dict_set(&oc_->metadata, "encoder", nullptr, 0);
        // A null value deletes the entry, so with encoderTag off no tool name is passed to the
        // muxer.
        av_dict_set(&oc_->metadata, "encoding_tool", job_.encoderTag ? job_.encoderText.c_str() : nullptr, 0);

        packet_.reset(av_packet_alloc());
        if (!packet_) return fail("out of memory");
        return true;
    }

    // Opens the encoder before the stream is made, because the stream's parameters are copied from
    // the opened encoder, including the headers it has produced by then.
    bool openVideo() {
        H264Settings settings;
        settings.width = job_.picture.width;
        settings.height = job_.picture.height;
        settings.fps = job_.fps;
        settings.bitrate = job_.bitrate;
        settings.preset = job_.preset;
        settings.threads = job_.threads;
        // MP4 wants the codec headers once in the sample description rather than in the packets,
        // which the encoder must know before it is opened.
        settings.globalHeader = (oc_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
        // openH264Encoder puts its message into error_ itself, so fail() is not called here.
        if (!openH264Encoder(settings, video_, error_)) return false;
        AVCodecContext* c = video_.get();

        videoStream_ = avformat_new_stream(oc_.get(), nullptr);
        if (!videoStream_) return fail("out of memory");
        int ret = avcodec_parameters_from_context(videoStream_->codecpar, c);
        if (ret < 0) return fail("cannot set up the video stream", ret);
        videoStream_->time_base = c->time_base;
        videoStream_->avg_frame_rate = c->framerate;

        frame_.reset(av_frame_alloc());
        if (!frame_) return fail("out of memory");
        frame_->format = c->pix_fmt;
        frame_->width = c->width;
        frame_->height = c->height;
        // Format, width and height must be set first; the buffer size is worked out from them.
        ret = av_frame_get_buffer(frame_.get(), 0);
        if (ret < 0) return fail("cannot allocate a video frame", ret);
        return true;
    }

    // Sets up a mono AAC encoder, its stream and one reusable sample frame. The settings on the
    // context have to be in place before avcodec_open2, and frame_size is known only after it.
    bool openAudio() {
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec) return fail("the aac encoder is not available");
        audio_.reset(avcodec_alloc_context3(codec));
        if (!audio_) return fail("out of memory");
        AVCodecContext* c = audio_.get();
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = kAudioRate;
        av_channel_layout_default(&c->ch_layout, 1);
        c->bit_rate = 32000;
        c->time_base = AVRational{1, kAudioRate};
        c->flags |= AV_CODEC_FLAG_BITEXACT;
        if (oc_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int ret = avcodec_open2(c, codec, nullptr);
        if (ret < 0) return fail("cannot open the AAC encoder", ret);

        audioStream_ = avformat_new_stream(oc_.get(), nullptr);
        if (!audioStream_) return fail("out of memory");
        ret = avcodec_parameters_from_context(audioStream_->codecpar, c);
        if (ret < 0) return fail("cannot set up the audio stream", ret);
        audioStream_->time_base = c->time_base;

        audioFrame_.reset(av_frame_alloc());
        if (!audioFrame_) return fail("out of memory");
        audioFrame_->format = c->sample_fmt;
        audioFrame_->sample_rate = c->sample_rate;
        audioFrame_->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
        ret = av_channel_layout_copy(&audioFrame_->ch_layout, &c->ch_layout);
        if (ret < 0) return fail("cannot set up the audio frame", ret);
        ret = av_frame_get_buffer(audioFrame_.get(), 0);
        if (ret < 0) return fail("cannot allocate an audio frame", ret);
        // The exact length of the tone in samples, for example 10 s * 16000 = 160000; audioUntil()
        // never goes past it.
        audioTotal_ = std::llround(job_.durationSec * kAudioRate);
        return true;
    }

    // Adds a timed-text stream, or returns null with the message already stored. Used for both the
    // main and the decoy track.
    AVStream* addSubtitleStream() {
        AVStream* st = avformat_new_stream(oc_.get(), nullptr);
        if (!st) {
            fail("out of memory");
            return nullptr;
        }
        st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        st->codecpar->codec_id = AV_CODEC_ID_MOV_TEXT;
        const std::vector<std::uint8_t> header = timedTextHeader();
        // libav frees extradata with its own allocator and may read past its end, hence av_mallocz
        // and the zeroed padding. The padding is not counted in extradata_size.
        st->codecpar->extradata = static_cast<std::uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!st->codecpar->extradata) {
            fail("out of memory");
            return nullptr;
        }
        std::memcpy(st->codecpar->extradata, header.data(), header.size());
        st->codecpar->extradata_size = static_cast<int>(header.size());
        st->time_base = AVRational{1, job_.subtitleDen};
        return st;
    }

    // Interleaved through the muxer's queue, or straight in (telemetry-first layout).
    bool write(AVPacket* pkt) {
        const int ret = job_.telemetryFirst ? av_write_frame(oc_.get(), pkt) : av_interleaved_write_frame(oc_.get(), pkt);
        // av_interleaved_write_frame takes over the packet's data and leaves it blank, but
        // av_write_frame leaves it with the caller, so it is released here.
        if (job_.telemetryFirst) av_packet_unref(pkt);
        if (ret < 0) return fail("cannot write a packet to " + job_.path, ret);
        return true;
    }

    // Copies one telemetry packet into the shared packet and writes it with its stamp and duration
    // unchanged, in units of 1/subtitleDen.
    bool writeTelemetry(const TelemetryPacket& p, AVStream* st) {
        av_packet_unref(packet_.get());
        int ret = av_new_packet(packet_.get(), static_cast<int>(p.data.size()));
        if (ret < 0) return fail("out of memory", ret);
        std::memcpy(packet_->data, p.data.data(), p.data.size());
        packet_->pts = packet_->dts = p.pts;
        packet_->duration = p.duration;
        packet_->flags |= AV_PKT_FLAG_KEY;
        packet_->stream_index = st->index;
        return write(packet_.get());
    }

    // Telemetry packets whose stamp lies before the given time, in stream order.
    bool telemetryBefore(double seconds) {
        // The limit is in ticks: with subtitleDen 1000 and pictures at 30 fps, the end of the
        // first picture is 33.33, so stamps up to 33 go out. Floating point lets callers pass 1e18
        // for "everything", which would overflow a 64-bit tick count.
        const auto limit = static_cast<long double>(seconds) * job_.subtitleDen;
        for (;;) {
            // Null means the track has nothing to send now. Only the next packet of each track is
            // looked at, so a late stamp holds back the packets behind it in its track.
            const TelemetryPacket* d = decoy_ && decoyNext_ < job_.decoyPackets.size() ? &job_.decoyPackets[decoyNext_] : nullptr;
            const TelemetryPacket* m = main_ && mainNext_ < job_.mainPackets.size() ? &job_.mainPackets[mainNext_] : nullptr;
            if (d && static_cast<long double>(d->pts) >= limit) d = nullptr;
            if (m && static_cast<long double>(m->pts) >= limit) m = nullptr;
            if (!d && !m) return true;
            // On equal stamps the decoy goes first.
            if (d && (!m || d->pts <= m->pts)) {
                if (!writeTelemetry(*d, decoy_)) return false;
                ++decoyNext_;
            } else {
                if (!writeTelemetry(*m, main_)) return false;
                ++mainNext_;
            }
        }
    }

    // Writes out every packet the encoder has ready. EAGAIN means it wants more input and EOF that
    // it is fully flushed; both are a normal end.
    bool drain(AVCodecContext* c, AVStream* st) {
        for (;;) {
            const int ret = avcodec_receive_packet(c, packet_.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
            if (ret < 0) return fail("encoding failed", ret);
            // The encoder's stamps are in its own time base, while the stream's may have been
            // replaced by the muxer in the header step.
            av_packet_rescale_ts(packet_.get(), c->time_base, st->time_base);
            packet_->stream_index = st->index;
            if (!write(packet_.get())) return false;
        }
    }

    // Encodes whole blocks until the tone reaches the given time, so it may run ahead by part of a
    // block. With blocks of 1024 at 30 fps, the first picture asks for 533 samples and gets 1024,
    // the second asks for 1067 and brings the total to 2048, and the third asks for 1600 and adds
    // nothing.
    bool audioUntil(double seconds) {
        if (!audio_) return true;
        const std::int64_t until = std::min<std::int64_t>(audioTotal_, std::llround(seconds * kAudioRate));
        while (audioDone_ < until) {
            // The encoder may still hold the previous samples; this gives the frame a fresh buffer
            // in that case, so the data pointer is read only afterwards.
            int ret = av_frame_make_writable(audioFrame_.get());
            if (ret < 0) return fail("cannot write an audio frame", ret);
            // A block is short only when the tone ends in it, which matters because the encoder
            // takes a short frame only as its last. For 160000 samples, 156 blocks of 1024 cover
            // 159744 and the last one holds 256.
            const int n = static_cast<int>(std::min<std::int64_t>(audio_->frame_size, audioTotal_ - audioDone_));
            audioFrame_->nb_samples = n;
            auto* samples = reinterpret_cast<float*>(audioFrame_->data[0]);
            for (int i = 0; i < n; ++i) {
                // A quiet 440 Hz tone that swells gently once a second.
                const double t = static_cast<double>(audioDone_ + i) / kAudioRate;
                // The amplitude moves between 0.01 and 0.02 of full scale.
                const double level = 0.02 * (0.75 + 0.25 * std::sin(2 * kPi * t));
                samples[i] = static_cast<float>(level * std::sin(2 * kPi * 440.0 * t));
            }
            audioFrame_->pts = audioDone_;
            audioDone_ += n;
            ret = avcodec_send_frame(audio_.get(), audioFrame_.get());
            if (ret < 0) return fail("cannot encode audio", ret);
            if (!drain(audio_.get(), audioStream_)) return false;
        }
        return true;
    }

    // Drives the whole recording: for each picture, first the audio and telemetry up to its end,
    // then the picture itself, and at the end the encoders are flushed. job_.drive must be set,
    // since every picture takes a sample from it.
    bool emitAll() {
        // All telemetry goes out before any media here, so the later calls find nothing left to
        // send.
        if (job_.telemetryFirst && !telemetryBefore(1e18)) return false;
        // Rounded to the nearest picture, and at least one even for a duration of zero, so there
        // is always a video track with content.
        const std::int64_t frames = std::max<std::int64_t>(1, std::llround(job_.durationSec * job_.fps));
        PictureMaker picture(job_.picture);
        for (std::int64_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / job_.fps;
            const double next = static_cast<double>(i + 1) / job_.fps;
            if (!audioUntil(next) || !telemetryBefore(next)) return false;

            int ret = av_frame_make_writable(frame_.get());
            if (ret < 0) return fail("cannot write a video frame", ret);
            // Taken after av_frame_make_writable, which may have moved the planes to a new buffer.
            const Planes planes{{frame_->data[0], frame_->data[1], frame_->data[2]},
                                {frame_->linesize[0], frame_->linesize[1], frame_->linesize[2]}};
            const DriveSample s = job_.drive->at(job_.driveOffsetSec + t, (1ull << 40) + static_cast<std::uint64_t>(i));
            picture.render(planes, i, job_.driveOffsetSec + t, s);
            frame_->pts = i;
            ret = avcodec_send_frame(video_.get(), frame_.get());
            if (ret < 0) return fail("cannot encode video", ret);
            if (!drain(video_.get(), videoStream_)) return false;
        }
        // A null frame tells the encoder that no more input follows; the drain after it then
        // returns the pictures it was still holding.
        int ret = avcodec_send_frame(video_.get(), nullptr);
        if (ret < 0) return fail("cannot flush the video encoder", ret);
        if (!drain(video_.get(), videoStream_)) return false;
        if (audio_) {
            // Rounding the picture count can end the video up to half a picture before the
            // duration. Asking for a second more collects what remains of the tone, since
            // audioUntil() stops at its total.
            if (!audioUntil(job_.durationSec + 1)) return false;
            ret = avcodec_send_frame(audio_.get(), nullptr);
            if (ret < 0) return fail("cannot flush the audio encoder", ret);
            if (!drain(audio_.get(), audioStream_)) return false;
        }
        // Sends telemetry stamped at or after the end of the last picture.
        return telemetryBefore(1e18);
    }

    // Writes the index and closes the file. The close is checked too, because buffered bytes may
    // reach the disk only then, and verify() reads from disk.
    bool finish() {
        int ret = av_write_trailer(oc_.get());
        if (ret < 0) return fail("cannot finish " + job_.path, ret);
        ret = avio_closep(&oc_->pb);
        if (ret < 0) return fail("cannot close " + job_.path, ret);
        return true;
    }

    // Reads the telemetry tracks back: every packet given must be there with its
    // stamp and bytes; anything else may only be the muxer's empty samples.
    bool verify() {
        if (!main_) return true;
        AVFormatContext* raw = nullptr;
        int ret = avformat_open_input(&raw, job_.path.c_str(), nullptr, nullptr);
        if (ret < 0) return fail("cannot read back " + job_.path, ret);
        InputContextPtr in(raw);
        struct Track {
            int index;
            const std::vector<TelemetryPacket>* expected;
            std::size_t next = 0;
        };
        // The indexes of the written streams are used to find the tracks again, relying on the
        // reader listing them in the same order.
        std::vector<Track> tracks{{main_->index, &job_.mainPackets}};
        if (decoy_) tracks.push_back({decoy_->index, &job_.decoyPackets});
        for (const Track& t : tracks) {
            if (t.index >= static_cast<int>(in->nb_streams)) return fail("a telemetry track is missing in " + job_.path);
            const AVRational tb = in->streams[t.index]->time_base;
            if (tb.num != 1 || tb.den != job_.subtitleDen) {
                return fail("the telemetry track of " + job_.path + " reads back with time base " +
                            std::to_string(tb.num) + "/" + std::to_string(tb.den));
            }
        }
        PacketPtr pkt(av_packet_alloc());
        if (!pkt) return fail("out of memory");
        while ((ret = av_read_frame(in.get(), pkt.get())) >= 0) {
            for (Track& t : tracks) {
                if (pkt->stream_index != t.index) continue;
                const auto& exp = *t.expected;
                // The expected packet is tried first, so a given packet that is itself two zero
                // bytes counts as given and not as inserted.
                if (t.next < exp.size() && pkt->pts == exp[t.next].pts &&
                    static_cast<std::size_t>(pkt->size) == exp[t.next].data.size() &&
                    std::memcmp(pkt->data, exp[t.next].data.data(), exp[t.next].data.size()) == 0) {
                    // Two zero bytes are a timed-text length of 0, that is, an empty text. Such
                    // samples are accepted in both tracks but reported only for the main one.
                    ++t.next;
                } else if (pkt->size == 2 && pkt->data[0] == 0 && pkt->data[1] == 0) {
                    if (t.index == main_->index) result_.inserted.push_back({pkt->pts, pkt->size});
                } else {
                    av_packet_unref(pkt.get());
                    return fail("telemetry packet " + std::to_string(t.next) + " of " + job_.path +
                                " does not read back as written");
                }
            }
            av_packet_unref(pkt.get());
        }
        // The loop also ends on a read error, which must not pass for the end of the file.
        if (ret != AVERROR_EOF) return fail("cannot read back " + job_.path, ret);
        // Catches packets missing at the end of a track, where no later packet would have failed
        // the comparison.
        for (const Track& t : tracks) {
            if (t.next != t.expected->size()) {
                return fail(job_.path + ": only " + std::to_string(t.next) + " of " +
                            std::to_string(t.expected->size()) + " telemetry packets read back");
            }
        }
        return true;
    }

    const Mp4Job& job_;
    Mp4Result& result_;
    std::string error_;
    OutputContextPtr oc_;
    CodecContextPtr video_, audio_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVStream* main_ = nullptr;
    AVStream* decoy_ = nullptr;
    FramePtr frame_, audioFrame_;
    PacketPtr packet_;
    // Position in the tone, counted in samples.
    std::int64_t audioTotal_ = 0, audioDone_ = 0;
    // Index of the next packet to send from each telemetry list.
    std::size_t mainNext_ = 0, decoyNext_ = 0;
};

}  // namespace

// The result is reset first so that samples found in an earlier call are not kept. The stream
// indexes are filled in before the packets are written, so after a failure the result may be
// partly set.
bool writeMp4(const Mp4Job& job, Mp4Result& result, std::string& error) {
    result = Mp4Result{};
    Writer writer(job, result);
    return writer.run(error);
}

}  // namespace zavix::samplegen
