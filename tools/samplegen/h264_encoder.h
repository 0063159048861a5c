#pragma once
// The libx264 set-up every writer here shares: yuv420p, one key frame a
// second and only there, constant quality unless a bit rate is asked for.

#include <cstdint>
#include <string>

#include "tools/samplegen/av_ptr.h"

namespace zavix::samplegen {

struct H264Settings {
    int width = 640, height = 360;
    int fps = 30;
    std::int64_t bitrate = 0;  // 0: constant quality (CRF 23)
    std::string preset = "ultrafast";
    int threads = 4;
    // Parameter sets in the codec's extradata (MP4) instead of in-band before
    // every key frame (raw Annex-B streams such as RCV payloads).
    bool globalHeader = true;
    // Containers that carry one stamp per frame need frames in display order.
    bool noBFrames = false;
};

// Opens the encoder; its time base is 1/fps, so a frame's pts is its index.
bool openH264Encoder(const H264Settings& settings, CodecContextPtr& out, std::string& error);

}  // namespace zavix::samplegen
