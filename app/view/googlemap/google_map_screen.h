#pragma once
// The map pane at the top of the side bar: street-map tiles with the recording's track, event
// markers and car, or the offline face (the default map picture under a pale cover with one line
// telling why there is no map), and over the map a cover while the play position has no fix.
// Lives on the UI thread.

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "platform/map/map_view.h"

namespace zavix::app {

class ControllerRegistry;
class UserGoogleMapController;

class GoogleMapScreen : public QWidget {
  Q_OBJECT
 public:
  // Without controllers the pane only knows its offline face.
  explicit GoogleMapScreen(QWidget* parent = nullptr);
  GoogleMapScreen(ControllerRegistry& controllers, QWidget* parent = nullptr);

  enum class Face { Offline, Map };
  Face face() const;
  bool isInternetConnected() const;
  void setInternetConnected(bool connected);
  // The line the offline face shows: no internet, or (connected, nothing to draw) no GPS data.
  QString offlineText() const;
  // The line of the cover over the map face, or nothing while the map shows uncovered.
  QString coverText() const;
  platform::MapView* mapView() const { return view_; }

  // The tiles' User-Agent: the application by its identifier, and its version.
  static QByteArray userAgent();
  // The video time of the track point nearest to pos (within a finger's width), if any.
  std::optional<int64_t> trackTimeAt(QPointF pos) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateFace();
  void updateTrack();
  void updateMarkers();
  void updateCar();
  void updateAccessibleText();
  QImage picture(const QString& assetPath);

  ControllerRegistry* controllers_ = nullptr;
  UserGoogleMapController* map_ = nullptr;
  platform::MapView* view_ = nullptr;
  QWidget* cover_ = nullptr;
  bool isInternetConnected_ = false;  // without controllers
  QPixmap offlinePicture_;
  QHash<QString, QImage> pictures_;
};

}  // namespace zavix::app
