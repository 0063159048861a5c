#pragma once
// The records text of an MP4 recording's telemetry track (lines of JSON objects keyed by the
// record's time in milliseconds) read into the family's records.

#include <optional>
#include <string>
#include <string_view>

#include "app/model/subtitle_data/data_struct_abstract.h"
#include "app/view_model/controller/info/subtitle_map.h"

namespace zavix::telemetry {

struct Mp4Records {
  // Set from the first line that starts the map; nothing when no line did (the caller's family
  // stays as it was).
  std::optional<app::ModelType> family;
  std::optional<std::string> modelName;  // the device's "MODEL" text, when a line gave it
  app::SubtitleMap map;
};

// Lines end with CR LF. A bad line is skipped and the others load; a line whose first record is no
// object, has no "VERSION" or the version "0.0.0" is no record line. The first record line names
// the family by its "MODEL"; a record of another shape ends its line. TRAX and PRZ records are kept
// one per second, the larger values of the second's records merged.
Mp4Records parseMp4Records(std::string_view text);

// "VIGL", "TRAX", "PRZ" or "KTL" as found in the model text; UNKNOWN otherwise.
app::ModelType familyOfModel(std::string_view model);
const char* familyName(app::ModelType family);

}  // namespace zavix::telemetry
