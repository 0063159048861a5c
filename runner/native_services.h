#pragma once
// The work behind the channel's long-running methods, and the state they share.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace zavix {

// Set by every export start, cleared by "backupCancel"; read by workers at each packet or record.
extern std::atomic<bool> backupRunning;

// progress, max, error (0 no error, -1 failed, -5 cancelled).
using ProgressCallback = std::function<void(int32_t progress, int32_t max, int32_t error)>;

struct RcvResultRecord {
  int32_t startTime = 0;  // seconds since 1970-01-01 UTC
  int32_t type = 0;       // bit 0: front holds video, bit 1: rear holds video
  std::string dst;        // at most 255 bytes
  std::string dstRear;    // at most 255 bytes
};

// Conversions run on worker threads; each returns >= 0 on success, negative on failure.
// An empty function means the method is not available in this build.
struct NativeServices {
  std::function<int(const std::string& src, const std::string& dst, int32_t osd, const ProgressCallback&)>
      mp4BackupWithOSD;
  std::function<int(const std::string& src, const std::string& dst, int32_t channel, int32_t osd,
                    const ProgressCallback&)>
      rcv2mp4Backup;
  std::function<int(const std::string& src, const std::string& dst, const std::string& dstRear, int32_t osd,
                    const ProgressCallback&, RcvResultRecord&)>
      rcv2mp4;

  // The window services run on the UI thread; empty where the process has no window (the
  // command-line tool), and their methods then answer not-implemented.
  std::function<void(const std::string& title)> setWindowTitle;
  // Width and height of the window's screen in device pixels; false when there is no screen.
  std::function<bool(double& width, double& height)> monitorSize;
};

// The services this build provides.
NativeServices defaultNativeServices();

}  // namespace zavix
