#pragma once
// Shared by the test suites: temporary folders, running tools, writing sample recordings.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zavix::test {

// A fresh folder under the system temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a program (no shell) with the given arguments and collects what it printed.
CommandResult run(const std::vector<std::string>& argv);

// Reads each descriptor into its text until all are closed (end of file, or EIO once a terminal's
// last writer has gone), all at once so that no full buffer stalls the writer; closes them.
void readUntilClosed(const std::vector<std::pair<int, std::string*>>& sources);

// Waits for the child; its exit status, or 128 + the signal that ended it.
int waitForExit(int pid);

std::string samplegenPath();
std::string ffprobePath();
std::string ffmpegPath();

// zavix_samplegen with the given arguments; fails the calling test when it does not exit 0.
void samplegen(const std::vector<std::string>& args);

// The first of the programs that is not on PATH, empty when all are there.
std::string missingProgram(const std::vector<std::string>& names);

// A CI run (CI=true in the environment): scripts/setup-deps has installed every tool there.
bool ciRun();

// Skips the calling test when one of the programs is missing, except in a CI run, where a missing
// tool means a broken set-up and fails the test instead of hiding it.
#define ZAVIX_REQUIRE_PROGRAMS(...)                                                                     \
  do {                                                                                                 \
    if (const std::string zavixMissing = ::zavix::test::missingProgram({__VA_ARGS__}); !zavixMissing.empty()) { \
      if (::zavix::test::ciRun()) FAIL() << zavixMissing << " is missing (scripts/setup-deps installs it)"; \
      GTEST_SKIP() << zavixMissing << " is missing";                                                   \
    }                                                                                                  \
  } while (false)

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Splits on "\r\n"; the text must end with it (a trailing part without one is returned as the last element).
std::vector<std::string> splitCrLf(const std::string& text);

}  // namespace zavix::test
