#pragma once
// Writes one MP4 recording: H.264 video, optional AAC audio and the telemetry
// subtitle track(s), whose packets go to the muxer exactly as given.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/samplegen/drive.h"
#include "tools/samplegen/picture.h"
#include "tools/samplegen/telemetry.h"

namespace zavix::samplegen {

struct Mp4Job {
    std::string path;
    double durationSec = 10;
    int fps = 30;
    std::int64_t bitrate = 0;  // 0: constant quality
    std::string preset = "ultrafast";
    int threads = 4;
    bool audio = true;
    bool encoderTag = true;
    std::string encoderText = "Lavf57.66.102";
    PictureStyle picture;
    const Drive* drive = nullptr;
    double driveOffsetSec = 0;
    int subtitleDen = 1000;
    bool mainTrack = true;
    std::vector<TelemetryPacket> mainPackets;
    bool decoyTrack = false;
    std::vector<TelemetryPacket> decoyPackets;
    // Put each telemetry track in one block ahead of the media data instead of
    // interleaving it; the muxer then adds no empty samples between packets.
    bool telemetryFirst = false;
};

struct InsertedSample {
    std::int64_t pts;
    int size;
};

struct Mp4Result {
    int mainStreamIndex = -1;
    int decoyStreamIndex = -1;
    // Samples the muxer added to the main track (empty subtitle ends), found by reading the file back.
    std::vector<InsertedSample> inserted;
};

// Returns false with a message when the file cannot be written or does not
// read back with the packets it was given.
bool writeMp4(const Mp4Job& job, Mp4Result& result, std::string& error);

}  // namespace zavix::samplegen
