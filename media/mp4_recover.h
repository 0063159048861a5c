#pragma once
// Recovery of an MP4 recording cut by power loss: the camera wrote its media data but never
// the index, so no player opens the file. A healthy recording of the same camera gives the
// codec settings, the sample durations and the telemetry's form; the damaged file's own
// bytes are walked sample by sample and a fast-start MP4 is written from what was found.
//
// Thread-safe: any number of recoveries may run on any threads.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace zavix::media {

// Result codes of recoverMp4.
enum RecoverCode : int {
  kRecoverOk = 0,
  kRecoverBadSource = -1,      // the source cannot be read, or holds no media data box
  kRecoverBadReference = -2,   // the reference cannot be opened, or has no index
  kRecoverNoMatch = -3,        // the reference's codecs do not fit the source: no sample recognised
  kRecoverCannotWrite = -4,    // the destination is refused or cannot be written
  kRecoverCancelled = -5,      // cancelled; nothing is left at the destination
  kRecoverNothing = -6,        // no complete sample before the first bytes that fit nothing
};

struct RecoverResult {
  int result = kRecoverBadSource;
  int32_t video = 0;      // frames
  int32_t audio = 0;      // frames
  int32_t telemetry = 0;  // samples, empty ones not counted
  int64_t durationMs = 0;
};

// Bytes of the media data walked so far, and in all.
using RecoverProgress = std::function<void(int64_t walked, int64_t max)>;

// Rebuilds src into dst using ref as the model. The source is only read; dst is written
// through a temporary file and appears only when complete. `cancelled` is read between
// samples; progress is called at most about ten times a second, then once at the end.
RecoverResult recoverMp4(const std::string& src, const std::string& ref, const std::string& dst,
                         const RecoverProgress& progress, const std::atomic<bool>& cancelled);

// True when path opens as an MP4 with an index and at least one stream.
bool isHealthyMp4(const std::string& path);

}  // namespace zavix::media
