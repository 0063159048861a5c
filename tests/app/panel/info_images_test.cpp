// The event icons of the event bars: one decoded picture per image ordinal, loaded once at start-up.

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/model/subtitle_data/info/info_images.h"

namespace zavix::app {
namespace {

// Runs a load to its end; nullopt when done never came.
std::optional<bool> loadAndWait(qreal devicePixelRatio, InfoImageResolver resolve = {}) {
  std::optional<bool> result;
  loadInfoImages([&](bool ok) { result = ok; }, devicePixelRatio, std::move(resolve));
  // Nothing is decoded inside the call: the list starts empty and fills on the event loop.
  EXPECT_TRUE(infoImages().empty());
  EXPECT_FALSE(result.has_value());
  // A load that never ends shows as nullopt in the caller.
  (void)QTest::qWaitFor([&] { return result.has_value(); }, 30000);
  return result;
}

int visiblePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).alpha() > 0;
  return n;
}

int differingPixels(const QImage& a, const QImage& b) {
  const QImage ca = a.convertToFormat(QImage::Format_ARGB32);
  const QImage cb = b.convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < ca.height(); ++y)
    for (int x = 0; x < ca.width(); ++x) n += ca.pixel(x, y) != cb.pixel(x, y);
  return n;
}

TEST(InfoImages, EveryOrdinalHoldsItsOwnIconAtBothDensities) {
  const QSize logical(24, 24);  // the bar graphs draw their icons 23 px wide in a 23 px row
  for (const qreal dpr : {1.0, 2.0}) {
    SCOPED_TRACE(dpr);
    ASSERT_EQ(loadAndWait(dpr), std::optional<bool>(true));
    const auto& images = infoImages();
    ASSERT_EQ(images.size(), static_cast<size_t>(kInfoImageCount));
    for (int i = 0; i < kInfoImageCount; ++i) {
      const auto image = static_cast<InfoImageNumber>(i);
      SCOPED_TRACE(infoImageName(image));
      const QImage& icon = images[i];
      const QImage fromAsset(infoImagePath(image, dpr));
      ASSERT_FALSE(fromAsset.isNull()) << infoImagePath(image, dpr).toStdString();
      // Indexed by ordinal: the entry is the picture of that ordinal's asset.
      EXPECT_EQ(differingPixels(icon, fromAsset), 0);
      EXPECT_EQ(icon.size(), logical * dpr);
      EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(logical));
      // Mostly drawn: a badge, not a stray mark.
      EXPECT_GT(visiblePixels(icon), icon.width() * icon.height() / 2);
    }
    // Two ordinals look alike only where the table gives them one asset; otherwise they differ
    // in more than a few pixels, so a user can tell them apart.
    for (int i = 0; i < kInfoImageCount; ++i) {
      for (int j = i + 1; j < kInfoImageCount; ++j) {
        const auto a = static_cast<InfoImageNumber>(i);
        const auto b = static_cast<InfoImageNumber>(j);
        const bool shared = QString(eventBarIconAsset(a)) == QString(eventBarIconAsset(b));
        const int differing = differingPixels(images[i], images[j]);
        if (shared) {
          EXPECT_EQ(differing, 0) << infoImageName(a) << " " << infoImageName(b);
        } else {
          EXPECT_GT(differing, images[i].width() * images[i].height() / 50) << infoImageName(a) << " " << infoImageName(b);
        }
      }
    }
  }
}

TEST(InfoImages, AMissingIconStopsTheLoadAndKeepsThoseBefore) {
  const int broken = static_cast<int>(InfoImageNumber::SMOKING_ALERT);
  const auto resolve = [broken](InfoImageNumber image) {
    return static_cast<int>(image) == broken ? QStringLiteral(":/assets/event/bar/missing.png") : infoImagePath(image);
  };
  EXPECT_EQ(loadAndWait(1, resolve), std::optional<bool>(false));
  EXPECT_EQ(infoImages().size(), static_cast<size_t>(broken));
  // A new load starts from an empty list rather than adding to the old one.
  EXPECT_EQ(loadAndWait(1), std::optional<bool>(true));
  EXPECT_EQ(infoImages().size(), static_cast<size_t>(kInfoImageCount));
}

struct PanelPicture {
  const char* path;
  QSize size;
};

// The event area's pictures, at the size the panel lays each out; alert and quiet forms of one
// state sit next to each other.
const std::vector<PanelPicture>& panelPictures() {
  static const std::vector<PanelPicture> pictures = {
      {"event/signal_left_on", {20, 20}},       {"event/signal_left_none", {20, 20}},
      {"event/signal_right_on", {20, 20}},      {"event/signal_right_none", {20, 20}},
      {"event/line_left_alert", {25, 30}},      {"event/line_left_none", {25, 30}},
      {"event/line_right_alert", {25, 30}},     {"event/line_right_none", {25, 30}},
      {"event/car_serious", {40, 40}},          {"event/car_caution_alert", {40, 40}},
      {"event/car_forward", {40, 40}},          {"event/car_none", {40, 40}},
      {"event/pcw_serious", {30, 30}},          {"event/pcw_forward", {30, 30}},
      {"event/pcw_none", {30, 30}},             {"event/brake_alert", {30, 30}},
      {"event/brake_none", {30, 30}},           {"event/slr_icon", {30, 30}},
      {"event/slr_none", {30, 30}},             {"event/distraction_alert", {40, 40}},
      {"event/distraction_none", {40, 40}},     {"event/yawning_alert", {40, 40}},
      {"event/yawning_none", {40, 40}},         {"event/drowsiness_alert", {40, 40}},
      {"event/drowsiness_none", {40, 40}},      {"event/phone_alert", {40, 40}},
      {"event/phone_none", {40, 40}},           {"event/smoking_alert", {40, 40}},
      {"event/smoking_none", {40, 40}},         {"event/no-seatbelt_alert", {40, 40}},
      {"event/no-seatbelt_none", {40, 40}},     {"button/report", {60, 60}},
  };
  return pictures;
}

QString panelPicturePath(const PanelPicture& p, int scale) {
  return QStringLiteral(":/assets/") + p.path + (scale > 1 ? "@2x.png" : ".png");
}

TEST(InfoPanelPictures, EachIsThereAtItsSizeAndDiffersFromEveryOther) {
  const auto& pictures = panelPictures();
  for (const int scale : {1, 2}) {
    std::vector<QImage> loaded;
    for (const PanelPicture& p : pictures) {
      SCOPED_TRACE(p.path);
      const QImage image(panelPicturePath(p, scale));
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.size(), p.size * scale);
      EXPECT_GT(visiblePixels(image), 0);
      loaded.push_back(image);
    }
    for (size_t i = 0; i < loaded.size(); ++i) {
      for (size_t j = i + 1; j < loaded.size(); ++j) {
        if (loaded[i].size() != loaded[j].size()) continue;
        EXPECT_GT(differingPixels(loaded[i], loaded[j]), 20 * scale) << pictures[i].path << " " << pictures[j].path;
      }
    }
  }
}

// All icons at 1x and 2x on the bar graphs' dark ground, for a person to look at.
TEST(InfoImages, ContactSheet) {
  constexpr int kColumns = 8;
  constexpr int kCell = 84;
  const int rows = (kInfoImageCount + kColumns - 1) / kColumns;
  QImage sheet(kColumns * kCell * 2, rows * kCell + 20, QImage::Format_ARGB32);
  sheet.fill(QColor(0x30, 0x30, 0x30));
  QPainter painter(&sheet);
  QFont font("sans-serif");
  font.setPixelSize(8);
  painter.setFont(font);
  for (const qreal dpr : {1.0, 2.0}) {
    ASSERT_EQ(loadAndWait(dpr), std::optional<bool>(true));
    const int left = dpr > 1 ? kColumns * kCell : 0;
    painter.setPen(Qt::white);
    painter.drawText(left + 4, 12, dpr > 1 ? "2x (shown at pixel size)" : "1x");
    for (int i = 0; i < kInfoImageCount; ++i) {
      const QImage& icon = infoImages()[i];
      const int x = left + (i % kColumns) * kCell;
      const int y = 20 + (i / kColumns) * kCell;
      const int w = icon.width();
      painter.drawImage(QRect(x + (kCell - w) / 2, y + 2, w, icon.height()), icon);
      painter.setPen(QColor(0xC0, 0xC0, 0xC0));
      painter.drawText(QRect(x, y + 52, kCell, 24), Qt::AlignHCenter | Qt::TextWrapAnywhere,
                       QString::number(i) + " " + QString(infoImageName(static_cast<InfoImageNumber>(i))));
    }
  }
  painter.end();
  const QString dir = QStringLiteral(ZAVIX_BUILD_DIR "/screenshots");
  ASSERT_TRUE(QDir().mkpath(dir));
  EXPECT_TRUE(sheet.save(dir + "/info_icons.png"));

  // The event area's pictures, 1x above 2x, on the panel's ground.
  const auto& pictures = panelPictures();
  QImage panel(static_cast<int>(pictures.size()) * 64 + 8, 230, QImage::Format_ARGB32);
  panel.fill(QColor(0x26, 0x28, 0x2B));
  QPainter p(&panel);
  p.setFont(font);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const int x = 8 + static_cast<int>(i) * 64;
    p.drawImage(QPoint(x, 8), QImage(panelPicturePath(pictures[i], 1)));
    p.drawImage(QPoint(x - 8, 80), QImage(panelPicturePath(pictures[i], 2)));
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    p.drawText(QRect(x - 8, 206, 64, 24), Qt::AlignHCenter | Qt::TextWrapAnywhere, QString(pictures[i].path).mid(6));
  }
  p.end();
  EXPECT_TRUE(panel.save(dir + "/info_panel_pictures.png"));
}

}  // namespace
}  // namespace zavix::app
