// Inputs the application-side fuzz targets once failed on, kept in tests/fuzz/regressions/<target>/,
// replayed through the checks those targets run. Built with the targets' sanitizers
// (tests/fuzz/regressions.cmake).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/fuzz/checks/app_checks.h"

namespace {

namespace fs = std::filesystem;
namespace fuzz = zavix::fuzz;

// Replays stored inputs through the check registered for their folder name. A check gets the raw
// bytes of one file and returns an empty string on success; other text fails the test and is shown
// with the path. A target without a folder is skipped, so the final count makes sure that at least
// one input ran.
struct Target {
  const char* name;
  std::string (*check)(std::string_view bytes);
};
const Target kTargets[] = {
    {"app_file_names_fuzz", fuzz::checkFileNames},
    {"app_telemetry_fuzz", fuzz::checkTelemetryRecords},
    {"app_drv_document_fuzz", fuzz::checkDrvDocument},
};

std::string readAll(const fs::path& path) {
  // Binary mode keeps the bytes exactly as stored, without line-ending translation on platforms
  // that do it.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzRegressions, ApplicationInputsPassTheirChecks) {
  size_t rows = 0;
  for (const Target& target : kTargets) {
    const fs::path dir = fs::path(ZAVIX_FUZZ_DIR) / "regressions" / target.name;
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& input : fs::directory_iterator(dir)) {
      EXPECT_EQ(target.check(readAll(input.path())), "") << input.path();
      ++rows;
    }
  }
  EXPECT_GT(rows, 0u) << "no inputs for the application's targets";
}

}  // namespace
