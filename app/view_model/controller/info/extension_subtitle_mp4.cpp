// MP4 telemetry of the VIGL, TRAX and PRZ cameras: loading the records text of "getSubtitle" and
// picking the records at the play position.

#include <exception>
#include <string_view>

#include <QDebug>
#include <QPointer>
#include <nlohmann/json.hpp>

#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_common.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_vigl.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "telemetry/event_occurrences.h"
#include "telemetry/mp4_records.h"
#include "runner/channel/method_channel.h"

namespace zavix::app {

using telemetry::Mp4Records;
using telemetry::parseMp4Records;

// Common exit for a load that cannot be used: the family and model name are reset before init()
// runs. A reply that merely reports no success does not come through here; it only sets the family
// to UNKNOWN.
void InfoDataController::failMp4Load() {
  setFamily(ModelType::UNKNOWN);
  setModelName("");
  init();
}

// Starts an asynchronous load: the old records are dropped at once, and the rest happens in the
// reply handler, which hands the reply to loadSubtitleReplyMP4. The family stays UNKNOWN until a
// parsed reply names one, so chart building and lookups treat the gap as having no telemetry type.
void InfoDataController::initSubtitleDataFromMP4(const std::string& path, Mp4Done done) {
  setFamily(ModelType::UNKNOWN);
  if (currentData_ && subtitleMap_.size() > 0) {
    // The shown record lives in the map about to be emptied.
    for (const auto& e : subtitleMap_.entries())
      if (e.record.get() == currentData_) setCurrentData(nullptr);
  }
  subtitleMap_.clear();
  // The counter is shared with the RCV load, so starting either kind of load makes an earlier
  // pending reply stale. If load 4 is pending when load 5 starts, reply 4 finds 5 in
  // loadGeneration_ and changes nothing.
  const uint64_t generation = ++loadGeneration_;
  // The reply can arrive after the controller is destroyed; QPointer then reads as null, where a
  // captured this would dangle.
  QPointer<InfoDataController> self(this);
  channel_.invokeMethod("getSubtitle", ChannelMap{{"src", path}},
                        [self, generation, done = std::move(done)](const MethodReply& reply) {
                          std::optional<ChannelValue> result;
                          try {
                            if (self && self->loadGeneration_ == generation) {
                              if (reply.kind == MethodReply::Kind::Success) {
                                result = self->loadSubtitleReplyMP4(reply.value);
                              } else {
                                qInfo().noquote() << "getSubtitle failed:" << QString::fromStdString(reply.errorMessage);
                                self->failMp4Load();
                              }
                            }
                          } catch (const std::exception& e) {
                            // An exception from parsing or from building the lists ends here
                            // instead of escaping into the channel's callback, and the controller
                            // is reset as for a failed call.
                            qInfo().noquote() << "subtitle load failed:" << e.what();
                            if (self) self->failMp4Load();
                            result.reset();
                          }
                          // The caller is answered on every path. A stale reply, a destroyed
                          // controller, a failed call and an exception all give an empty optional.
                          if (done) done(std::move(result));
                        });
}

// Checks the reply in stages, then swaps in the parsed records. An empty optional means the reply
// had the wrong shape; a well-formed reply is handed back as it came, even when its "result" is
// not "success", so the caller can read the reason from it.
std::optional<ChannelValue> InfoDataController::loadSubtitleReplyMP4(const ChannelValue& reply) {
  const ChannelValue* status = findKey(reply, "result");
  if (!reply.is<ChannelMap>()) {
    failMp4Load();
    return std::nullopt;
  }
  if (!status || !status->is<std::string>() || *status->get<std::string>() != "success") {
    setFamily(ModelType::UNKNOWN);
    return reply;
  }
  std::string_view text;
  // A missing or null "stringlist" is accepted and parsed as empty text; a value of another type
  // fails the load.
  if (const ChannelValue* list = findKey(reply, "stringlist"); list && !list->isNull()) {
    if (!list->is<std::string>()) {
      failMp4Load();
      return std::nullopt;
    }
    // The view points into the reply, so the text must be parsed while the reply is still alive,
    // as it is within this call.
    text = *list->get<std::string>();
  }

  Mp4Records parsed = parseMp4Records(text);
  // The shown record lives in the map about to be replaced.
  if (currentData_) {
    for (const auto& e : subtitleMap_.entries())
      if (e.record.get() == currentData_) setCurrentData(nullptr);
  }
  subtitleMap_ = std::move(parsed.map);
  // The parser may find no family or model name; the values set before the call then stay.
  if (parsed.family) setFamily(*parsed.family);
  if (parsed.modelName) setModelName(*parsed.modelName);

  // Runs after the map and the family are in place, because the chart code reads both.
  initChartDataMP4();
  initEventData();
  return reply;
}

// Rebuilds the three G-sensor series from the map, one point per record, in map order. The family
// decides both the record type to expect and the scale. A TRAX value of 0.02 becomes 0.02 * 5000 =
// 100, and a PRZ value of 3 becomes 30; VIGL values are taken as they are.
void InfoDataController::initChartDataMP4() {
  clearSeries();
  const ModelType type = family();
  double scale = 1;
  if (type == ModelType::TRAX) scale = 5000;  // the TRAX line carries g
  if (type == ModelType::PRZ) scale = 10;     // the PRZ record carries units of 10 mG
  for (const auto& e : subtitleMap_.entries()) {
    double x = 0, y = 0, z = 0;
    if (type == ModelType::VIGL) {
      const auto* r = dynamic_cast<const VIGLDataStruct*>(e.record.get());
      if (!r) return;
      x = r->gSensorX, y = r->gSensorY, z = r->gSensorZ;
    } else if (type == ModelType::TRAX || type == ModelType::PRZ) {
      const auto* r = dynamic_cast<const TLGXDataStruct*>(e.record.get());
      // A record of another type than the family promises ends the build; points already added
      // stay.
      if (!r) return;
      x = r->gSensorX * scale, y = r->gSensorY * scale, z = r->gSensorZ * scale;
    } else {
      return;
    }
    // The three lists grow together, so an index means the same record in each of them.
    gSensorXList_.push_back(x);
    gSensorYList_.push_back(y);
    gSensorZList_.push_back(z);
  }
}

// Replaces the whole occurrence list from the current family and map, then signals once. The
// revision is raised before listeners hear of the new list.
void InfoDataController::initEventImageListMP4() {
  ++dataRevision_;
  eventImageList_ = telemetry::mp4EventImages(family(), subtitleMap_);
  emit eventImageListChanged();
}

// Makes the record at the play position current and moves the car marker to it. The position is
// cut to whole milliseconds, so 1,234,567 microseconds looks up 1234.
void InfoDataController::showSubtitleMP4(std::chrono::microseconds position) {
  const int64_t p = position.count() / 1000;
  setCurrentPositionMs(p);
  const auto candidates = subtitleMap_.window(p, kMp4WindowMs);
  if (!candidates) {
    qInfo().noquote() << "subtitle lookup failed: a key is not a number";
    return;
  }
  // With no record near the position, the current record and the marker stay where they were.
  if (candidates->empty()) return;
  DataStructAbstract* first = candidates->front()->record.get();
  const ModelType type = family();
  // The larger values of all records in the window are merged into the first one, so a short event
  // in a later record still shows. The merge writes into the record held by the map, not into a
  // copy. The first record is itself among the candidates.
  for (SubtitleMap::Entry* e : *candidates) {
    if (type == ModelType::VIGL) {
      auto* into = dynamic_cast<VIGLDataStruct*>(first);
      const auto* from = dynamic_cast<const VIGLDataStruct*>(e->record.get());
      if (into && from) into->updateWithLargerValues(*from);
    } else if (type == ModelType::TRAX || type == ModelType::PRZ) {
      auto* into = dynamic_cast<TLGXDataStruct*>(first);
      const auto* from = dynamic_cast<const TLGXDataStruct*>(e->record.get());
      if (into && from) into->updateWithLargerValues(*from);
    }
  }
  // The current data is a plain pointer into the map, which is why both load steps clear it before
  // they empty or replace the map.
  setCurrentData(first);
  moveCarMarker(*first);
}

}  // namespace zavix::app
