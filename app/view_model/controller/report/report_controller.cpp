#include "app/view_model/controller/report/report_controller.h"

#include <memory>

#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/report/info/report_info_data_controller.h"

namespace zavix::app {

namespace {

// Not parented to the report controller: the registry owns it, and a QObject parent would delete
// it a second time.
ReportInfoDataController* registerReportInfo(ControllerRegistry& controllers, MethodChannel& channel) {
  if (auto* made = controllers.put(std::make_unique<ReportInfoDataController>(controllers, channel))) return made;
  // One of the type is registered already; there must never be two, so the report views share it.
  return controllers.find<ReportInfoDataController>();
}

}  // namespace

ReportController::ReportController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent)
    : QObject(parent), channel_(channel), reportInfoDataController_(registerReportInfo(controllers, channel)) {}

// The info controller was registered before this one, so the registry tears it down after us;
// nothing here may reach it anyway.
ReportController::~ReportController() = default;

}  // namespace zavix::app
