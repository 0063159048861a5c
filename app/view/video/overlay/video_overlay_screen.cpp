/*
 * Builds the info text, spinner and control bar over the pictures and keeps them in step with the
 * front player. Each player notification runs _updateState, which copies the player's value into
 * latestValue_, checks for the end of the recording and redraws the widgets from that copy.
 * Showing and hiding takes a detour through the notifier: timers and pointer activity set its
 * flag, and its signal runs the fade. Work on two players is chained through joins and callbacks,
 * which may finish late, so those that touch the overlay first check that it still exists and is
 * attached.
 */
#include "app/view/video/overlay/video_overlay_screen.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyleOptionSlider>
#include <QApplication>
#include <QSlider>
#include <QVBoxLayout>

#include "app/system/dialog/blur_dialog.h"
#include "app/view/video/overlay/extension_video_overlay.h"
#include "app/view/video/sub_widget/control_icons.h"
#include "app/view/video/sub_widget/play_pause_widget.h"
#include "app/view/video/sub_widget/video_progress_bar.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/utils/global/join.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "app/view_model/controller/video/notifier/player_notifier.h"

namespace zavix::app {

using std::chrono::milliseconds;

namespace {

constexpr milliseconds kInitTimeout{30000};

// Darkens the bottom of the picture so the controls read on a bright frame.
class ControlsPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    // Alpha runs from 0 at the top edge to 170 of 255 at the bottom, so the panel shows no upper
    // border.
    g.setColorAt(0, QColor(0, 0, 0, 0));
    g.setColorAt(1, QColor(0, 0, 0, 170));
    p.fillRect(rect(), g);
  }
};

// A click on the volume bar puts the level where the click is, as a drag would; a page step
// there would leave the user guessing.
class JumpSlider : public QSlider {
 public:
  using QSlider::QSlider;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
      QStyleOptionSlider option;
      initStyleOption(&option);
      const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
      const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
      // A press on the handle itself keeps the value; moving it to the click would make the level
      // jump as a drag begins.
      if (!handle.contains(event->position().toPoint())) {
        // The handle's left edge travels over the groove less the handle's width. With a groove of
        // 80 starting at 0 and a handle of 10, the span is 70; a click at 40 gives x = 35, which
        // is 50 in a range of 0 to 100.
        const int span = groove.width() - handle.width();
        const int x = qRound(event->position().x()) - groove.x() - handle.width() / 2;
        // Clicks near the ends give an x below 0 or above the span; Qt's conversion limits these
        // to the ends of the range.
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, option.upsideDown));
      }
    }
    // Now under the press, the handle follows a drag from here.
    QSlider::mousePressEvent(event);
  }
};

}  // namespace

// The three controllers found in the registry may be null, so each use checks them. The widgets
// have to exist before attach() runs, because it redraws them at once.
IosVideoOverlayScreen::IosVideoOverlayScreen(ControllerRegistry& controllers, MainVideoController& video,
                                             PlayerNotifier& notifier, QWidget* parent)
    : QWidget(parent),
      controllers_(controllers),
      video_(video),
      overlay_(video.overlayController()),
      notifier_(notifier),
      main_(controllers.find<MainController>()),
      info_(controllers.find<InfoDataController>()),
      sideBar_(controllers.find<SideBarController>()) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  // Being single shot, each start() moves the deadline to a full 3000 ms from now, so continued
  // activity keeps the controls in sight.
  hideTimer_.setSingleShot(true);
  hideTimer_.setInterval(kHideDelay);
  connect(&hideTimer_, &QTimer::timeout, this, [this] {
    // A control with the keyboard stays in sight, or its focus ring would vanish with it.
    if (controlsPanel_->isAncestorOf(QApplication::focusWidget())) return;
    // Only the notifier's flag is set here; applyHidden does the fading when the change is
    // signalled.
    notifier_.setHideStuff(true);
  });
  showTimer_.setSingleShot(true);
  showTimer_.setInterval(kShowDelay);
  connect(&showTimer_, &QTimer::timeout, this, [this] { notifier_.setHideStuff(false); });

  buildControls();

  connect(&notifier_, &PlayerNotifier::hideStuffChanged, this, &IosVideoOverlayScreen::applyHidden);
  // The front player may be another one now, so the listener moves over before the state is read.
  connect(&overlay_, &OverlayVideoController::changed, this, [this] {
    listenTo(front());
    _updateState();
  });
  // These four redraw from latestValue_ and the video controller; the player itself is not asked
  // again.
  connect(&video_, &MainVideoController::videoScreenTypeChanged, this, [this] { refreshControls(); });
  connect(&video_, &MainVideoController::isMuteChanged, this, [this] { refreshControls(); });
  connect(&video_, &MainVideoController::volumeChanged, this, [this] { refreshControls(); });
  connect(&video_, &MainVideoController::playSpeedChanged, this, [this] { refreshControls(); });
  if (main_) {
    // A play, pause or skip from the keyboard shows the controls as the pointer does.
    connect(main_, &MainController::playbackShortcutUsed, this, [this] { onPointerActivity(); });
    // The selected file decides the texts as well as the layout buttons, hence the full refresh.
    connect(main_, &MainController::selectedFileChanged, this, [this] { refresh(); });
    connect(main_, &MainController::modelTypeChanged, this, [this] { refreshInfoText(); });
    connect(main_, &MainController::modelNameChanged, this, [this] { refreshInfoText(); });
  }
  if (info_) connect(info_, &InfoDataController::currentDataChanged, this, [this] { refreshInfoText(); });

  attach();
}

// The player can outlive the overlay, so its listener has to be taken off here.
IosVideoOverlayScreen::~IosVideoOverlayScreen() { detach(); }

// Runs once, from the constructor. Signals are connected after the widgets they touch exist, and
// the event filter goes on last so that it reaches all the children made here.
void IosVideoOverlayScreen::buildControls() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  infoPanel_ = new QWidget(this);
  infoPanel_->setAttribute(Qt::WA_TranslucentBackground);
  auto* info = new QVBoxLayout(infoPanel_);
  info->setContentsMargins(12, 8, 12, 0);
  info->setSpacing(2);
  auto* infoRow = new QHBoxLayout;
  modelNameLabel_ = new OutlinedLabel(infoPanel_);
  dateTimeLabel_ = new OutlinedLabel(infoPanel_);
  dateTimeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  infoRow->addWidget(modelNameLabel_);
  infoRow->addStretch(1);
  infoRow->addWidget(dateTimeLabel_);
  info->addLayout(infoRow);
  eventLabel_ = new OutlinedLabel(infoPanel_);
  info->addWidget(eventLabel_, 0, Qt::AlignLeft);
  column->addWidget(infoPanel_);

  // Equal stretches above and below keep the spinner midway between the info text and the
  // controls.
  column->addStretch(1);
  spinner_ = new BusySpinner(this);
  spinner_->setFixedSize(spinner_->sizeHint());
  spinner_->hide();
  column->addWidget(spinner_, 0, Qt::AlignCenter);
  column->addStretch(1);

  controlsPanel_ = new ControlsPanel(this);
  auto* controls = new QVBoxLayout(controlsPanel_);
  controls->setContentsMargins(12, 4, 12, 0);
  controls->setSpacing(0);

  auto* progressRow = new QHBoxLayout;
  progressRow->setSpacing(8);
  progressBar_ = new VideoProgressBar(controlsPanel_);
  muteButton_ = new IconButton(ControlIcon::SPEAKER, QStringLiteral("Mute"), controlsPanel_);
  muteButton_->setIconExtent(20);
  volumeSlider_ = new JumpSlider(Qt::Horizontal, controlsPanel_);
  volumeSlider_->setRange(0, 100);
  volumeSlider_->setFixedWidth(kVolumeSliderWidth);
  // Tab reaches the slider but a click does not give it focus. With focus from a click, the hide
  // timer's focus check would keep the controls in sight after the mouse has left.
  volumeSlider_->setFocusPolicy(Qt::TabFocus);
  volumeSlider_->setToolTip(QStringLiteral("Volume"));
  volumeSlider_->setAccessibleName(QStringLiteral("Volume"));
  progressRow->addWidget(progressBar_, 1);
  progressRow->addWidget(muteButton_);
  progressRow->addWidget(volumeSlider_);
  controls->addLayout(progressRow);

  const int barHeight = video_.controlBarHeight();
  auto* bar = new QWidget(controlsPanel_);
  bar->setFixedHeight(barHeight);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* fileButton = new IconButton(ControlIcon::FILE, QStringLiteral("open file/folder"));
  // Without a side bar, or when it returns no widget, the plain button takes the place in the row.
  // Either way the bar becomes the parent and so the owner.
  QWidget* openMenu = sideBar_ ? sideBar_->widgetFileOpenMenu(this, fileButton) : nullptr;
  if (!openMenu) openMenu = fileButton;
  openMenu->setParent(bar);
  previousEvent_ = new IconButton(ControlIcon::EVENT_PREVIOUS, QStringLiteral("Previous event (Shift+N)"), bar);
  skipBack_ = new IconButton(ControlIcon::SKIP_BACK, QStringLiteral("Skip back 15 seconds"), bar);
  playPause_ = new PlayPauseWidget(bar);
  // A square of two thirds of the bar's height, in whole pixels: a bar of 50 gives 33.
  playPause_->setFixedSize(barHeight * 2 / 3, barHeight * 2 / 3);
  skipForward_ = new IconButton(ControlIcon::SKIP_FORWARD, QStringLiteral("Skip forward 15 seconds"), bar);
  nextEvent_ = new IconButton(ControlIcon::EVENT_NEXT, QStringLiteral("Next event (N)"), bar);
  snapshot_ = new IconButton(ControlIcon::SNAPSHOT, QStringLiteral("Snapshot (Ctrl+S)"), bar);
  positionLabel_ = new QLabel(bar);
  positionLabel_->setStyleSheet(QStringLiteral("color: #E6E8EB; font-weight: bold;"));
  layoutFront_ = new IconButton(ControlIcon::SCREEN_CH1, QStringLiteral("Single Screen(CH1)"), bar);
  layoutRear_ = new IconButton(ControlIcon::SCREEN_CH2, QStringLiteral("Single Screen(CH2)"), bar);
  layoutDual_ = new IconButton(ControlIcon::SCREEN_DUAL, QStringLiteral("Dual Screen"), bar);
  // The one showing is checked, so screen readers tell which layout is on.
  for (IconButton* b : {layoutFront_, layoutRear_, layoutDual_}) b->setCheckable(true);
  speedButton_ = new IconButton(ControlIcon::SPEED, QStringLiteral("speed settings"), bar);
  speedButton_->setText(speedLabelText(video_.playSpeed()));
  row->addWidget(openMenu);
  row->addWidget(previousEvent_);
  row->addWidget(skipBack_);
  row->addWidget(playPause_);
  row->addWidget(skipForward_);
  row->addWidget(nextEvent_);
  row->addSpacing(8);
  row->addWidget(positionLabel_);
  row->addStretch(1);
  row->addWidget(snapshot_);
  row->addWidget(layoutFront_);
  row->addWidget(layoutRear_);
  row->addWidget(layoutDual_);
  row->addWidget(speedButton_);
  controls->addWidget(bar);
  column->addWidget(controlsPanel_);

  speedMenu_ = new QMenu(this);
  speedMenu_->setAccessibleName(QStringLiteral("speed settings"));
  for (double rate : kSpeedMenuRates) {
    QAction* action = speedMenu_->addAction(speedLabelText(rate));
    connect(action, &QAction::triggered, this, [this, rate] { onSpeedChosen(rate); });
  }

  connect(playPause_, &QAbstractButton::clicked, this, &IosVideoOverlayScreen::onPlayPausePressed);
  connect(skipBack_, &QAbstractButton::clicked, this, &IosVideoOverlayScreen::onSkipBackPressed);
  if (main_ != nullptr) {
    connect(main_, &MainController::eventStopReached, this, [this](const QString& name) {
      reachedEvent_ = name;
      reachedEventShown_.start();
      refreshInfoText();
      // The extra 50 ms make sure the name's time is over when the text is redrawn, at 3050
      // against a limit of 3000. A second jump restarts the clock, so the first jump's timer finds
      // the newer name still valid and leaves it.
      QTimer::singleShot(kReachedEventMs + 50, this, [this] { refreshInfoText(); });
    });
  }
  // The buttons do what their keys do, through the same table.
  for (const auto& [button, action] : {std::pair{previousEvent_, ShortcutAction::PreviousEvent},
                                       std::pair{nextEvent_, ShortcutAction::NextEvent},
                                       std::pair{snapshot_, ShortcutAction::Snapshot}}) {
    // The controller is looked up at each click, and the click does nothing while no
    // reviewShortcut is set.
    connect(button, &QAbstractButton::clicked, this, [this, action = action] {
      if (auto* main = controllers_.find<MainController>(); main != nullptr && main->reviewShortcut) main->reviewShortcut(action);
    });
  }
  connect(skipForward_, &QAbstractButton::clicked, this, &IosVideoOverlayScreen::onSkipForwardPressed);
  connect(muteButton_, &QAbstractButton::clicked, this, &IosVideoOverlayScreen::onMutePressed);
  connect(layoutFront_, &QAbstractButton::clicked, this, [this] { onLayoutPressed(VideoScreenType::FRONT); });
  connect(layoutRear_, &QAbstractButton::clicked, this, [this] { onLayoutPressed(VideoScreenType::REAR); });
  connect(layoutDual_, &QAbstractButton::clicked, this, [this] { onLayoutPressed(VideoScreenType::DUAL); });
  connect(speedButton_, &QAbstractButton::pressed, this, [this] {
    // The menu takes the mouse, so the button never sees its release.
    speedButton_->setDown(false);
    speedMenu_->popup(speedMenuPosition());
  });
  // Runs for clicks, drags and keys alike; a slider value of 35 becomes a volume of 0.35. The
  // refresh it calls sets the slider with its signals blocked, so the two do not call each other
  // in a loop.
  connect(volumeSlider_, &QSlider::valueChanged, this, [this](int value) {
    video_.setVolume(value / 100.0);
    refreshControls();
  });
  connect(progressBar_, &VideoProgressBar::clickedAt, this, &IosVideoOverlayScreen::onProgressClicked);
  connect(progressBar_, &VideoProgressBar::dragStarted, this, &IosVideoOverlayScreen::onDragStarted);
  connect(progressBar_, &VideoProgressBar::dragEnded, this, &IosVideoOverlayScreen::onDragEnded);

  // The controls start hidden; they appear shortly after the overlay attaches.
  controlsOpacity_ = new QGraphicsOpacityEffect(controlsPanel_);
  // Opacity 0 and the mouse transparency below match controlsHidden_, which starts as true; the
  // first change to visible is therefore a real change for applyHidden.
  controlsOpacity_->setOpacity(0.0);
  controlsPanel_->setGraphicsEffect(controlsOpacity_);
  controlsPanel_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  fade_ = new QPropertyAnimation(controlsOpacity_, "opacity", this);
  fade_->setDuration(static_cast<int>(kFadeDuration.count()));

  // Pointer activity anywhere over the overlay shows the controls, also over the buttons.
  for (QWidget* child : findChildren<QWidget*>()) {
    // Without tracking, Qt reports moves only while a button is held. The speed menu is a child as
    // well, so moving through it counts as activity; a widget added after this loop would not.
    child->setMouseTracking(true);
    child->installEventFilter(this);
  }
}

IconButton* IosVideoOverlayScreen::layoutButton(VideoScreenType type) const {
  switch (type) {
    case VideoScreenType::FRONT: return layoutFront_;
    case VideoScreenType::REAR: return layoutRear_;
    case VideoScreenType::DUAL: return layoutDual_;
  }
  return nullptr;
}

// Asked anew on each use and not kept, because the overlay controller can change its player.
platform::VideoPlayer* IosVideoOverlayScreen::front() const { return overlay_.controller(); }

platform::VideoPlayer* IosVideoOverlayScreen::rear() const {
  return overlay_.playerCount() == 2 ? overlay_.controllerRear() : nullptr;
}

// Connects the overlay to the current player and arms the first showing and hiding. If the player
// is already playing, the hide timer starts now; otherwise hideOnFirstPlay_ leaves that to the
// first state that reports playing. The controls themselves appear 200 ms later through
// showTimer_.
void IosVideoOverlayScreen::attach() {
  // Has to come first: listenTo and _updateState both do nothing for a detached overlay.
  attached_ = true;
  listenTo(front());
  // The flag lives in the overlay controller, not in this widget, so an end handled earlier would
  // still be recorded there. It is cleared before the update below, which may already find an end.
  overlay_.completionHandled = false;
  _updateState();
  if (latestValue_.isPlaying) restartHideTimer();
  hideOnFirstPlay_ = !latestValue_.isPlaying;
  showTimer_.start();
}

// A second call returns at once, so calling this before the destructor does no harm. Callbacks
// already under way are not cancelled; they see attached_ as false and stop.
void IosVideoOverlayScreen::detach() {
  if (!attached_) return;
  attached_ = false;
  // Works although attached_ is already false, since listenTo removes the old listener before it
  // looks at the flag.
  listenTo(nullptr);
  hideTimer_.stop();
  showTimer_.stop();
  if (fade_) fade_->stop();
}

// Moves the one listener from the old player to the new one; null only removes it.
void IosVideoOverlayScreen::listenTo(platform::VideoPlayer* player) {
  // The same player with a live listener is left alone, or each controller change would add
  // another.
  if (player == listened_.data() && (player == nullptr || listenerId_ >= 0)) return;
  // If the old player has been destroyed, the QPointer is null and there is nothing to remove; the
  // id is reset all the same.
  if (listened_ && listenerId_ >= 0) listened_->removeListener(listenerId_);
  listened_ = nullptr;
  listenerId_ = -1;
  if (!player || !attached_) return;
  listened_ = player;
  QPointer<IosVideoOverlayScreen> self(this);
  listenerId_ = player->addListener([self] {
    if (self) self->_updateState();
  });
}

// The meeting point of player notifications, controller changes and attach(). The order matters:
// value first, then the end check that needs it, then the redraw, and last the signal to the
// pictures below.
void IosVideoOverlayScreen::_updateState() {
  if (!attached_) return;
  platform::VideoPlayer* player = front();
  // Without a player, latestValue_ keeps its last content and the widgets are drawn from that.
  if (!player) {
    refresh();
    emit playerStateChanged();
    return;
  }
  latestValue_ = player->value();
  // Sets completionHandled at the first end, so later notifications of the same end start nothing.
  // Without a side bar the recording counts as the last one.
  const RecordingEndCheck check = checkRecordingEnd(latestValue_, overlay_.completionHandled, [this] {
    return sideBar_ ? sideBar_->checkLast() : true;
  });
  // An ended recording shows no spinner even if the player still reports buffering.
  buffering_ = check.ended ? false : latestValue_.isBuffering;
  if (hideOnFirstPlay_ && latestValue_.isPlaying) {
    hideOnFirstPlay_ = false;
    restartHideTimer();
  }
  if (check.action != RecordingEndAction::NONE) playNext(check.action == RecordingEndAction::MARK_CORRUPTED_NEXT);
  refresh();
  emit playerStateChanged();
}

// Goes on to the next recording after the present call has returned: after 100 ms when the entry
// is to be marked, otherwise on a later pass of the event loop.
void IosVideoOverlayScreen::playNext(bool markCorrupted) {
  // Taken now, since the selection may be another by the time the timer fires; the shared pointer
  // keeps the entry alive until then.
  std::shared_ptr<FileListModel> entry = main_ ? main_->selectedFile() : nullptr;
  // Deferred: the next load disposes the player whose listener is running now.
  QTimer::singleShot(markCorrupted ? kCorruptedMarkDelay : milliseconds(0), this, [this, entry, markCorrupted] {
    if (!attached_) return;
    if (markCorrupted && entry) entry->playFailed = true;
    if (sideBar_) sideBar_->playNextFile(window());
  });
}

void IosVideoOverlayScreen::refresh() {
  refreshInfoText();
  refreshControls();
}

void IosVideoOverlayScreen::refreshInfoText() {
  // The info text is hidden as a whole while the model is unknown, and the labels then keep their
  // old text.
  const bool known = main_ && main_->modelType() != ModelType::UNKNOWN;
  infoPanel_->setVisible(known);
  if (!known) return;
  const std::shared_ptr<FileListModel>& entry = main_->selectedFile();
  modelNameLabel_->setText(QString::fromStdString(main_->modelName()));
  dateTimeLabel_->setText(
      frameDateTimeText(entry ? std::optional<QDateTime>(entry->dateTime) : std::nullopt, latestValue_.position));
  // Three sources in order: the current data of an entry that has not failed, then the name from
  // an event jump less than 3000 ms ago, then nothing, which hides the label.
  QString event;
  if (entry && !entry->playFailed && info_ && info_->currentData())
    event = QString::fromStdString(info_->eventInfoStateToString(*info_->currentData()));
  // Just after an event jump the record of the landing point has none yet: the event ahead is named.
  if (event.isEmpty() && reachedEventShown_.isValid() && reachedEventShown_.elapsed() < kReachedEventMs)
    event = reachedEvent_;
  eventLabel_->setText(event);
  eventLabel_->setVisible(!event.isEmpty());
}

QPoint IosVideoOverlayScreen::speedMenuPosition() const {
  // Over the button, the controls being at the bottom of the picture; from the mouse and the
  // keyboard alike, so it opens where the user looks.
  const QPoint top = speedButton_->mapToGlobal(QPoint(0, 0));
  // The menu's lower edge meets the button's top: a button at y = 700 and a menu 120 high open it
  // at 580.
  return {top.x(), top.y() - speedMenu_->sizeHint().height()};
}

// Redraws every control from the current state and can be called at any time, also without a
// selected file. It runs on each player update, so costly changes are made only when a value
// differs.
void IosVideoOverlayScreen::refreshControls() {
  playPause_->setPlaying(latestValue_.isPlaying);
  positionLabel_->setText(positionText(latestValue_.position, latestValue_.duration));
  progressBar_->setProgress(latestValue_.position, latestValue_.duration);
  spinner_->setVisible(buffering_);
  // A front volume of exactly zero shows as muted too, even when no mute was set.
  const bool muted = video_.isMute() || video_.frontVolume() == 0.0;
  muteButton_->setIcon(muted ? ControlIcon::SPEAKER_MUTED : ControlIcon::SPEAKER);
  const QString muteName = muted ? QStringLiteral("Unmute") : QStringLiteral("Mute");
  // This runs on every player update; a rename is announced to screen readers, so only a change is.
  if (muteButton_->accessibleName() != muteName) {
    muteButton_->setToolTip(muteName);
    muteButton_->setAccessibleName(muteName);
  }
  {
    // Unblocked, setValue would signal the rounded level back to the video controller as if the
    // user had moved the slider.
    const QSignalBlocker block(volumeSlider_);
    // Rounded, not cut off: 0.29 * 100 is slightly below 29 as a double, and a plain cast would
    // give 28.
    volumeSlider_->setValue(static_cast<int>(std::lround(video_.volume() * 100)));
  }
  const std::shared_ptr<FileListModel> entry = main_ ? main_->selectedFile() : nullptr;
  const int channel = entry ? entry->channel : 0;
  const bool rearOnly = isRearOnlyRecording(entry.get());
  // Empty without a selected entry, and an empty optional equals no type, so all three buttons are
  // then unchecked.
  const std::optional<VideoScreenType> shown = shownLayoutButton(entry != nullptr, channel, rearOnly, video_.videoScreenType());
  for (VideoScreenType type : {VideoScreenType::FRONT, VideoScreenType::REAR, VideoScreenType::DUAL}) {
    IconButton* button = layoutButton(type);
    // A rear-only recording's one picture is the rear camera's: its button is the one on.
    const VideoScreenType asked = rearOnly && type != VideoScreenType::DUAL
                                      ? (type == VideoScreenType::FRONT ? VideoScreenType::REAR : VideoScreenType::FRONT)
                                      : type;
    // For a rear-only entry with one channel, the rear button asks as FRONT and is enabled, the
    // front button asks as REAR and is not, and the dual button asks as itself and is not.
    button->setEnabled(layoutButtonEnabled(asked, entry != nullptr, channel));
    if (button->isChecked() != (shown == type)) button->setChecked(shown == type);
  }
  const QString speed = speedLabelText(video_.playSpeed());
  if (speedButton_->text() != speed) {
    speedButton_->setText(speed);
    // The width follows the text; a relayout on every player update would be wasted.
    speedButton_->updateGeometry();
  }
}

// Called through the notifier's signal; a repeated value is dropped so that it does not restart
// the fade.
void IosVideoOverlayScreen::applyHidden(bool hidden) {
  if (hidden == controlsHidden_) return;
  controlsHidden_ = hidden;
  // While hidden a click lands on the overlay itself, which only brings the controls back.
  controlsPanel_->setAttribute(Qt::WA_TransparentForMouseEvents, hidden);
  fade_->stop();
  // Starts from the opacity reached so far: a fade turned round at 0.4 goes on from 0.4 and does
  // not flash to full or empty first.
  fade_->setStartValue(controlsOpacity_->opacity());
  fade_->setEndValue(hidden ? 0.0 : 1.0);
  fade_->start();
}

void IosVideoOverlayScreen::restartHideTimer() {
  if (attached_) hideTimer_.start();
}

// The timer restarts even when the controls are already visible; the notifier is touched only when
// they are hidden.
void IosVideoOverlayScreen::onPointerActivity() {
  if (!attached_) return;
  restartHideTimer();
  if (notifier_.hideStuff()) notifier_.setHideStuff(false);
}

// Gets the presses that land on the overlay itself, including those over the control panel while
// it is hidden; presses on child widgets come through eventFilter.
void IosVideoOverlayScreen::mousePressEvent(QMouseEvent* event) {
  onPointerActivity();
  QWidget::mousePressEvent(event);
}

void IosVideoOverlayScreen::mouseMoveEvent(QMouseEvent* event) {
  onPointerActivity();
  QWidget::mouseMoveEvent(event);
}

bool IosVideoOverlayScreen::eventFilter(QObject* watched, QEvent* event) {
  // The keyboard reaching a control counts as the pointer does: the controls come into sight.
  if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn)
    onPointerActivity();
  // The filter only watches: the event goes on to the control, which still handles it.
  return QWidget::eventFilter(watched, event);
}

// Pauses a playing recording, or starts one in one of three ways: initialize first, rewind first
// when it stands at its end, or simply play. Where there are two players, both are made ready
// before play is called.
void IosVideoOverlayScreen::onPlayPausePressed() {
  platform::VideoPlayer* player = front();
  if (!player || !attached_) return;
  // The user has taken over, so a first start reported from here on must not arm the hide timer.
  hideOnFirstPlay_ = false;
  notifier_.setHideStuff(false);
  // The press on the button has already restarted the hide timer through the event filter, which
  // is why pausing has to stop it.
  if (player->value().isPlaying) {
    // Paused from the button: the controls stay until the pointer moves again.
    hideTimer_.stop();
    video_.pauseVideo();
    return;
  }
  restartHideTimer();
  QPointer<IosVideoOverlayScreen> self(this);
  // The speed is set in play's callback, after the start and not before it. Both steps check the
  // overlay again, as initializing may take up to 30 seconds.
  auto playAndReapply = [self] {
    if (!self || !self->attached_) return;
    self->overlay_.play([self] {
      if (self && self->attached_) self->video_.changeSpeed(self->video_.playSpeed());
    });
  };
  platform::VideoPlayer* second = rear();
  const platform::VideoPlayerValue& value = player->value();
  if (!value.isInitialized) {
    // The join gets one part per player, so its count has to follow whether there is a second one.
    Join join(second ? 2 : 1, playAndReapply);
    // The result is not looked at; the part is reported for success and failure alike.
    player->initialize(kInitTimeout, [part = join.part()](bool) { part(); });
    if (second) second->initialize(kInitTimeout, [part = join.part()](bool) { part(); });
  } else if (value.duration.count() != 0 && value.position >= value.duration) {
    Join join(second ? 2 : 1, playAndReapply);
    player->seekTo(milliseconds(0), join.part());
    if (second) second->seekTo(milliseconds(0), join.part());
  } else {
    // Ready and not at the end, so no join is needed; the speed is set again 200 ms later.
    overlay_.play();
    video_.reapplySpeedLater(kSpeedReapplyDelay);
  }
}

// The video controller does the skipping; this adds the restarted hide timer and the speed set
// again 200 ms later. The same goes for skipping forward.
void IosVideoOverlayScreen::onSkipBackPressed() {
  if (!front() || !attached_) return;
  restartHideTimer();
  video_.skipBack();
  video_.reapplySpeedLater(kSpeedReapplyDelay);
}

void IosVideoOverlayScreen::onSkipForwardPressed() {
  if (!front() || !attached_) return;
  restartHideTimer();
  video_.skipForward();
  video_.reapplySpeedLater(kSpeedReapplyDelay);
}

void IosVideoOverlayScreen::onMutePressed() {
  restartHideTimer();
  // Remember the level while the sound is on, so switching it on again restores it.
  if (!video_.isMute()) rememberedVolume_ = video_.volume();
  // With the sound on at 0.6, 0.6 is stored and passed. While muted the line above leaves it
  // alone, so the next press passes 0.6 again. Until a press has stored a level, it is 1.0.
  video_.setMute(rememberedVolume_);
  refreshControls();
}

void IosVideoOverlayScreen::onLayoutPressed(VideoScreenType type) {
  const std::shared_ptr<FileListModel> entry = main_ ? main_->selectedFile() : nullptr;
  // Checked again with the type itself, as this can be called without the button: a one-channel
  // entry accepts FRONT alone.
  if (layoutButtonEnabled(type, entry != nullptr, entry ? entry->channel : 0)) {
    video_.setVideoScreenType(type);
    if (main_) main_->setScreenType(type);
  }
  // The click flipped the button's check; the layout shown decides it.
  refreshControls();
}

void IosVideoOverlayScreen::onSpeedChosen(double rate) { video_.changeSpeed(rate); }

void IosVideoOverlayScreen::onProgressClicked(double fraction) {
  platform::VideoPlayer* player = front();
  // Clicks before the player is initialized are ignored.
  if (!player || !player->value().isInitialized) return;
  seekToFraction(fraction);
}

void IosVideoOverlayScreen::onDragStarted() {
  hideTimer_.stop();
  platform::VideoPlayer* player = front();
  if (!player || !player->value().isInitialized) return;
  // Read before the pause, after which the player would no longer report that it was playing.
  // onDragEnded uses it to decide whether to start again.
  wasPlayingBeforeDrag_ = player->value().isPlaying;
  if (wasPlayingBeforeDrag_) video_.pauseVideo();
}

// Resumes what onDragStarted paused and then seeks. An empty fraction means no seek, but playback
// still resumes.
void IosVideoOverlayScreen::onDragEnded(std::optional<double> fraction) {
  QPointer<IosVideoOverlayScreen> self(this);
  auto seekThere = [self, fraction] {
    if (self && self->attached_ && fraction) self->seekToFraction(*fraction);
  };
  if (wasPlayingBeforeDrag_ && front()) {
    // Cleared before the asynchronous start, so this drag cannot resume playback a second time.
    wasPlayingBeforeDrag_ = false;
    const bool veil = rear() != nullptr;
    // Two pictures take a moment to start together; the veil keeps clicks off meanwhile.
    if (veil) BlurDialog::createBlurLoading(window());
    overlay_.play([self, veil, seekThere] {
      // Comes before the check on the overlay: the veil has to go even if the overlay was closed
      // or detached meanwhile.
      if (veil) BlurDialog::closeBlurLoadingDialog();
      if (!self || !self->attached_) return;
      self->video_.changeSpeed(self->video_.playSpeed());
      seekThere();
    });
  } else {
    wasPlayingBeforeDrag_ = false;
    seekThere();
  }
  // Runs at once, without waiting for the start or the seek above.
  restartHideTimer();
}

// Seeks one or both players to a share of the recording. Two playing pictures are paused, moved
// and started in that order, each step waiting for both, so neither runs ahead while the other is
// still seeking.
void IosVideoOverlayScreen::seekToFraction(double fraction) {
  platform::VideoPlayer* player = front();
  if (!player) return;
  platform::VideoPlayer* second = rear();
  // Each player maps the share onto its own duration.
  const milliseconds frontTarget = ProgressBarMapping::timeAt(fraction, player->value().duration);
  if (second) {
    const milliseconds rearTarget = ProgressBarMapping::timeAt(fraction, second->value().duration);
    if (player->value().isPlaying) {
      QPointer<IosVideoOverlayScreen> self(this);
      Join paused(2, [self, frontTarget, rearTarget] {
        if (!self || !self->attached_) return;
        // The players are fetched again because either may have been replaced while the pauses
        // were under way; if one is missing, the chain ends here.
        platform::VideoPlayer* f = self->front();
        platform::VideoPlayer* r = self->rear();
        if (!f || !r) return;
        Join seeked(2, [self] {
          if (self && self->attached_) self->overlay_.play();
        });
        f->seekTo(frontTarget, seeked.part());
        r->seekTo(rearTarget, seeked.part());
      });
      player->pause(paused.part());
      second->pause(paused.part());
    } else {
      // Already paused, so both just move and stay paused.
      player->seekTo(frontTarget);
      second->seekTo(rearTarget);
    }
  } else {
    // A single player has no partner to keep in step with and seeks without a pause.
    player->seekTo(frontTarget);
  }
  // Scheduled right away and not at the end of the chain above.
  video_.reapplySpeedLater(kSpeedReapplyDelay);
}

}  // namespace zavix::app
