/*
 * Turns tile keys into network requests or local image reads and reports the outcome as a signal.
 * The map pending_ ties the steps together: request() enters a key, and finished() or loadFile()
 * removes it before emitting. An answer whose entry is gone, or now belongs to another reply, is
 * dropped silently, which is how cancelling works. File reads have no reply to compare, so they
 * also carry the generation_ they were queued under.
 */
#include "platform/map/tile_source.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>

namespace zavix::platform {

namespace {

// Enough for the tiles of many reviewed drives at the zooms the viewer uses.
constexpr qint64 kCacheBytes = qint64{256} * 1024 * 1024;

}  // namespace

TileSource::TileSource(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {
  auto* cache = new QNetworkDiskCache(network_);
  cache->setCacheDirectory(defaultCacheDirectory());
  cache->setMaximumCacheSize(kCacheBytes);
  network_->setCache(cache);
}

// network_ is a child object, deleted only by ~QObject after pending_ is destroyed. Cancelling
// here ends the replies while the map still exists.
TileSource::~TileSource() { cancelAll(); }

QString TileSource::defaultCacheDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tiles");
}

// For a template ending in {z}/{x}/{y}, key z 3, x 5, y 2 ends in 3/5/2.
QUrl TileSource::tileUrl(const QString& urlTemplate, TileKey key) {
  QString text = urlTemplate;
  text.replace(QLatin1String("{z}"), QString::number(key.z));
  text.replace(QLatin1String("{x}"), QString::number(key.x));
  text.replace(QLatin1String("{y}"), QString::number(key.y));
  QUrl url(text);
  return url.isValid() ? url : QUrl();
}

QNetworkRequest TileSource::buildRequest(const QString& urlTemplate, TileKey key, const QByteArray& userAgent) {
  QNetworkRequest request(tileUrl(urlTemplate, key));
  if (!userAgent.isEmpty()) request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
  // A tile once fetched is good enough: reviewing a drive again must not fetch it a second time.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, true);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // In milliseconds: a transfer stalled this long is aborted and ends in finished() as an error,
  // so the key does not stay pending forever.
  request.setTransferTimeout(30000);
  return request;
}

bool TileSource::isFileTemplate(const QString& urlTemplate) {
  return urlTemplate.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

void TileSource::setUrlTemplate(const QString& urlTemplate) {
  if (urlTemplate == template_) return;
  // Must come before request() can use the new template: a key still pending would make request()
  // return early and leave the old map's tile on its way.
  cancelAll();
  template_ = urlTemplate;
}

bool TileSource::isPending(TileKey key) const { return pending_.count(key) != 0; }

void TileSource::request(TileKey key) {
  if (template_.isEmpty() || pending_.count(key)) return;
  const int count = 1 << key.z;
  // Zoom z has 2^z tiles a side: at z 3 count is 8, so x and y run from 0 to 7. A key outside the
  // grid gets no signal.
  if (key.z < 0 || key.z > kMaxNativeZoom || key.x < 0 || key.y < 0 || key.x >= count || key.y >= count) return;
  if (isFileTemplate(template_)) {
    // Read on the next turn of the event loop, so the caller is never re-entered.
    pending_.emplace(key, nullptr);
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(this, [this, key, generation] { loadFile(key, generation); }, Qt::QueuedConnection);
    return;
  }
  const QNetworkRequest request = buildRequest(template_, key, userAgent_);
  if (request.url().isEmpty()) return;
  QNetworkReply* reply = network_->get(request);
  pending_.emplace(key, reply);
  connect(reply, &QNetworkReply::finished, this, [this, reply, key] { finished(reply, key); });
}

void TileSource::loadFile(TileKey key, quint64 generation) {
  // After cancelAll() and a new request for the same key, two reads are queued. The older one
  // stops here instead of taking the newer one's entry.
  if (generation != generation_) return;
  const auto it = pending_.find(key);
  if (it == pending_.end() || it->second != nullptr) return;  // aborted meanwhile
  pending_.erase(it);
  QImage image(tileUrl(template_, key).toLocalFile());
  if (image.isNull())
    emit tileFailed(key);
  else
    emit tileReady(key, image);
}

void TileSource::finished(QNetworkReply* reply, TileKey key) {
  reply->deleteLater();
  const auto it = pending_.find(key);
  if (it == pending_.end() || it->second != reply) return;  // aborted: nobody waits for it
  // Removed before the signal, so a slot may request the same key again at once.
  pending_.erase(it);
  QImage image;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Status 0 means the reply carried no HTTP status. An undecodable body leaves the image null and
  // counts as a failure too.
  if (reply->error() == QNetworkReply::NoError && (status == 0 || (status >= 200 && status < 300)))
    image.loadFromData(reply->readAll());
  if (image.isNull())
    emit tileFailed(key);
  else
    emit tileReady(key, image);
}

void TileSource::retainOnly(const std::set<TileKey>& wanted) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    QNetworkReply* reply = it->second;
    // Erase before abort(): abort() emits finished at once, and finished() must find no entry, or
    // it would report a failure and change the map during this loop.
    it = pending_.erase(it);
    if (reply) {
      reply->abort();
      reply->deleteLater();
    }
  }
}

void TileSource::cancelAll() {
  ++generation_;
  retainOnly({});
}

}  // namespace zavix::platform
