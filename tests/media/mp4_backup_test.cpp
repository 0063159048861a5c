// The MP4 export: plain copy or fast-start rewrite, and the re-encode with the telemetry
// drawn in, checked with ffprobe and ffmpeg on samplegen recordings.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "media/mp4_backup.h"
#include "tests/support/test_support.h"

using zavix::test::TempDir;

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Report {
  int32_t progress, max, error;
  bool operator==(const Report&) const = default;
};

struct Export {
  int rc = 0;
  std::vector<Report> reports;
};

Export exportFile(const std::string& src, const std::string& dst, int32_t osd, int cancelAfter = -1) {
  Export e;
  std::atomic<bool> running{true};
  e.rc = zavix::media::mp4BackupWithOsd(
      src, dst, osd,
      [&](int32_t p, int32_t m, int32_t err) {
        e.reports.push_back({p, m, err});
        if (cancelAfter >= 0 && static_cast<int>(e.reports.size()) >= cancelAfter) running = false;
      },
      running);
  return e;
}

std::string probe(const std::string& file, const std::vector<std::string>& args) {
  std::vector<std::string> argv{zavix::test::ffprobePath(), "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(file);
  auto r = zavix::test::run(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

std::string streamTypes(const std::string& file) {
  return probe(file, {"-show_entries", "stream=codec_type", "-of", "csv=p=0"});
}

int videoFrames(const std::string& file) {
  return std::atoi(probe(file, {"-select_streams", "v:0", "-count_frames", "-show_entries",
                                "stream=nb_read_frames", "-of", "csv=p=0"}).c_str());
}

void expectDecodesCleanly(const std::string& file) {
  auto r = zavix::test::run({zavix::test::ffmpegPath(), "-v", "error", "-i", file, "-f", "null", "-"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "") << file;
}

// Luma of frame n, one byte per pixel.
std::string lumaOfFrame(const std::string& file, int n) {
  auto r = zavix::test::run({zavix::test::ffmpegPath(), "-v", "error", "-i", file, "-map", "0:v:0", "-vf",
                             "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", "-f", "rawvideo",
                             "-pix_fmt", "gray", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// Mean absolute luma difference over a rectangle.
double meanDifference(const std::string& a, const std::string& b, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t at = static_cast<size_t>(y) * kWidth + x;
      sum += std::abs(static_cast<unsigned char>(a[at]) - static_cast<unsigned char>(b[at]));
    }
  return sum / ((x1 - x0) * (y1 - y0));
}

std::vector<std::string> sampleArgs(const std::string& file, std::vector<std::string> extra) {
  std::vector<std::string> args{"mp4", file, "--duration", "2", "--size", "640x480", "--noise", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

}  // namespace

TEST(Mp4Backup, WithoutOverlayCopiesOrRewritesByWriter) {
  struct Row {
    std::vector<std::string> encoder;
    bool rewritten;
  };
  const Row rows[] = {
      {{"--encoder", "Lavf57.66.102"}, true},
      {{"--encoder", "Lavf59.27.100"}, false},
      {{"--no-encoder"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.encoder.back());
    TempDir dir;
    const std::string src = dir.file("20240501_083005.mp4"), dst = dir.file("out.mp4");
    zavix::test::samplegen(sampleArgs(src, row.encoder));
    const Export e = exportFile(src, dst, 0);
    EXPECT_EQ(e.rc, 0);
    EXPECT_EQ(e.reports, (std::vector<Report>{{1, 1, 0}}));
    const std::string before = zavix::test::readFile(src), after = zavix::test::readFile(dst);
    if (row.rewritten) {
      EXPECT_NE(after, before);
      EXPECT_LT(after.find("moov"), after.find("mdat"));
      EXPECT_EQ(videoFrames(dst), videoFrames(src));
    } else {
      EXPECT_EQ(after, before);
    }
  }
  Export missing = exportFile("/nonexistent/clip.mp4", "/nonexistent/out.mp4", 0);
  EXPECT_LT(missing.rc, 0);
  EXPECT_EQ(missing.reports, (std::vector<Report>{{0, 0, -1}}));
}

TEST(Mp4Backup, WithOverlayEveryFrameArrivesWithTheTextDrawn) {
  struct Row {
    const char* name;
    std::vector<std::string> family;
    bool drawn;
  };
  // A track of packets too short to be telemetry: the family is unknown, nothing is drawn.
  TempDir fixtures;
  const std::string shortPackets = fixtures.file("short.txt");
  zavix::test::writeFile(shortPackets, "0 0102030405060708\n500 0102030405060708\n1000 0102030405060708\n");
  const Row rows[] = {
      {"trax", {"--family", "trax"}, true},
      {"prz", {"--family", "prz"}, true},
      {"vigl40", {"--family", "vigl"}, true},
      {"vigl3", {"--family", "vigl", "--model", "VIGL3"}, true},
      {"unknown", {"--packets", shortPackets}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string src = dir.file("20240501_083005.mp4"), dst = dir.file("out.mp4");
    zavix::test::samplegen(sampleArgs(src, row.family));
    const Export e = exportFile(src, dst, 1);
    ASSERT_EQ(e.rc, 0);

    EXPECT_EQ(videoFrames(dst), videoFrames(src));
    expectDecodesCleanly(dst);
    EXPECT_EQ(probe(dst, {"-show_entries", "stream=codec_name", "-of", "csv=p=0"}), "h264\naac\nmov_text\n");

    const std::string a = lumaOfFrame(src, 30), b = lumaOfFrame(dst, 30);
    ASSERT_EQ(a.size(), static_cast<size_t>(kWidth * kHeight));
    ASSERT_EQ(b.size(), a.size());
    const double textRegion = meanDifference(a, b, 15, 10, 225, 200);
    const double farAway = meanDifference(a, b, 400, 300, kWidth, kHeight);
    EXPECT_LT(farAway, 3.0);
    if (row.drawn) {
      EXPECT_GT(textRegion, 10.0);
    } else {
      EXPECT_LT(textRegion, 3.0);
    }

    // One report per input packet, none an error; the progress is the last video
    // stamp, the maximum the video stream's length, both in its time base.
    const int32_t duration =
        std::atoi(probe(src, {"-select_streams", "v:0", "-show_entries", "stream=duration_ts", "-of", "csv=p=0"}).c_str());
    ASSERT_GT(e.reports.size(), 60u);
    int32_t last = 0;
    for (const Report& r : e.reports) {
      EXPECT_EQ(r.error, 0);
      EXPECT_EQ(r.max, duration);
      EXPECT_GE(r.progress, last);
      last = r.progress;
    }
    EXPECT_GT(last, duration / 2);
    EXPECT_LT(last, duration);
  }
}

TEST(Mp4Backup, WithOverlayHandlesMissingTracks) {
  TempDir dir;
  // No audio: video and the telemetry track only.
  const std::string silent = dir.file("silent.mp4"), silentOut = dir.file("silent-out.mp4");
  zavix::test::samplegen(sampleArgs(silent, {"--family", "trax", "--no-audio"}));
  ASSERT_EQ(exportFile(silent, silentOut, 1).rc, 0);
  EXPECT_EQ(streamTypes(silentOut), "video\nsubtitle\n");
  EXPECT_EQ(videoFrames(silentOut), videoFrames(silent));
  expectDecodesCleanly(silentOut);

  // No telemetry: nothing to draw, so the packets are carried over unchanged with the index first.
  const std::string bare = dir.file("bare.mp4"), bareOut = dir.file("bare-out.mp4");
  zavix::test::samplegen(sampleArgs(bare, {"--no-subtitle"}));
  ASSERT_EQ(exportFile(bare, bareOut, 1).rc, 0);
  const std::vector<std::string> sizes{"-select_streams", "v:0", "-show_entries", "packet=size", "-of", "csv=p=0"};
  EXPECT_EQ(probe(bareOut, sizes), probe(bare, sizes));
  const std::string bytes = zavix::test::readFile(bareOut);
  EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
}

// A cancelled export still ends as a success, but what it wrote never takes the destination's
// name: a new destination stays absent, an existing one keeps its bytes.
TEST(Mp4Backup, CancelReportsOnceAndLeavesTheDestinationAsItWas) {
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "destination existed" : "new destination");
    TempDir dir;
    const std::string src = dir.file("clip.mp4"), dst = dir.file("out.mp4");
    zavix::test::samplegen(sampleArgs(src, {"--family", "vigl"}));
    if (existed) zavix::test::writeFile(dst, "an earlier export");
    const Export e = exportFile(src, dst, 1, 40);
    EXPECT_EQ(e.rc, 0);
    ASSERT_EQ(e.reports.size(), 41u);
    for (size_t i = 0; i + 1 < e.reports.size(); ++i) EXPECT_EQ(e.reports[i].error, 0);
    EXPECT_EQ(e.reports.back().error, -5);
    EXPECT_EQ(e.reports.back().progress, e.reports[39].progress);
    if (existed) {
      EXPECT_EQ(zavix::test::readFile(dst), "an earlier export");
    } else {
      EXPECT_FALSE(std::filesystem::exists(dst));
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, existed ? 2u : 1u) << "a temporary file was left";
  }
}
