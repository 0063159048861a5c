#pragma once
// Writes one RCV recording, basic or extended: H.264 frames of up to two
// cameras, PCM audio blocks and driving records, interleaved by stamp as a
// recorder writes them, streamed to disk record by record. Optional damage
// (wrong descriptors, impossible sizes, wrong counts, a cut) for readers'
// failure paths.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/samplegen/drv_record.h"

namespace zavix::samplegen {

// A driving record given as bytes, with the stamp its record header carries.
struct ExplicitDrv {
    std::uint64_t stamp = 0;
    std::vector<std::uint8_t> bytes;
};

struct RcvJob {
    std::string path;
    bool extended = true;
    int channels = 2;          // 1: front only; 2: front and rear
    bool rearOnly = false;     // video on channel 1 only
    int channelCountByte = -1; // extended header byte 328; -1: the number of channels with video
    int width = 320, height = 180, fps = 15;
    int rearWidth = 0, rearHeight = 0;  // channel 1's picture; 0: the same as channel 0
    int widthOf(int channel) const { return channel == 1 && rearWidth ? rearWidth : width; }
    int heightOf(int channel) const { return channel == 1 && rearHeight ? rearHeight : height; }
    std::int64_t bitrate = 0;
    std::string preset = "ultrafast";
    int threads = 4;
    double durationSec = 10;
    int drvHz = 10;
    bool video = true, audio = true, drv = true;
    bool frameText = false;    // frame number, time, speed and label drawn into the pictures
    std::uint32_t startTime = 1714552200;
    std::uint64_t firstStamp = 0;  // added to every generated stamp, in milliseconds
    std::uint64_t seed = 1;
    std::string serial = "ZX24A0012345", firmware = "KTL-R2 2.4.1", driver = "DRIVER-01";
    DrvScript script;
    int leadingBlock = 0;      // 0 none; 15 or 19: where ".rcv" stands in it
    std::optional<std::vector<ExplicitDrv>> drvRecords;  // instead of the scripted drive

    // Damage.
    std::int64_t badDescriptor = -1;   // record index
    std::int64_t hugePayload = -1;     // record index; the file ends after its header
    std::int64_t pastEndPayload = -1;  // record index
    std::vector<std::pair<std::int64_t, std::int64_t>> drvSizeAt;  // (n-th driving record, payload size)
    std::optional<std::uint32_t> recordCount;
    std::optional<std::uint32_t> signature;
    std::optional<std::int64_t> truncate;  // negative: bytes off the end

    std::string manifestPath;
    // An MP4 beside the recording with one camera's frames copied and the audio as AAC.
    std::string mp4Path;
    int mp4Channel = 0;
};

// Returns false with a message; a partly written file is left for the caller to remove.
bool writeRcv(const RcvJob& job, std::string& error);

}  // namespace zavix::samplegen
