/*
 * Turns the text of a telemetry track into a map of typed records. Each line is parsed on its own;
 * its model text picks the family, and the family decides which record type the samples are read
 * as and how their keys are stored. The family is settled only while the map is empty, so a line
 * that stores nothing leaves the choice open for the next one.
 */
#include "telemetry/mp4_records.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "app/model/json_fields.h"
#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"

namespace zavix::telemetry {

using app::ModelType;

ModelType familyOfModel(std::string_view model) {
  if (model.find("VIGL") != std::string_view::npos) return ModelType::VIGL;
  if (model.find("PRZ") != std::string_view::npos) return ModelType::PRZ;
  if (model.find("TRAX") != std::string_view::npos) return ModelType::TRAX;
  return ModelType::UNKNOWN;
}

const char* familyName(ModelType family) {
  switch (family) {
    case ModelType::VIGL: return "VIGL";
    case ModelType::TRAX: return "TRAX";
    case ModelType::PRZ: return "PRZ";
    case ModelType::KTL: return "KTL";
    case ModelType::UNKNOWN: break;
  }
  return "UNKNOWN";
}

Mp4Records parseMp4Records(std::string_view text) {
  Mp4Records out;
  app::SubtitleMap& map = out.map;
  // Parsed in place, one line at a time.
  while (!text.empty()) {
    const size_t end = text.find("\r\n");
    const std::string_view piece = text.substr(0, end);
    // Without a CR LF left, the piece was the whole rest; emptying the text ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
    if (piece.empty()) continue;

    // The final false turns exceptions off, so malformed text gives a discarded value, tested
    // next.
    const nlohmann::json line = nlohmann::json::parse(piece.begin(), piece.end(), nullptr, false);
    if (line.is_discarded() || !line.is_object() || line.empty()) continue;
    // nlohmann::json keeps keys sorted as text, so "10000" comes before "9000" here.
    const nlohmann::json& first = line.begin().value();
    if (!first.is_object()) continue;
    const auto version = first.find("VERSION");
    if (version == first.end() || !version->is_string() || version->get_ref<const std::string&>() == "0.0.0") continue;

    if (map.empty()) {
      const auto model = first.find("MODEL");
      if (model == first.end() || !model->is_string()) {
        out.family = ModelType::UNKNOWN;
        continue;
      }
      const std::string& name = model->get_ref<const std::string&>();
      out.family = familyOfModel(name);
      out.modelName = name;
    }

    const ModelType type = out.family.value_or(ModelType::UNKNOWN);
    for (const auto& [key, sample] : line.items()) {
      if (type == ModelType::VIGL) {
        auto record = app::VIGLDataStruct::fromJson(sample);
        if (!record) break;
        map.put(key, std::make_unique<app::VIGLDataStruct>(std::move(*record)));
      } else if (type == ModelType::TRAX || type == ModelType::PRZ) {
        const std::optional<int64_t> ms = app::parseInteger(key);
        if (!ms) break;
        auto record = app::TLGXDataStruct::fromJson(sample);
        if (!record) break;
        // Integer division cuts the key down to its second: 12345 gives 12 * 1000 = 12000, and a
        // later 12900 finds that same record and merges into it.
        std::string second = std::to_string(*ms / 1000 * 1000);
        if (auto* stored = dynamic_cast<app::TLGXDataStruct*>(map.find(second))) {
          stored->updateWithLargerValues(*record);
        } else {
          map.put(std::move(second), std::make_unique<app::TLGXDataStruct>(std::move(*record)));
        }
      } else {
        break;
      }
    }
  }
  return out;
}

}  // namespace zavix::telemetry
