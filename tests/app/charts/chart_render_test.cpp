// The sensor column drawn offscreen from real telemetry, checked by its pixels: the lines at their
// heights, the cursor and the shade, the speed-limit disc, the gyro lines of the recorders that
// have them, the quiet strips before a duration is known; and the cached drawing against the
// direct one, pixel for pixel, at two densities and as the data changes.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/model/subtitle_data/info/info_images.h"
#include "app/view/info/gsensor_grapth/sensor_area_painter.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "runner/dispatcher.h"
#include "tests/app/telemetry_load.h"
#include "tests/runner/channel_test_util.h"
#include "tests/support/test_support.h"

namespace zavix::app {
namespace {

constexpr int kWidth = 750;
const QColor kGround = QColor::fromRgb(0x17, 0x1A, 0x1E);

// One recording of each family, written once for the whole suite.
struct Recordings {
  test::TempDir dir;
  std::string trax, prz, vigl, ktl;
  static const Recordings& get() {
    static const std::unique_ptr<Recordings> r = [] {
      auto s = std::make_unique<Recordings>();
      const std::vector<std::string> small{"--size", "160x90", "--duration", "40", "--no-audio"};
      const auto mp4 = [&](const std::string& family, const std::string& seed) {
        const std::string file = s->dir.file(family + ".mp4");
        std::vector<std::string> args{"mp4", file, "--family", family, "--seed", seed};
        args.insert(args.end(), small.begin(), small.end());
        test::samplegen(args);
        return file;
      };
      s->trax = mp4("trax", "4");
      s->prz = mp4("prz", "5");
      s->vigl = mp4("vigl", "6");
      s->ktl = s->dir.file("drive.rcv");
      test::samplegen({"rcv", s->ktl, "--size", "160x90", "--duration", "60", "--seed", "3"});
      return s;
    }();
    return *r;
  }
};

bool loadIcons(InfoImageResolver resolve = {}) {
  std::optional<bool> result;
  loadInfoImages([&](bool ok) { result = ok; }, 1, std::move(resolve));
  (void)QTest::qWaitFor([&] { return result.has_value(); }, 30000);
  return result.value_or(false);
}

class ChartRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadIcons()); }
  void SetUp() override { dispatcher.install(); }

  bool loadMp4(const std::string& path) { return test_load::loadMp4Telemetry(*info, path); }
  bool loadRcv(const std::string& path) { return test_load::loadRcvTelemetry(*info, path); }
  bool load(const std::string& path) {
    info->init();
    main->setModelType(ModelType::UNKNOWN);
    return path.ends_with(".rcv") ? loadRcv(path) : loadMp4(path);
  }

  // A records text as the native side replies it, in place of what was loaded.
  bool loadReply(const ChannelValue& reply) {
    info->init();
    main->setModelType(ModelType::UNKNOWN);
    return info->loadSubtitleReplyMP4(reply).has_value();
  }

  SensorAreaState state(int64_t durationSec, int64_t positionMs = 0) const {
    SensorAreaState s;
    s.controller = info;
    s.family = info->infoFamily();
    s.durationSec = durationSec;
    s.positionMs = positionMs;
    s.background = kGround;
    return s;
  }

  MethodChannel channel{kChannelName};
  Dispatcher dispatcher{channel, defaultNativeServices()};
  ControllerRegistry registry;
  MainController* main = registry.emplace<MainController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
};

QImage blank(qreal dpr) {
  QImage image(static_cast<int>(kWidth * dpr), static_cast<int>(kMarkerBarHeight * dpr), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

QImage uncached(const SensorAreaState& s, qreal dpr = 1) {
  QImage image = blank(dpr);
  QPainter p(&image);
  paintSensorAreaUncached(p, kWidth, s);
  return image;
}

QImage cached(SensorAreaPainter& painter, const SensorAreaState& s, qreal dpr = 1) {
  QImage image = blank(dpr);
  QPainter p(&image);
  painter.paint(p, kWidth, s);
  return image;
}

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

int countNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += near(image.pixelColor(x, y), colour, tolerance);
  return n;
}

// For a person to look at; not a check.
void saveShot(const QImage& image, const std::string& name) {
  const QString shots = QStringLiteral(ZAVIX_BUILD_DIR "/screenshots");
  if (QDir().mkpath(shots)) image.save(shots + "/" + QString::fromStdString(name));
}

int brightness(const QColor& c) { return c.red() + c.green() + c.blue(); }

const QRect kChartPlot(21, 0, kWidth - 26, kGSensorChartHeight);
const QRect kStrip(21, kGSensorChartHeight, kWidth - 26, kEventBarGraphHeight);

// The records text of "getSubtitle" for a VIGL camera holding still: constant G-sensor values.
ChannelValue steadyVigl(double x, double y, double z, int samples) {
  std::string text;
  for (int i = 0; i < samples; ++i) {
    text += R"({")" + std::to_string(i * 100) + R"(":{"MODEL":"VIGL40","VERSION":"2.4.1","GSENSOR":{"X":)" + std::to_string(x) +
            R"(,"Y":)" + std::to_string(y) + R"(,"Z":)" + std::to_string(z) + "}}}\r\n";
  }
  return ChannelMap{{"result", "success"}, {"stringlist", text}};
}

TEST_F(ChartRender, LinesCursorAndShade) {
  // 325 mG sits at y 40.5, 125 at 52.5, -675 at 100.5: each line fills one whole pixel row.
  ASSERT_TRUE(loadReply(steadyVigl(325, 125, -675, 50)));
  ASSERT_EQ(info->infoFamily(), ModelType::VIGL);
  const QImage start = uncached(state(5, 0));
  for (const int x : {30, 300, 740}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(at(start, x, 40), kGSensorColorX);
    EXPECT_EQ(at(start, x, 52), kGSensorColorY);
    EXPECT_EQ(at(start, x, 100), kGSensorColorZ);
    EXPECT_EQ(at(start, x, 38), kChartDarkGrey);
  }
  // Nothing of the lines left of the margin or past the plot.
  EXPECT_FALSE(near(at(start, 10, 40), kGSensorColorX, 40));
  EXPECT_FALSE(near(at(start, 748, 40), kGSensorColorX, 40));

  // Half way: the cursor is one white column through chart and strip; what was played is darker.
  const QImage half = uncached(state(5, 2500));
  for (const int y : {0, 40, 150, 194}) EXPECT_EQ(at(half, 383, y), QColor(Qt::white)) << y;
  EXPECT_NE(at(half, 384, 10), QColor(Qt::white));
  EXPECT_NE(at(half, 382, 10), QColor(Qt::white));
  EXPECT_LT(brightness(at(half, 100, 10)), brightness(at(start, 100, 10)));
  EXPECT_LT(brightness(at(half, 100, 40)), brightness(at(start, 100, 40)));
  EXPECT_EQ(at(half, 500, 10), at(start, 500, 10));
  // At the start the cursor is at the margin with nothing shaded; past the end it stays at W - 4.
  EXPECT_EQ(at(start, 20, 10), QColor(Qt::white));
  EXPECT_EQ(at(start, 100, 10), kChartDarkGrey);
  const QImage past = uncached(state(5, 9000));
  EXPECT_EQ(at(past, 746, 10), QColor(Qt::white));
  EXPECT_NE(at(past, 747, 10), QColor(Qt::white));

  // Two samples are one segment across the whole plot; one sample is no line at all.
  ASSERT_TRUE(loadReply(steadyVigl(325, 125, -675, 2)));
  const QImage two = uncached(state(5, 0));
  for (const int x : {21, 400, 745}) EXPECT_EQ(at(two, x, 40), kGSensorColorX) << x;
  ASSERT_TRUE(loadReply(steadyVigl(325, 125, -675, 1)));
  ASSERT_EQ(info->gSensorXList().size(), 1u);
  EXPECT_EQ(countNear(uncached(state(5, 0)), kChartPlot, kGSensorColorX, 40), 0);

  // Before the duration is known: background and grid, no lines, no rows or labels, no cursor.
  const QImage unknown = uncached(state(0, 2500));
  EXPECT_EQ(countNear(unknown, kChartPlot, kGSensorColorX, 40), 0);
  EXPECT_EQ(countNear(unknown, kStrip, kChartDarkGrey, 0), kStrip.width() * kStrip.height());
  EXPECT_EQ(at(unknown, 20, 10), at(uncached(state(0)), 20, 10));
  for (int x = 0; x < kWidth; ++x) EXPECT_NE(at(unknown, x, 150), QColor(Qt::white)) << x;
  // The grid is there all the same: a dash row and the zero line.
  EXPECT_NE(at(unknown, 21, 15), kChartDarkGrey);
  EXPECT_NE(at(unknown, 300, 60), kChartDarkGrey);
}

TEST_F(ChartRender, SpeedLimitDiscsIconsAndMissingIcons) {
  const Recordings& r = Recordings::get();
  ASSERT_TRUE(load(r.trax));
  constexpr int64_t kDuration = 40;
  const auto items = eventBarLayout(info->getEventImageList(), kDuration, kWidth, ModelType::TRAX);
  const EventBarItem* disc = nullptr;
  const EventBarItem* icon = nullptr;
  for (const EventBarItem& item : items) {
    if (item.speedLimitDisc && !disc) disc = &item;
    if (!item.speedLimitDisc && !icon) icon = &item;
  }
  ASSERT_NE(disc, nullptr) << "the recording has no speed limit";
  ASSERT_NE(icon, nullptr);
  const QImage image = uncached(state(kDuration));
  const QPoint c(static_cast<int>(disc->centre.x()), kGSensorChartHeight + static_cast<int>(disc->centre.y()));
  // A red ring round a white disc; the level is written on it.
  EXPECT_TRUE(near(at(image, c.x() + 11, c.y()), QColor(0xF4, 0x43, 0x36), 30)) << at(image, c.x() + 11, c.y()).name().toStdString();
  EXPECT_TRUE(near(at(image, c.x(), c.y() - 11), QColor(0xF4, 0x43, 0x36), 30));
  const int white = countNear(image, QRect(c.x() - 8, c.y() - 8, 17, 17), Qt::white, 10);
  EXPECT_GT(white, 80);
  EXPECT_LT(white, 17 * 17 - 20) << "no level written on the disc";
  // An icon paints its rectangle; the strip around stays dark.
  const QRect target = icon->target.toAlignedRect().translated(0, kGSensorChartHeight).adjusted(2, 2, -2, -2);
  EXPECT_LT(countNear(image, target, kChartDarkGrey, 0), target.width() * target.height() / 2);

  // With only the first icon decoded, the others are left out and the discs still drawn.
  ASSERT_FALSE(loadIcons([](InfoImageNumber which) {
    return which == InfoImageNumber::SLR_ALERT ? infoImagePath(which) : QStringLiteral(":/missing.png");
  }));
  ASSERT_EQ(infoImages().size(), 1u);
  const QImage partial = uncached(state(kDuration));
  EXPECT_EQ(countNear(partial, target, kChartDarkGrey, 0), target.width() * target.height());
  EXPECT_EQ(at(partial, c.x() + 11, c.y()), at(image, c.x() + 11, c.y()));
  ASSERT_TRUE(loadIcons());
}

TEST_F(ChartRender, GyroLinesOnlyForTheRecorderFamily) {
  const Recordings& r = Recordings::get();
  ASSERT_TRUE(load(r.ktl));
  ASSERT_EQ(info->infoFamily(), ModelType::KTL);
  ASSERT_GT(info->gyroXList().size(), 1u);
  SensorAreaState s = state(60);
  const QImage ktl = uncached(s);
  s.family = ModelType::VIGL;  // the same series under an MP4 family
  const QImage mp4 = uncached(s);
  for (const QColor& gyro : {kGyroColorX, kGyroColorY, kGyroColorZ}) {
    SCOPED_TRACE(gyro.name().toStdString());
    EXPECT_GT(countNear(ktl, kChartPlot, gyro, 12), 20);
    EXPECT_EQ(countNear(mp4, kChartPlot, gyro, 12), 0);
  }
  // The G-sensor lines are in both.
  EXPECT_GT(countNear(mp4, kChartPlot, kGSensorColorX, 60), 20);
  EXPECT_GT(countNear(ktl, kChartPlot, kGSensorColorX, 60), 20);

  // The unknown family's strip is its background alone.
  s.family = ModelType::UNKNOWN;
  const QImage none = uncached(s);
  EXPECT_EQ(countNear(none, kStrip, kChartDarkGrey, 0), kStrip.width() * kStrip.height());
  EXPECT_LT(countNear(ktl, kStrip, kChartDarkGrey, 0), kStrip.width() * kStrip.height());
}

// Where the two drawings differ, for the failure message.
std::string firstDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + a.pixelColor(x, y).name(QColor::HexArgb).toStdString() +
               " vs " + b.pixelColor(x, y).name(QColor::HexArgb).toStdString();
  return "";
}

TEST_F(ChartRender, CachedDrawingMatchesTheDirectOneAndFollowsTheData) {
  const Recordings& r = Recordings::get();
  struct Row {
    const char* name;
    std::string path;
    int64_t duration;
    std::optional<ModelType> family;  // overrides the loaded one
  };
  const Row rows[] = {{"vigl", r.vigl, 40, {}},  {"trax", r.trax, 40, {}}, {"prz", r.prz, 40, {}},
                      {"ktl", r.ktl, 60, {}},    {"unknown", r.trax, 40, ModelType::UNKNOWN}};
  for (const qreal dpr : {1.0, 2.0}) {
    SensorAreaPainter painter;  // one painter across recordings, as the panel keeps it
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(dpr));
      ASSERT_TRUE(load(row.path));
      SensorAreaState s = state(row.duration);
      if (row.family) s.family = *row.family;
      for (const int64_t ms : {int64_t{0}, row.duration * 500, row.duration * 1000, row.duration * 1000 + 7000}) {
        SCOPED_TRACE(ms);
        s.positionMs = ms;
        const QImage direct = uncached(s, dpr);
        const QImage reused = cached(painter, s, dpr);
        EXPECT_EQ(direct, reused) << firstDifference(direct, reused);
        if (dpr > 1 && ms == row.duration * 500) saveShot(reused, std::string("sensor_area_") + row.name + "@2x.png");
      }
      // The picture reused was made at the target's density, not drawn around.
      EXPECT_EQ(painter.cachedPicture().devicePixelRatio(), dpr);
      EXPECT_EQ(painter.cachedPicture().size(), QSize(kWidth, kMarkerBarHeight) * dpr);
    }
  }

  // Another recording into the same controller: the cached picture follows it.
  SensorAreaPainter painter;
  ASSERT_TRUE(load(r.vigl));
  const QImage before = cached(painter, state(40, 1000));
  EXPECT_EQ(before, uncached(state(40, 1000)));
  ASSERT_TRUE(loadReply(steadyVigl(325, 125, -675, 50)));
  const QImage after = cached(painter, state(40, 1000));
  EXPECT_NE(after, before);
  EXPECT_EQ(after, uncached(state(40, 1000))) << firstDifference(after, uncached(state(40, 1000)));
  // A new width or duration is drawn anew too, and so is the loading state.
  EXPECT_EQ(cached(painter, state(20, 1000)), uncached(state(20, 1000)));
  SensorAreaState loading = state(40, 1000);
  loading.loading = true;
  loading.loadingPhase = 0.25;
  const QImage turning = cached(painter, loading);
  EXPECT_EQ(turning, uncached(loading));
  // The loading box: dark grey with a grey indicator in its centre that the phase turns.
  EXPECT_EQ(at(turning, 5, 5), kChartDarkGrey);
  EXPECT_GT(countNear(turning, QRect(kWidth / 2 - 20, kMarkerBarHeight / 2 - 20, 40, 40), kChartGrey, 8), 30);
  loading.loadingPhase = 0.5;
  EXPECT_NE(uncached(loading), turning);
}

}  // namespace
}  // namespace zavix::app
