/*
 * Decodes the event icons into one process-wide list, one icon per event-loop turn. loadInfoImages
 * empties the list and queues loadNext, which decodes an icon, appends it and queues itself again
 * until the count is reached or an icon fails. The queued lambdas share one LoadState, which keeps
 * the callback and the position alive between turns. infoImages returns a reference to that same
 * list, so it can be seen partly filled during a load.
 */
#include "app/model/subtitle_data/info/info_images.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <memory>

#include "app/system/app/app_resources.h"

namespace zavix::app {
namespace {

std::vector<QImage>& images() {
  static std::vector<QImage> list;
  return list;
}

struct LoadState {
  std::function<void(bool)> done;
  qreal devicePixelRatio = 1;
  InfoImageResolver resolve;
  int next = 0;
};

// One icon per turn of the event loop: start-up stays responsive and the order is kept.
void loadNext(std::shared_ptr<LoadState> state) {
  if (state->next == kInfoImageCount) {
    if (state->done) state->done(true);
    return;
  }
  const auto image = static_cast<InfoImageNumber>(state->next);
  QImage decoded(state->resolve ? state->resolve(image) : infoImagePath(image, state->devicePixelRatio));
  if (decoded.isNull()) {
    if (state->done) state->done(false);
    return;
  }
  // The sharper rendering paints at the icon's logical size.
  if (!state->resolve && state->devicePixelRatio > 1) decoded.setDevicePixelRatio(2);
  images().push_back(std::move(decoded));
  ++state->next;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [state] { loadNext(state); }, Qt::QueuedConnection);
}

}  // namespace

const std::vector<QImage>& infoImages() { return images(); }

QString infoImagePath(InfoImageNumber image, qreal devicePixelRatio) {
  const QString path = QStringLiteral(":/") + QString::fromLatin1(eventBarIconAsset(image));
  if (devicePixelRatio > 1) return path.chopped(4) + QStringLiteral("@2x.png");
  return path;
}

void loadInfoImages(std::function<void(bool)> done, qreal devicePixelRatio, InfoImageResolver resolve) {
  initAppResources();
  images().clear();
  images().reserve(kInfoImageCount);
  auto state = std::make_shared<LoadState>();
  state->done = std::move(done);
  state->devicePixelRatio = devicePixelRatio;
  state->resolve = std::move(resolve);
  QMetaObject::invokeMethod(QCoreApplication::instance(), [state] { loadNext(state); }, Qt::QueuedConnection);
}

}  // namespace zavix::app
