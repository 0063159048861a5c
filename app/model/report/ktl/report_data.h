#pragma once
// The entries of the driving-report lists: one drive of a driver on a day, the days that have
// drives, and the drivers.

#include <chrono>
#include <string>

#include <QDate>

namespace zavix::app {

struct ReportData {
  QDate date;
  std::string driver;
  double distanceKm = 0;
  std::chrono::seconds drivingTime{0};

  bool operator==(const ReportData&) const = default;
};

struct ReportDate {
  QDate date;

  bool operator==(const ReportDate&) const = default;
};

struct ReportDriver {
  std::string name;

  bool operator==(const ReportDriver&) const = default;
};

}  // namespace zavix::app
