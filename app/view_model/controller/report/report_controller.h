#pragma once
// The state of the driving-report and log views: the loaded report and log entries, the chosen
// driver and day, a map of the drive and the log filters. Made once with the other controllers;
// it makes the report views' info controller and registers it so that they find it by type.
// Lives on the UI thread.

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include <QColor>
#include <QObject>

#include "app/model/googlemap/polyline_data.h"
#include "app/model/report/ktl/report_data.h"
#include "app/model/report/ktl/report_total_information.h"
#include "app/model/report/logs/log_filter.h"
#include "app/model/report/logs/log_type.h"
#include "app/model/subtitle_data/data_struct_abstract.h"
#include "app/utils/global/observable.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"

namespace zavix {
class MethodChannel;
}

namespace zavix::app {

class ControllerRegistry;
class ReportInfoDataController;

// Where the report's pages start and how they are laid out.
struct ReportPageController {
  int initialPage = 0;
  bool keepPage = true;           // a page rebuilt comes back where it was
  double viewportFraction = 1.0;  // each page as wide as the view

  bool operator==(const ReportPageController&) const = default;
};

class ReportController : public QObject {
  Q_OBJECT
 public:
  // The registry receives the info controller made here; the channel serves both.
  ReportController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent = nullptr);
  ~ReportController() override;

  MethodChannel& channel() const { return channel_; }
  // The registry's, not ours: it outlives this controller, which was registered after it.
  ReportInfoDataController* reportInfoDataController() const { return reportInfoDataController_; }

 private:
  MethodChannel& channel_;

 public:
  Observable<bool> isLoading{false};
  ReportPageController pageController;
  Observable<ModelType> modelType{ModelType::KTL};
  // The chosen drives, and all drives of the report.
  Observable<std::optional<ReportInformation>> reportInformation;
  Observable<std::optional<ReportInformation>> totalReportInformation;
  Observable<std::vector<ReportData>> reportList;
  Observable<std::vector<ReportData>> totalReportList;

 private:
  ReportInfoDataController* reportInfoDataController_;

 public:
  Observable<int> selectedIndex{0};
  double zoom = kDefaultMapZoom;
  Observable<bool> showCalendar{false};
  Observable<bool> showDriverList{false};
  Observable<bool> showSummary{false};
  Observable<bool> showDetail{false};
  Observable<LatLng> carPosition{LatLng{0, 0}};
  MapCameraController mapCameraController;
  std::vector<LatLng> trackPoints;
  Observable<std::optional<std::chrono::seconds>> drivingTime;
  Observable<std::optional<std::chrono::seconds>> totalDrivingTime;
  Observable<std::vector<MapMarkerData>> markers;
  LatLng defaultCenter = kDefaultMapCenter;
  Observable<std::vector<PolyLineData>> polylines;
  Observable<bool> isMapLoaded{false};
  // Colours of the drives on the map and in the charts, taken in turn.
  std::array<QColor, 8> palette{
      QColor(0x4C, 0xAF, 0x50),  // green
      QColor(0x44, 0x8A, 0xFF),  // blue accent
      QColor(0x69, 0xF0, 0xAE),  // green accent
      QColor(0xFF, 0xC1, 0x07),  // amber
      QColor(0xFF, 0xAB, 0x40),  // orange accent
      QColor(0x60, 0x7D, 0x8B),  // blue grey
      QColor(0x69, 0xF0, 0xAE),  // green accent
      QColor(0x67, 0x3A, 0xB7),  // deep purple
  };
  // The days that have drives, and the days chosen.
  Observable<std::vector<ReportDate>> dateList;
  Observable<std::vector<ReportDate>> selectedDateList;
  Observable<std::vector<ReportDriver>> driverList;
  Observable<bool> showTable{true};
  Observable<int> logCount{0};
  Observable<int> filteredLogCount{0};
  Observable<int> eventCount{0};
  Observable<LogType> logType{LogType::table};
  Observable<LogColumnWidthMode> columnWidthMode{LogColumnWidthMode::FIT_TO_HEADER};
  LogFilter logFilter;
  std::vector<TotalLogStruct> totalLogList;
};

}  // namespace zavix::app
