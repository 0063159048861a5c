// Frame steps and the decoded frame of the libmpv player, against ffmpeg's decoding of the same file.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <QImage>
#include <gtest/gtest.h>

#include "platform/video_player.h"
#include "tests/platform/player_test_util.h"
#include "tests/support/test_support.h"

namespace zavix::platform::test {
namespace {

constexpr int kFps = 30;  // the samples' rate

// ffmpeg's picture of the frame shown at position, as RGB888, converted with the exact scaler
// settings libmpv uses. Its exact input seek keeps the first frame at or after the time given; a
// little before the frame's own time lands on that frame.
QImage ffmpegFrame(const std::string& file, std::chrono::milliseconds position, QSize size) {
  const QByteArray at = QByteArray::number(std::max(0.0, (position.count() - 10) / 1000.0), 'f', 3);
  const auto r = zavix::test::run({zavix::test::ffmpegPath(), "-v", "error", "-ss", at.toStdString(), "-i", file,
                                   "-frames:v", "1", "-sws_flags", "bicubic+accurate_rnd+full_chroma_int+full_chroma_inp", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto bytes = static_cast<std::size_t>(size.width()) * size.height() * 3;
  if (r.out.size() != bytes) {
    ADD_FAILURE() << "ffmpeg gave " << r.out.size() << " bytes, not " << bytes;
    return {};
  }
  QImage image(size, QImage::Format_RGB888);
  for (int y = 0; y < size.height(); ++y) {
    std::copy_n(r.out.data() + static_cast<std::size_t>(y) * size.width() * 3, size.width() * 3, image.scanLine(y));
  }
  return image;
}

// The largest mean absolute difference over 16x16 blocks: a few changed digits stand out in their
// block where a whole-picture mean would hide them.
double worstBlockDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB888);
  const QImage y = b.convertToFormat(QImage::Format_RGB888);
  if (x.size() != y.size()) return 255;
  constexpr int kBlock = 16;
  double worst = 0;
  for (int by = 0; by < x.height(); by += kBlock) {
    for (int bx = 0; bx < x.width(); bx += kBlock) {
      long sum = 0, count = 0;
      for (int row = by; row < std::min(by + kBlock, x.height()); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int col = bx * 3; col < std::min(bx + kBlock, x.width()) * 3; ++col, ++count) sum += std::abs(p[col] - q[col]);
      }
      worst = std::max(worst, static_cast<double>(sum) / static_cast<double>(count));
    }
  }
  return worst;
}

class VideoPlayerFrames : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(initialize(player), true) << player.value().errorDescription.toStdString(); }

  void step(bool backwards) {
    ASSERT_TRUE(await([&](auto done) { player.frameStep(backwards, done); }));
  }

  VideoPlayer player{QString::fromStdString(samples().sixSeconds)};
};

TEST_F(VideoPlayerFrames, TenStepsForwardAndTenBackReturnToTheFrame) {
  ASSERT_TRUE(await([&](auto done) { player.seekTo(1500ms, done); }));
  const long long start = player.frameNumber();
  ASSERT_EQ(start, 45);
  for (const bool backwards : {false, true}) {
    for (int i = 1; i <= 10; ++i) {
      SCOPED_TRACE(std::string(backwards ? "back " : "forward ") + std::to_string(i));
      step(backwards);
      const long long expected = backwards ? start + 10 - i : start + i;
      // Each step moves by exactly one frame, the position is there when it completes, and it
      // stays paused.
      EXPECT_EQ(player.frameNumber(), expected);
      EXPECT_LE(std::abs(player.value().position.count() - expected * 1000 / kFps), 1);
      EXPECT_FALSE(player.value().isPlaying);
      EXPECT_FALSE(player.willBePlaying());
    }
  }
  EXPECT_EQ(player.frameNumber(), start);
}

TEST_F(VideoPlayerFrames, StepsAskedAtOnceAllCount) {
  ASSERT_TRUE(await([&](auto done) { player.seekTo(2000ms, done); }));
  const long long start = player.frameNumber();
  int forward = 0, back = 0;
  for (int i = 0; i < 4; ++i) player.frameStep(false, [&forward] { ++forward; });
  ASSERT_TRUE(waitUntil([&] { return forward == 4; }));
  EXPECT_EQ(player.frameNumber(), start + 4);
  for (int i = 0; i < 3; ++i) player.frameStep(true, [&back] { ++back; });
  ASSERT_TRUE(waitUntil([&] { return back == 3; }));
  EXPECT_EQ(player.frameNumber(), start + 1);
}

TEST_F(VideoPlayerFrames, StepsStopAtTheEndsAndStillComplete) {
  step(true);  // at the first frame already
  EXPECT_EQ(player.frameNumber(), 0);
  EXPECT_EQ(player.value().position, 0ms);
  step(false);
  EXPECT_EQ(player.frameNumber(), 1);
  // Starting from playback: the step pauses first.
  ASSERT_TRUE(await([&](auto done) { player.play(done); }));
  ASSERT_TRUE(waitUntil([&] { return askPosition(player) >= 300ms; }));
  step(false);
  EXPECT_FALSE(player.value().isPlaying);
  const auto held = askPosition(player);
  spin(200ms);
  EXPECT_EQ(askPosition(player), held);
}

TEST_F(VideoPlayerFrames, VideoFrameIsTheDecodedPictureAtItsOwnSize) {
  // Rendered small for the view: the frame still comes at the video's size.
  player.setRenderSize(QSize(64, 36));
  const std::string& file = samples().sixSeconds;
  for (const auto target : {0ms, 1234ms, 4567ms}) {
    SCOPED_TRACE(target.count());
    ASSERT_TRUE(await([&](auto done) { player.seekTo(target, done); }));
    step(false);
    const QImage frame = player.videoFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), QSize(320, 180));
    EXPECT_EQ(frame.format(), QImage::Format_RGB32);
    const auto position = player.value().position;
    const QImage same = ffmpegFrame(file, position, frame.size());
    ASSERT_FALSE(same.isNull());
    // Two scalers' chroma filters differ a little at the drawn digits' sharp edges, no more.
    EXPECT_LT(worstBlockDifference(frame, same), 8.0);
    // The comparison tells frames apart: the one three frames on differs in its drawn numbers.
    const QImage later = ffmpegFrame(file, position + 3 * 1000ms / kFps, frame.size());
    ASSERT_FALSE(later.isNull());
    EXPECT_GT(worstBlockDifference(frame, later), 15.0);
  }
}

TEST(VideoPlayerFramesUnavailable, NoFrameWithoutAVideo) {
  VideoPlayer idle(QString::fromStdString(samples().twoSeconds));
  EXPECT_TRUE(idle.videoFrame().isNull());
  EXPECT_EQ(idle.frameNumber(), -1);
  EXPECT_TRUE(await([&](auto done) { idle.frameStep(false, done); }));

  VideoPlayer gone(QString::fromStdString(samples().twoSeconds));
  ASSERT_EQ(initialize(gone), true);
  EXPECT_FALSE(gone.videoFrame().isNull());
  bool stepped = false;
  gone.frameStep(false, [&stepped] { stepped = true; });
  gone.dispose();
  EXPECT_TRUE(gone.videoFrame().isNull());
  EXPECT_EQ(gone.frameNumber(), -1);
  // A step owed at dispose still gets its answer, and later ones too.
  EXPECT_TRUE(waitUntil([&] { return stepped; }));
  EXPECT_TRUE(await([&](auto done) { gone.frameStep(true, done); }));
}

}  // namespace
}  // namespace zavix::platform::test
