/*
 * Keeps a map view and a translucent cover in step with the map controller, and paints a still
 * picture itself when the map may not show. Controller signals run the update methods, which read
 * the controller afresh and push lines and markers into the view; updateFace then settles which of
 * view, cover and painted picture is visible. The other way round, the view's camera changes go
 * back to the controller as a zoom, and a click becomes a seek of the video. Without a map
 * controller view_ and cover_ stay null; updateTrack, updateMarkers and updateCar don't test for
 * that, so they may run only once both are made.
 */
#include "app/view/googlemap/google_map_screen.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include "app/model/file_list/file_list_model.h"
#include "app/system/app/app_resources.h"
#include "app/utils/global/app_version_info.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "platform/map/network_check.h"

namespace zavix::app {

namespace {

constexpr double kMinZoom = 5;
constexpr double kMaxZoom = 17;
// How far from the track a click may land and still mean it.
constexpr double kTrackHitRadius = 12;

// The pale cover with its one line, as the offline face and the map's cover draw it.
void paintCoverText(QPainter& p, const QRect& rect, const QString& text, const QFont& base) {
  p.fillRect(rect, QColor(255, 255, 255, 138));  // 54 % white
  QFont font = base;
  font.setPixelSize(18);
  font.setBold(true);
  // One line: in a narrow side bar a long translation is made smaller rather than cut.
  const int room = rect.width() - 16;
  const int needed = QFontMetrics(font).horizontalAdvance(text);
  // Text width grows roughly with pixel size, so the size is scaled by room over needed: with 200
  // pixels of room and 300 needed, 18 * 200 / 300 gives 12. The multiplication comes first because
  // room / needed would be 0 in integers. The floor of 9 means that a very long line can still run
  // past the room.
  if (room > 0 && needed > room) font.setPixelSize(std::max(9, 18 * room / needed));
  p.setFont(font);
  p.setPen(QColor(0x75, 0x75, 0x75));
  p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// Over the map face while the play position has no position to show.
class MapCover : public QWidget {
 public:
  // Clicks and drags pass through to the map beneath, so the track stays clickable while the cover
  // shows.
  explicit MapCover(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintCoverText(p, rect(), text_, font());
  }

 private:
  QString text_;
};

platform::GeoPoint geo(LatLng p) { return {p.lat, p.lon}; }

}  // namespace

GoogleMapScreen::GoogleMapScreen(QWidget* parent)
    : QWidget(parent), offlinePicture_(QStringLiteral(":/assets/googlemap/default_map.png")) {
  setMinimumHeight(0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  updateAccessibleText();
}

// Delegating first leaves a complete offline face, so returning early without a map controller is
// enough.
GoogleMapScreen::GoogleMapScreen(ControllerRegistry& controllers, QWidget* parent) : GoogleMapScreen(parent) {
  controllers_ = &controllers;
  map_ = controllers.find<UserGoogleMapController>();
  if (map_ == nullptr) return;

  view_ = new platform::MapView(this);
  view_->setObjectName(QStringLiteral("mapView"));
  view_->setAccessibleName(QStringLiteral("Map"));
  view_->setTileUrlTemplate(platform::MapView::defaultTileUrlTemplate());
  view_->setUserAgent(userAgent());
  view_->setZoomLimits(kMinZoom, kMaxZoom);
  view_->setBackgroundColour(QColor(0xE0, 0xE0, 0xE0));
  // The camera is placed before cameraChanged is connected, so this first move is not written back
  // to the controller.
  view_->moveCamera(geo(map_->initialCenter()), map_->zoom());
  cover_ = new MapCover(this);

  // The callback below is stored in the controller and can outlive the view; the guarded pointer
  // then reads null and the move is dropped.
  QPointer<platform::MapView> view(view_);
  map_->mapController().onMove = [view](LatLng centre, double zoom) {
    if (view) view->moveCamera(geo(centre), zoom);
  };
  // The user's zoom outlives the recording.
  connect(view_, &platform::MapView::cameraChanged, this,
          [this](platform::GeoPoint, double zoom) { map_->setZoom(zoom); });
  // A seek needs a track point near the click, a video controller, a front player and a loaded
  // video. If one is missing, the click does nothing.
  connect(view_, &platform::MapView::clicked, this, [this](platform::GeoPoint, QPointF pos) {
    const auto time = trackTimeAt(pos);
    auto* video = controllers_->find<MainVideoController>();
    if (time && video && video->frontPlayer() && video->isVideoLoaded())
      video->seekPlayers(std::chrono::milliseconds(*time));
  });

  const QString tiles = platform::MapView::defaultTileUrlTemplate();
  QPointer<GoogleMapScreen> self(this);
  // Lets the controller ask for a check later on. If the pane is gone by then, done is still
  // called, with false, so the caller gets its answer.
  map_->setConnectivityCheck([self, tiles](std::function<void(bool)> done) {
    if (!self) {
      done(false);
      return;
    }
    platform::checkConnectivity(tiles, self, std::move(done));
  });
  // The answer goes to the controller and not to isInternetConnected_, which is ignored while
  // there is a map controller.
  platform::checkConnectivity(tiles, this, [self](bool connected) {
    if (self && self->map_) self->map_->setInternetConnected(connected);
  });

  // New lines touch all three: the car is hidden while there are no lines, and coverText() picks
  // its words by whether there are any.
  connect(map_, &UserGoogleMapController::polylinesChanged, this, [this] {
    updateTrack();
    updateCar();
    updateFace();
  });
  connect(map_, &UserGoogleMapController::eventMarkersChanged, this, [this] { updateMarkers(); });
  connect(map_, &UserGoogleMapController::carPositionChanged, this, [this] { updateCar(); });
  connect(map_, &UserGoogleMapController::isCarGpsValidChanged, this, [this] { updateFace(); });
  connect(map_, &UserGoogleMapController::isInternetConnectedChanged, this, [this] { updateFace(); });
  // Both face() and coverText() depend on the selected file, so a new selection must refresh the
  // face even if the track stays the same.
  if (auto* main = controllers.find<MainController>())
    connect(main, &MainController::selectedFileChanged, this, [this] { updateFace(); });
  // The signals tell of later changes only, so what the controller already holds is drawn once
  // here.
  updateTrack();
  updateMarkers();
  updateCar();
  updateFace();
}

QByteArray GoogleMapScreen::userAgent() {
  return "ZavixViewer/" + AppVersionInfo::appVersion().toUtf8() + " (com.zavix.mac.viewer)";
}

bool GoogleMapScreen::isInternetConnected() const { return map_ ? map_->isInternetConnected() : isInternetConnected_; }

void GoogleMapScreen::setInternetConnected(bool connected) {
  if (map_) {
    map_->setInternetConnected(connected);
    return;
  }
  // Without a controller no signal leads to updateFace, so the name and the painting are refreshed
  // here, and only on a real change.
  if (isInternetConnected_ == connected) return;
  isInternetConnected_ = connected;
  updateAccessibleText();
  update();
}

// The map needs a view, a selected file and a connection, all at once. The result is worked out at
// each call and not stored, so visibility, painting and accessible name follow the same rule.
GoogleMapScreen::Face GoogleMapScreen::face() const {
  const auto* main = controllers_ ? controllers_->find<MainController>() : nullptr;
  const bool loaded = main != nullptr && main->selectedFile() != nullptr;
  return view_ != nullptr && loaded && isInternetConnected() ? Face::Map : Face::Offline;
}

QString GoogleMapScreen::offlineText() const {
  return isInternetConnected() ? qtTrId("google_map.error_no_gps_data") : qtTrId("google_map.error_no_internet");
}

QString GoogleMapScreen::coverText() const {
  if (map_ == nullptr) return {};
  const auto* main = controllers_->find<MainController>();
  // The conditional yields a temporary, which the const reference keeps alive to the end of the
  // method.
  const auto& entry = main ? main->selectedFile() : nullptr;
  // A file that failed to play is covered even while the controller calls the car's position
  // valid.
  if (entry && !entry->playFailed && map_->isCarGpsValid()) return {};
  return map_->polylines().empty() ? QStringLiteral("No Data") : QStringLiteral("No Signal");
}

void GoogleMapScreen::updateFace() {
  if (view_ == nullptr) return;
  const bool showMap = face() == Face::Map;
  // A child is drawn over its parent, so a visible view would hide the offline picture that
  // paintEvent draws.
  view_->setVisible(showMap);
  const QString cover = coverText();
  // The cast holds because the constructor is the only place that sets cover_, always to a
  // MapCover. It is made together with view_, so the null test above serves for both.
  static_cast<MapCover*>(cover_)->setText(cover);
  cover_->setVisible(showMap && !cover.isEmpty());
  cover_->raise();
  updateAccessibleText();
  update();
}

void GoogleMapScreen::updateTrack() {
  std::vector<platform::MapPolyline> lines;
  for (const PolyLineData& segment : map_->polylines()) {
    const TrackLineStyle style = trackLineStyle(segment.gpsState);
    platform::MapPolyline line;
    line.points.reserve(segment.list.size());
    for (const LatLng& p : segment.list) line.points.push_back(geo(p));
    line.dotted = style.dotted;
    line.colour = style.colour;
    line.width = style.width;
    line.borderColour = style.borderColour;
    line.borderWidth = style.borderWidth;
    lines.push_back(std::move(line));
  }
  std::optional<platform::MapMarker> start, end;
  const auto& segments = map_->polylines();
  // front() and back() must not be called on an empty list, hence the tests of both end segments.
  // With a single segment both markers come from its list. If a test fails, the two empty
  // optionals are still handed to the view.
  if (map_->showTrackEnds() && !segments.empty() && !segments.front().list.empty() && !segments.back().list.empty()) {
    start = platform::MapMarker{geo(segments.front().list.front()),
                                picture(QStringLiteral("assets/googlemap/start_marker.png")), {25, 30}, {25, 30},
                                QStringLiteral("Start")};
    end = platform::MapMarker{geo(segments.back().list.back()), picture(QStringLiteral("assets/googlemap/end_marker.png")),
                              {25, 30}, {25, 30}, QStringLiteral("End")};
  }
  view_->setPolylines(std::move(lines));
  view_->setTrackEndMarkers(start, end);
}

void GoogleMapScreen::updateMarkers() {
  std::vector<platform::MapMarker> markers;
  markers.reserve(map_->eventMarkers().size());
  for (const MapMarkerData& m : map_->eventMarkers()) {
    // The marker is named by its file name without the suffix: "x/brake_marker.png" gives "brake".
    // chop() only counts characters, so the name comes out right only for assets that end in
    // "_marker.png".
    QString name = m.asset.section(u'/', -1);
    name.chop(QStringLiteral("_marker.png").size());
    markers.push_back({geo(m.position), picture(m.asset), {30, 30}, {30, 30}, name});
  }
  view_->setEventMarkers(std::move(markers));
}

void GoogleMapScreen::updateCar() {
  const LatLng car = map_->carPosition();
  // Exactly 0, 0 counts as no position. A car on the equator at another longitude is still shown.
  if (map_->polylines().empty() || (car.lat == 0 && car.lon == 0)) {
    view_->setCarMarker(std::nullopt);
    return;
  }
  view_->setCarMarker(platform::MapMarker{geo(car), picture(QStringLiteral("assets/googlemap/m1.png")), {30, 30},
                                          {25, 25}, QStringLiteral("Car")});
}

std::optional<int64_t> GoogleMapScreen::trackTimeAt(QPointF pos) const {
  if (map_ == nullptr || view_ == nullptr) return std::nullopt;
  // Distances stay squared, which saves the square root. The bound starts at 12 * 12 = 144; a
  // point 6 right and 8 down of the click gives 100, is taken, and becomes the new bound. Of two
  // equally near points the later one wins. Only the stored points are tested, not the line
  // between them.
  double best = kTrackHitRadius * kTrackHitRadius;
  std::optional<int64_t> time;
  for (const PolyLineData& segment : map_->polylines()) {
    // Times and points are matched by index, and the shorter list ends the loop, so a point
    // without a time cannot be hit.
    for (size_t i = 0; i < segment.list.size() && i < segment.timesMs.size(); ++i) {
      const QPointF d = view_->toWidget(geo(segment.list[i])) - pos;
      const double distance = d.x() * d.x() + d.y() * d.y();
      if (distance <= best) {
        best = distance;
        time = segment.timesMs[i];
      }
    }
  }
  return time;
}

QImage GoogleMapScreen::picture(const QString& assetPath) {
  auto it = pictures_.find(assetPath);
  // Each path is loaded once, since updateCar asks for the same picture at every change of
  // position.
  if (it == pictures_.end())
    it = pictures_.insert(assetPath, assetPixmap(QStringLiteral(":/") + assetPath, devicePixelRatioF()).toImage());
  return *it;
}

void GoogleMapScreen::updateAccessibleText() {
  if (face() == Face::Map) {
    const QString cover = coverText();
    setAccessibleName(cover.isEmpty() ? QStringLiteral("Map") : cover);
  } else {
    setAccessibleName(offlineText());
  }
}

void GoogleMapScreen::changeEvent(QEvent* event) {
  // A locale switch installs a new translator: the line must follow it.
  if (event->type() == QEvent::LanguageChange) {
    updateAccessibleText();
    update();
  }
  QWidget::changeEvent(event);
}

void GoogleMapScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Neither child is in a layout, so both get the pane's full area by hand.
  if (view_) view_->setGeometry(rect());
  if (cover_) cover_->setGeometry(rect());
}

void GoogleMapScreen::paintEvent(QPaintEvent*) {
  if (face() == Face::Map) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.fillRect(rect(), QColor(0xE0, 0xE0, 0xE0));
  if (!offlinePicture_.isNull() && width() > 0 && height() > 0) {
    // Cover the pane: scale until both sides are filled, crop the rest around the centre.
    const QSizeF source = offlinePicture_.deviceIndependentSize();
    // The larger factor fills both sides. A 400 by 200 picture in a 300 by 300 pane has factors
    // 0.75 and 1.5; 1.5 draws it at 600 by 300, starting at x = -150, so 150 is lost on each side.
    const qreal scale = std::max(width() / source.width(), height() / source.height());
    const QSizeF drawn = source * scale;
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    // The source rectangle counts the pixmap's own pixels, while the target is in
    // device-independent units, hence size() here.
    p.drawPixmap(target, offlinePicture_, QRectF(QPointF(0, 0), offlinePicture_.size()));
  }
  paintCoverText(p, rect(), offlineText(), font());
}

}  // namespace zavix::app
