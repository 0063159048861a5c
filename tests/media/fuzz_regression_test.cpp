// Inputs the native fuzz targets once failed on, kept in tests/fuzz/regressions/<target>/, replayed
// through the checks those targets run. Built with the targets' sanitizers (tests/fuzz/regressions.cmake).

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "media/diagnostics.h"
#include "tests/fuzz/checks/media_checks.h"

namespace {

namespace fs = std::filesystem;
namespace fuzz = zavix::fuzz;

// The name serves twice: as the folder under regressions whose files are replayed and as the stem
// of the target's source, so drv_file_fuzz goes with drv_file_fuzz.cpp. The check returns an empty
// string when the input passes, otherwise the text the failure shows.
struct Target {
  const char* name;
  fuzz::Check check;
};
const Target kTargets[] = {
    {"drv_file_fuzz", fuzz::checkDrvFile},       {"rcv_fuzz", fuzz::checkRcv},
    {"subtitle_records_fuzz", fuzz::checkSubtitleRecords}, {"osd_records_fuzz", fuzz::checkOsdRecords},
    {"camera_name_fuzz", fuzz::checkCameraName}, {"h264_scan_fuzz", fuzz::checkH264Scan},
};

const fs::path kFuzzDir = ZAVIX_FUZZ_DIR;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzRegressions, NativeInputsPassTheirChecks) {
  std::FILE* sink = std::tmpfile();
  zavix::media::setDiagnosticStream(sink);
  // The process id keeps test processes running at the same time from sharing a scratch path.
  const fs::path scratch = fs::temp_directory_path() / ("zavix-fuzz-regression-" + std::to_string(::getpid()));
  size_t rows = 0;
  for (const Target& target : kTargets) {
    const fs::path dir = kFuzzDir / "regressions" / target.name;
    // A target may have no folder of kept inputs; the row count at the end still fails the test if
    // none has any.
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& input : fs::directory_iterator(dir)) {
      EXPECT_EQ(target.check(readAll(input.path()), scratch.string()), "") << input.path();
      ++rows;
    }
  }
  fs::remove(scratch);
  // The stream is detached before it is closed, so that no later diagnostic goes to a closed file.
  zavix::media::setDiagnosticStream(nullptr);
  std::fclose(sink);
  // With a wrong base folder each target would be skipped and the test would pass without checking
  // anything.
  EXPECT_GT(rows, 0u) << "no inputs under " << kFuzzDir / "regressions";
}

// A folder not named after a target would never be replayed.
TEST(FuzzRegressions, EveryFolderIsNamedAfterATarget) {
  for (const fs::directory_entry& dir : fs::directory_iterator(kFuzzDir / "regressions")) {
    const std::string name = dir.path().filename().string();
    EXPECT_TRUE(fs::exists(kFuzzDir / (name + ".cpp"))) << name;
  }
}

}  // namespace
