/*
 * Turns the selected file, the chosen screen type and the state of the players into what is on
 * screen. A change to one of them leads to VideoPictures::refresh, which reads them all afresh and
 * uses nothing from the signal, so calls may repeat or come in a different order. Geometry runs
 * from a resize of PlayerWithControls through its place() to the pictures and the overlay, which
 * share one box. Pointer events that reach PlayerWithControls are reported to the overlay.
 */
#include "app/view/video/controls/view_controls.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/view/video/overlay/extension_video_overlay.h"
#include "app/view/video/overlay/video_overlay_screen.h"
#include "app/view/video/sub_widget/control_icons.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "app/view_model/controller/video/notifier/player_notifier.h"
#include "platform/video_player.h"

namespace zavix::app {

VideoPictures::VideoPictures(ControllerRegistry& controllers, MainVideoController& video, QWidget* parent)
    : QWidget(parent), video_(video), main_(controllers.find<MainController>()) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  frontView_ = new platform::VideoView(this);
  rearView_ = new platform::VideoView(this);
  frontView_->setAccessibleName(QStringLiteral("Front camera picture"));
  rearView_->setAccessibleName(QStringLiteral("Rear camera picture"));
  frontSpinner_ = new BusySpinner(this);
  rearSpinner_ = new BusySpinner(this);
  // Qt shows children together with their parent unless they were hidden explicitly; refresh then
  // shows the ones the layout needs.
  for (QWidget* w : {static_cast<QWidget*>(frontView_), static_cast<QWidget*>(rearView_),
                     static_cast<QWidget*>(frontSpinner_), static_cast<QWidget*>(rearSpinner_)})
    w->hide();
  connect(&video_.overlayController(), &OverlayVideoController::changed, this, &VideoPictures::refresh);
  connect(&video_, &MainVideoController::videoScreenTypeChanged, this, &VideoPictures::refresh);
  if (main_) connect(main_, &MainController::selectedFileChanged, this, &VideoPictures::refresh);
  refresh();
}

void VideoPictures::refresh() {
  const std::shared_ptr<FileListModel> entry = main_ ? main_->selectedFile() : nullptr;
  layout_ = pictureLayoutFor(entry != nullptr, entry ? entry->channel : 0, video_.videoScreenType());
  const OverlayVideoController& players = video_.overlayController();
  platform::VideoPlayer* front = players.controller();
  // The rear player counts only when there are exactly two. Otherwise the rear slot has none and
  // shows its spinner if the layout includes it.
  platform::VideoPlayer* rear = players.playerCount() == 2 ? players.controllerRear() : nullptr;

  // A slot ends in one of three states: not in the layout, with view and spinner hidden; in the
  // layout with an initialised player, with the view shown; or in the layout without one, with the
  // spinner shown. The disposed check comes before the player's value is read.
  auto showSlot = [](bool shown, platform::VideoPlayer* player, platform::VideoView* view, BusySpinner* spinner) {
    const bool ready = shown && player && !player->isDisposed() && player->value().isInitialized;
    // A view holds a player only while that player is ready, so a disposed or hidden one is let go
    // here. The comparison avoids attaching the same player again at every refresh.
    if (view->player() != (ready ? player : nullptr)) view->setPlayer(ready ? player : nullptr);
    view->setVisible(ready);
    spinner->setVisible(shown && !ready);
  };
  const bool frontShown = layout_ == PictureLayout::FRONT_ONLY || layout_ == PictureLayout::DUAL;
  const bool rearShown = layout_ == PictureLayout::REAR_ONLY || layout_ == PictureLayout::DUAL;
  // A rear-only recording plays through the front player; its picture is still the rear camera's.
  const QString frontName =
      isRearOnlyRecording(entry.get()) ? QStringLiteral("Rear camera picture") : QStringLiteral("Front camera picture");
  if (frontView_->accessibleName() != frontName) frontView_->setAccessibleName(frontName);
  showSlot(frontShown, front, frontView_, frontSpinner_);
  showSlot(rearShown, rear, rearView_, rearSpinner_);
  // The layout can change without a resize, so the boxes are worked out again here.
  place();
}

void VideoPictures::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void VideoPictures::place() {
  const QRect all = rect();
  QRect frontBox = all;
  QRect rearBox = all;
  if (layout_ == PictureLayout::DUAL) {
    const int half = all.width() / 2;
    frontBox = QRect(0, 0, half, all.height());
    // The rear box takes the odd pixel: a width of 801 splits into 400 and 401, leaving no gap at
    // the right edge.
    rearBox = QRect(half, 0, all.width() - half, all.height());
  }
  frontView_->setGeometry(frontBox);
  rearView_->setGeometry(rearBox);
  const QSize spin = frontSpinner_->sizeHint();
  frontSpinner_->setGeometry(QRect(QPoint(0, 0), spin).translated(frontBox.center() - QPoint(spin.width() / 2, spin.height() / 2)));
  rearSpinner_->setGeometry(QRect(QPoint(0, 0), spin).translated(rearBox.center() - QPoint(spin.width() / 2, spin.height() / 2)));
}

PlayerWithControls::PlayerWithControls(ControllerRegistry& controllers, MainVideoController& video,
                                       PlayerNotifier& notifier, QWidget* parent)
    : QWidget(parent) {
  // Without tracking, Qt reports moves only while a button is held, and plain pointer movement
  // would not reach the overlay.
  setMouseTracking(true);
  // The order of creation is the stacking order: the overlay is made second and so lies above the
  // pictures.
  pictures_ = new VideoPictures(controllers, video, this);
  overlay_ = new IosVideoOverlayScreen(controllers, video, notifier, this);
  // A picture switches from its spinner to the video once its player is initialised.
  connect(overlay_, &IosVideoOverlayScreen::playerStateChanged, pictures_, &VideoPictures::refresh);
}

// An area of 1600 x 1000 in a 1920 x 1080 window gives a height of 900 and the box (0, 50, 1600,
// 900). With an area of 1600 x 600 that height does not fit, so the height becomes 600, the width
// 1067 and the left edge 266. A portrait window of 1080 x 1920 gives the same boxes, since the
// longer side is divided by the shorter.
QRect PlayerWithControls::contentRect(const QSize& area, const QSize& window) {
  if (area.isEmpty()) return {};
  const int longer = std::max(window.width(), window.height());
  const int shorter = std::min(window.width(), window.height());
  // A window without extent has no ratio to divide by, so the whole area is used.
  if (shorter <= 0) return QRect(QPoint(0, 0), area);
  const double aspect = static_cast<double>(longer) / shorter;
  int w = area.width();
  int h = static_cast<int>(std::lround(w / aspect));
  if (h > area.height()) {
    h = area.height();
    w = std::min(area.width(), static_cast<int>(std::lround(h * aspect)));
  }
  return QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

void PlayerWithControls::place() {
  // The ratio comes from the top-level window, while the room to fill is this widget's own size.
  const QRect box = contentRect(size(), window()->size());
  pictures_->setGeometry(box);
  overlay_->setGeometry(box);
}

void PlayerWithControls::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void PlayerWithControls::mouseMoveEvent(QMouseEvent* event) {
  overlay_->onPointerActivity();
  // The base handler leaves the event unaccepted, so it also travels on to the parent widgets.
  QWidget::mouseMoveEvent(event);
}

void PlayerWithControls::mousePressEvent(QMouseEvent* event) {
  overlay_->onPointerActivity();
  QWidget::mousePressEvent(event);
}

// The notifier is made in the initialiser list because the player area takes a reference to it in
// the body.
OverlayControlWidget::OverlayControlWidget(ControllerRegistry& controllers, MainVideoController& video, QWidget* parent)
    : QWidget(parent), notifier_(new PlayerNotifier(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  player_ = new PlayerWithControls(controllers, video, *notifier_, this);
  layout->addWidget(player_);
}

// Qt deletes children in the order they were added, so the notifier goes before the player area;
// the overlay has to stop listening before that starts.
OverlayControlWidget::~OverlayControlWidget() { detach(); }

// May run twice, once from a caller and again from the destructor, so the overlay's own detach has
// to allow a repeated call.
void OverlayControlWidget::detach() {
  if (player_) player_->overlay()->detach();
}

}  // namespace zavix::app
