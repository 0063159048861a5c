// The channel export with the KTL display drawn in: every recorder frame arrives, the file
// decodes cleanly, and the text is in the picture where the layout puts it.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media/osd_render.h"
#include "media/rcv.h"
#include "media/rcv_convert.h"
#include "media/rcv_overlay.h"
#include "tests/support/test_support.h"

using nlohmann::json;
using zavix::test::TempDir;
namespace media = zavix::media;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 320, kHeight = 180;

json makeRcv(const TempDir& dir, const std::string& name, const std::vector<std::string>& options) {
  std::vector<std::string> args{"rcv",    dir.file(name + ".rcv"), "--duration", "2",           "--size",
                                "320x180", "--manifest",           dir.file(name + ".json"), "--serial", "SN-4711",
                                "--firmware", "FW-2.3"};
  args.insert(args.end(), options.begin(), options.end());
  zavix::test::samplegen(args);
  return json::parse(zavix::test::readFile(dir.file(name + ".json")));
}

long videoRecords(const json& manifest, int channel) {
  long n = 0;
  for (const json& r : manifest["records"]) n += r["type"] == "video" && r["channel"] == channel;
  return n;
}

long countedFrames(const std::string& file) {
  auto r = zavix::test::run({zavix::test::ffprobePath(), "-v", "error", "-count_frames", "-select_streams", "v:0",
                             "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.exitCode == 0 ? std::atol(r.out.c_str()) : -1;
}

void expectDecodesCleanly(const std::string& file) {
  auto r = zavix::test::run({zavix::test::ffmpegPath(), "-v", "error", "-i", file, "-f", "null", "-"});
  EXPECT_EQ(r.exitCode, 0) << file;
  EXPECT_EQ(r.err, "") << file;
}

// The luma of the first frame, kWidth x kHeight bytes.
std::string firstLuma(const std::string& file) {
  auto r = zavix::test::run({zavix::test::ffmpegPath(), "-v", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo",
                             "-pix_fmt", "gray", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.size(), static_cast<size_t>(kWidth * kHeight));
  return r.out;
}

// Pixels of the band of lines [first, last] (label start to value end) that two pictures
// disagree on by more than re-encoding would explain.
int changedPixels(const std::string& a, const std::string& b, int lineHeight, int first, int last) {
  if (a.size() != b.size() || a.size() != static_cast<size_t>(kWidth * kHeight)) return -1;
  int changed = 0;
  const int top = media::kOsdTopY + first * lineHeight, bottom = media::kOsdTopY + (last + 1) * lineHeight;
  for (int y = top; y < bottom && y < kHeight; ++y) {
    for (int x = media::kOsdLabelX; x < media::kOsdValueX; ++x) {
      const int d = static_cast<unsigned char>(a[y * kWidth + x]) - static_cast<unsigned char>(b[y * kWidth + x]);
      changed += std::abs(d) > 64;
    }
  }
  return changed;
}

struct Reports {
  std::vector<std::tuple<int32_t, int32_t, int32_t>> all;
};

}  // namespace

TEST(RcvOverlay, ItemIsTheFirstLaterSecondOrTheLast) {
  media::RcvHeaders h;
  h.startTime = 1000;
  std::vector<media::KtlDisplayItem> items(4);
  for (uint32_t i = 0; i < items.size(); ++i) items[i].time = 1000 + i;
  const media::KtlOverlaySource sorted(h, items);
  std::swap(items[0], items[3]);  // 1003, 1001, 1002, 1000: walked in file order
  const media::KtlOverlaySource unsorted(h, items);
  const struct {
    int64_t ms;
    uint32_t sorted, unsorted;
  } rows[] = {
      {0, 1000, 1003},     // on a whole second the item of that second counts
      {2000, 1002, 1003},
      {2500, 1003, 1003},  // otherwise the next one
      {1500, 1002, 1003},
      {9000, 1003, 1000},  // none later: the last
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ms);
    ASSERT_NE(sorted.itemAt(row.ms), nullptr);
    EXPECT_EQ(sorted.itemAt(row.ms)->time, row.sorted);
    EXPECT_EQ(unsorted.itemAt(row.ms)->time, row.unsorted);
  }
  EXPECT_EQ(media::KtlOverlaySource(h, {}).itemAt(0), nullptr);
}

TEST(RcvOverlay, ExportKeepsEveryFrameAndDrawsTheDisplay) {
  TempDir dir;
  media::OsdCanvas measure;
  const int h = measure.lineHeight(kHeight);
  ASSERT_GT(h, 0);
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool items;  // driving records give the lines below the header texts
  } rows[] = {
      {"drv", {}, true},
      {"nodrv", {"--no-drv"}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const json manifest = makeRcv(dir, row.name, row.options);
    const std::string src = dir.file(std::string(row.name) + ".rcv");
    const std::string copy = dir.file(std::string(row.name) + "-copy.mp4");
    const std::string drawn = dir.file(std::string(row.name) + "-osd.mp4");
    std::atomic<bool> running{true};
    Reports reports;
    auto progress = [&](int32_t p, int32_t m, int32_t e) { reports.all.emplace_back(p, m, e); };
    ASSERT_EQ(media::rcvToMp4Channel(src, copy, 0, 0, progress, running), 0);
    ASSERT_EQ(media::rcvToMp4Channel(src, drawn, 0, 1, progress, running), 0);
    for (const auto& report : reports.all) EXPECT_EQ(std::get<2>(report), 0);

    EXPECT_EQ(countedFrames(drawn), videoRecords(manifest, 0));
    expectDecodesCleanly(drawn);

    const std::string plain = firstLuma(copy), overlaid = firstLuma(drawn);
    // Time line and the serial and version texts are there in both cases.
    EXPECT_GT(changedPixels(plain, overlaid, h, 1, 1), 100);
    EXPECT_GT(changedPixels(plain, overlaid, h, 3, 4), 100);
    // SPEED and RPM come only from the driving records; without them the band is untouched.
    const int speedBand = changedPixels(plain, overlaid, h, 6, 7);
    if (row.items) {
      EXPECT_GT(speedBand, 100);
    } else {
      EXPECT_LT(speedBand, 10);
    }
  }
}
