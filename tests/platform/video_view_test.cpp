// The view draws what libmpv renders: compared block by block with ffmpeg's own decode of the
// same frame, with black bars where the picture does not reach.

#include <algorithm>
#include <cstdlib>
#include <string>

#include <QImage>
#include <gtest/gtest.h>

#include "platform/video_player.h"
#include "tests/platform/player_test_util.h"
#include "tests/support/test_support.h"

namespace zavix::platform::test {
namespace {

constexpr int kVideoW = 320, kVideoH = 180;

// The frame at `seconds` as ffmpeg decodes it, 8-bit RGB.
QImage ffmpegFrame(const std::string& file, const char* seconds) {
  const auto r = zavix::test::run({zavix::test::ffmpegPath(), "-nostdin", "-v", "error", "-ss", seconds, "-i", file,
                                   "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  if (r.out.size() != static_cast<std::size_t>(kVideoW * kVideoH * 3)) return {};
  return QImage(reinterpret_cast<const uchar*>(r.out.data()), kVideoW, kVideoH, kVideoW * 3, QImage::Format_RGB888)
      .copy();
}

// The largest difference of one colour channel's mean over 20x20 blocks; the ball, the car and the
// burnt-in frame number each cover whole blocks.
int largestBlockDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int by = 0; by + 20 <= kVideoH; by += 20) {
    for (int bx = 0; bx + 20 <= kVideoW; bx += 20) {
      long sum[2][3] = {};
      for (int y = by; y < by + 20; ++y) {
        for (int x = bx; x < bx + 20; ++x) {
          const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
          sum[0][0] += qRed(pa), sum[0][1] += qGreen(pa), sum[0][2] += qBlue(pa);
          sum[1][0] += qRed(pb), sum[1][1] += qGreen(pb), sum[1][2] += qBlue(pb);
        }
      }
      for (int c = 0; c < 3; ++c) worst = std::max(worst, static_cast<int>(std::labs(sum[0][c] - sum[1][c]) / 400));
    }
  }
  return worst;
}

bool allBlack(const QImage& image, QRect area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) > 8 || qGreen(p) > 8 || qBlue(p) > 8) return false;
    }
  }
  return true;
}

TEST(VideoView, ShowsTheSeekedFrameFittedWithBlackBars) {
  const std::string file = samples().twoSeconds;
  VideoPlayer player(QString::fromStdString(file));
  ASSERT_EQ(initialize(player), true);
  // Wider than the video: 80-pixel bars left and right, the picture 1:1 between them.
  VideoView view;
  view.resize(kVideoW + 160, kVideoH);
  view.setPlayer(&player);
  view.show();

  int frames = 0;
  QObject::connect(&player, &VideoPlayer::frameReady, [&frames] { ++frames; });
  ASSERT_TRUE(await([&](auto done) { player.seekTo(1500ms, done); }));
  const int atSeek = frames;
  ASSERT_TRUE(waitUntil([&] { return frames > atSeek && !player.picture().isNull(); }));
  EXPECT_EQ(player.picture().size(), view.size());  // rendered at the view's size, not the video's

  const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(shot.size(), view.size());
  EXPECT_TRUE(allBlack(shot, QRect(0, 0, 78, kVideoH)));
  EXPECT_TRUE(allBlack(shot, QRect(kVideoW + 82, 0, 78, kVideoH)));
  const QImage shown = shot.copy(80, 0, kVideoW, kVideoH);
  EXPECT_FALSE(allBlack(shown, shown.rect()));

  const QImage expected = ffmpegFrame(file, "1.5");
  const QImage keyFrame = ffmpegFrame(file, "1.0");
  ASSERT_FALSE(expected.isNull());
  ASSERT_FALSE(keyFrame.isNull());
  EXPECT_LE(largestBlockDifference(shown, expected), 12);
  // The frames a second apart differ enough that the comparison above tells them apart.
  EXPECT_GT(largestBlockDifference(shown, keyFrame), 30);
}

TEST(VideoView, FollowsItsSizeAndGoesBlackWhenThePlayerIsDisposed) {
  VideoPlayer player(QString::fromStdString(samples().twoSeconds));
  ASSERT_EQ(initialize(player), true);
  VideoView view;
  view.resize(160, 90);
  view.setPlayer(&player);
  view.show();
  // The first picture comes by itself once the file is open.
  ASSERT_TRUE(waitUntil([&] { return player.picture().size() == QSize(160, 90); }));

  // Paused, so no new frame comes by itself: the resize alone must redraw at the new size.
  view.resize(240, 135);
  EXPECT_TRUE(waitUntil([&] { return player.picture().size() == QSize(240, 135); }));
  const QImage before = view.grab().toImage();
  EXPECT_FALSE(allBlack(before, before.rect()));

  player.dispose();
  spin(100ms);
  const QImage after = view.grab().toImage();
  EXPECT_TRUE(allBlack(after, after.rect()));
}

TEST(VideoView, PlayerDeletedWithoutUnsettingLeavesABlackView) {
  auto player = std::make_unique<VideoPlayer>(QString::fromStdString(samples().twoSeconds));
  ASSERT_EQ(initialize(*player), true);
  VideoView view;
  view.resize(160, 90);
  view.setPlayer(player.get());
  view.show();
  ASSERT_TRUE(await([&](auto done) { player->seekTo(500ms, done); }));
  ASSERT_TRUE(waitUntil([&] { return !player->picture().isNull(); }));
  player.reset();
  EXPECT_EQ(view.player(), nullptr);
  const QImage after = view.grab().toImage();
  EXPECT_TRUE(allBlack(after, after.rect()));
}

}  // namespace
}  // namespace zavix::platform::test
