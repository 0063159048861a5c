// The report state holder: its starting state, the log filter's groups, and how it shares its
// info controller through the registry.

#include <algorithm>
#include <iomanip>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/report/logs/log_filter.h"
#include "app/utils/global/observable.h"
#include "app/view_model/controller/backup/backup_controller.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/report/info/report_info_data_controller.h"
#include "app/view_model/controller/report/report_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "runner/channel/method_channel.h"

namespace zavix::app {
namespace {

// Values as text, so that one table can hold members of every type.
std::string text(bool v) { return v ? "true" : "false"; }
// Whole numbers get an overload of their own so that indexes and counts print without decimals.
std::string text(int v) { return std::to_string(v); }
// Ten significant digits are enough for the coordinates: 127.0505 needs seven, and the stream's
// default of six would round it. Whole values stay short, so a zoom of 16.0 prints as 16, where
// std::to_string would give 16.000000.
std::string text(double v) {
  std::ostringstream out;
  out << std::setprecision(10) << v;
  return out.str();
}
// This overload and the two after it spell out only the expected value. Any other one becomes a
// single common text, so a failure tells that the value differs but not which one it was.
std::string text(ModelType v) { return v == ModelType::KTL ? "KTL" : "other family"; }
std::string text(LogType v) { return v == LogType::table ? "table" : "other view"; }
std::string text(LogColumnWidthMode v) { return v == LogColumnWidthMode::FIT_TO_HEADER ? "fit to header" : "other mode"; }
std::string text(LatLng v) { return text(v.lat) + "," + text(v.lon); }
std::string text(const ReportPageController& v) {
  return "page " + text(v.initialPage) + (v.keepPage ? " kept" : " not kept") + " width " + text(v.viewportFraction);
}
// Only presence is told, which is enough for a starting state in which every optional is expected
// to be empty.
template <class T>
std::string text(const std::optional<T>& v) {
  return v ? "some" : "none";
}
// Only the length is told, so the element type needs no text form of its own.
template <class T>
std::string text(const std::vector<T>& v) {
  return "size " + std::to_string(v.size());
}
// Unwraps the value and passes it to the overload for its type. Overloads for built-in types such
// as bool and int must stand above this template, because a later declaration would not be found
// when it is instantiated.
template <class T>
std::string text(const Observable<T>& v) {
  return text(*v);
}

// Both sides are kept as text, so members of unrelated types fit one table and a single loop
// compares them, naming the member that differs.
struct Row {
  const char* member;
  std::string actual;
  std::string expected;
};

class ReportControllerTest : public ::testing::Test {
 protected:
  // The channel is declared before the registry because members are destroyed in reverse order:
  // the registry and its controllers go first, while the channel they were given still exists.
  MethodChannel channel{"com.zavix.viewer"};
  ControllerRegistry registry;
};

TEST_F(ReportControllerTest, StartsEmptyWithTheMapAtTheDefaultCentreAndTheTableView) {
  const auto* c = registry.emplace<ReportController>(registry, channel);
  ASSERT_TRUE(c);
  std::string palette;
  // name() gives the form #rrggbb, so transparency is not compared. Joining the colours keeps
  // their order and their repeats (the third and the seventh are the same), and the space after
  // each one explains the space at the end of the expected text.
  for (const QColor& colour : c->palette) palette += colour.name().toStdString() + " ";

  const std::vector<Row> rows = {
      {"isLoading", text(c->isLoading), "false"},
      {"pageController", text(c->pageController), "page 0 kept width 1"},
      {"modelType", text(c->modelType), "KTL"},
      {"reportInformation", text(c->reportInformation), "none"},
      {"totalReportInformation", text(c->totalReportInformation), "none"},
      {"reportList", text(c->reportList), "size 0"},
      {"totalReportList", text(c->totalReportList), "size 0"},
      {"selectedIndex", text(c->selectedIndex), "0"},
      {"zoom", text(c->zoom), "16"},
      {"showCalendar", text(c->showCalendar), "false"},
      {"showDriverList", text(c->showDriverList), "false"},
      {"showSummary", text(c->showSummary), "false"},
      {"showDetail", text(c->showDetail), "false"},
      {"carPosition", text(c->carPosition), "0,0"},
      {"mapCameraController bound", text(static_cast<bool>(c->mapCameraController.onMove)), "false"},
      {"trackPoints", text(c->trackPoints), "size 0"},
      {"drivingTime", text(c->drivingTime), "none"},
      {"totalDrivingTime", text(c->totalDrivingTime), "none"},
      {"markers", text(c->markers), "size 0"},
      {"defaultCenter", text(c->defaultCenter), "37.5052,127.0505"},
      {"polylines", text(c->polylines), "size 0"},
      {"isMapLoaded", text(c->isMapLoaded), "false"},
      {"palette", palette, "#4caf50 #448aff #69f0ae #ffc107 #ffab40 #607d8b #69f0ae #673ab7 "},
      {"dateList", text(c->dateList), "size 0"},
      {"selectedDateList", text(c->selectedDateList), "size 0"},
      {"driverList", text(c->driverList), "size 0"},
      {"showTable", text(c->showTable), "true"},
      {"logCount", text(c->logCount), "0"},
      {"filteredLogCount", text(c->filteredLogCount), "0"},
      {"eventCount", text(c->eventCount), "0"},
      {"logType", text(c->logType), "table"},
      {"columnWidthMode", text(c->columnWidthMode), "fit to header"},
      {"totalLogList", text(c->totalLogList), "size 0"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.actual, row.expected) << row.member;

  // One expected filter group: its address inside the controller's filter, its own switch, and the
  // state of each item in the order itemStates() lists them.
  struct GroupRow {
    const char* group;
    const LogFilterBase* filter;
    bool on;
    std::vector<bool> items;
  };
  const LogFilter& f = c->logFilter;
  // The order of the rows is part of the check, since they are matched with groups() by index.
  // Five groups start fully on; view starts switched off with only its first item, time, set.
  const std::vector<GroupRow> groups = {
      {"adas", &f.adas, true, std::vector<bool>(24, true)},
      {"dsm", &f.dsm, true, std::vector<bool>(6, true)},
      {"can", &f.can, true, std::vector<bool>(2, true)},
      {"error", &f.error, true, std::vector<bool>(10, true)},
      {"etc", &f.etc, true, std::vector<bool>(5, true)},
      {"view", &f.view, false, {true, false, false, false, false, false, false}},
  };
  // A different count ends the test here, because the loop indexes both lists with the same i.
  ASSERT_EQ(f.groups().size(), groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    const GroupRow& g = groups[i];
    SCOPED_TRACE(g.group);
    // Addresses are compared, not contents: groups() must hand out this filter's own members, as a
    // copy would leave the real flags untouched.
    EXPECT_EQ(f.groups()[i], g.filter);
    EXPECT_EQ(g.filter->isOn, g.on);
    EXPECT_FALSE(g.filter->isExpanded);
    std::vector<bool> states;
    // A set drops repeated names, so it ends up smaller than the list of states if two items share
    // one.
    std::set<std::string_view> names;
    for (const auto& [name, on] : g.filter->itemStates()) {
      states.push_back(on);
      names.insert(name);
    }
    EXPECT_EQ(states, g.items);
    EXPECT_EQ(names.size(), states.size()) << "item names repeat";
  }
}

// Every listed item points at a flag of its own inside this group, and none is the group's own
// switch or expanded flag.
template <class Group>
void expectOwnFlags(Group& group, const char* name) {
  SCOPED_TRACE(name);
  // The group's first byte and its size give the range in which its flags must lie; the end is
  // exclusive.
  const auto* begin = reinterpret_cast<const char*>(&group);
  // Starting the set with the group's two own flags lets one insertion catch both faults: an item
  // that points at either of them, and two items that point at the same flag.
  std::set<const bool*> seen{&group.isOn, &group.isExpanded};
  for (const LogFilterItem& item : group.items()) {
    const auto* at = reinterpret_cast<const char*>(item.value);
    EXPECT_TRUE(at >= begin && at < begin + sizeof(Group)) << item.name << " lies outside its group";
    EXPECT_TRUE(seen.insert(item.value).second) << item.name << " shares a flag";
  }
}

// Checks the link between item names and flags three ways: by address for every group, by effect
// for three named items, and after copying the whole filter.
TEST(LogFilter, EachItemIsItsOwnFlagOfItsGroup) {
  LogFilter f;
  expectOwnFlags(f.adas, "adas");
  expectOwnFlags(f.dsm, "dsm");
  expectOwnFlags(f.can, "can");
  expectOwnFlags(f.error, "error");
  expectOwnFlags(f.etc, "etc");
  expectOwnFlags(f.view, "view");
  // The named sensor items reach exactly their own member.
  const std::vector<std::pair<std::string_view, bool LogFilterETC::*>> named = {
      {"gps", &LogFilterETC::gps}, {"gSensor", &LogFilterETC::gSensor}, {"gyroSensor", &LogFilterETC::gyroSensor}};
  for (const auto& [name, member] : named) {
    // A fresh group for each name starts with all five items on, so the count of flags turned off
    // below begins at zero.
    LogFilterETC etc;
    const auto items = etc.items();
    const auto it = std::find_if(items.begin(), items.end(), [&](const LogFilterItem& i) { return i.name == name; });
    ASSERT_NE(it, items.end()) << name;
    *it->value = false;
    EXPECT_FALSE(etc.*member) << name;
    // Clearing one item must leave four on and one off; a count of 2 would mean that the write
    // reached another item as well.
    int off = 0;
    for (const auto& [other, on] : etc.itemStates()) off += on ? 0 : 1;
    EXPECT_EQ(off, 1) << name;
  }
  // A copied filter lists its own flags, not the original's.
  LogFilter copy = f;
  *copy.view.items()[0].value = false;
  // The first view item is time, which starts true. If a copy still listed the addresses of the
  // filter it came from, the write above would have cleared the flag here instead.
  EXPECT_TRUE(f.view.time);
  EXPECT_FALSE(copy.view.time);
}

TEST_F(ReportControllerTest, ItsInfoControllerIsTheRegisteredOneAndStaysSingle) {
  auto* c = registry.emplace<ReportController>(registry, channel);
  ASSERT_TRUE(c);
  // Nothing in this test registers the info controller; creating the report controller has to do
  // it.
  auto* info = registry.find<ReportInfoDataController>();
  ASSERT_TRUE(info);
  EXPECT_EQ(c->reportInfoDataController(), info);
  EXPECT_EQ(info->infoFamily(), ModelType::KTL);
  EXPECT_EQ(info->parent(), nullptr) << "the registry owns it; a parent would delete it twice";

  // A second report controller is refused and must neither replace nor take down the first's.
  EXPECT_EQ(registry.emplace<ReportController>(registry, channel), nullptr);
  EXPECT_EQ(registry.find<ReportController>(), c);
  // The refused attempt must leave the same object in place, and the family is read through the
  // old pointer once more after it.
  EXPECT_EQ(registry.find<ReportInfoDataController>(), info);
  EXPECT_EQ(info->infoFamily(), ModelType::KTL);

  // One registered before the report controller is shared rather than duplicated.
  ControllerRegistry other;
  // Here the info controller comes first, in a registry of its own, so the report controller has
  // to find it instead of registering another.
  auto* early = other.emplace<ReportInfoDataController>(other, channel);
  auto* late = other.emplace<ReportController>(other, channel);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->reportInfoDataController(), early);
}

TEST_F(ReportControllerTest, AMainScreenSetOfControllersGoesDownInReverseOnce) {
  std::vector<std::string> gone;
  // It lives on the heap so that the test decides when it is destroyed, while the list of names is
  // still there to be filled.
  auto* registryOfScreen = new ControllerRegistry;
  // Notes an object's name when it is destroyed. The list is captured by reference and must
  // outlive the controllers; the name is a pointer to a string literal and can be copied.
  auto watch = [&](QObject* o, const char* name) {
    ASSERT_TRUE(o) << name;
    QObject::connect(o, &QObject::destroyed, [&gone, name] { gone.push_back(name); });
  };
  ControllerRegistry& r = *registryOfScreen;
  watch(r.emplace<MainController>(r, channel), "main");
  watch(r.emplace<MainVideoController>(r, channel), "video");
  watch(r.emplace<InfoDataController>(r, channel), "info");
  watch(r.emplace<SideBarController>(r, channel), "sideBar");
  watch(r.emplace<UserGoogleMapController>(r), "map");
  watch(r.emplace<BackupController>(r, channel), "backup");
  auto* report = r.emplace<ReportController>(r, channel);
  watch(report, "report");
  // This one can be looked up only after the report controller exists, since none of the calls
  // here create it directly.
  watch(r.find<ReportInfoDataController>(), "reportInfo");
  // The report's info controller is also an InfoDataController, so a lookup by the base type could
  // hand out the wrong one. The cast brings both pointers to one type for the comparison.
  ASSERT_NE(static_cast<InfoDataController*>(r.find<ReportInfoDataController>()), r.find<InfoDataController>());

  delete registryOfScreen;
  // The full list is compared, so an object destroyed twice or not at all fails as well as a wrong
  // order. The report controller goes before the info controller it uses.
  EXPECT_EQ(gone, (std::vector<std::string>{"report", "reportInfo", "backup", "map", "sideBar", "info", "video", "main"}));
}

TEST(Observable, TellsListenersOfRealChangesOnly) {
  Observable<std::vector<int>> list;
  std::vector<std::vector<int>> heard;
  // Declared ahead of the first listener because that one captures it by reference. The real id is
  // stored before any change is told, so the callback sees the right one.
  Observable<int>::ListenerId second = 0;
  Observable<std::vector<int>>::ListenerId first = list.listen([&](const std::vector<int>& v) {
    heard.push_back(v);
    list.unlisten(second);  // removed while this change is being told: it must not hear it
  });
  second = list.listen([&](const std::vector<int>&) { heard.push_back({-1}); });

  // A new list is already empty, so this sets the value it has and nobody may be told.
  list.set({});      // same value
  list.set({1, 2});  // a change
  list.set({1, 2});  // same again
  list.unlisten(first);
  // No listener is left by now, so the value is stored without being heard.
  list.set({3});
  // The change to {1, 2} is heard once by the first listener, which removes the second before its
  // turn, so no {-1} appears. Setting {1, 2} again is silent, and {3} shows only in the value
  // itself.
  EXPECT_EQ(heard, (std::vector<std::vector<int>>{{1, 2}}));
  EXPECT_EQ(*list, std::vector<int>{3});
}

}  // namespace
}  // namespace zavix::app
