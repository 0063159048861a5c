// RCV telemetry of the KTL recorders: the driving-record document of "rcv2Json", one frame per
// second of video, and picking the frame at the play position.

#include <algorithm>
#include <exception>

#include <QDebug>
#include <QPointer>
#include <nlohmann/json.hpp>

#include "app/view_model/controller/info/flavor/view_model_subtitle_info_ktl.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "telemetry/drv_records.h"
#include "telemetry/event_occurrences.h"
#include "runner/channel/method_channel.h"

namespace zavix::app {

// Requests the driving-record document and reports through done whether it was loaded. Unlike the
// MP4 load, nothing is cleared up front: the previous document stays in place until a new one has
// been parsed.
void InfoDataController::initSubtitleDataFromRCV(const std::string& path, RcvDone done) {
  // Supersedes pending MP4 loads as well as RCV ones, since both compare against this counter.
  const uint64_t generation = ++loadGeneration_;
  QPointer<InfoDataController> self(this);
  channel_.invokeMethod("rcv2Json", ChannelMap{{"src", path}},
                        [self, generation, done = std::move(done)](const MethodReply& reply) {
                          bool loaded = false;
                          try {
                            if (self && self->loadGeneration_ == generation) {
                              // get gives a null pointer when the value is not a string, so a
                              // successful reply without text is handled as a failure.
                              const std::string* text = reply.value.get<std::string>();
                              if (reply.kind == MethodReply::Kind::Success && text) {
                                loaded = self->loadRcv2JsonReply(*text);
                              } else {
                                qInfo().noquote() << "rcv2Json failed:" << QString::fromStdString(reply.errorMessage);
                                self->setFamily(ModelType::UNKNOWN);
                              }
                            }
                          } catch (const std::exception& e) {
                            qInfo().noquote() << "rcv telemetry load failed:" << e.what();
                            if (self) self->setFamily(ModelType::UNKNOWN);
                            loaded = false;
                          }
                          // Runs even when the controller is gone or the reply is stale; loaded is
                          // then still false.
                          if (done) done(loaded);
                        });
}

// Parses the reply and installs the document, returning true only when it was loaded. A refusal
// changes nothing and any other failure sets the family to UNKNOWN; in both cases the previous
// document is kept.
bool InfoDataController::loadRcv2JsonReply(const std::string& replyText) {
  telemetry::DrvRecords records = telemetry::parseRcvDrvReply(replyText);
  // A refusal leaves the family as it was.
  if (records.status == telemetry::DrvRecords::Status::refused) return false;
  if (records.status != telemetry::DrvRecords::Status::loaded) {
    setFamily(ModelType::UNKNOWN);
    return false;
  }
  setFamily(ModelType::KTL);
  setModelName("KTL-4");
  auto& data = records.data;
  // The shown frame may live in the document being replaced.
  if (currentData_ && drvData_) {
    // Frames are matched by address, so a current record that does not belong to this document is
    // left alone.
    for (const KTLDrvFrame& f : drvData_->drvFrameList)
      if (&f == currentData_) setCurrentData(nullptr);
  }
  // Order matters from here: the family is already KTL and the document is in place before
  // listeners hear of it, and the series are built from the new frames.
  drvData_ = std::move(*data);
  emit drvDataChanged();
  initChartDataRCV();
  initEventData();
  return true;
}

// Rebuilds the six sensor series, one point per frame, so the same index in each list means the
// same frame. Without a document the series are left empty.
void InfoDataController::initChartDataRCV() {
  clearSeries();
  if (!drvData_) return;
  for (const KTLDrvFrame& f : drvData_->drvFrameList) {
    gSensorXList_.push_back(static_cast<double>(f.gSensor.x));
    gyroXList_.push_back(static_cast<double>(f.gyroSensor.x));
    gSensorYList_.push_back(static_cast<double>(f.gSensor.y));
    gyroYList_.push_back(static_cast<double>(f.gyroSensor.y));
    // A resting camera reads about 1000 on z, so a raw 1010 is plotted as 10 and sits near zero
    // like the other two axes.
    gSensorZList_.push_back(static_cast<double>(f.gSensor.z - 1000));  // the resting 1 g removed
    gyroZList_.push_back(static_cast<double>(f.gyroSensor.z));
  }
}

// Builds the bars' occurrences frame by frame, with the time taken from the frame's index. The
// list is signalled once when old entries are dropped and again after each frame, so listeners see
// it grow and must cope with a partial list.
void InfoDataController::initEventImageListRCV() {
  ++dataRevision_;
  const bool hadEvents = !eventImageList_.empty();
  eventImageList_.clear();
  if (hadEvents) emit eventImageListChanged();
  if (!drvData_) return;
  const auto& frames = drvData_->drvFrameList;
  // The family is tested on every pass, not just once, so the loop stops as soon as it is no
  // longer KTL.
  for (size_t i = 0; i < frames.size() && family() == ModelType::KTL; ++i) {
    const auto found = ViewModelSubtitleInfoKTL::ktlPreLoadEventImageData(frames[i], telemetry::ktlFrameTimeMs(i));
    eventImageList_.insert(eventImageList_.end(), found.begin(), found.end());
    emit eventImageListChanged();
  }
}

// Picks the frame for the play position in three steps: the first frame within the window, else
// the frame of the current second, else a default frame. The car marker moves only in the first
// case.
void InfoDataController::showSubtitleRCV(std::chrono::microseconds position) {
  const int64_t p = position.count() / 1000;
  setCurrentPositionMs(p);
  const int64_t s = position.count() / 1000000;
  if (!drvData_) return;
  if (drvData_->duration != position) drvData_->duration = position;

  auto& frames = drvData_->drvFrameList;
  const auto count = static_cast<int64_t>(frames.size());
  // Frame i stands for i seconds: those within the window are a run of consecutive indices.
  auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  // Negating before and after turns rounding down into rounding up: a lower bound of 1500 ms gives
  // -(-2) = 2, the first frame not earlier than it. The result is held at 0 for positions near the
  // start.
  const int64_t lo = std::max<int64_t>(0, -floorDiv(-(p - kRcvWindowMs), 1000));  // ceil
  // With no frames, count - 1 is -1, so hi falls below lo and the window counts as empty.
  const int64_t hi = std::min<int64_t>(count - 1, floorDiv(p + kRcvWindowMs, 1000));
  if (lo <= hi) {
    KTLDrvFrame& first = frames[static_cast<size_t>(lo)];
    if (family() == ModelType::KTL) {
      // Only the events are merged, into the stored first frame; its sensor and other values stay
      // its own.
      for (int64_t i = lo; i <= hi; ++i) first.event.updateWithLargerValues(frames[static_cast<size_t>(i)].event);
    }
    setCurrentData(&first);
    moveCarMarker(first);
    return;
  }
  if (!frames.empty()) {
    // The clamp keeps a position past the end on the last frame: with 60 frames, second 75 shows
    // frame 59.
    setCurrentData(&frames[static_cast<size_t>(std::clamp<int64_t>(s, 0, count - 1))]);
    return;
  }
  // Kept in a member because the current data is only a pointer and must outlive this call.
  defaultFrame_ = KTLDrvFrame::init();
  setCurrentData(&*defaultFrame_);
}

}  // namespace zavix::app
