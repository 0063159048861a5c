/*
 * Ties the release of FFmpeg objects to scope, so an early return or an exception still frees
 * them. Where a free call wants a pointer-to-pointer, the deleter passes the address of its own
 * by-value copy, so only that copy is nulled. Inputs and outputs need different deleters although
 * both hold an AVFormatContext, because an output's file and its context are released in two
 * steps.
 */
#pragma once
// Owning handles for the FFmpeg objects the writer uses.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

namespace zavix::samplegen {

struct OutputContextDeleter {
    void operator()(AVFormatContext* c) const {
        if (!c) return;
        // avformat_free_context does not close the file, so pb is closed first, while c still
        // exists. Formats flagged AVFMT_NOFILE do their own I/O and are skipped.
        if (c->oformat && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct InputContextDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Owns an option dictionary while FFmpeg fills and empties it through a pointer-to-pointer.
class Dictionary {
public:
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    ~Dictionary() { av_dict_free(&d_); }
    void set(const char* key, const char* value) { av_dict_set(&d_, key, value, 0); }
    AVDictionary** address() { return &d_; }
    AVDictionary* get() const { return d_; }

private:
    AVDictionary* d_ = nullptr;
};

}  // namespace zavix::samplegen
