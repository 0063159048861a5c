#pragma once
// Export of an MP4 recording: a plain copy, or a re-encode with the telemetry of its
// subtitle track drawn into every frame.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace zavix::media {

// progress, max, error (0 none, -1 failed, -5 cancelled).
using Mp4BackupProgress = std::function<void(int32_t progress, int32_t max, int32_t error)>;

// osd 0 copies the file (or rewrites it for fast start when its writer needs that); any
// other osd decodes, draws the telemetry and re-encodes as H.264 with AAC audio.
// >= 0 on success (a cancelled export also returns 0), negative on failure; a destination
// that is the source is refused. The destination is replaced only by a whole file: a
// cancelled or failed export leaves it as it was. `running` is read once per input packet;
// the copy reads it between pieces of a few MiB and reports (KiB copied, KiB in all, 0)
// after each piece but the last, then (1, 1, 0); a cancel is reported once with error -5.
int mp4BackupWithOsd(const std::string& source, const std::string& destination, int32_t osd,
                     const Mp4BackupProgress& progress, const std::atomic<bool>& running);

}  // namespace zavix::media
