#pragma once
// Totals of the driving report: the summary over the chosen drives, and the count of each kind of
// log entry.

#include <chrono>
#include <string>

namespace zavix::app {

struct ReportInformation {
  double distanceKm = 0;
  std::chrono::seconds drivingTime{0};
  int eventCount = 0;

  bool operator==(const ReportInformation&) const = default;
};

// One row of the log totals: a log item by its filter name, and how often it occurred.
struct TotalLogStruct {
  std::string name;
  int count = 0;

  bool operator==(const TotalLogStruct&) const = default;
};

}  // namespace zavix::app
