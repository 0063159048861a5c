// libFuzzer target: an H.264 frame scanned for its parameter sets (what is checked: checkH264Scan in
// checks/media_checks.h).

#include <cstddef>
#include <cstdint>

#include "media/diagnostics.h"
#include "tests/fuzz/checks/media_checks.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zavix::media::setDiagnosticStream(zavix::fuzz::devNull());
  zavix::fuzz::silenceStderr();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zavix::fuzz::runCheck(zavix::fuzz::checkH264Scan, "h264_scan_fuzz", data, size);
}
