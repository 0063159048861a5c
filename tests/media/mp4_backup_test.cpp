// The MP4 export: plain copy or fast-start rewrite, and the re-encode with the telemetry
// drawn in, checked with ffprobe and ffmpeg on samplegen recordings.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

size_t entries(const std::filesystem::path& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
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
    EXPECT_EQ(entries(dir.path()), 2u) << "a temporary file was left";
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
    EXPECT_EQ(entries(dir.path()), existed ? 2u : 1u) << "a temporary file was left";
  }
}

// A copy of several pieces, read from this file system and from another one (where current
// kernels refuse to copy between the two and the bytes pass through the program): exact,
// reported piece by piece, and stopped between two pieces by the shared flag.
TEST(Mp4Backup, CopyOfALargeRecordingIsExactAndStopsBetweenPieces) {
  TempDir dir;
  const std::string made = dir.file("20240501_083005.mp4");
  // Above 4 MiB, so that the copy takes more than one piece.
  zavix::test::samplegen({"mp4", made, "--duration", "3", "--size", "320x180", "--bitrate", "30000000", "--noise",
                          "16", "--encoder", "Lavf59.27.100"});
  const std::string bytes = zavix::test::readFile(made);
  ASSERT_GT(bytes.size(), size_t{4} << 20);

  // Memory-backed and so another file system than the test folder's, where there is one.
  struct OtherFolder {
    std::filesystem::path path = std::filesystem::path("/dev/shm") / ("zavix-test-" + std::to_string(::getpid()));
    ~OtherFolder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } other;
  std::error_code ec;
  struct stat here {}, there {};
  const bool haveOther = std::filesystem::create_directory(other.path, ec) && ::stat(dir.path().c_str(), &here) == 0 &&
                         ::stat(other.path.c_str(), &there) == 0 && here.st_dev != there.st_dev;
  if (haveOther) zavix::test::writeFile((other.path / "clip.mp4").string(), bytes);

  for (const std::string& src : {made, (other.path / "clip.mp4").string()}) {
    if (src != made && !haveOther) {
      std::cerr << "no second file system at /dev/shm: the plain copy is not checked\n";
      continue;
    }
    SCOPED_TRACE(src);
    TempDir out;
    const std::string dst = out.file("out.mp4");
    const Export whole = exportFile(src, dst, 0);
    EXPECT_EQ(whole.rc, 0);
    EXPECT_TRUE(zavix::test::readFile(dst) == bytes) << "the copy differs from its source";
    ASSERT_GE(whole.reports.size(), 2u);
    EXPECT_EQ(whole.reports.back(), (Report{1, 1, 0}));
    for (size_t i = 0; i + 1 < whole.reports.size(); ++i) {
      const Report& r = whole.reports[i];
      EXPECT_EQ(r.error, 0);
      EXPECT_GT(r.progress, i == 0 ? 0 : whole.reports[i - 1].progress);
      EXPECT_LT(r.progress, r.max);
    }
    EXPECT_EQ(entries(out.path()), 1u) << "a temporary file was left";

    // Stopped after the first piece: a success that replaces nothing and leaves nothing.
    zavix::test::writeFile(dst, "an earlier export");
    const Export stopped = exportFile(src, dst, 0, 1);
    EXPECT_EQ(stopped.rc, 0);
    ASSERT_EQ(stopped.reports.size(), 2u);
    EXPECT_EQ(stopped.reports[1], (Report{stopped.reports[0].progress, stopped.reports[0].max, -5}));
    EXPECT_TRUE(zavix::test::readFile(dst) == "an earlier export") << "the destination was replaced";
    EXPECT_EQ(entries(out.path()), 1u) << "a temporary file was left";
  }
}

// The re-encode keeps the recording's own rate and length: every frame, the same average
// rate, the same stream duration to the millisecond, for whole and for fractional rates.
TEST(Mp4Backup, WithOverlayKeepsTheFrameRateAndLength) {
  TempDir dir;
  const std::string whole = dir.file("whole.mp4");
  zavix::test::samplegen({"mp4", whole, "--family", "trax", "--duration", "3", "--size", "320x180", "--fps", "30"});
  // 30000/1001 frames a second, which the generator does not write: the same recording
  // retimed by ffmpeg, its audio and telemetry as they are.
  const std::string ntsc = dir.file("ntsc.mp4");
  auto r = zavix::test::run({zavix::test::ffmpegPath(), "-v", "error", "-i", whole, "-map", "0", "-c:a", "copy", "-c:s",
                             "copy", "-c:v", "libx264", "-preset", "ultrafast", "-r", "30000/1001", ntsc});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  for (const std::string& src : {whole, ntsc}) {
    SCOPED_TRACE(src);
    const std::string dst = dir.file("out.mp4");
    ASSERT_EQ(exportFile(src, dst, 1).rc, 0);
    const std::vector<std::string> rate{"-select_streams", "v:0", "-show_entries", "stream=avg_frame_rate,duration",
                                        "-of", "csv=p=0"};
    const std::string expected = probe(src, rate);
    EXPECT_EQ(expected, src == whole ? "30/1,3.000000\n" : "30000/1001,3.003000\n");
    EXPECT_EQ(probe(dst, rate), expected);
    EXPECT_EQ(videoFrames(dst), videoFrames(src));
  }
}
