/*
 * Finds out whether map tiles can be had right now and hands one yes or no to a callback. A file
 * template is answered by looking for tiles on disk; an http or https template by the system's
 * reachability report where that is conclusive, otherwise by fetching one tile. The check is
 * queued to the context object's thread, and its paths share one Answer, which passes on the first
 * result. The user agent kept here is shared by the whole process and serves when the caller gives
 * none.
 */
#include "platform/map/network_check.h"

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "platform/map/tile_source.h"

namespace zavix::platform {

namespace {

constexpr int kProbeTimeoutMs = 5000;

QByteArray& sharedAgent() {
  static QByteArray agent;
  return agent;
}

// The folder above the template's first placeholder: "file:///srv/tiles/{z}/{x}/{y}.png" → /srv/tiles.
QString fileTemplateRoot(const QString& urlTemplate) {
  const qsizetype brace = urlTemplate.indexOf(QLatin1Char('{'));
  QString head = brace < 0 ? urlTemplate : urlTemplate.left(brace);
  // Empty for anything but a file: URL, so a bare path yields no root and counts as having no
  // tiles.
  const QString local = QUrl(head).toLocalFile();
  return local.isEmpty() ? QString() : QDir::cleanPath(local);
}

bool fileTilesPresent(const QString& urlTemplate) {
  const QString root = fileTemplateRoot(urlTemplate);
  if (root.isEmpty()) return false;
  // Missing levels are skipped and the first PNG ends the search: with only 5 to 7 on disk, 0 to 4
  // cost one existence test each.
  for (int z = 0; z <= TileSource::kMaxNativeZoom; ++z) {
    const QString level = root + QLatin1Char('/') + QString::number(z);
    if (!QDir(level).exists()) continue;
    QDirIterator it(level, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext()) return true;
  }
  return false;
}

bool isLoopbackHost(const QUrl& url) {
  const QString host = url.host();
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Once only, and only while context lives (the caller guarantees we run on its thread).
struct Answer {
  QPointer<QObject> context;
  std::function<void(bool)> done;
  bool given = false;
  void operator()(bool connected) {
    if (given) return;
    // Set before done runs, so a nested call is dropped too.
    given = true;
    if (context && done) done(connected);
  }
};

// The manager belongs to context and the timer to the manager, so destroying context ends a
// running probe. Success, error and timeout all leave through the finished handler.
void probeHttp(const QString& urlTemplate, const QByteArray& agent, QObject* context,
               const std::shared_ptr<Answer>& answer) {
  QNetworkRequest request = TileSource::buildRequest(urlTemplate, {0, 0, 0}, agent);
  if (request.url().isEmpty()) {
    (*answer)(false);
    return;
  }
  // A cached tile says nothing about the network.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // Zero turns off the request's own timeout, which restarts whenever data moves; the timer below
  // bounds the whole probe instead.
  request.setTransferTimeout(0);
  auto* network = new QNetworkAccessManager(context);
  QNetworkReply* reply = network->get(request);
  auto* timer = new QTimer(network);
  timer->setSingleShot(true);
  // abort() makes the reply finish with an error, so a timeout is answered as false by the handler
  // below.
  QObject::connect(timer, &QTimer::timeout, reply, [reply] { reply->abort(); });
  QObject::connect(reply, &QNetworkReply::finished, network, [network, reply, answer] {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    // Deferred because the reply is still emitting its signal.
    reply->deleteLater();
    network->deleteLater();
    (*answer)(ok);
  });
  timer->start(kProbeTimeoutMs);
}

void run(const QString& urlTemplate, const QByteArray& agent, QObject* context, const std::shared_ptr<Answer>& answer) {
  if (TileSource::isFileTemplate(urlTemplate)) {
    (*answer)(fileTilesPresent(urlTemplate));
    return;
  }
  const QUrl url = TileSource::tileUrl(urlTemplate, {0, 0, 0});
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    (*answer)(false);
    return;
  }
  // The system's view of the network says nothing about a server on this machine.
  if (!isLoopbackHost(url) && (QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend() ||
                               QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))) {
    // Reached only with a loaded backend, so instance() is not null; without one the probe
    // decides.
    switch (QNetworkInformation::instance()->reachability()) {
      case QNetworkInformation::Reachability::Online:
        (*answer)(true);
        return;
      case QNetworkInformation::Reachability::Disconnected:
        (*answer)(false);
        return;
      default:
        break;  // Unknown, or only a local network or site: ask the server itself
    }
  }
  probeHttp(urlTemplate, agent, context, answer);
}

}  // namespace

void setTileUserAgent(const QByteArray& agent) { sharedAgent() = agent; }

QByteArray tileUserAgent() {
  // An agent that was set is returned unchanged; otherwise name "Viewer" with version "2.1" gives
  // "Viewer/2.1".
  if (!sharedAgent().isEmpty()) return sharedAgent();
  QByteArray agent = QCoreApplication::applicationName().toUtf8();
  if (agent.isEmpty()) agent = "ZavixViewer";
  const QByteArray version = QCoreApplication::applicationVersion().toUtf8();
  if (!version.isEmpty()) agent += '/' + version;
  return agent;
}

void checkConnectivity(const QString& tileUrlTemplate, const QByteArray& userAgent, QObject* context,
                       std::function<void(bool)> done) {
  if (!context || !done) return;
  auto answer = std::make_shared<Answer>(Answer{context, std::move(done)});
  // Settled before queuing, so a later setTileUserAgent does not affect this check.
  const QByteArray agent = userAgent.isEmpty() ? tileUserAgent() : userAgent;
  // Started on context's thread, after the caller has returned, so every answer is later and there.
  QMetaObject::invokeMethod(
      context, [tileUrlTemplate, agent, context, answer] { run(tileUrlTemplate, agent, context, answer); },
      Qt::QueuedConnection);
}

void checkConnectivity(const QString& tileUrlTemplate, QObject* context, std::function<void(bool)> done) {
  checkConnectivity(tileUrlTemplate, QByteArray(), context, std::move(done));
}

}  // namespace zavix::platform
