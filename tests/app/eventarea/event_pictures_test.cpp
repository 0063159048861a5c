// The KTL strips' pictures: every image the strips can show has its picture, at its size, drawn,
// and no two different pictures look alike.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <map>

#include "app/system/app/app_resources.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_ktl.h"

namespace zavix::app {
namespace {

int differingPixels(const QImage& a, const QImage& b) {
  const QImage ca = a.convertToFormat(QImage::Format_ARGB32);
  const QImage cb = b.convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < ca.height(); ++y)
    for (int x = 0; x < ca.width(); ++x) n += ca.pixel(x, y) != cb.pixel(x, y);
  return n;
}

// Alerts are drawn in red or amber.
bool alertColoured(const QImage& image) {
  const QColor c = image.pixelColor(image.width() * 12 / 100, image.height() * 88 / 100);
  return c.red() > 200 && c.blue() < 80 && c.green() < 160;
}

TEST(StripPictures, EveryImageHasItsOwnPicture) {
  initAppResources();
  // The picture of each image the strips may meet, by path; images sharing a path share a picture.
  std::map<std::string, InfoImageNumber> paths;
  for (int i = 0; i < kInfoImageCount; ++i) {
    EventImageData o;
    o.image = static_cast<InfoImageNumber>(i);
    paths.emplace(ViewModelSubtitleInfoKTL::getInfoImage(o), o.image);
  }
  ASSERT_EQ(paths.size(), 24u);
  for (const int scale : {1, 2}) {
    std::vector<std::pair<std::string, QImage>> loaded;
    for (const auto& [path, image] : paths) {
      SCOPED_TRACE(path);
      QString file = QStringLiteral(":/") + QString::fromStdString(path);
      if (scale > 1) file = file.chopped(4) + QStringLiteral("@2x.png");
      const QImage picture(file);
      ASSERT_FALSE(picture.isNull());
      EXPECT_EQ(picture.size(), QSize(32, 32) * scale);
      EXPECT_TRUE(alertColoured(picture));
      loaded.emplace_back(path, picture);
    }
    for (size_t i = 0; i < loaded.size(); ++i)
      for (size_t j = i + 1; j < loaded.size(); ++j)
        EXPECT_GT(differingPixels(loaded[i].second, loaded[j].second), 32 * 32 * scale * scale / 20)
            << loaded[i].first << " " << loaded[j].first;
  }
}

// All strip pictures side by side on the event area's ground, for a person to look at.
TEST(StripPictures, ContactSheet) {
  initAppResources();
  const QDir dir(QStringLiteral(":/assets/drv"));
  QStringList files;
  for (const QString& sub : {QStringLiteral("dsm"), QStringLiteral("adas")})
    for (const QString& f : QDir(dir.filePath(sub)).entryList({QStringLiteral("*.png")}))
      if (!f.contains(QLatin1String("@2x"))) files << dir.filePath(sub + QLatin1Char('/') + f);
  ASSERT_EQ(files.size(), 24);
  QImage sheet(files.size() * 40 + 8, 48, QImage::Format_ARGB32);
  sheet.fill(QColor(0x22, 0x26, 0x2B));
  QPainter p(&sheet);
  for (int i = 0; i < files.size(); ++i) p.drawImage(QPoint(8 + i * 40, 8), QImage(files[i]));
  p.end();
  const QString out = QStringLiteral(ZAVIX_BUILD_DIR "/screenshots");
  ASSERT_TRUE(QDir().mkpath(out));
  EXPECT_TRUE(sheet.save(out + QStringLiteral("/strip_pictures.png")));
}

}  // namespace
}  // namespace zavix::app
