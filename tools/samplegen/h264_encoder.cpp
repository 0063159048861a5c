/*
 * Sets up and opens a libx264 context from the settings. The local pointer owns the context until
 * the open succeeds, so an early return frees it and leaves the caller's out unchanged, with the
 * reason in error.
 */
#include "tools/samplegen/h264_encoder.h"

extern "C" {
#include <libavutil/error.h>
}

namespace zavix::samplegen {

bool openH264Encoder(const H264Settings& s, CodecContextPtr& out, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        error = "the libx264 encoder is not available";
        return false;
    }
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) {
        error = "out of memory";
        return false;
    }
    AVCodecContext* c = ctx.get();
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, s.fps};
    c->framerate = AVRational{s.fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->gop_size = s.fps;
    c->thread_count = s.threads;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (s.globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Dictionary opts;
    opts.set("preset", s.preset.c_str());
    if (s.bitrate > 0) {
        c->bit_rate = s.bitrate;
    } else {
        opts.set("crf", "23");
    }
    // One key frame a second, and only there.
    std::string params = "keyint=" + std::to_string(s.fps) + ":min-keyint=" + std::to_string(s.fps) + ":scenecut=0";
    // At 30 fps the string so far is keyint=30:min-keyint=30:scenecut=0. Equal limits fix the key
    // frame distance, and scenecut=0 stops x264 from adding key frames at picture changes.
    if (s.noBFrames) params += ":bframes=0";
    opts.set("x264-params", params.c_str());
    // The preset and parameters travel in the dictionary, so it has to be complete before this
    // call.
    const int ret = avcodec_open2(c, codec, opts.address());
    if (ret < 0) {
        char buf[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(ret, buf, sizeof buf);
        error = "cannot open the H.264 encoder (preset \"" + s.preset + "\"): " + buf;
        return false;
    }
    out = std::move(ctx);
    return true;
}

}  // namespace zavix::samplegen
