#pragma once
// The driving-record document of one RCV recording: one frame per second and the drive's totals.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <nlohmann/json_fwd.hpp>

#include "app/model/report/drv/drv_header_info.h"
#include "app/model/report/drv/frame_data.h"

namespace zavix::app {

class DrvDataStruct {
 public:
  QDateTime date = QDateTime(QDate(1900, 1, 1), QTime(0, 0));
  std::string driver = "UNKNOWN";
  std::vector<KTLDrvFrame> drvFrameList;
  double distance = 0.0;
  std::chrono::microseconds duration{0};  // replaced by the play position during playback
  double amDistance = 0.0;
  std::chrono::microseconds amDuration{0};
  double pmDistance = 0.0;
  std::chrono::microseconds pmDuration{0};
  double odometerFrom = -1;
  double odometerTo = -1;
  DrvHeaderInfo header;

  // Frames that fail are dropped and the others keep their order; nothing when the document
  // itself is malformed (a wrong type, a bad number or duration text).
  static std::optional<DrvDataStruct> fromJson(const DrvHeaderInfo& header, const nlohmann::json& object);

  std::string toString() const;
};

// Recorders that lost their clock write times decades off; such a frame is taken as one second
// after the frame before it. Frames are repaired in place, the first one never.
void repairFrameTimes(std::vector<KTLDrvFrame>& frames);

}  // namespace zavix::app
