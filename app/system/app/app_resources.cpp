/*
 * Registers the compiled-in assets once per process and loads pixmaps by path, preferring an
 * existing @2x file above density 1.
 */
#include "app/system/app/app_resources.h"

#include <QFile>
#include <QPixmap>
#include <QtGlobal>

// Declared outside any namespace: rcc's registration function lives at file scope.
static void registerAssets() { Q_INIT_RESOURCE(zavix_assets); }

namespace zavix::app {

void initAppResources() {
  static const bool done = (registerAssets(), true);
  (void)done;
}

QPixmap assetPixmap(const QString& path, qreal devicePixelRatio) {
  if (devicePixelRatio > 1 && path.endsWith(QLatin1String(".png"))) {
    const QString sharp = path.chopped(4) + QStringLiteral("@2x.png");
    if (QFile::exists(sharp)) {
      QPixmap pixmap(sharp);
      // Keeps the logical size: a 48-pixel file is laid out as 24 units.
      pixmap.setDevicePixelRatio(2);
      return pixmap;
    }
  }
  return QPixmap(path);
}

}  // namespace zavix::app
