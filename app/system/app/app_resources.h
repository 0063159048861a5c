#pragma once
// The pictures and translations compiled into the application module.

#include <QString>

class QPixmap;

namespace zavix::app {

// Registers the module's resource (":/assets/..."). Linking zavix_app already registers it; this
// is a safeguard for start-up and tests that want to be sure. Safe to call more than once.
void initAppResources();

// The picture at a resource path such as ":/assets/common/common_popup_icon_info.png" for a
// screen of devicePixelRatio: the "@2x" rendering above 1, marked so that it paints at its
// logical size. Null when there is no such picture.
QPixmap assetPixmap(const QString& path, qreal devicePixelRatio);

}  // namespace zavix::app
