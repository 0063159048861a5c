#pragma once
// Shared by the test suites: temporary folders, running tools, writing sample recordings.

#include <filesystem>
#include <string>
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

std::string samplegenPath();
std::string ffprobePath();
std::string ffmpegPath();

// zavix_samplegen with the given arguments; fails the calling test when it does not exit 0.
void samplegen(const std::vector<std::string>& args);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Splits on "\r\n"; the text must end with it (a trailing part without one is returned as the last element).
std::vector<std::string> splitCrLf(const std::string& text);

}  // namespace zavix::test
