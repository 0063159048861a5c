// Loading an hour of VIGL telemetry (10 samples a second, 36,000 lines as "getSubtitle" returns
// them) into the info controller, against parsing the same lines with nlohmann/json alone; and the
// per-tick lookup at the start, middle and end of a one-minute and a one-hour recording, which
// must not grow with the length.
//
//   info_bench [benchmark options]

#include <cstdio>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "bench/vigl_records.h"
#include "runner/channel/method_channel.h"

namespace {

using namespace zavix;
using namespace zavix::app;

using bench::viglRecordsText;

struct Fixture {
  explicit Fixture(int seconds)
      : reply(ChannelMap{{"result", "success"}, {"stringlist", viglRecordsText(seconds)}}) {}
  MethodChannel channel{"com.zavix.viewer"};
  ControllerRegistry registry;
  MainController* main = registry.emplace<MainController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
  ChannelValue reply;
};

void BM_InitSubtitleDataFromMP4(benchmark::State& state) {
  Fixture f(3600);
  for (auto _ : state) {
    f.info->init();
    f.main->setModelType(ModelType::UNKNOWN);
    benchmark::DoNotOptimize(f.info->loadSubtitleReplyMP4(f.reply));
  }
  state.counters["records"] = static_cast<double>(f.info->subtitleMap().size());
  state.counters["events"] = static_cast<double>(f.info->getEventImageList().size());
}
BENCHMARK(BM_InitSubtitleDataFromMP4)->Unit(benchmark::kMillisecond);

void BM_ParseLinesWithNlohmannOnly(benchmark::State& state) {
  const std::string text = viglRecordsText(3600);
  for (auto _ : state) {
    size_t objects = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
      const size_t end = rest.find("\r\n");
      const std::string_view piece = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
      if (piece.empty()) continue;
      const auto j = nlohmann::json::parse(piece.begin(), piece.end(), nullptr, false);
      objects += j.is_object();
      benchmark::DoNotOptimize(j);
    }
    benchmark::DoNotOptimize(objects);
  }
}
BENCHMARK(BM_ParseLinesWithNlohmannOnly)->Unit(benchmark::kMillisecond);

// Arguments: recording length in seconds, position as a share of it in percent.
void BM_ShowSubtitle(benchmark::State& state) {
  const auto seconds = static_cast<int>(state.range(0));
  Fixture f(seconds);
  f.info->loadSubtitleReplyMP4(f.reply);
  const int64_t lastMs = (seconds * 10 - 1) * 100;
  const auto at = std::chrono::milliseconds(lastMs * state.range(1) / 100 + 40);
  for (auto _ : state) {
    f.info->showSubtitle(at);
    benchmark::DoNotOptimize(f.info->currentData());
  }
}
BENCHMARK(BM_ShowSubtitle)->ArgsProduct({{60, 3600}, {0, 50, 100}})->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
