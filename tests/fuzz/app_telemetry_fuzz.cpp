// libFuzzer target: a records text through the telemetry models of the info panel (what is checked:
// checkTelemetryRecords in checks/app_checks.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/checks/app_checks.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zavix::fuzz::silenceQtMessages();
  zavix::fuzz::silenceStderr();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zavix::fuzz::runCheck(
      [](std::string_view bytes, const std::string&) { return zavix::fuzz::checkTelemetryRecords(bytes); },
      "app_telemetry_fuzz", data, size);
}
