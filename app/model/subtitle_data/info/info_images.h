#pragma once
// The decoded event icons of the event bars, one per InfoImageNumber ordinal. Lives on the UI
// thread: filled once at start-up, read by every redraw of the info panel.

#include <QImage>
#include <QString>
#include <functional>
#include <vector>

#include "app/model/subtitle_data/data_struct_abstract.h"

namespace zavix::app {

// The decoded icons in ordinal order; after a complete load it holds kInfoImageCount entries.
const std::vector<QImage>& infoImages();

// The resource path of an image's icon at the given density (the sharper rendering above 1).
QString infoImagePath(InfoImageNumber image, qreal devicePixelRatio = 1);

// Empties infoImages, then decodes the icons in ordinal order, each before the next, and calls
// done (on the UI thread, after this returns) with true when all were loaded. An icon that cannot be
// decoded stops the load there: done gets false and the icons before it stay in the list.
// resolve turns an image into the path to read; tests point it elsewhere.
using InfoImageResolver = std::function<QString(InfoImageNumber)>;
void loadInfoImages(std::function<void(bool)> done, qreal devicePixelRatio = 1, InfoImageResolver resolve = {});

}  // namespace zavix::app
