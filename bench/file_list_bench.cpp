// Opening a folder of recordings: from the chosen folder to the rebuilt, sorted tab lists (the
// scan, the name grammar, grouping, the date sort and both tab sorts), against listing the same
// folder with QDir alone. Usage: file_list_bench FOLDER [ROUNDS]
// The two run alternately, round by round; prints the median of each and the median of the
// round-by-round ratios.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QtGlobal>

#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "runner/channel/method_channel.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

template <class F>
double seconds(F work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: file_list_bench FOLDER [ROUNDS]\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // The scan writes a line per folder and per unparsable name; the console is not what we measure.
  qInstallMessageHandler(quiet);

  zavix::MethodChannel channel("com.zavix.viewer");
  zavix::app::ControllerRegistry registry;
  qsizetype listed = 0, entries = 0, normal = 0, events = 0;
  auto list = [&] { listed = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort).size(); };
  auto load = [&] {
    zavix::app::SideBarController sideBar(registry, channel);
    sideBar.addVideoDirectory(folder, zavix::app::ExType::MP4);
    sideBar.rebuildTabLists(true);
    entries = sideBar.fileList().size();
    normal = sideBar.normalFileList().size();
    events = sideBar.eventFileList().size();
  };
  // One round of each first, so that both start with the folder in the page cache.
  list();
  load();
  std::vector<double> floors, loads, ratios;
  for (int i = 0; i < rounds; ++i) {
    floors.push_back(seconds(list));
    loads.push_back(seconds(load));
    ratios.push_back(loads.back() / floors.back());
  }

  std::printf("files listed: %lld, entries: %lld (NORMAL %lld, EVENT %lld)\n", static_cast<long long>(listed),
              static_cast<long long>(entries), static_cast<long long>(normal), static_cast<long long>(events));
  std::printf("QDir listing (floor), median: %.1f ms\n", median(floors) * 1000);
  std::printf("folder to sorted tab lists, median: %.1f ms\n", median(loads) * 1000);
  std::printf("ratio (median of %d rounds): %.2f\n", rounds, median(ratios));
  return 0;
}
