// The info panel's sensor column at every position update (the play position advancing 250 ms):
// drawing everything anew against drawing the chart and bars once and only the cursor per update,
// paired alternately in one run, medians and their ratio; for a one-hour and a one-minute VIGL
// recording (10 samples a second), so that the cached cost shows it does not grow with length;
// then the whole panel as the viewer redraws it per update.
//
//   QT_QPA_PLATFORM=offscreen info_panel_bench [updates]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "app/model/subtitle_data/info/info_images.h"
#include "app/view/info/gsensor_grapth/sensor_area_painter.h"
#include "app/view/info/info_screen.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "bench/vigl_records.h"
#include "runner/channel/method_channel.h"

namespace {

using namespace zavix;
using namespace zavix::app;
using Clock = std::chrono::steady_clock;
using bench::viglRecordsText;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr int kPanelWidth = 1000;
constexpr int kColumnWidth = kPanelWidth - 250;

void run(int seconds, int updates, int64_t startMs) {
  MethodChannel channel{"com.zavix.viewer"};
  ControllerRegistry registry;
  registry.emplace<MainController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
  const ChannelValue reply(ChannelMap{{"result", "success"}, {"stringlist", viglRecordsText(seconds)}});
  if (!info->loadSubtitleReplyMP4(reply)) {
    std::fprintf(stderr, "the records did not load\n");
    std::exit(1);
  }

  QImage target(kColumnWidth, kMarkerBarHeight, QImage::Format_ARGB32_Premultiplied);
  SensorAreaState s;
  s.controller = info;
  s.family = info->infoFamily();
  s.durationSec = seconds;
  s.background = QColor(0x17, 0x1A, 0x1E);

  SensorAreaPainter painter;
  {
    QPainter p(&target);
    painter.paint(p, kColumnWidth, s);  // the first call draws the cached picture: not counted
  }
  std::vector<double> direct, reused;
  const int64_t wrap = static_cast<int64_t>(seconds) * 1000 + 1000;
  for (int i = 0; i < updates; ++i) {
    s.positionMs = (startMs + static_cast<int64_t>(i) * 250) % wrap;
    const auto timeDirect = [&] {
      const auto start = Clock::now();
      QPainter p(&target);
      paintSensorAreaUncached(p, kColumnWidth, s);
      p.end();
      direct.push_back(msSince(start));
    };
    const auto timeReused = [&] {
      const auto start = Clock::now();
      QPainter p(&target);
      painter.paint(p, kColumnWidth, s);
      p.end();
      reused.push_back(msSince(start));
    };
    if (i % 2 == 0) {
      timeDirect();
      timeReused();
    } else {
      timeReused();
      timeDirect();
    }
  }
  const double d = median(direct), c = median(reused);
  std::printf("%5d s (%zu samples, %zu occurrences), %d updates of %dx%d from %lld s: uncached %.3f ms, "
              "cached %.3f ms, uncached/cached %.1f\n",
              seconds, info->gSensorXList().size(), info->getEventImageList().size(), updates, kColumnWidth,
              kMarkerBarHeight, static_cast<long long>(startMs / 1000), d, c, d / c);
}

// The whole panel as the viewer redraws it at a position update: the record at the position picked,
// then the event area and the sensor column, rendered at the panel's size.
void runPanel(int seconds, int updates) {
  MethodChannel channel{"com.zavix.viewer"};
  ControllerRegistry registry;
  auto* main = registry.emplace<MainController>(registry, channel);
  auto* video = registry.emplace<MainVideoController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
  const ChannelValue reply(ChannelMap{{"result", "success"}, {"stringlist", viglRecordsText(seconds)}});
  if (!info->loadSubtitleReplyMP4(reply)) {
    std::fprintf(stderr, "the records did not load\n");
    std::exit(1);
  }
  // As while a recording plays: selected, players ready, duration known.
  main->setSelectedFile(std::make_shared<FileListModel>());
  video->setIsVideoLoaded(true);
  info->setVideoDurationSec(seconds);

  InfoScreen panel(*info, registry);
  panel.resize(kPanelWidth, 240);
  panel.show();
  QImage target(panel.size(), QImage::Format_ARGB32_Premultiplied);
  panel.render(&target);
  std::vector<double> times;
  for (int i = 0; i < updates; ++i) {
    const auto start = Clock::now();
    info->showSubtitle(std::chrono::milliseconds(static_cast<int64_t>(i) * 250 % (seconds * 1000)));
    panel.refresh();
    panel.render(&target);
    times.push_back(msSince(start));
  }
  std::printf("%5d s, whole panel %dx240 per update (record lookup, event area, sensor column): %.3f ms\n",
              seconds, kPanelWidth, median(times));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int updates = argc > 1 ? std::max(2, std::atoi(argv[1])) : 480;
  std::optional<bool> loaded;
  loadInfoImages([&](bool ok) { loaded = ok; });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (loaded) loop.quit();
  });
  poll.start(5);
  loop.exec();
  if (!loaded.value_or(false)) {
    std::fprintf(stderr, "the event icons did not load\n");
    return 1;
  }
  // The shade grows with the cursor's x, so the long recording is also measured from its middle.
  run(3600, updates, 0);
  run(3600, updates, 1'800'000);
  run(60, updates, 0);
  runPanel(3600, updates);
  runPanel(60, updates);
  return 0;
}
