#include "app/view_model/controller/main/main_controller.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>
#include <uuid/uuid.h>

#include "app/utils/global/temp_video_files.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "runner/channel/method_channel.h"

namespace zavix::app {

namespace {

QString newTimeUuid() {
  uuid_t id;
  uuid_generate_time(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return QString::fromLatin1(text);
}

QString& tempVideoIdStorage() {
  static QString id = newTimeUuid();
  return id;
}

bool isKeyEvent(const QEvent* event) {
  return event != nullptr && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease);
}

// Keeps the held keys right for an event the shortcuts do not look at; null forgets them all.
using HeldKeysTracker = std::function<void(const QKeyEvent*)>;

// A window that takes the keyboard from the main one: a dialog (also one drawn inside the main
// window) or a file picker.
bool isDialog(const QObject* object) {
  const auto* widget = qobject_cast<const QWidget*>(object);
  return widget != nullptr && qobject_cast<const QDialog*>(widget) != nullptr;
}

// Sees every key event once, where it first arrives: at the top-level window. The shortcuts
// belong to the main window; key events of other windows (dialogs, pickers, menus) only keep the
// held keys right, so typing into a file picker is never swallowed.
class KeyHandlerFilter : public QObject {
 public:
  KeyHandlerFilter(MainController& controller, HeldKeysTracker tracker)
      : QObject(&controller), controller_(controller), track_(std::move(tracker)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ApplicationDeactivate:
        // Releases made in another program never reach us.
        track_(nullptr);
        return false;
      case QEvent::Show:
      case QEvent::Hide:
        // A key pressed just before a dialog or picker opens or closes is let go in a window that
        // may be gone by then, or at none.
        if (isDialog(watched)) track_(nullptr);
        return false;
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
        if (watched == mainWidget()) track_(nullptr);
        return false;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        break;
      default:
        return false;
    }
    if (!watched->isWindowType()) return false;
    QWidget* main = mainWidget();
    QWindow* mainWindow = main != nullptr ? main->windowHandle() : nullptr;
    if (watched != mainWindow) {
      track_(static_cast<QKeyEvent*>(event));
      return false;
    }
    return controller_.keyHandler(event);
  }

 private:
  QWidget* mainWidget() const {
    QWidget* context = controller_.context();
    return context != nullptr ? context->window() : nullptr;
  }

  MainController& controller_;
  HeldKeysTracker track_;
};

bool isTextInput(const QWidget* w) {
  if (w == nullptr) return false;
  if (const auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

}  // namespace

FocusTakes focusTakes(const QWidget* focus) {
  if (focus == nullptr) return {};
  // A dialog over the window answers its keys itself.
  for (const QWidget* w = focus; w != nullptr; w = w->parentWidget()) {
    if (qobject_cast<const QDialog*>(w) != nullptr) return {true, true, true, true};
  }
  if (isTextInput(focus)) return {true, true, false, true};
  if (const auto* button = qobject_cast<const QAbstractButton*>(focus)) {
    // The buttons of one exclusive set (the list's tabs) go to their neighbours with the arrows.
    const bool exclusive = button->autoExclusive() || (button->group() != nullptr && button->group()->exclusive());
    return {true, exclusive, false};
  }
  if (qobject_cast<const QAbstractSlider*>(focus) != nullptr) return {false, true, false};
  return {};
}

const QString& tempVideoId() { return tempVideoIdStorage(); }

void HeldKeys::update(const QKeyEvent& event) {
  const bool press = event.type() == QEvent::KeyPress;
  const int key = event.key();
  if (key == Qt::Key_Control) {
    // A Ctrl event carries the modifiers from before it.
    ctrl_ = press;
    return;
  }
  if (key == Qt::Key_Shift) {
    shift_ = press;
    return;
  }
  // The platform's modifier state when the key went: a Ctrl let go where we never saw it (another
  // window, another program) is right again with the next key.
  ctrl_ = event.modifiers().testFlag(Qt::ControlModifier);
  shift_ = event.modifiers().testFlag(Qt::ShiftModifier);
  if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta) return;
  const quint32 scanCode = event.nativeScanCode();
  const qint64 id = scanCode != 0 ? (qint64(1) << 32) | scanCode : qint64(key);
  if (press) {
    keys_.insert(id, key);
  } else if (!event.isAutoRepeat()) {
    keys_.remove(id);
  }
}

bool HeldKeys::holds(int key) const {
  for (auto it = keys_.cbegin(); it != keys_.cend(); ++it) {
    if (it.value() == key) return true;
  }
  return false;
}

ShortcutAction matchShortcut(const HeldKeys& held, bool hasFrontPlayer, FocusTakes focus) {
  // Shift: Must a row's key come with Shift (Yes), without it (No), or either way (Any)?
  enum class Shift { Any, Yes, No };
  struct Row {
    bool ctrl;
    int key;
    bool needsPlayer;
    ShortcutAction action;
    Shift shift = Shift::Any;
    // A key a text field or dialog types: off there.
    bool typed = false;
  };
  static constexpr Row rows[] = {
      {true, Qt::Key_Q, false, ShortcutAction::Close},
      {true, Qt::Key_O, false, ShortcutAction::FileOpen},
      {true, Qt::Key_Y, false, ShortcutAction::FolderOpen},
      {true, Qt::Key_L, false, ShortcutAction::ShowFileList},
      {true, Qt::Key_P, false, ShortcutAction::ShowInfoScreen},
      {true, Qt::Key_S, true, ShortcutAction::Snapshot},
      // Playback keys ignore the modifiers: Ctrl+Right skips like Right.
      {false, Qt::Key_Space, true, ShortcutAction::TogglePlay},
      {false, Qt::Key_Right, true, ShortcutAction::SkipForward},
      {false, Qt::Key_Left, true, ShortcutAction::SkipBack},
      {false, Qt::Key_N, true, ShortcutAction::PreviousEvent, Shift::Yes, true},
      {false, Qt::Key_N, true, ShortcutAction::NextEvent, Shift::No, true},
      {false, Qt::Key_Period, true, ShortcutAction::FrameForward, Shift::Any, true},
      {false, Qt::Key_Comma, true, ShortcutAction::FrameBack, Shift::Any, true},
      {false, Qt::Key_BracketRight, true, ShortcutAction::SpeedUp, Shift::Any, true},
      {false, Qt::Key_BracketLeft, true, ShortcutAction::SpeedDown, Shift::Any, true},
      {false, Qt::Key_Equal, true, ShortcutAction::SpeedNormal, Shift::Any, true},
      {false, Qt::Key_F11, false, ShortcutAction::FullScreen},
      {false, Qt::Key_F, false, ShortcutAction::FullScreen, Shift::Any, true},
      {false, Qt::Key_F1, false, ShortcutAction::KeyHelp},
      {false, Qt::Key_Question, false, ShortcutAction::KeyHelp, Shift::Any, true},
  };
  for (const Row& row : rows) {
    // Ctrl rows need Ctrl; the review keys stay off with it (Ctrl+N is not N).
    if (row.ctrl != held.ctrl() && (row.ctrl || row.typed)) continue;
    if (!held.holds(row.key)) continue;
    if (row.shift == Shift::Yes && !held.shift()) continue;
    if (row.shift == Shift::No && held.shift()) continue;
    if (row.needsPlayer && !hasFrontPlayer) continue;
    if (row.typed && focus.text) continue;
    if (row.key == Qt::Key_Space && focus.space) continue;
    if ((row.key == Qt::Key_Left || row.key == Qt::Key_Right) && focus.arrows) continue;
    return row.action;
  }
  return ShortcutAction::None;
}

MainController::MainController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent)
    : QObject(parent), controllers_(controllers), channel_(channel) {}

MainController::~MainController() = default;

void MainController::setSelectedFile(std::shared_ptr<FileListModel> file) {
  if (file == selectedFile_) return;
  selectedFile_ = std::move(file);
  emit selectedFileChanged();
}

void MainController::setModelType(ModelType type) {
  if (type == modelType_) return;
  modelType_ = type;
  emit modelTypeChanged(type);
}

void MainController::setModelName(const std::string& name) {
  if (name == modelName_) return;
  modelName_ = name;
  emit modelNameChanged(modelName_);
}

void MainController::setScreenType(std::optional<VideoScreenType> type) {
  if (type == screenType_) return;
  screenType_ = type;
  emit screenTypeChanged();
}

void MainController::onInit() {
  if (initialised_) return;
  initialised_ = true;
  connect(this, &MainController::modelNameChanged, this, [this](const std::string& name) {
    qDebug().noquote() << QStringLiteral("modelName 변경됨: ") + QString::fromStdString(name);
    onModelNameChanged();
  });
}

void MainController::onModelNameChanged() { setScreenType(std::nullopt); }

void MainController::init() {
  setSelectedFile(nullptr);
  tempVideoIdStorage() = newTimeUuid();
}

void MainController::refreshAll() {
  // A panel just switched off may still be on screen and needs its last redraw; a panel that is
  // gone must not be called.
  if (auto* info = controllers_.find<InfoDataController>();
      info != nullptr && !info->showInfoScreen() && info->refreshInfoScreen && infoPanelOnScreen && infoPanelOnScreen()) {
    info->refreshInfoScreen();
  }
  if (auto* video = controllers_.find<MainVideoController>(); video != nullptr && video->refreshVideoCallback) {
    video->refreshVideoCallback();
  }
  if (auto* sideBar = controllers_.find<SideBarController>(); sideBar != nullptr && sideBar->refreshFileListCallback) {
    sideBar->refreshFileListCallback();
  }
  if (refreshScreenCallback) refreshScreenCallback();
}

void MainController::setWindowTitle(std::function<void(bool)> done) {
  channel_.invokeMethod("setWindowTitle", ChannelMap{{"title", "Zavix Viewer"}},
                        [done = std::move(done)](const MethodReply& reply) {
                          bool ok = true;
                          switch (reply.kind) {
                            case MethodReply::Kind::Success:
                              break;
                            case MethodReply::Kind::Error:
                              qInfo().noquote() << QStringLiteral("Failed to set window title: '") +
                                                       QString::fromStdString(reply.errorMessage) + QStringLiteral("'.");
                              break;
                            case MethodReply::Kind::NotImplemented:
                              qWarning().noquote() << "setWindowTitle: the native side does not offer it";
                              ok = false;
                              break;
                          }
                          if (done) done(ok);
                        });
}

bool MainController::keyHandler(QEvent* event) {
  const bool key = isKeyEvent(event);
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  // The held keys follow every event, swallowed or not, so no key stays down in our view.
  if (key) held_.update(*keyEvent);
  if (shortcutBusy) return true;
  if (!key) return false;
  QWidget* focus = QApplication::focusWidget();
  const FocusTakes takes = focusTakes(focus);
  if (keyEvent->type() == QEvent::KeyPress && keyEvent->key() == Qt::Key_Escape && isTextInput(focus) &&
      !takes.dialog && focusVideoCallback) {
    focusVideoCallback();
    return true;
  }
  if (keyEvent->type() == QEvent::KeyPress && keyEvent->key() == Qt::Key_Escape && !takes.dialog && isFullScreen &&
      isFullScreen() && leaveFullScreen) {
    leaveFullScreen();
    return true;
  }
  auto* video = controllers_.find<MainVideoController>();
  const ShortcutAction action = matchShortcut(held_, video != nullptr && video->hasFrontPlayer(), takes);
  runShortcut(action);
  return action != ShortcutAction::None;
}

void MainController::runShortcut(ShortcutAction action) {
  auto* video = controllers_.find<MainVideoController>();
  switch (action) {
    case ShortcutAction::None:
      return;
    case ShortcutAction::Close:
      requestWindowClose();
      return;
    case ShortcutAction::FileOpen:
      shortcutBusy = true;
      shortcutFileOpen();
      return;
    case ShortcutAction::FolderOpen:
      shortcutBusy = true;
      shortcutFolderOpen();
      return;
    case ShortcutAction::ShowFileList:
      shortcutBusy = true;
      shortcutShowFileList();
      return;
    case ShortcutAction::ShowInfoScreen:
      shortcutBusy = true;
      shortcutShowInfoScreen();
      return;
    case ShortcutAction::TogglePlay:
      if (video == nullptr) return;
      // What the last toggle asked for, not what the player has reported yet: quick presses
      // would otherwise all ask for the same thing.
      if (video->willBePlaying()) {
        video->pauseVideo();
      } else {
        video->playVideo();
      }
      emit playbackShortcutUsed();
      return;
    case ShortcutAction::SkipForward:
      if (video != nullptr) video->skipForward();
      emit playbackShortcutUsed();
      return;
    case ShortcutAction::SkipBack:
      if (video != nullptr) video->skipBack();
      emit playbackShortcutUsed();
      return;
    case ShortcutAction::NextEvent:
    case ShortcutAction::PreviousEvent:
    case ShortcutAction::FrameForward:
    case ShortcutAction::FrameBack:
    case ShortcutAction::Snapshot:
    case ShortcutAction::SpeedUp:
    case ShortcutAction::SpeedDown:
    case ShortcutAction::SpeedNormal:
      if (reviewShortcut) reviewShortcut(action);
      emit playbackShortcutUsed();
      return;
    case ShortcutAction::FullScreen:
    case ShortcutAction::KeyHelp:
      if (reviewShortcut) reviewShortcut(action);
      return;
  }
}

void MainController::installKeyHandler() {
  if (keyFilter_ != nullptr || QCoreApplication::instance() == nullptr) return;
  auto* filter = new KeyHandlerFilter(*this, [this](const QKeyEvent* event) {
    if (event == nullptr) {
      held_.clear();
    } else {
      held_.update(*event);
    }
  });
  QCoreApplication::instance()->installEventFilter(filter);
  keyFilter_ = filter;
}

void MainController::openFileTypeDialog(FileLoadType type, std::function<void()> done) {
  auto finish = [this, done = std::move(done)]() {
    shortcutBusy = false;
    if (done) done();
  };
  auto* sideBar = controllers_.find<SideBarController>();
  if (sideBar == nullptr) {
    finish();
    return;
  }
  sideBar->loadFileTypeDialog(context(), type, std::move(finish));
}

void MainController::shortcutFileOpen(std::function<void()> done) { openFileTypeDialog(FileLoadType::FILE, std::move(done)); }

void MainController::shortcutFolderOpen(std::function<void()> done) {
  openFileTypeDialog(FileLoadType::FOLDER, std::move(done));
}

void MainController::shortcutShowInfoScreen() {
  if (auto* info = controllers_.find<InfoDataController>()) info->setShowInfoScreen(!info->showInfoScreen());
  shortcutBusy = false;
  if (refreshAppbarCallback) refreshAppbarCallback();
  refreshAll();
}

void MainController::shortcutShowFileList() {
  if (auto* sideBar = controllers_.find<SideBarController>()) sideBar->setFileListVisible(!sideBar->fileListVisible());
  shortcutBusy = false;
  if (refreshAppbarCallback) refreshAppbarCallback();
}

void MainController::requestWindowClose() {
  if (QWidget* c = context()) c->window()->close();
}

void MainController::close(std::function<void()> done) {
  if (auto* video = controllers_.find<MainVideoController>()) video->disposeVideo();
  for (const QString& path : {MainVideoController::frontTempVideoPath(), MainVideoController::rearTempVideoPath()}) {
    if (QFileInfo::exists(path) && !QFile::remove(path)) qWarning().noquote() << "Cannot delete" << path;
  }
  // The copies of earlier recordings too, under the ids before this one.
  TempVideoFiles::removeAll();
  if (done) done();
}

}  // namespace zavix::app
