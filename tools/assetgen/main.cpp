// zavix_assetgen SVG PNG PNG2X
//
// Renders one SVG picture at the size its width and height give (PNG) and at twice that
// (PNG2X, which Qt picks on high-density screens), on a transparent background.

#include <cstdio>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

constexpr int kMaxSide = 4096;

bool render(QSvgRenderer& svg, QSize size, int scale, const QString& out) {
  QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
  }
  if (!QDir().mkpath(QFileInfo(out).absolutePath()) || !image.save(out, "PNG")) {
    std::fprintf(stderr, "zavix_assetgen: cannot write %s\n", qPrintable(out));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Rendering text needs a GUI application, never a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: zavix_assetgen SVG PNG PNG2X\n");
    return 2;
  }
  QSvgRenderer svg(args[1]);
  if (!svg.isValid()) {
    std::fprintf(stderr, "zavix_assetgen: %s is not a readable SVG file\n", qPrintable(args[1]));
    return 1;
  }
  // The picture's logical size is what its width and height attributes say.
  const QSize size = svg.defaultSize();
  if (size.width() <= 0 || size.height() <= 0 || size.width() > kMaxSide || size.height() > kMaxSide) {
    std::fprintf(stderr, "zavix_assetgen: %s needs a width and height between 1 and %d\n", qPrintable(args[1]),
                 kMaxSide);
    return 1;
  }
  return render(svg, size, 1, args[2]) && render(svg, size, 2, args[3]) ? 0 : 1;
}
