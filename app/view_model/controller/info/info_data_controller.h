#pragma once
// Everything the application knows about the telemetry of the loaded recording: the records, the
// chart series, the event occurrences and the record that applies at the play position. Loads
// through the channel and dispatches by the family the main controller holds. Lives on the UI
// thread; replies of the channel arrive there too.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "app/model/report/drv/drv_data_struct.h"
#include "app/model/subtitle_data/data_struct_abstract.h"
#include "app/view_model/controller/info/subtitle_map.h"
#include "runner/channel/channel_value.h"

namespace zavix {
class MethodChannel;
}

namespace zavix::app {

class ControllerRegistry;

class InfoDataController : public QObject {
  Q_OBJECT
 public:
  // The registry gives the main, video and map controllers; the channel the native methods.
  InfoDataController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent = nullptr);
  ~InfoDataController() override;

  // --- state, in the order the info screens know it ---
  const SubtitleMap& subtitleMap() const { return subtitleMap_; }
  const std::optional<DrvDataStruct>& drvData() const { return drvData_; }
  // The record that applies at the play position: inside the records, the document, or the
  // default frame; null after init.
  const DataStructAbstract* currentData() const { return currentData_; }
  bool showInfoScreen() const { return showInfoScreen_; }
  void setShowInfoScreen(bool show);
  bool isDataLoading() const { return isDataLoading_; }
  int64_t currentPositionMs() const { return currentPositionMs_; }
  int64_t videoDurationSec() const { return videoDurationSec_; }
  void setVideoDurationSec(int64_t seconds) { videoDurationSec_ = seconds; }
  const std::vector<EventImageData>& getEventImageList() const { return eventImageList_; }
  const std::vector<double>& gSensorXList() const { return gSensorXList_; }
  const std::vector<double>& gSensorYList() const { return gSensorYList_; }
  const std::vector<double>& gSensorZList() const { return gSensorZList_; }
  const std::vector<double>& gyroXList() const { return gyroXList_; }
  const std::vector<double>& gyroYList() const { return gyroYList_; }
  const std::vector<double>& gyroZList() const { return gyroZList_; }
  std::function<void()> refreshInfoScreen;
  // Changes whenever the series or the occurrence list may have: a drawing of them made at
  // another revision is stale.
  uint64_t dataRevision() const { return dataRevision_; }
  // The family the screens draw: the main controller's, or the fixed one of a report controller.
  ModelType infoFamily() const { return family(); }

  // --- operations ---
  // Empties the state for a new recording; the family is the main controller's to reset.
  void init();
  // Picks the record at this play position (microseconds) by family.
  void showSubtitle(std::chrono::microseconds position);
  void initEventData();
  virtual bool getIsDataLoading();
  std::string eventInfoStateToString(const DataStructAbstract& record) const;

  // MP4 telemetry through "getSubtitle". done gets the reply map, or nothing when the call
  // failed (the state is then emptied). Runs later, on the UI thread, exactly once.
  using Mp4Done = std::function<void(std::optional<ChannelValue> reply)>;
  void initSubtitleDataFromMP4(const std::string& path, Mp4Done done);
  // RCV telemetry through "rcv2Json"; done gets whether it loaded.
  using RcvDone = std::function<void(bool loaded)>;
  void initSubtitleDataFromRCV(const std::string& path, RcvDone done);

  // The loaders' steps on a reply already received; public for callers that hold one.
  std::optional<ChannelValue> loadSubtitleReplyMP4(const ChannelValue& reply);
  bool loadRcv2JsonReply(const std::string& replyText);

  void initChartDataMP4();
  void initChartDataRCV();
  void initEventImageListMP4();
  void initEventImageListRCV();
  void showSubtitleMP4(std::chrono::microseconds position);
  void showSubtitleRCV(std::chrono::microseconds position);

  // Windows around the play position within which records apply, in milliseconds.
  static constexpr int64_t kMp4WindowMs = 300;
  static constexpr int64_t kRcvWindowMs = 500;

 signals:
  void drvDataChanged();
  void currentDataChanged();
  void showInfoScreenChanged(bool show);
  void isDataLoadingChanged(bool loading);
  void currentPositionMsChanged(qint64 ms);
  void eventImageListChanged();

 protected:
  // The family the operations dispatch by, and where a load writes it.
  virtual ModelType family() const;
  virtual void setFamily(ModelType type);
  void setModelName(const std::string& name);
  void setIsDataLoading(bool loading);
  ControllerRegistry& controllers() const { return controllers_; }

 private:
  void setCurrentData(const DataStructAbstract* record);
  void setCurrentPositionMs(int64_t ms);
  void clearSeries();
  void moveCarMarker(const DataStructAbstract& record);
  void failMp4Load();

  ControllerRegistry& controllers_;
  MethodChannel& channel_;
  // A reply to a load that a newer load or init has replaced is not applied.
  uint64_t loadGeneration_ = 0;
  uint64_t dataRevision_ = 0;

  SubtitleMap subtitleMap_;
  std::optional<DrvDataStruct> drvData_;
  const DataStructAbstract* currentData_ = nullptr;
  bool showInfoScreen_ = true;
  bool isDataLoading_ = false;
  int64_t currentPositionMs_ = 0;
  int64_t videoDurationSec_ = 0;
  std::vector<EventImageData> eventImageList_;
  std::vector<double> gSensorXList_, gSensorYList_, gSensorZList_;
  std::vector<double> gyroXList_, gyroYList_, gyroZList_;
  // Shown when a document has no frame at all.
  std::optional<KTLDrvFrame> defaultFrame_;
};

}  // namespace zavix::app
