/*
 * Turns the native side's drive report into plain readings and classifies volumes by their label.
 * readDriveList keeps one entry per key even when its details are malformed, so a bad drive shows
 * as an error instead of vanishing. The two label tests work on text alone and touch no drive.
 */
#include "app/model/file_list/sd_card_info.h"

#include <array>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace zavix::app {

std::optional<std::vector<SDDriveReading>> readDriveList(const QString& json) {
  // ordered_json: the menu lists the cards in the order the native side found them.
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(json.toStdString(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  std::vector<SDDriveReading> drives;
  for (const auto& [key, value] : document.items()) {
    SDDriveReading drive;
    drive.drive = QString::fromStdString(key);
    // With no details to read, the drive keeps its key and an empty name.
    if (!value.is_object()) {
      drive.error = 1;
      drives.push_back(drive);
      continue;
    }
    if (const auto name = value.find("name"); name != value.end() && name->is_string())
      drive.name = QString::fromStdString(name->get<std::string>());
    // A JSON null counts as no error, so the code stays 0.
    if (const auto error = value.find("error"); error != value.end() && !error->is_null()) {
      drive.error = 1;
      // Out-of-range numbers must not wrap to 0 and pass as readable.
      if (error->is_number_unsigned()) {
        const auto code = error->get<std::uint64_t>();
        // A code of 5000000000 exceeds int and leaves the 1 set above; so does a fraction such as
        // 2.5, which enters neither branch.
        if (code <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) drive.error = static_cast<int>(code);
      } else if (error->is_number_integer()) {
        const auto code = error->get<std::int64_t>();
        if (code >= std::numeric_limits<int>::min() && code <= std::numeric_limits<int>::max())
          drive.error = static_cast<int>(code);
      }
    }
    drives.push_back(drive);
  }
  return drives;
}

bool hasCardMarker(const QString& label) {
  static constexpr std::array kMarkers{"KTL", "VIGL", "TRAX", "PRZ", "QD5"};
  for (const char* marker : kMarkers)
    if (label.contains(QLatin1String(marker), Qt::CaseSensitive)) return true;
  return false;
}

ExType sdCardExType(const SDCardInfo& card) {
  return card.name.contains(QLatin1String("KTL"), Qt::CaseSensitive) ? ExType::RCV : ExType::MP4;
}

}  // namespace zavix::app
