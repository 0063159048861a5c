// The fast-start copy, checked with ffprobe and ffmpeg.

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
