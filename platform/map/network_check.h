#pragma once
// Whether the map's tiles can be had.

#include <functional>

#include <QObject>
#include <QString>

namespace zavix::platform {

// QNetworkInformation's reachability where a backend answers; where none does (or it does not
// know), where the tiles come from this machine, or where the template is a file:// one, a probe of
// the tile source: a file:// source whose folder holds tiles counts as connected, an http(s) source
// must answer a request for tile 0/0/0 within 5 s. done is called once, later, on context's
// thread; never when context is gone.
void checkConnectivity(const QString& tileUrlTemplate, QObject* context, std::function<void(bool)> done);

// The same check with the probe's User-Agent given. Without one the probe sends the agent last
// given to tileUserAgent's setter (MapView::setUserAgent sets it), else the application's name and
// version: tile servers refuse anonymous clients, which would read as offline.
void checkConnectivity(const QString& tileUrlTemplate, const QByteArray& userAgent, QObject* context,
                       std::function<void(bool)> done);
void setTileUserAgent(const QByteArray& agent);
QByteArray tileUserAgent();

}  // namespace zavix::platform
