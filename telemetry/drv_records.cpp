#include "telemetry/drv_records.h"

#include <nlohmann/json.hpp>

namespace zavix::telemetry {

DrvRecords parseRcvDrvReply(std::string_view replyText) {
  DrvRecords out;
  const nlohmann::json reply = nlohmann::json::parse(replyText.begin(), replyText.end(), nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) return out;
  const auto res = reply.find("res");
  const auto drv = reply.find("DRV");
  if ((res != reply.end() && res->is_string() && *res == "failed") || drv == reply.end()) {
    out.status = DrvRecords::Status::refused;
    return out;
  }
  if (!drv->is_string()) return out;
  const nlohmann::json document = nlohmann::json::parse(drv->get_ref<const std::string&>(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) return out;
  out.data = app::DrvDataStruct::fromJson(app::DrvHeaderInfo{}, document);
  if (out.data) out.status = DrvRecords::Status::loaded;
  return out;
}

}  // namespace zavix::telemetry
