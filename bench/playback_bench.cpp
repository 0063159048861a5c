// Playback through the real controllers, dispatcher and libmpv players:
//   playback_bench sync FRONT.mp4 REAR.mp4 [--no-correction]
//     samples the position difference of the two players every 50 ms while they play, and
//     after a seek, each skip and each speed change;
//   playback_bench first-frame FILE.mp4 [RUNS]
//     times a load from initVideo to the first picture, step by step.
// Run it under Xvfb or with QT_QPA_PLATFORM=offscreen.

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QWidget>

#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "platform/video_player.h"
#include "runner/dispatcher.h"

using namespace zavix;
using namespace zavix::app;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Drives the real controllers and players inside one process and times them by pumping the Qt
// event loop until callbacks have fired. A rig bundles window, channel, dispatcher and
// controllers; both modes load a recording through it before measuring. The sync mode then
// alternates commands with sampling phases and prints the position differences per phase. The
// first-frame mode builds a new rig for each run, notes when each load step is first reported, and
// prints medians over the runs.
double msSince(Clock::time_point t0, Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t - t0).count();
}

// Keeps delivering events for the given time; a plain sleep would hold back the callbacks and
// signals that this thread has to process.
void pump(milliseconds span) {
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(milliseconds(1));
  }
}

// The condition is tested before the deadline, so one that already holds returns true at once. The
// 1 ms sleep between rounds limits how finely the end of a wait can be timed.
bool pumpUntil(const std::function<bool()>& pred, milliseconds limit = milliseconds(60'000)) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// Members are built from top to bottom and destroyed in reverse, so the channel and the registry
// must stay above the controllers that are constructed with them.
struct Rig {
  QWidget window;
  MethodChannel channel{kChannelName};
  Dispatcher dispatcher{channel, defaultNativeServices()};
  ControllerRegistry registry;
  MainController* main = registry.emplace<MainController>(registry, channel);
  MainVideoController* video = registry.emplace<MainVideoController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
  UserGoogleMapController* map = registry.emplace<UserGoogleMapController>(registry);
  platform::VideoView* frontView = nullptr;
  platform::VideoView* rearView = nullptr;
  // Native work of the immediate methods, by method: [start, end] of each call.
  std::multimap<std::string, std::pair<Clock::time_point, Clock::time_point>> native;

  Rig() {
    // The immediate methods run inside the handler: timing the handler times the native work.
    channel.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      // Covers the time until the handler returns; work a method finishes later is not included. A
      // multimap keeps repeated calls of one method apart.
      const auto start = Clock::now();
      dispatcher.handleMethodCall(call, std::move(result));
      native.emplace(call.method, std::make_pair(start, Clock::now()));
    });
    auto* row = new QHBoxLayout(&window);
    frontView = new platform::VideoView;
    rearView = new platform::VideoView;
    row->addWidget(frontView);
    row->addWidget(rearView);
    window.resize(1280, 360);
    window.show();
    // Hands the current players to the views at each change, since the players come into being
    // during a load, after the views.
    QObject::connect(&video->overlayController(), &OverlayVideoController::changed, &window, [this] {
      frontView->setPlayer(video->frontPlayer());
      rearView->setPlayer(video->rearPlayer());
    });
  }

  // Blocks the caller while events keep running. A load that reports failure and one that has not
  // answered after 60 seconds both return false.
  bool load(std::shared_ptr<FileListModel> entry) {
    std::optional<bool> result;
    video->initVideo(&window, std::move(entry), false, [&](bool ok) { result = ok; });
    pumpUntil([&] { return result.has_value(); });
    return result.value_or(false);
  }
};

// An empty rear path describes a one-channel recording, as the first-frame mode uses it.
std::shared_ptr<FileListModel> entryFor(const std::string& front, const std::string& rear) {
  auto e = std::make_shared<FileListModel>();
  e->exType = ExType::MP4;
  e->filePath = QString::fromStdString(front);
  if (!rear.empty()) e->filePathRear = QString::fromStdString(rear);
  e->channel = rear.empty() ? 1 : 2;
  return e;
}

// Keeps the sign of each difference, but the printed figures use magnitudes, so a rear player 40
// ms ahead counts the same as one 40 ms behind.
struct Stats {
  std::vector<double> diffs;  // rear minus front, ms
  void add(double d) { diffs.push_back(d); }
  void print(const char* phase) const {
    if (diffs.empty()) {
      std::printf("%-22s no samples\n", phase);
      return;
    }
    std::vector<double> a;
    for (double d : diffs) a.push_back(std::abs(d));
    std::sort(a.begin(), a.end());
    // Positions are whole milliseconds of frames 33.3 ms apart: one frame reads as 33 or 34.
    const auto over = std::count_if(a.begin(), a.end(), [](double d) { return d > 34.0; });
    // With 100 samples the median is a[50] and the p95 is a[95], both counted from zero in the
    // sorted magnitudes.
    std::printf("%-22s n=%4zu median %6.1f  p95 %6.1f  max %6.1f ms  over one frame: %ld\n", phase, a.size(),
                a[a.size() / 2], a[std::min(a.size() - 1, a.size() * 95 / 100)], a.back(), static_cast<long>(over));
  }
};

// Asks both players at once, as the controller commands them, and records rear - front.
void sample(Rig& rig, Stats& stats, milliseconds span) {
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    platform::VideoPlayer* f = rig.video->frontPlayer();
    platform::VideoPlayer* r = rig.video->rearPlayer();
    if (!f || !r) return;
    std::optional<milliseconds> pf, pr;
    f->position([&](milliseconds p) { pf = p; });
    r->position([&](milliseconds p) { pr = p; });
    // The answers arrive through callbacks, so events must run before the two values can be
    // compared.
    pumpUntil([&] { return pf && pr; }, milliseconds(2000));
    // A pair counts when both answers came and both players are still playing; a paused or ended
    // player would otherwise distort the difference.
    if (pf && pr && f->value().isPlaying && r->value().isPlaying) {
      stats.add(static_cast<double>((*pr - *pf).count()));
      if (std::getenv("PLAYBACK_BENCH_TRACE")) {
        std::printf("  %lld %lld %d\n", static_cast<long long>(pf->count()),
                    static_cast<long long>((*pr - *pf).count()), rig.video->rearSyncCorrections());
      }
    }
    // The pause follows the answers, so samples lie 50 ms plus the query time apart.
    pump(milliseconds(50));
  }
}

int runSync(const std::string& front, const std::string& rear, bool correction) {
  Rig rig;
  // Set before loading, so the choice already holds when the players start.
  rig.video->setRearSyncEnabled(correction);
  if (!rig.load(entryFor(front, rear))) {
    std::fprintf(stderr, "load failed\n");
    return 1;
  }
  // How long each command took to complete: what a viewer waits for (the picture may stop meanwhile).
  double lastOpMs = 0;
  // Runs one command to its completion callback and leaves the duration in lastOpMs for the next
  // phase to pick up.
  auto wait = [&](const std::function<void(std::function<void()>)>& op) {
    bool done = false;
    const auto t0 = Clock::now();
    op([&] { done = true; });
    pumpUntil([&] { return done; });
    lastOpMs = msSince(t0, Clock::now());
  };
  std::map<std::string, Stats> phases;
  std::map<std::string, double> opMs;
  std::vector<std::string> order;
  // Takes over the duration of the command just before it and resets it. The first phase has no
  // command, so it keeps 0 and prints no command line.
  auto phase = [&](const std::string& name, milliseconds span) {
    order.push_back(name);
    opMs[name] = lastOpMs;
    lastOpMs = 0;
    sample(rig, phases[name], span);
  };
  pump(milliseconds(500));
  phase("playing", milliseconds(10'000));
  // The steps are nested because each must finish before the next starts. The inner callbacks copy
  // done, since the outer parameter is gone by the time they run.
  wait([&](auto done) {
    // A click on the progress bar while playing: pause both, seek both, play both.
    rig.video->pauseVideo([&, done] { rig.video->seekPlayers(milliseconds(20'000), [&, done] { rig.video->playVideo(done); }); });
  });
  phase("after seek", milliseconds(5'000));
  wait([&](auto done) { rig.video->skipBack(done); });
  phase("after skip back", milliseconds(5'000));
  wait([&](auto done) { rig.video->skipForward(done); });
  phase("after skip forward", milliseconds(5'000));
  wait([&](auto done) { rig.video->changeSpeed(2.0, done); });
  phase("at 2.0x", milliseconds(8'000));
  wait([&](auto done) { rig.video->changeSpeed(1.0, done); });
  phase("back at 1.0x", milliseconds(5'000));
  std::printf("rear - front position, sampled every 50 ms (%s)\n", correction ? "with rear correction" : "no correction");
  Stats all;
  // Goes by the recorded order, because the map would list the phases alphabetically.
  for (const std::string& name : order) {
    phases[name].print(name.c_str());
    if (opMs[name] > 0) std::printf("%-22s command took %.0f ms\n", "", opMs[name]);
    // Pools the raw samples instead of averaging the phase medians, so longer phases weigh more in
    // the total.
    all.diffs.insert(all.diffs.end(), phases[name].diffs.begin(), phases[name].diffs.end());
  }
  all.print("all");
  std::printf("rear corrections: %d\n", rig.video->rearSyncCorrections());
  return 0;
}

int runFirstFrame(const std::string& file, int runs) {
  std::map<std::string, std::vector<double>> steps;
  std::vector<std::string> order{"getSubtitle (native)", "telemetry parsed", "restoreMP4 (native)", "repair done",
                                 "players created", "first frame", "players ready", "loaded", "moving"};
  for (int run = 0; run < runs; ++run) {
    // A new rig per run gives each load new controllers and an empty record of native calls.
    Rig rig;
    std::map<std::string, Clock::time_point> at;
    // Translates step names into the labels of the printed table; a name without a translation
    // passes through unchanged.
    QObject::connect(rig.video, &MainVideoController::loadStep, [&](const QString& s) {
      const std::string name = s == "telemetry" ? "telemetry parsed"
                               : s == "repair"  ? "repair done"
                               : s == "players" ? "players ready"
                                                : s.toStdString();
      at.emplace(name, Clock::now());
    });
    // Connects to the player as soon as it is announced, during the load. Since emplace keeps an
    // existing entry, later frames do not overwrite the time of the first one.
    QObject::connect(rig.video, &MainVideoController::playersCreated, [&](platform::VideoPlayer* f, platform::VideoPlayer*) {
      at.emplace("players created", Clock::now());
      // The first picture: the view is not attached yet, so take the player's own report.
      QObject::connect(f, &platform::VideoPlayer::frameReady, f, [&] { at.emplace("first frame", Clock::now()); });
    });
    const auto t0 = Clock::now();
    if (!rig.load(entryFor(file, ""))) {
      std::fprintf(stderr, "load failed\n");
      return 1;
    }
    // A finished load does not yet mean playback advances, so this waits until the front position
    // has left zero.
    pumpUntil([&] { return rig.video->frontPlayer()->value().position > milliseconds(0); });
    at.emplace("moving", Clock::now());
    for (const auto& [method, span] : rig.native) {
      if (method == "getSubtitle") steps["getSubtitle (native)"].push_back(msSince(span.first, span.second));
      if (method == "restoreMP4") steps["restoreMP4 (native)"].push_back(msSince(span.first, span.second));
    }
    // These are times since the start of the load, so they include the steps before them, unlike
    // the native durations above.
    for (const auto& [name, t] : at) steps[name].push_back(msSince(t0, t));
    // Releases the players and lets pending events run before the rig is destroyed at the end of
    // the pass.
    rig.video->disposeVideo();
    pump(milliseconds(200));
  }
  std::printf("%s, %d runs, median ms (native: duration of the call; others: time since initVideo)\n", file.c_str(), runs);
  for (const std::string& name : order) {
    auto& v = steps[name];
    // A step that was not reported in any run has no samples and is left out of the table.
    if (v.empty()) continue;
    std::sort(v.begin(), v.end());
    std::printf("  %-22s %8.1f\n", name.c_str(), v[v.size() / 2]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering shows each result at once even when the output goes to a pipe; it must be set
  // before anything is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication app(argc, argv);
  // libmpv needs the C numeric locale, and QApplication applies the user's locale on Unix, so this
  // has to come after it and before the first player.
  std::setlocale(LC_NUMERIC, "C");
  MainThreadQueue::attach(&app);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "sync") {
    // The switch is recognised in the fourth position; without it the correction stays on.
    const bool correction = !(args.size() >= 4 && args[3] == "--no-correction");
    return runSync(args[1], args[2], correction);
  }
  if (args.size() >= 2 && args[0] == "first-frame") return runFirstFrame(args[1], args.size() >= 3 ? std::stoi(args[2]) : 5);
  std::fprintf(stderr, "usage: playback_bench sync FRONT REAR [--no-correction] | first-frame FILE [RUNS]\n");
  return 2;
}
