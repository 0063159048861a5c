/*
 * Builds the driving-record document from JSON: frames first, then a repair of their times, then
 * the totals. A bad frame is dropped on its own, while a bad total rejects the whole document. The
 * date and the morning and afternoon figures are not read here and keep their defaults.
 */
#include "app/model/report/drv/drv_data_struct.h"

#include <nlohmann/json.hpp>

namespace zavix::app {

namespace {

constexpr int64_t kMicrosPerDay = 86'400'000'000;
constexpr int64_t kStaleDays = 3650;

// A wrong type yields the absent text, which parses normally, so the caller must also check
// f.ok().
std::optional<double> decimalText(JsonFields& f, const char* key, const char* absent) {
  return parseDecimal(f.text(key, absent));
}

// "HH:MM:SS": the first three parts as integers; fewer parts fail.
std::optional<std::chrono::seconds> durationText(const std::string& text) {
  int64_t parts[3] = {};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t end = text.find(':', start);
    if (end == std::string::npos && i < 2) return std::nullopt;
    // On the last part end may be npos; substr then clamps the huge length to the rest of the
    // text. "01:02:03" gives 3723 seconds, and anything after a third colon is ignored.
    const auto value = parseInteger(std::string_view(text).substr(start, end - start));
    if (!value) return std::nullopt;
    parts[i] = *value;
    start = end == std::string::npos ? text.size() : end + 1;
  }
  // Bounded so the sum cannot overflow: a recording is far shorter than a million hours.
  for (int64_t p : parts) {
    // The bound also covers the later conversion to microseconds: at most 3.661e12 seconds, or
    // 3.661e18 microseconds, fits in 64 bits.
    if (p < -1'000'000'000 || p > 1'000'000'000) return std::nullopt;
  }
  return std::chrono::seconds(parts[0] * 3600 + parts[1] * 60 + parts[2]);
}

}  // namespace

void repairFrameTimes(std::vector<KTLDrvFrame>& frames) {
  if (frames.empty()) return;
  size_t latest = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].time >= frames[latest].time) latest = i;
  }
  const QDateTime reference = frames[latest].time;
  // Must run forwards, because each repair builds on the previous frame's already repaired time.
  // With frames at 10:00:00, two from decades earlier and one at 10:00:03, the middle two become
  // 10:00:01 and 10:00:02.
  for (size_t i = 1; i < frames.size(); ++i) {
    const int64_t micros = frames[i].time.msecsTo(reference) * 1000;
    // The division drops part days, so a frame needs at least 3651 full days of lag to be
    // replaced.
    if (micros / kMicrosPerDay > kStaleDays) frames[i].time = frames[i - 1].time.addSecs(1);
  }
}

std::optional<DrvDataStruct> DrvDataStruct::fromJson(const DrvHeaderInfo& header, const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  JsonFields f(object);
  DrvDataStruct doc;

  if (const nlohmann::json* frames = f.find("frames")) {
    if (!frames->is_array()) return std::nullopt;
    doc.drvFrameList.reserve(frames->size());
    for (const nlohmann::json& element : *frames) {
      if (auto frame = KTLDrvFrame::fromJson(element)) doc.drvFrameList.push_back(std::move(*frame));
    }
  }
  // Runs after bad frames are dropped, so "the frame before" means the previous one kept.
  repairFrameTimes(doc.drvFrameList);

  const auto from = decimalText(f, "odometer_from", "-1");
  const auto to = decimalText(f, "odometer_to", "-1");
  // A whole number written as 12 fails the document here; it has to be 12.0.
  doc.distance = f.real("distance", 0.0);
  const auto duration = durationText(f.text("duration", "00:00:00"));
  doc.driver = f.text("driver", "UNKNOWN");
  if (!from || !to || !duration || !f.ok()) return std::nullopt;
  doc.odometerFrom = *from;
  doc.odometerTo = *to;
  doc.duration = *duration;
  doc.header = header;
  return doc;
}

std::string DrvDataStruct::toString() const {
  auto seconds = [](std::chrono::microseconds d) { return realText(d.count() / 1e6); };
  return DebugText("DrvDataStruct")
      .field("date", date.toString(Qt::ISODate).toStdString())
      .field("driver", driver)
      .field("drvFrameList", static_cast<int64_t>(drvFrameList.size()))
      .field("distance", distance)
      .field("duration", seconds(duration))
      .field("amDistance", amDistance)
      .field("amDuration", seconds(amDuration))
      .field("pmDistance", pmDistance)
      .field("pmDuration", seconds(pmDuration))
      .field("odometerFrom", odometerFrom)
      .field("odometerTo", odometerTo)
      .field("header", header.toString())
      .str();
}

}  // namespace zavix::app
