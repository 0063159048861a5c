#include "runner/native_services.h"

#include "media/mp4_backup.h"
#include "media/rcv_convert.h"

namespace zavix {

std::atomic<bool> backupRunning{false};

NativeServices defaultNativeServices() {
  // Conversions join this table as they become available; until then their channel
  // methods answer not-implemented.
  NativeServices services;
  services.mp4BackupWithOSD = [](const std::string& src, const std::string& dst, int32_t osd,
                                 const ProgressCallback& progress) {
    return media::mp4BackupWithOsd(src, dst, osd, progress, backupRunning);
  };
  services.rcv2mp4Backup = [](const std::string& src, const std::string& dst, int32_t channel, int32_t osd,
                              const ProgressCallback& progress) {
    return media::rcvToMp4Channel(src, dst, channel, osd, progress, backupRunning);
  };
  services.rcv2mp4 = [](const std::string& src, const std::string& dst, const std::string& dstRear, int32_t osd,
                        const ProgressCallback& progress, RcvResultRecord& record) {
    media::RcvBothResult result;
    const int rc = media::rcvToMp4Both(src, dst, dstRear, osd, progress, result);
    record.startTime = result.startTime;
    record.type = result.channelMask;
    record.dst = dst;
    record.dstRear = dstRear;
    return rc;
  };
  return services;
}

}  // namespace zavix
