// Frame times of the side bar's row list while it scrolls: each frame is one wheel step on the
// list and the repaint of what became visible, flushed to the window system. Run it on a real X
// server (bench/run-file-list-scroll starts one) to see what the user would see.
//
//   file_list_scroll_bench [--rows N] [--frames F]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/system/app/app_resources.h"
#include "app/view/file_list/file_list_screen.h"
#include "app/view/file_list/file_list_view.h"
#include "app/view/file_list/file_tab_view.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "runner/channel/method_channel.h"

using namespace zavix::app;

namespace {

struct Figures {
  double medianMs = 0;
  double p95Ms = 0;
  double worstMs = 0;
  int scrolledPixels = 0;
  int worstFrame = 0;
};

FileList makeEntries(int count) {
  static const char* const kEvents[] = {"NORMAL", "FCW", "LDW", "PANIC", "DROWSINESS"};
  FileList list;
  list.reserve(count);
  QDateTime t(QDate(2024, 3, 15), QTime(8, 0));
  for (int i = 0; i < count; ++i) {
    auto entry = std::make_shared<FileListModel>();
    entry->dateTime = t.addSecs(60LL * i);
    entry->title = entry->dateTime.toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"));
    entry->event = FileEvent::NORMAL;
    entry->eventName = QString::fromLatin1(kEvents[i % 5]);
    entry->playFailed = i % 97 == 3;
    entry->isSelected = i == 5;
    list.push_back(entry);
  }
  return list;
}

Figures scroll(int rows, int frames) {
  zavix::MethodChannel channel("com.zavix.viewer");
  ControllerRegistry registry;
  auto* sideBar = registry.emplace<SideBarController>(registry, channel);
  sideBar->setFileList(makeEntries(rows));
  sideBar->rebuildTabLists(false);

  QWidget window;
  window.resize(220, 720);
  auto* screen = new FileListScreen(registry, channel, &window);
  screen->setGeometry(0, 0, 220, 720);
  window.show();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();

  FileListView* list = screen->tabView()->normalList();
  QWidget* viewport = list->viewport();
  QScrollBar* bar = list->verticalScrollBar();
  const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
  std::vector<double> times;
  times.reserve(frames);
  int direction = -1;  // wheel down
  QElapsedTimer timer;
  int scrolled = 0;
  for (int f = 0; f < frames; ++f) {
    if (bar->value() == bar->maximum() && bar->maximum() > 0) direction = 1;
    if (bar->value() == 0) direction = -1;
    const int before = bar->value();
    timer.start();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * direction), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    // Paint and flush now instead of at the next update request, so the frame is all in here.
    viewport->repaint();
    QApplication::processEvents();
    times.push_back(timer.nsecsElapsed() / 1e6);
    scrolled += std::abs(bar->value() - before);
  }
  const int worstFrame = static_cast<int>(std::max_element(times.begin(), times.end()) - times.begin());
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 95 / 100], times.back(), scrolled, worstFrame};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  initAppResources();
  int frames = 600;
  // 40 rows: just more than a screen, so the list scrolls and every frame paints a full viewport.
  std::vector<int> rowCounts = {10000, 40, 10};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) rowCounts = {std::atoi(argv[i + 1])};
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));
  }
  std::printf("platform %s, %d frames of one wheel step each\n", qPrintable(QApplication::platformName()), frames);
  for (const int rows : rowCounts) {
    const Figures f = scroll(rows, frames);
    std::printf("rows %6d  median %.3f ms  p95 %.3f ms  worst %.3f ms (frame %d)  scrolled %d px\n", rows,
                f.medianMs, f.p95Ms, f.worstMs, f.worstFrame, f.scrolledPixels);
  }
  return 0;
}
