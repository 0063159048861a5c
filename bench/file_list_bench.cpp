// Opening a folder of recordings: from the chosen folder to the rebuilt, sorted tab lists (the
// scan, the name grammar, grouping, the date sort and both tab sorts), against listing the same
// folder with QDir alone. Usage: file_list_bench FOLDER [ROUNDS]
// Prints the best time of each and their ratio.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <QCoreApplication>
#include <QDir>
#include <QtGlobal>

#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "runner/channel/method_channel.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

template <class F>
double bestSeconds(int rounds, F work) {
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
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

  qsizetype listed = 0;
  const double floor = bestSeconds(rounds, [&] {
    listed = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort).size();
  });

  zavix::MethodChannel channel("com.zavix.viewer");
  zavix::app::ControllerRegistry registry;
  qsizetype entries = 0, normal = 0, events = 0;
  const double load = bestSeconds(rounds, [&] {
    zavix::app::SideBarController sideBar(registry, channel);
    sideBar.addVideoDirectory(folder, zavix::app::ExType::MP4);
    sideBar.rebuildTabLists(true);
    entries = sideBar.fileList().size();
    normal = sideBar.normalFileList().size();
    events = sideBar.eventFileList().size();
  });

  std::printf("files listed: %lld, entries: %lld (NORMAL %lld, EVENT %lld)\n", static_cast<long long>(listed),
              static_cast<long long>(entries), static_cast<long long>(normal), static_cast<long long>(events));
  std::printf("QDir listing (floor): %.1f ms\n", floor * 1000);
  std::printf("folder to sorted tab lists: %.1f ms\n", load * 1000);
  std::printf("ratio: %.2f\n", load / floor);
  return 0;
}
