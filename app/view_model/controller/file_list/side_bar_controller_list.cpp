// Playing from the lists, the selection, search, play-next, tab switching and the splitters.

#include <exception>
#include <utility>

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"

namespace zavix::app {

namespace {

// Turns a chosen recording into playback and keeps the tab and scroll position in step with it. A
// double tap and play-next both run through playVideo, which hands the entry to
// MainVideoController and settles the outcome in one callback. The selected entry lives in
// MainController, where play-next, checkLast and the failure handling read it. A search replaces
// only the shown lists, so play-next still walks the full ones. Splitter updates are ignored
// unless onPanStart has begun a drag.
constexpr int kRowHeight = 22;
// Exclusive bound: a drag to exactly 220 is refused, 221 is accepted.
constexpr int kMinSideBarWidth = 220;
constexpr int kMinVideoWidth = 500;
constexpr int kBelowMap = 120;

// Keeps the list order and shares the entries with the source list, so a flag set on an entry
// shows in both.
FileList matching(const FileList& list, const QString& text) {
  FileList out;
  for (const auto& file : list)
    if (file->title.contains(text, Qt::CaseInsensitive) || file->eventName.contains(text, Qt::CaseInsensitive))
      out.append(file);
  return out;
}

}  // namespace

void SideBarController::playVideo(QWidget* context, std::shared_ptr<FileListModel> entry, bool initChannel,
                                  std::function<void(bool)> done) {
  QPointer<SideBarController> self(this);
  // A failed start marks the entry and forgets the selection, whatever went wrong. A start that
  // another recording's start replaced did not fail: the entry stays unmarked and the newer
  // recording keeps the selection.
  auto finish = [self, entry, done = std::move(done)](bool played) {
    const auto* current = self ? self->controllers().find<MainController>() : nullptr;
    // Example: A is starting when B becomes the selection; A's late failure finds B selected and
    // only reports false to its own caller.
    if (!played && current && current->selectedFile() && current->selectedFile() != entry) {
      if (done) done(false);
      return;
    }
    // A successful start also clears the mark left by an earlier failure.
    if (entry) entry->playFailed = !played;
    if (!played && self) {
      if (auto* main = self->controllers().find<MainController>()) {
        main->setSelectedFile(nullptr);
        main->refreshAll();
      }
    }
    if (done) done(played);
  };
  try {
    if (auto* info = controllers().find<InfoDataController>()) info->init();
    auto* main = controllers().find<MainController>();
    if (initChannel && main) main->setScreenType(std::nullopt);
    auto* video = controllers().find<MainVideoController>();
    // A null entry or a missing video controller still reaches finish, so the caller is told false
    // instead of waiting.
    if (!video || !entry) {
      finish(false);
      return;
    }
    video->initVideo(context, entry, initChannel, std::move(finish));
  } catch (const std::exception& e) {
    qInfo().noquote() << QStringLiteral("play failed : ") + QString::fromUtf8(e.what());
    finish(false);
  }
}

// Ignores the entry that is already selected. A failed start clears the selection, so
// double-tapping the same entry again retries it.
void SideBarController::listDoubleTap(QWidget* context, const std::shared_ptr<FileListModel>& entry) {
  const auto* main = controllers().find<MainController>();
  if (main && main->selectedFile() == entry) return;
  playVideo(context, entry);
}

// Compares pointers, not contents. A null entry therefore deselects the whole list.
void SideBarController::selectPlayListItemByElement(const std::shared_ptr<FileListModel>& entry) {
  if (fileList_.isEmpty()) return;
  for (const auto& file : fileList_) file->isSelected = file == entry;
  if (refreshFileListCallback) refreshFileListCallback();
}

void SideBarController::setTabIndex(FileEvent event) { setTabIndexValue(event == FileEvent::EVENT ? 1 : 0); }

// Each search starts from the full lists, so shortening the text brings rows back.
void SideBarController::filterFileList(const QString& text) {
  if (text.isEmpty()) {
    setNormalViewList(normalFileList_);
    setEventViewList(eventFileList_);
    return;
  }
  setNormalViewList(matching(normalFileList_, text));
  setEventViewList(matching(eventFileList_, text));
}

void SideBarController::playNextFile(QWidget* context, std::function<void(bool)> done) {
  const auto* main = controllers().find<MainController>();
  const std::shared_ptr<FileListModel> current = main ? main->selectedFile() : nullptr;
  if (!current) {
    if (done) done(false);
    return;
  }
  // The full tab list, not what a search shows.
  const bool normal = current->event != FileEvent::EVENT;
  const FileList list = normal ? normalFileList_ : eventFileList_;
  const qsizetype index = list.indexOf(current);
  // With three entries, index 1 moves on to 2, while index 2 stops here because 2 + 1 reaches the
  // size. An entry no longer in its list gives -1 and stops too.
  if (index < 0 || index + 1 >= list.size()) {
    if (done) done(false);
    return;
  }
  QPointer<SideBarController> self(this);
  QPointer<QWidget> where(context);
  playVideo(context, list[index + 1], false,
            [self, where, index, normal, done = std::move(done)](bool played) {
              // Passes the index of the recording just left; _scrollItem adds the one itself.
              if (played && self) self->_scrollItem(where, static_cast<int>(index), normal);
              if (done) done(played);
            });
}

// Uses the same test as playNextFile: true means there is nothing to move on to, which includes no
// selection and a selection missing from its list.
bool SideBarController::checkLast() const {
  const auto* main = controllers().find<MainController>();
  const std::shared_ptr<FileListModel> current = main ? main->selectedFile() : nullptr;
  if (!current) return true;
  const FileList& list = current->event == FileEvent::EVENT ? eventFileList_ : normalFileList_;
  const qsizetype index = list.indexOf(current);
  return index < 0 || index + 1 >= list.size();
}

void SideBarController::_scrollItem(QWidget* context, int index, bool normalList) {
  if (normalList && tabIndex_ == 1) setTabIndexValue(0);
  if (!normalList && tabIndex_ == 0) setTabIndexValue(1);
  // Without a context the height is 0 and the row is not centred. With index 49 and a height of
  // 800 the offset is 50 * 22 - 400 + 11 = 711.
  const int windowHeight = context ? context->window()->height() : 0;
  // Centres the row after index, the one now playing; the panel clamps it to its scroll range.
  const double offset = (index + 1) * kRowHeight - windowHeight / 2.0 + kRowHeight / 2.0;
  const FileEvent list = normalList ? FileEvent::NORMAL : FileEvent::EVENT;
  // Emitted 100 ms after the tab switch, not within it. The timer is tied to this controller and
  // dies with it.
  QTimer::singleShot(100, this, [this, list, offset] { emit scrollItemRequested(list, offset); });
}

// --- splitters ---

void SideBarController::setIsResizing(bool resizing) {
  if (resizing == isResizing_) return;
  isResizing_ = resizing;
  emit isResizingChanged(resizing);
}

void SideBarController::setIsResizeHover(bool hover) {
  if (hover == isResizeHover_) return;
  isResizeHover_ = hover;
  emit isResizeHoverChanged(hover);
}

void SideBarController::onPanStart(QPointF position) {
  setIsResizing(true);
  dragLastPosition_ = position;
}

void SideBarController::onPanUpdateWidth(QPointF position, int windowWidth) {
  if (!isResizing_) return;
  // Moving left widens the side bar.
  const int candidate = qRound(sideBarWidth_ - (position.x() - dragLastPosition_.x()));
  // A window narrower than 500 would give a negative limit, so its full width is used instead. At
  // 1280 the limit is 780.
  const int limit = windowWidth - kMinVideoWidth < 0 ? windowWidth : windowWidth - kMinVideoWidth;
  if (candidate > kMinSideBarWidth && candidate < limit) setSideBarWidth(candidate);
  dragLastPosition_ = position;
}

void SideBarController::onPanUpdateHeight(QPointF position, int windowHeight) {
  if (!isResizing_) return;
  // Moving down grows the map: height 200 and a move from y 300 to 315 give 215.
  const int candidate = qRound(mapHeight_ + (position.y() - dragLastPosition_.y()));
  const int limit = windowHeight - kBelowMap < 0 ? windowHeight : windowHeight - kBelowMap;
  if (candidate > 0 && candidate < limit) setMapHeight(candidate);
  dragLastPosition_ = position;
}

void SideBarController::onPanEnd() { setIsResizing(false); }

void SideBarController::onEnter() { setIsResizeHover(true); }

void SideBarController::onExit() { setIsResizeHover(false); }

}  // namespace zavix::app
