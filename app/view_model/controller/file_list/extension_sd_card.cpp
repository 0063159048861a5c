// The camera's card: finding it among the drives, the menu of cards, loading one like a folder,
// and noticing a card that is plugged in or pulled out while the program runs.

#include <exception>
#include <memory>
#include <utility>

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/utils/global/utils.h"
#include "app/view/dialog/menu_button/menu_button.h"
#include "app/view/file_list/file_loading_dialog.h"
#include "app/view/file_list/sd_card_loading_dialog.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "platform/system/mount_watcher.h"
#include "runner/channel/method_channel.h"

namespace zavix::app {

namespace {

constexpr int kMinimumLoadingMilliseconds = 1000;

const QString& cardIconPath() {
  static const QString path = QStringLiteral(":/assets/file_open/sd_card.png");
  return path;
}

void notFound(QWidget* context) { Util::snackBar(QStringLiteral("Notify"), QStringLiteral("SD card not found"), context); }

// Called for non-zero codes only, since the caller skips healthy drives. Code -1 has its own text;
// every other code shares the second one, so the actual number is not shown.
QString driveErrorMessage(const QString& drive, int error) {
  return QStringLiteral("DRIVE ") + drive + QStringLiteral(" ERROR") + QLatin1Char('\n') +
         (error == -1 ? QStringLiteral("No Read SD Card") : QStringLiteral("SD Card Not Detected ( Unknown : 1117 )"));
}

// The drives of a "getDrives" reply; none when the native side gave no readable list.
std::optional<std::vector<SDDriveReading>> drivesOfReply(const MethodReply& reply) {
  // A failed call and a success whose value is not a string both leave this null, so the two are
  // handled alike below.
  const std::string* text = reply.kind == MethodReply::Kind::Success ? reply.value.get<std::string>() : nullptr;
  if (text == nullptr) {
    qWarning().noquote() << QStringLiteral("getDrives: no drive list (%1)").arg(QString::fromStdString(reply.errorMessage));
    return std::nullopt;
  }
  std::optional<std::vector<SDDriveReading>> drives = readDriveList(QString::fromStdString(*text));
  if (!drives) qWarning() << "getDrives: the drive list is not a JSON object";
  return drives;
}

// A plain, case-sensitive prefix test: the drive and the path have to be spelled the same way to
// match. A missing path is below nothing.
bool isBelow(const std::optional<QString>& path, const QString& folder) {
  return path && path->startsWith(folder);
}

}  // namespace

// The list is refreshed whatever the outcome, because a load that fails has already emptied it.
void SideBarController::loadSD(QWidget* context, QPoint globalPosition) {
  QPointer<SideBarController> self(this);
  showSDCardPopupMenu(context, globalPosition, [self](bool) {
    if (self && self->refreshFileListCallback) self->refreshFileListCallback();
  });
}

void SideBarController::showSDCardPopupMenu(QWidget* context, QPoint globalPosition, std::function<void(bool)> done) {
  QPointer<SideBarController> self(this);
  QPointer<QWidget> where(context);
  QPointer<SDCardLoadingDialog> loading = SDCardLoadingDialog::show(context);
  auto shown = std::make_shared<QElapsedTimer>();
  shown->start();
  _detectSDCards(context, [self, where, loading, shown, globalPosition,
                           done = std::move(done)](std::optional<QList<SDCardInfo>> cards) mutable {
    // The card stays up a moment even when the search is instant, so the user sees it ran.
    const int wait = std::max<qint64>(0, kMinimumLoadingMilliseconds - shown->elapsed());
    // The time the search took is deducted: after 300 ms the timer waits another 700 ms, after
    // 1400 ms it fires on the next pass of the event loop.
    QTimer::singleShot(wait, self, [self, where, loading, globalPosition, cards = std::move(cards),
                                    done = std::move(done)]() mutable {
      if (loading) loading->finish();
      // Both the menu entries and the handler for the menu's end need the callback, and each
      // outlives this function, so they share one copy of it.
      auto finished = std::make_shared<std::function<void(bool)>>(std::move(done));
      if (!cards || cards->isEmpty()) {
        notFound(where);
        if (*finished) (*finished)(false);
        return;
      }
      try {
        auto chosen = std::make_shared<bool>(false);
        std::vector<UserMenuItem> items;
        for (const SDCardInfo& card : *cards) {
          items.push_back({card.name, QIcon(cardIconPath()),
                           [self, where, card, chosen, finished](QPoint) {
                             *chosen = true;
                             if (!self) return;
                             self->_loadSDData(where, card, [finished](bool loaded) {
                               if (*finished) (*finished)(loaded);
                             });
                           },
                           card.drive});
        }
        QMenu* menu = MenuButton::createMenu(items, globalPosition, where ? where->window() : nullptr);
        menu->setObjectName(QStringLiteral("sdCardPopupMenu"));
        // Dismissing the menu triggers no entry; its destruction is the only sign of that, and it
        // is reported as false. After a choice this stays silent and the load reports its own
        // result.
        QObject::connect(menu, &QObject::destroyed, [chosen, finished] {
          if (!*chosen && *finished) (*finished)(false);
        });
        menu->popup(globalPosition);
      } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("SD card menu: %1").arg(QString::fromUtf8(e.what()));
        notFound(where);
        if (*finished) (*finished)(false);
      }
    });
  });
}

void SideBarController::_detectSDCards(QWidget* context, SDCardsFound done) { _getWindowsDrives(context, std::move(done)); }

// Hands over nullopt when the drives could not be read and an empty list when they were read but
// none is a card. With quiet set, drives in error are skipped without a message, which suits a
// reading the user did not ask for.
void SideBarController::_getWindowsDrives(QWidget* context, SDCardsFound done, bool quiet) {
  QPointer<QWidget> where(context);
  channel().invokeMethod("getDrives", ChannelMap{}, [where, quiet, done = std::move(done)](const MethodReply& reply) {
    const std::optional<std::vector<SDDriveReading>> drives = drivesOfReply(reply);
    if (!drives) {
      done(std::nullopt);
      return;
    }
    QList<SDCardInfo> cards;
    for (const SDDriveReading& drive : *drives) {
      if (drive.error != 0) {
        if (!quiet) Util::snackBar(QStringLiteral("SD ERROR"), driveErrorMessage(drive.drive, drive.error), where);
        continue;
      }
      // A drive counts as a card by its name alone; its contents are not looked at here.
      if (hasCardMarker(drive.name)) cards.append(SDCardInfo{drive.drive, drive.name});
    }
    done(std::move(cards));
  });
}

// Loads in two steps: the list is emptied and the progress dialog shown now, and the folder is
// read in a timer a second later, so the event loop can paint the dialog before the reading blocks
// the thread. Every exit from the second step has to close the dialog and hand on the result
// through done, fail or playVideo.
void SideBarController::_loadSDData(QWidget* context, const SDCardInfo& card, std::function<void(bool)> done) {
  const ExType type = _getExType(card);
  QPointer<SideBarController> self(this);
  QPointer<QWidget> where(context);
  QPointer<FileLoadingDialog> progress;
  try {
    setFileList({});
    progress = FileLoadingDialog::show(context, false);
  } catch (const std::exception& e) {
    if (progress) progress->finish();
    fail(context, QString::fromUtf8(e.what()), done);
    return;
  }
  // The controller is the timer's context, so the function is dropped if the controller goes
  // first; that is why self is used here without a check.
  QTimer::singleShot(1000, this, [self, where, card, type, progress, done = std::move(done)]() mutable {
    auto closeProgress = [&progress] {
      if (progress) progress->finish();
    };
    try {
      // Emptied once more because the event loop ran in between, and addVideoDirectory adds to
      // whatever the list holds.
      self->setFileList({});
      QString error;
      if (!self->addVideoDirectory(card.drive, type, &error)) {
        closeProgress();
        self->fail(where, error, done);
        return;
      }
      // Already in date order; the tabs keep it.
      self->rebuildTabLists(false);
      closeProgress();
      // Recorded before the test for an empty list: a card without recordings still counts as
      // loaded, so its removal is noticed and it is not offered again.
      self->loadedSDCard_ = card.drive;
      if (self->fileList().isEmpty()) {
        if (done) done(false);
        return;
      }
      if (auto* video = self->controllers().find<MainVideoController>()) video->setSpeedDefault();
      const std::shared_ptr<FileListModel> first = self->fileList().front();
      self->setTabIndex(first->event);
      self->playVideo(where, first, true, std::move(done));
    } catch (const std::exception& e) {
      closeProgress();
      self->fail(where, QString::fromUtf8(e.what()), done);
    }
  });
}

// --- cards coming and going while the program runs ---

void SideBarController::watchSDCards(QWidget* context) {
  // A later call only changes the widget that messages and loads attach to; the watcher and the
  // first reading are set up once.
  watchContext_ = context;
  if (mountWatcher_ != nullptr) return;
  mountWatcher_ = new platform::MountWatcher(this);
  connect(mountWatcher_, &platform::MountWatcher::changed, this, &SideBarController::onMountTableChanged);
  // What is in already is not news.
  QPointer<SideBarController> self(this);
  _getWindowsDrives(context, [self](std::optional<QList<SDCardInfo>> cards) {
    if (!self) return;
    if (cards)
      for (const SDCardInfo& card : *cards) self->knownSDCards_.append(card.drive);
    // Until this is set, a change in the mounts offers nothing, as there is no earlier state to
    // compare with. Whichever reply comes first, this one or that of a mount change, sets it.
    self->knownSDCardsRead_ = true;
  }, true);
}

void SideBarController::onMountTableChanged() {
  QPointer<SideBarController> self(this);
  channel().invokeMethod("getDrives", ChannelMap{}, [self](const MethodReply& reply) {
    if (!self) return;
    const std::optional<std::vector<SDDriveReading>> drives = drivesOfReply(reply);
    // An unreadable list says nothing about the cards, so neither a removal nor an insertion is
    // concluded from it and the known cards stay as they were.
    if (!drives) return;
    QStringList present;
    QList<SDCardInfo> cards;
    for (const SDDriveReading& drive : *drives) {
      // Drives in error are listed here too: a loaded card that reports an error is not taken as
      // removed while its folder exists. It does drop out of the known cards, so it counts as new
      // once it reads well again.
      present.append(drive.drive);
      if (drive.error == 0 && hasCardMarker(drive.name)) cards.append(SDCardInfo{drive.drive, drive.name});
    }
    // A card whose folder is gone went away even if a stale entry still names it.
    if (!self->loadedSDCard_.isEmpty() &&
        (!present.contains(self->loadedSDCard_) || !QFileInfo(self->loadedSDCard_).isDir()))
      self->letGoOfRemovedCard(self->loadedSDCard_);
    QStringList known;
    const SDCardInfo* inserted = nullptr;
    for (const SDCardInfo& card : cards) {
      known.append(card.drive);
      // Only the first new card is offered. With E: known and E:, F: and G: present, F: is
      // offered, and G: becomes known below without an offer.
      if (self->knownSDCardsRead_ && !self->knownSDCards_.contains(card.drive) && inserted == nullptr) inserted = &card;
    }
    // Tested after a removal has cleared loadedSDCard_, so this holds back only a card that is
    // still loaded, such as one opened from the menu before the watcher had seen it.
    const bool offer = inserted != nullptr && inserted->drive != self->loadedSDCard_;
    const SDCardInfo card = inserted ? *inserted : SDCardInfo{};
    self->knownSDCards_ = known;
    self->knownSDCardsRead_ = true;
    if (offer) self->offerInsertedCard(card);
  });
}

void SideBarController::offerInsertedCard(const SDCardInfo& card) {
  QPointer<SideBarController> self(this);
  Util::snackBarWithAction(QStringLiteral("SD card detected"), card.name + QLatin1Char('\n') + card.drive,
                           QStringLiteral("Open"),
                           [self, card] {
                             if (!self) return;
                             // Playback is paused first, since the load empties the list the
                             // current recording came from.
                             if (auto* video = self->controllers().find<MainVideoController>()) video->pauseVideo();
                             self->_loadSDData(self->watchContext_, card, [self](bool) {
                               if (self && self->refreshFileListCallback) self->refreshFileListCallback();
                             });
                           },
                           watchContext_);
}

// The drive is taken by value because the caller passes loadedSDCard_ itself, which is cleared on
// the next line. Through a reference the prefix would become empty, every path would match, and
// the whole list would be dropped.
void SideBarController::letGoOfRemovedCard(QString drive) {
  loadedSDCard_.clear();
  auto* main = controllers().find<MainController>();
  const std::shared_ptr<FileListModel> selected = main ? main->selectedFile() : nullptr;
  // One path on the card is enough: a front and rear pair with only one half there leaves the list
  // as a whole.
  auto onCard = [&drive](const std::shared_ptr<FileListModel>& entry) {
    return isBelow(entry->filePath, drive) || isBelow(entry->filePathRear, drive) ||
           (!entry->rcvPath.isEmpty() && entry->rcvPath.startsWith(drive));
  };
  // Worked out before main->init() below and kept, as the closing message still needs it once the
  // selection has been reset.
  const bool wasPlaying = selected && onCard(selected);
  if (wasPlaying) {
    // The players read from the card; they go before anything else touches the entry.
    if (auto* video = controllers().find<MainVideoController>()) {
      video->setIsVideoLoaded(false);
      video->disposeVideo();
    }
    if (auto* info = controllers().find<InfoDataController>()) info->init();
    if (main) main->init();
  }
  // Entries from elsewhere keep their order, so the tabs are rebuilt without sorting.
  FileList kept;
  for (const auto& entry : fileList())
    if (!onCard(entry)) kept.append(entry);
  setFileList(kept);
  rebuildTabLists(false);
  if (refreshFileListCallback) refreshFileListCallback();
  Util::snackBar(QStringLiteral("Notify"),
                 QStringLiteral("SD card removed: ") + drive + QLatin1Char('\n') +
                     (wasPlaying ? QStringLiteral("Playback stopped.") : QStringLiteral("Its recordings left the list.")),
                 watchContext_);
}

}  // namespace zavix::app
