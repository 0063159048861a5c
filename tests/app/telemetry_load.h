#pragma once
// Loads a recording's telemetry into an info controller through the channel and waits for the
// load to end, as the players' loading paths do before they play.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/view_model/controller/info/info_data_controller.h"
#include "runner/channel/channel_value.h"
#include "tests/runner/channel_test_util.h"

namespace zavix::app::test_load {

inline bool loadMp4Telemetry(InfoDataController& info, const std::string& path) {
  bool done = false, ok = false;
  info.initSubtitleDataFromMP4(path, [&](std::optional<ChannelValue> r) {
    ok = r && *findKey(*r, "result") == ChannelValue("success");
    done = true;
  });
  EXPECT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(60)));
  return ok;
}

inline bool loadRcvTelemetry(InfoDataController& info, const std::string& path) {
  bool done = false, ok = false;
  info.initSubtitleDataFromRCV(path, [&](bool loaded) {
    ok = loaded;
    done = true;
  });
  EXPECT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(60)));
  return ok;
}

}  // namespace zavix::app::test_load
