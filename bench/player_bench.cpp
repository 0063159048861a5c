// Two players side by side as the video screen shows a two-camera recording: the frames libmpv
// dropped while decoding and drawing both, and how far apart the two play positions drift when
// they are commanded together (played, seeked and sampled at once).
//
// player_bench FRONT.mp4 REAR.mp4 [--speed X] [--seconds N] [--view WxH] [--seek-every N] [--trace]
// Prints one JSON object.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTimer>
#include <QWidget>

#include "platform/video_player.h"

using zavix::platform::VideoPlayer;
using zavix::platform::VideoView;
using namespace std::chrono_literals;

namespace {

struct Options {
  QString front, rear;
  double speed = 1.0;
  int seconds = 60;
  QSize view{640, 360};
  int seekEvery = 10;
  bool trace = false;  // every sample on stderr
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--speed") {
      o.speed = std::atof(next().c_str());
    } else if (a == "--seconds") {
      o.seconds = std::atoi(next().c_str());
    } else if (a == "--seek-every") {
      o.seekEvery = std::atoi(next().c_str());
    } else if (a == "--trace") {
      o.trace = true;
    } else if (a == "--view") {
      int w = 0, h = 0;
      if (std::sscanf(next().c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return std::nullopt;
      o.view = QSize(w, h);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2 || o.speed <= 0 || o.seconds <= 0) return std::nullopt;
  o.front = QString::fromStdString(positional[0]);
  o.rear = QString::fromStdString(positional[1]);
  return o;
}

// Two completion callbacks for commands issued to both players before either is awaited; then
// runs once both have answered.
std::pair<std::function<void()>, std::function<void()>> together(std::function<void()> then) {
  auto pending = std::make_shared<int>(2);
  auto shared = std::make_shared<std::function<void()>>(std::move(then));
  auto one = [pending, shared] {
    if (--*pending == 0 && *shared) (*shared)();
  };
  return {one, one};
}

struct Stats {
  double median = 0, max = 0, mean = 0;
  std::size_t count = 0;
};

Stats summarise(std::vector<double> v) {
  Stats s;
  s.count = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.max = v.back();
  double sum = 0;
  for (double x : v) sum += x;
  s.mean = sum / static_cast<double>(v.size());
  return s;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: player_bench FRONT.mp4 REAR.mp4 [--speed X] [--seconds N] [--view WxH] [--seek-every N] [--trace]\n");
    return 2;
  }
  const Options& o = *options;

  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* frontView = new VideoView(&window);
  auto* rearView = new VideoView(&window);
  frontView->setFixedSize(o.view);
  rearView->setFixedSize(o.view);
  layout->addWidget(frontView);
  layout->addWidget(rearView);

  VideoPlayer front(o.front);
  VideoPlayer rear(o.rear);
  frontView->setPlayer(&front);
  rearView->setPlayer(&rear);
  window.show();

  long long framesFront = 0, framesRear = 0;
  QObject::connect(&front, &VideoPlayer::frameReady, [&] { ++framesFront; });
  QObject::connect(&rear, &VideoPlayer::frameReady, [&] { ++framesRear; });

  // How the two got to where they play together, since the last command: started together, seeked
  // while playing (as a skip forward does), or paused, seeked and started again (a skip back).
  enum Phase { kStarted, kSeekedPlaying, kSeekedPaused, kPhases };
  const char* const phaseNames[kPhases] = {"after_play", "after_seek_while_playing", "after_pause_seek_play"};
  std::vector<double> diffs[kPhases];  // ms, sampled every 100 ms while both play
  std::vector<double> seekDiffs;       // ms, value() positions right after both seeks answered
  Phase phase = kStarted;
  int seeks = 0;
  bool measuring = false;
  bool seeking = false;
  QElapsedTimer wall;
  double cpuAtStart = 0;
  int exitCode = 0;

  QTimer sampler;
  sampler.setInterval(100);
  QTimer seeker;
  seeker.setInterval(o.seekEvery * 1000);

  auto seeked = [&](Phase next) {
    seeking = false;
    phase = next;
    seekDiffs.push_back(std::abs(static_cast<double>((front.value().position - rear.value().position).count())));
    ++seeks;
  };
  auto seekBoth = [&](std::chrono::milliseconds target) {
    seeking = true;
    if (seeks % 2 == 0) {
      auto [frontDone, rearDone] = together([&] { seeked(kSeekedPlaying); });
      front.seekTo(target, frontDone);
      rear.seekTo(target, rearDone);
      return;
    }
    auto [frontPaused, rearPaused] = together([&, target] {
      auto [frontDone, rearDone] = together([&] {
        seeked(kSeekedPaused);
        front.play();
        rear.play();
      });
      front.seekTo(target, frontDone);
      rear.seekTo(target, rearDone);
    });
    front.pause(frontPaused);
    rear.pause(rearPaused);
  };

  auto finish = [&] {
    sampler.stop();
    seeker.stop();
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpuAtStart;
    std::vector<double> all;
    std::string phases;
    for (int i = 0; i < kPhases; ++i) {
      all.insert(all.end(), diffs[i].begin(), diffs[i].end());
      const Stats st = summarise(diffs[i]);
      char text[200];
      std::snprintf(text, sizeof text, ", \"%s\": {\"samples\": %zu, \"median\": %.1f, \"max\": %.1f}", phaseNames[i],
                    st.count, st.median, st.max);
      phases += text;
    }
    const Stats playing = summarise(all);
    const Stats atSeek = summarise(seekDiffs);
    std::printf(
        "{\"speed\": %.2f, \"seconds\": %.1f, \"view\": \"%dx%d\", \"dropped_front\": %lld, \"dropped_rear\": %lld, "
        "\"frames_drawn_front\": %lld, \"frames_drawn_rear\": %lld, \"cpu_cores\": %.2f, "
        "\"diff_ms\": {\"samples\": %zu, \"median\": %.1f, \"mean\": %.1f, \"max\": %.1f%s}, "
        "\"diff_when_seeks_answered_ms\": {\"seeks\": %zu, \"median\": %.1f, \"max\": %.1f}}\n",
        o.speed, elapsed, o.view.width(), o.view.height(), front.droppedFrames(), rear.droppedFrames(), framesFront,
        framesRear, elapsed > 0 ? cpu / elapsed : 0.0, playing.count, playing.median, playing.mean, playing.max,
        phases.c_str(), atSeek.count, atSeek.median, atSeek.max);
    std::fflush(stdout);
    front.dispose();
    rear.dispose();
    app.exit(exitCode);
  };

  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (wall.elapsed() >= o.seconds * 1000LL) return finish();
    if (seeking) return;
    if (front.value().isCompleted || rear.value().isCompleted) {
      // Round again from the start, as one more seek together.
      seekBoth(0ms);
      return;
    }
    // Both questions go out before either answer, as the controller commands them.
    auto answers = std::make_shared<std::pair<std::optional<long long>, std::optional<long long>>>();
    auto record = [&, answers] {
      if (!answers->first || !answers->second || !measuring || seeking) return;
      if (front.value().isPlaying && rear.value().isPlaying) {
        diffs[phase].push_back(std::abs(static_cast<double>(*answers->first - *answers->second)));
        if (o.trace) {
          std::fprintf(stderr, "t=%lld phase=%d front=%lld rear=%lld\n", wall.elapsed(), phase, *answers->first,
                       *answers->second);
        }
      }
    };
    front.position([answers, record](std::chrono::milliseconds p) {
      answers->first = p.count();
      record();
    });
    rear.position([answers, record](std::chrono::milliseconds p) {
      answers->second = p.count();
      record();
    });
  });
  QObject::connect(&seeker, &QTimer::timeout, [&] {
    if (seeking) return;
    const auto duration = std::min(front.value().duration, rear.value().duration);
    // A spread of targets inside the file, off the key frames.
    const auto target = std::chrono::milliseconds((seeks * 7919 + 1234) % std::max<long long>(1, duration.count() - 2000));
    seekBoth(target);
  });

  auto [frontReady, rearReady] = together([&] {
    if (!front.value().isInitialized || !rear.value().isInitialized) {
      std::fprintf(stderr, "initialisation failed: %s / %s\n", qPrintable(front.value().errorDescription),
                   qPrintable(rear.value().errorDescription));
      exitCode = 1;
      app.exit(1);
      return;
    }
    // The rear camera plays muted, as in the viewer.
    rear.setVolume(0.0);
    front.setPlaybackSpeed(o.speed);
    rear.setPlaybackSpeed(o.speed);
    front.play();
    rear.play();
    measuring = true;
    wall.start();
    cpuAtStart = cpuSeconds();
    sampler.start();
    seeker.start();
  });
  front.initialize(30s, [done = frontReady](bool) { done(); });
  rear.initialize(30s, [done = rearReady](bool) { done(); });
  return app.exec();
}
