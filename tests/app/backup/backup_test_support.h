#pragma once
// The backup suites' shared parts: the real channel and dispatcher, recordings written once
// per run, and what ffprobe says of a file.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/view_model/controller/backup/backup_controller.h"
#include "app/view_model/controller/controller_registry.h"
#include "runner/dispatcher.h"
#include "tests/runner/channel_test_util.h"
#include "tests/support/test_support.h"

// Lets failures show paths as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace zavix::app::backup_test {

// Short, small recordings: the exports take a moment each.
struct Samples {
  test::TempDir dir;
  std::string a, b, c;  // 2 s single-channel MP4 files
  std::string rcv;      // 2 s, front and rear
  std::string notMp4;   // text named like a recording

  static const Samples& get() {
    static const std::unique_ptr<Samples> samples = [] {
      auto s = std::make_unique<Samples>();
      for (auto [path, name] : {std::pair{&s->a, "a.mp4"}, std::pair{&s->b, "b.mp4"}, std::pair{&s->c, "c.mp4"}}) {
        *path = s->dir.file(name);
        test::samplegen({"mp4", *path, "--duration", "2", "--size", "160x90"});
      }
      s->rcv = s->dir.file("A.rcv");
      test::samplegen({"rcv", s->rcv, "--duration", "2", "--size", "160x90"});
      s->notMp4 = s->dir.file("broken.mp4");
      test::writeFile(s->notMp4, "this is no recording\n");
      return s;
    }();
    return *samples;
  }
};

// Stream kinds in order and the counted video frames.
struct ProbeResult {
  std::vector<std::string> kinds;
  long videoFrames = -1;
  bool operator==(const ProbeResult&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ProbeResult& p) {
  os << "{";
  for (const auto& k : p.kinds) os << k << " ";
  return os << "frames " << p.videoFrames << "}";
}

// Audio and video only: the telemetry track is the writer's business.
inline ProbeResult probe(const std::string& file) {
  const test::CommandResult r = test::run({test::ffprobePath(), "-v", "error", "-count_frames", "-show_entries",
                                           "stream=codec_type,nb_read_frames", "-of", "csv=p=0", file});
  ProbeResult out;
  if (r.exitCode != 0) return out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string kind = line.substr(0, line.find(','));
    if (kind != "video" && kind != "audio") continue;
    out.kinds.push_back(kind);
    if (kind == "video") out.videoFrames = std::stol(line.substr(line.find(',') + 1));
  }
  return out;
}

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override { dispatcher.install(); }

  MethodChannel channel{kChannelName};
  Dispatcher dispatcher{channel, defaultNativeServices()};
  ControllerRegistry registry;
  BackupController* backup = registry.emplace<BackupController>(registry, channel);
  test::TempDir out;
};

}  // namespace zavix::app::backup_test
