/*
 * Keeps the telemetry state of one recording and passes requests on by model family. The family is
 * read from the main controller at every call, so without a main controller it is UNKNOWN and
 * showSubtitle and initEventData do nothing. init empties the state before another recording;
 * those two then work on what a load has filled in. The setters for the flags and the position
 * signal only a real change.
 */
#include "app/view_model/controller/info/info_data_controller.h"

#include <QDebug>

#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_common.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_ktl.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_vigl.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"

namespace zavix::app {

InfoDataController::InfoDataController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent)
    : QObject(parent), controllers_(controllers), channel_(channel) {}

InfoDataController::~InfoDataController() = default;

ModelType InfoDataController::family() const {
  const auto* main = controllers_.find<MainController>();
  return main ? main->modelType() : ModelType::UNKNOWN;
}

void InfoDataController::setFamily(ModelType type) {
  if (auto* main = controllers_.find<MainController>()) main->setModelType(type);
}

void InfoDataController::setModelName(const std::string& name) {
  if (auto* main = controllers_.find<MainController>()) main->setModelName(name);
}

void InfoDataController::setShowInfoScreen(bool show) {
  if (show == showInfoScreen_) return;
  showInfoScreen_ = show;
  emit showInfoScreenChanged(show);
}

void InfoDataController::setIsDataLoading(bool loading) {
  if (loading == isDataLoading_) return;
  isDataLoading_ = loading;
  emit isDataLoadingChanged(loading);
}

void InfoDataController::setCurrentData(const DataStructAbstract* record) {
  // Announced even for the same record: a merge may have changed what it shows.
  currentData_ = record;
  emit currentDataChanged();
}

void InfoDataController::setCurrentPositionMs(int64_t ms) {
  if (ms == currentPositionMs_) return;
  currentPositionMs_ = ms;
  emit currentPositionMsChanged(ms);
}

void InfoDataController::clearSeries() {
  ++dataRevision_;
  for (auto* list : {&gSensorXList_, &gSensorYList_, &gSensorZList_, &gyroXList_, &gyroYList_, &gyroZList_})
    list->clear();
}

void InfoDataController::moveCarMarker(const DataStructAbstract& record) {
  if (auto* map = controllers_.find<UserGoogleMapController>()) map->moveCarMarker(record);
}

void InfoDataController::init() {
  ++loadGeneration_;
  setCurrentPositionMs(0);
  const bool hadData = currentData_ != nullptr;
  // The pointer may aim into subtitleMap_, drvData_ or defaultFrame_, so it is nulled and
  // announced before those are emptied; otherwise a listener could read a destroyed record.
  currentData_ = nullptr;
  if (hadData) emit currentDataChanged();
  const bool hadDocument = drvData_.has_value();
  drvData_.reset();
  if (hadDocument) emit drvDataChanged();
  subtitleMap_.clear();
  defaultFrame_.reset();
  // Raised before the list signal below, so a listener that compares revisions already finds its
  // drawing stale. clearSeries raises it once more.
  ++dataRevision_;
  const bool hadEvents = !eventImageList_.empty();
  eventImageList_.clear();
  if (hadEvents) emit eventImageListChanged();
  clearSeries();
}

void InfoDataController::showSubtitle(std::chrono::microseconds position) {
  switch (family()) {
    case ModelType::VIGL:
    case ModelType::TRAX:
    case ModelType::PRZ: showSubtitleMP4(position); break;
    case ModelType::KTL: showSubtitleRCV(position); break;
    case ModelType::UNKNOWN: break;
  }
}

void InfoDataController::initEventData() {
  switch (family()) {
    case ModelType::VIGL:
    case ModelType::TRAX:
    case ModelType::PRZ: initEventImageListMP4(); break;
    case ModelType::KTL: initEventImageListRCV(); break;
    case ModelType::UNKNOWN: break;
  }
}

// Works the flag out afresh instead of returning the stored one, and signals through
// setIsDataLoading if it changed. With a file selected and the players loaded, a duration of 0
// still counts as loading; with no file selected the answer is false whatever the players report.
bool InfoDataController::getIsDataLoading() {
  const auto* main = controllers_.find<MainController>();
  const auto* video = controllers_.find<MainVideoController>();
  const bool selected = main && main->selectedFile();
  const bool playersReady = video && video->isVideoLoaded();
  const bool loading = selected && (!playersReady || videoDurationSec_ == 0);
  setIsDataLoading(loading);
  return loading;
}

// The family decides which record type is expected. A record of another type fails the
// dynamic_cast and gives an empty text instead of being read as the wrong struct.
std::string InfoDataController::eventInfoStateToString(const DataStructAbstract& record) const {
  switch (family()) {
    case ModelType::KTL: {
      const auto* frame = dynamic_cast<const KTLDrvFrame*>(&record);
      if (!frame) return "";
      const std::string a = ViewModelSubtitleInfoKTL::getKTLEventStringADAS(*frame);
      const std::string d = ViewModelSubtitleInfoKTL::getKTLEventStringDSM(*frame);
      // With a = "X" and d = "Y" the text has two lines, "ADAS EVENT : X" and "DSM EVENT : Y". A
      // lone DSM text keeps its leading line break, so it still stands on the second line.
      if (!a.empty() && !d.empty()) return "ADAS EVENT : " + a + "\nDSM EVENT : " + d;
      if (!a.empty()) return "ADAS EVENT :" + a;
      if (!d.empty()) return "\nDSM EVENT :" + d;
      return "";
    }
    case ModelType::VIGL: {
      const auto* r = dynamic_cast<const VIGLDataStruct*>(&record);
      return r ? ViewModelSubtitleInfoVIGL::getVIGLEventString(*r) : "";
    }
    case ModelType::TRAX:
    case ModelType::PRZ: {
      const auto* r = dynamic_cast<const TLGXDataStruct*>(&record);
      return r ? ViewModelSubtitleInfoCommon::getCommonEventString(*r) : "";
    }
    case ModelType::UNKNOWN: return "";
  }
  // Reached only by a family value that no case names, since each case above returns.
  return "";
}

}  // namespace zavix::app
