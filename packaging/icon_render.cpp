// zavix_icon_render SVG SIZE PNG
//
// Renders the program's icon at one square size for the desktop's icon theme. The PNG appears
// only when complete: a failed or interrupted run leaves the previous one (or none).

#include <cstdio>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

int main(int argc, char** argv) {
  // Rendering needs a GUI application, never a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  bool sizeOk = false;
  const int side = args.size() == 4 ? args[2].toInt(&sizeOk) : 0;
  if (!sizeOk || side < 1 || side > 4096) {
    std::fprintf(stderr, "usage: zavix_icon_render SVG SIZE PNG  (SIZE 1..4096)\n");
    return 2;
  }
  QSvgRenderer svg(args[1]);
  if (!svg.isValid()) {
    std::fprintf(stderr, "zavix_icon_render: %s is not a readable SVG file\n", qPrintable(args[1]));
    return 1;
  }
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, side, side));
  }
  QSaveFile out(args[3]);
  if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit()) {
    std::fprintf(stderr, "zavix_icon_render: cannot write %s\n", qPrintable(args[3]));
    return 1;
  }
  return 0;
}
