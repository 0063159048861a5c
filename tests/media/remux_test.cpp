// The fast-start copy, checked with ffprobe and ffmpeg.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/remux.h"
#include "tests/support/test_support.h"

using zavix::test::TempDir;

namespace {

// Every packet as "stream,pts,dts,duration,size,flags", in file order per stream.
std::vector<std::string> packets(const std::string& file) {
  auto r = zavix::test::run({zavix::test::ffprobePath(), "-v", "error", "-show_entries",
                             "packet=stream_index,pts,dts,duration,size,flags", "-of", "csv=p=0", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    lines.push_back(r.out.substr(at, end - at));
    at = end == std::string::npos ? r.out.size() : end + 1;
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return a.substr(0, a.find(',')) < b.substr(0, b.find(',')); });
  return lines;
}

// The names of the top-level boxes, in file order.
std::vector<std::string> topLevelBoxes(const std::string& bytes) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    uint64_t size = (uint64_t{static_cast<unsigned char>(bytes[at])} << 24) |
                    (uint64_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
                    (uint64_t{static_cast<unsigned char>(bytes[at + 2])} << 8) | static_cast<unsigned char>(bytes[at + 3]);
    names.push_back(bytes.substr(at + 4, 4));
    if (size < 8) break;
    at += size;
  }
  return names;
}

}  // namespace

TEST(Remux, CopiesEveryPacketWithTheIndexFirst) {
  TempDir dir;
  std::string src = dir.file("20240315_142530_N_CH0.mp4");
  zavix::test::samplegen({"mp4", src, "--family", "trax", "--duration", "3", "--size", "320x180"});
  std::string dst = dir.file("restored.mp4");
  ASSERT_EQ(zavix::media::remuxFastStart(src, dst), 0);

  std::vector<std::string> boxes = topLevelBoxes(zavix::test::readFile(dst));
  auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat);

  std::vector<std::string> before = packets(src), after = packets(dst);
  ASSERT_GT(before.size(), 90u);
  // The MP4 muxer closes each gap in a timed-text track with an empty two-byte sample of
  // its own; those are the only packets the copy may add.
  // The source has such samples too; everything else must come through unchanged.
  auto emptyTimedText = [](const std::string& p) {
    return p.rfind("2,", 0) == 0 && p.find(",N/A,2,K_") != std::string::npos;
  };
  std::erase_if(before, emptyTimedText);
  std::erase_if(after, emptyTimedText);
  EXPECT_EQ(after, before);
  auto streams = zavix::test::run({zavix::test::ffprobePath(), "-v", "error", "-show_entries", "stream=codec_type",
                                   "-of", "csv=p=0", dst});
  EXPECT_EQ(streams.out, "video\naudio\nsubtitle\n");
  auto decode = zavix::test::run({zavix::test::ffmpegPath(), "-v", "error", "-i", dst, "-f", "null", "-"});
  EXPECT_EQ(decode.exitCode, 0);
  EXPECT_EQ(decode.err, "");
}

TEST(Remux, Failures) {
  TempDir dir;
  std::string src = dir.file("a.mp4");
  zavix::test::samplegen({"mp4", src, "--duration", "1", "--size", "160x90"});
  EXPECT_EQ(zavix::media::remuxFastStart(dir.file("missing.mp4"), dir.file("out.mp4")), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4")));
  EXPECT_EQ(zavix::media::remuxFastStart(src, dir.file("no-such-folder/out.mp4")), -3);
  EXPECT_EQ(zavix::media::remuxFastStart(src, dir.file("out.unknownext")), -2);
}

namespace {

// The remux in a child process whose files cannot grow past `limit` bytes. SIGXFSZ is ignored, so
// a write past the limit fails with EFBIG as on a full disk, instead of ending the process. The
// child only remuxes and exits; ctest runs each test in a process of its own, so no other thread
// can hold a lock (FFmpeg's log lock, say) at the fork.
// What the child printed goes to `printed`, which lies outside the limit's reach (it is opened
// before the limit is set).
int remuxWithFileLimit(const std::string& src, const std::string& dst, rlim_t limit, const std::string& printed) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    std::signal(SIGXFSZ, SIG_IGN);
    _exit(-zavix::media::remuxFastStart(src, dst));
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return 100;
  return WIFEXITED(status) ? -WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A copy that cannot be finished leaves no file behind: neither the destination nor the hidden
// temporary, and an existing destination keeps its bytes.
TEST(Remux, CopiesThatCannotBeFinishedLeaveNothing) {
  TempDir dir;
  const std::string src = dir.file("a.mp4");
  zavix::test::samplegen({"mp4", src, "--duration", "3", "--size", "320x180"});
  const std::string whole = dir.file("whole.mp4");
  ASSERT_EQ(zavix::media::remuxFastStart(src, whole), 0);
  const auto wholeSize = static_cast<rlim_t>(std::filesystem::file_size(whole));
  std::filesystem::remove(whole);

  struct Row {
    const char* name;
    std::string destination;
    rlim_t limit;  // 0: none
    int expected;
  };
  const Row rows[] = {
      // AVI has no place for the telemetry track: its header is refused.
      {"a container that cannot hold every stream", "out.avi", 0, -4},
      {"the disk fills among the packets", "out.mp4", 16384, -5},
      {"the disk fills while the index is written at the end", "out.mp4", wholeSize - 64, -5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = dir.file(std::string("case-") + std::to_string(&row - rows));
    std::filesystem::create_directory(folder);
    const std::string dst = folder + "/" + row.destination;
    const std::string printed = dir.file("printed.txt");
    const auto remux = [&] {
      return row.limit ? remuxWithFileLimit(src, dst, row.limit, printed) : zavix::media::remuxFastStart(src, dst);
    };
    EXPECT_EQ(remux(), row.expected);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{});
    if (row.limit) {
      EXPECT_NE(zavix::test::readFile(printed).find("restore: " + dst + " could not be written whole\n"),
                std::string::npos)
          << zavix::test::readFile(printed);
    }

    // Over an existing file, the same failure keeps it as it was.
    zavix::test::writeFile(dst, "an earlier copy");
    EXPECT_EQ(remux(), row.expected);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{row.destination});
    EXPECT_EQ(zavix::test::readFile(dst), "an earlier copy");
  }
}
