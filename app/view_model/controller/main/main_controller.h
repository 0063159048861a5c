#pragma once
// Which recording is loaded and from which device family it comes; the keyboard shortcuts and the
// clean-up at close. Lives on the UI thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QHash>
#include <QString>
#include <QWidget>

#include "app/model/file_list/file_list_model.h"
#include "app/model/subtitle_data/data_struct_abstract.h"
#include "app/model/video/video_screen_type.h"

class QEvent;
class QKeyEvent;

namespace zavix {
class MethodChannel;
}

namespace zavix::app {

class ControllerRegistry;

// Names the temporary MP4 files of this run; replaced by every MainController::init.
const QString& tempVideoId();

// The keys held at this moment, kept from the press and release events. Auto-repeat releases do
// not count as releases: the key is still down. A release is matched to its press by the
// physical key where the platform names it: Shift+7 goes down as "&" and may come up as "7".
class HeldKeys {
 public:
  void update(const QKeyEvent& event);
  void clear() { keys_.clear(); }
  bool holds(int key) const;
  bool ctrl() const { return ctrl_; }
  bool shift() const { return shift_; }
  bool empty() const { return keys_.isEmpty(); }

 private:
  // Physical key (or, without one, the Qt key) -> the Qt key it went down as.
  QHash<qint64, int> keys_;
  bool ctrl_ = false;
  bool shift_ = false;
};

// Which of the playback keys the focused control takes for itself (a text field edits with all
// of them, a button presses on Space, a slider moves on the arrows); those do not play or skip.
struct FocusTakes {
  bool space = false;
  bool arrows = false;
  // The focus is in a dialog over the window, which answers all of its keys.
  bool dialog = false;
  // Letters and signs are typed (a text field, a dialog): the single-key review shortcuts stay off.
  bool text = false;
};
FocusTakes focusTakes(const QWidget* focus);

// What the held keys ask for; the first row of the shortcut table whose keys are all held.
enum class ShortcutAction {
  None,
  Close,
  FileOpen,
  FolderOpen,
  ShowFileList,
  ShowInfoScreen,
  TogglePlay,
  SkipForward,
  SkipBack,
  // The review keys.
  NextEvent,
  PreviousEvent,
  FrameForward,
  FrameBack,
  Snapshot,
  FullScreen,
  SpeedUp,
  SpeedDown,
  SpeedNormal,
  KeyHelp,
};
ShortcutAction matchShortcut(const HeldKeys& held, bool hasFrontPlayer, FocusTakes focus = {});

class MainController : public QObject {
  Q_OBJECT
 public:
  MainController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent = nullptr);
  ~MainController() override;

  const std::shared_ptr<FileListModel>& selectedFile() const { return selectedFile_; }
  void setSelectedFile(std::shared_ptr<FileListModel> file);

  ModelType modelType() const { return modelType_; }
  void setModelType(ModelType type);

  const std::string& modelName() const { return modelName_; }
  void setModelName(const std::string& name);

  const std::optional<VideoScreenType>& screenType() const { return screenType_; }
  void setScreenType(std::optional<VideoScreenType> type);

  bool shortcutBusy = false;
  std::function<void()> refreshAppbarCallback;
  std::function<void()> refreshScreenCallback;
  // Whether the info panel is still on screen; set by the main screen. Without it the panel
  // counts as gone.
  std::function<bool()> infoPanelOnScreen;
  // Gives the keyboard back to the video area (Escape in a text field); set by the main screen.
  std::function<void()> focusVideoCallback;
  // The review keys' work, where the main screen and the review tools put it.
  std::function<void(ShortcutAction)> reviewShortcut;
  // Full screen of the video area: whether it is on, and leaving it (Escape).
  std::function<bool()> isFullScreen;
  std::function<void()> leaveFullScreen;

  // The widget dialogs opened from here are shown over (the main screen).
  QWidget* context() const { return context_.data(); }
  void setContext(QWidget* context) { context_ = context; }

  // Starts following modelName; called once when the controller is registered.
  void onInit();
  // A new device: the next layout decision starts afresh.
  void onModelNameChanged();

  // Forgets the selected recording and starts a new temporary-file id.
  void init();
  // Redraws the info panel (when just switched off), the video area, the file list, the screen.
  void refreshAll();

  // Asks the native side for the window's caption. done(true) on success or a platform error
  // (which is only reported on the console), done(false) on any other failure.
  void setWindowTitle(std::function<void(bool)> done = {});

  // The shortcut table for one event; true when the event is to be swallowed: while a dialog
  // opened here is busy, and when a shortcut acted on it (a key does one thing, never two).
  bool keyHandler(QEvent* event);
  // Forgets the held keys: their releases may never reach us (a window opened or closed over
  // them, the window lost the keyboard).
  void forgetHeldKeys() { held_.clear(); }
  // Routes every key event of the application through keyHandler, for the rest of its life.
  void installKeyHandler();
  bool keyHandlerInstalled() const { return keyFilter_ != nullptr; }

  // The open dialogs; shortcutBusy is cleared when the dialog and the loading it started are over.
  void shortcutFileOpen(std::function<void()> done = {});
  void shortcutFolderOpen(std::function<void()> done = {});
  void shortcutShowInfoScreen();
  void shortcutShowFileList();
  // Asks the window to close; the main screen's close sequence follows.
  void requestWindowClose();

  // Disposes the players and deletes this run's temporary MP4 files, those of earlier ids too.
  void close(std::function<void()> done = {});

 signals:
  void selectedFileChanged();
  void modelTypeChanged(zavix::app::ModelType type);
  void modelNameChanged(const std::string& name);
  void screenTypeChanged();
  // A play, pause or skip came from the keyboard; the video controls show what it did.
  void playbackShortcutUsed();
  // An event jump landed before this event; the overlay names it.
  void eventStopReached(const QString& name);

 protected:
  ControllerRegistry& controllers() const { return controllers_; }
  MethodChannel& channel() const { return channel_; }

 private:
  void openFileTypeDialog(FileLoadType type, std::function<void()> done);
  void runShortcut(ShortcutAction action);

  ControllerRegistry& controllers_;
  MethodChannel& channel_;
  std::shared_ptr<FileListModel> selectedFile_;
  ModelType modelType_ = ModelType::UNKNOWN;
  std::string modelName_;
  std::optional<VideoScreenType> screenType_;
  QPointer<QWidget> context_;
  HeldKeys held_;
  QObject* keyFilter_ = nullptr;
  bool initialised_ = false;
};

}  // namespace zavix::app
