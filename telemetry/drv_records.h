#pragma once
// The driving records of an RCV recording, from the reply text of its driving-record document
// ({"DRV": "<document>"}, or {"res": "failed"} when the recording has none).

#include <optional>
#include <string_view>

#include "app/model/report/drv/drv_data_struct.h"

namespace zavix::telemetry {

struct DrvRecords {
  enum class Status { loaded, refused, malformed };
  Status status = Status::malformed;
  std::optional<app::DrvDataStruct> data;  // loaded only
};

DrvRecords parseRcvDrvReply(std::string_view replyText);

}  // namespace zavix::telemetry
