// Getting recordings into the lists: the type question, the open menu, the pickers, folders and
// drops. Every load ends the same way: the paths go through the name grammar into fileList, the
// tab lists are rebuilt and (for replacing loads) the first recording starts.

#include <exception>
#include <utility>

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include "app/system/dialog/blur_dialog.h"
#include "app/system/dialog/user_dialog.h"
#include "app/system/shared_preferences/preferences.h"
#include "app/utils/global/utils.h"
#include "app/view/dialog/menu_button/menu_button.h"
#include "app/view/file_list/file_loading_dialog.h"
#include "app/view/file_list/file_type_dialog.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"

namespace zavix::app {

namespace {

// Stored folders end with a separator; the pickers want them without one.
QString withoutTrailingSeparator(const QString& folder) { return Util::removeTrailingBackslash(folder); }

// Accepts either separator as already present, so nothing is doubled: "/data/rec" becomes
// "/data/rec/", while a folder ending in a backslash stays as it is.
QString withTrailingSeparator(const QString& folder) {
  if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) return folder;
  return folder + QLatin1Char('/');
}

QString documentsFolder() {
  return withTrailingSeparator(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// Case matters: a camera that wrote ".MP4" is not one of ours.
QLatin1String extensionOf(ExType type) { return type == ExType::MP4 ? QLatin1String(".mp4") : QLatin1String(".rcv"); }


QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Clears the caller's pointer as well, so a second call does nothing. Error paths can call it
// without knowing whether the dialog was ever shown.
void closeLoading(QPointer<FileLoadingDialog>& dialog) {
  if (dialog) dialog->finish();
  dialog = nullptr;
}

// Every file below a dropped folder, at any depth, hidden files left out. Links are neither
// followed nor listed. Hidden folders are searched too (Hidden lets the iterator enter them): a
// recording there is not hidden itself.
QStringList filesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // The Hidden flag also lets hidden files through, so names starting with a dot are taken out
    // again here.
    if (!it.fileName().startsWith(QLatin1Char('.'))) files.append(path);
  }
  // The file system lists in no particular order; by path, a drive's camera names come in time order
  // and the same folder always opens on the same recording.
  files.sort();
  return files;
}

}  // namespace

// --- preferences ---

QString SideBarController::_getDefaultPath(ExType type) const {
  // Each type remembers its own folder. A stored folder that no longer exists, such as one on an
  // unplugged drive, falls back to the documents folder. Either way the result ends with a
  // separator, which the callers strip before opening a picker.
  const QString stored = type == ExType::MP4 ? UserPreferences::getMP4FolderPath() : UserPreferences::getRCVFolderPath();
  if (!stored.isEmpty() && QFileInfo(withoutTrailingSeparator(stored)).isDir()) return withTrailingSeparator(stored);
  return documentsFolder();
}

// Adds the separator before storing, because the pickers and QFileInfo deliver folders without
// one.
void SideBarController::_setFolderPath(const QString& folder, ExType type) {
  if (type == ExType::MP4) UserPreferences::setMP4FolderPath(withTrailingSeparator(folder));
  else UserPreferences::setRCVFolderPath(withTrailingSeparator(folder));
}

// --- the pickers ---

void SideBarController::openFileDialog(QWidget* context, ExType type, const QString& startFolder,
                                       std::function<void(std::optional<QStringList>)> chosen) {
  auto* dialog = new QFileDialog(context ? context->window() : nullptr);
  // The dialog frees itself after closing. Qt defers that deletion, so the finished handler below
  // can still read the selected files.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setDirectory(startFolder);
  dialog->setNameFilter(QStringLiteral("*") + extensionOf(type));
  // Makes the name filter case-sensitive, so the picker offers the same files that the extension
  // checks elsewhere accept: "a.mp4" is listed, "a.MP4" is not.
  dialog->setFilter(dialog->filter() | QDir::CaseSensitive);
  // finished fires for both accepting and cancelling, so chosen hears about either outcome.
  // Callers rely on that to take down their blur overlay.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
    if (!chosen) return;
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty()) chosen(files);
    else chosen(std::nullopt);
  });
  // Returns at once; the answer arrives later through chosen. Code after this call must not expect
  // a selection yet.
  dialog->open();
}

// Follows the same contract as openFileDialog, but delivers one folder: the first selected, or
// nullopt when the user cancels.
void SideBarController::openFolderDialog(QWidget* context, const QString& startFolder,
                                         std::function<void(std::optional<QString>)> chosen) {
  auto* dialog = new QFileDialog(context ? context->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setDirectory(startFolder);
  // open() makes it modal to the main window it belongs to.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
    if (!chosen) return;
    const QStringList folders = dialog->selectedFiles();
    if (result == QDialog::Accepted && !folders.isEmpty()) chosen(folders.front());
    else chosen(std::nullopt);
  });
  dialog->open();
}

// Empties the state of the previous load before a replacing one. The flag only decides whether the
// video is disposed before or after the file list is cleared: file picks and drops dispose first,
// folder loads clear the list first. In both orders the video is marked as not loaded beforehand.
void SideBarController::resetForLoad(bool disposeBeforeClearing) {
  loadedSDCard_.clear();
  if (auto* info = controllers().find<InfoDataController>()) info->init();
  if (auto* main = controllers().find<MainController>()) main->init();
  auto* video = controllers().find<MainVideoController>();
  if (video) video->setIsVideoLoaded(false);
  if (disposeBeforeClearing && video) video->disposeVideo();
  setFileList({});
  if (!disposeBeforeClearing && video) video->disposeVideo();
}

// Feeds each path to getFileToMap, which collects the entries in the map. Nothing is caught here,
// so an exception for one path ends the whole load in the caller's handler; addVideoDirectory
// skips the offending file instead.
FileGroupMap SideBarController::groupPaths(const QStringList& paths, ExType type,
                                           const std::function<void(int)>& progress) const {
  // The bar follows the first position of each path; a hash keeps that linear for long lists.
  QHash<QString, qsizetype> firstPosition;
  firstPosition.reserve(paths.size());
  for (qsizetype i = 0; i < paths.size(); ++i)
    if (!firstPosition.contains(paths[i])) firstPosition.insert(paths[i], i);

  FileGroupMap map;
  const qsizetype n = paths.size();
  for (const QString& path : paths) {
    getFileToMap(path, map, type);
    // Multiplies before dividing, since the division is on integers: three different paths report
    // 33, 66 and 100. An empty list never enters the loop, so n is not 0 here.
    if (progress) progress(static_cast<int>((firstPosition.value(path) + 1) * 100 / n));
  }
  return map;
}

void SideBarController::addVideoFiles(const FileGroupMap& map, ExType type) {
  {
    // One change notice for the whole load instead of one per entry.
    const QSignalBlocker blocker(this);
    for (const auto& [key, entry] : map.entries()) addVideoFile(entry, type);
  }
  // Has to come after the block above ends, because the blocker would swallow this signal too. It
  // is emitted even when the map was empty.
  emit fileListChanged();
}

// Common end of a failed load: the user sees the message and the caller gets false. Callers close
// their loading dialog first.
void SideBarController::fail(QWidget* context, const QString& message, const std::function<void(bool)>& done) {
  UserCustomDialog::instance().alertOkDialog(context, message);
  if (done) done(false);
}

// Loads the files the user picks and plays the first. The current list stays untouched until files
// have really been chosen, so cancelling costs nothing. From then on the load replaces everything:
// reset, group the paths, add the entries, rebuild the tabs, play.
void SideBarController::_pickFile(QWidget* context, ExType type, std::function<void(bool)> done) {
  BlurDialog::createBlurLoading(context);
  // Already checked to exist, or the documents folder.
  const QString start = _getDefaultPath(type);
  // A picker set on the controller takes the place of the dialog. It must report a cancel as
  // nullopt or an empty list, and must always call back, since the blur overlay is closed only in
  // that callback.
  const FilePicker& pick = filePicker ? filePicker : FilePicker(&SideBarController::openFileDialog);
  QPointer<SideBarController> self(this);
  QPointer<QWidget> where(context);
  pick(context, type, withoutTrailingSeparator(start),
       [self, where, type, done = std::move(done)](std::optional<QStringList> chosen) {
         BlurDialog::closeBlurLoadingDialog();
         // The controller may be gone by the time the user answers, so self is checked before it
         // is used.
         if (!self || !chosen || chosen->isEmpty()) {
           if (done) done(false);
           return;
         }
         QPointer<FileLoadingDialog> progress;
         try {
           self->resetForLoad(true);
           // The folder of the first file becomes the next start folder for this type, even if the
           // load fails after this point.
           self->_setFolderPath(QFileInfo(chosen->front()).absolutePath(), type);
           progress = FileLoadingDialog::show(where, true);
           // Capturing progress by reference is fine because groupPaths calls this only while it
           // runs. The null check covers a dialog destroyed in the meantime.
           const FileGroupMap map = self->groupPaths(*chosen, type, [&progress](int value) {
             if (progress) progress->setValue(value);
           });
           self->addVideoFiles(map, type);
           self->rebuildTabLists(false);
           closeLoading(progress);
           // Files were chosen but none became an entry. This ends with false and without a
           // message.
           if (self->fileList().isEmpty()) {
             if (done) done(false);
             return;
           }
           const std::shared_ptr<FileListModel> first = self->fileList().front();
           // Shows the tab that holds the recording about to play.
           self->setTabIndex(first->event);
           // done is copied, not moved, because the handler below may still need it.
           self->playVideo(where, first, true, done);
         } catch (const std::exception& e) {
           closeLoading(progress);
           self->fail(where, errorText(e), done);
         }
       });
}

// Loads a whole folder. It differs from _pickFile in that the scan starts from a timer, unsuitable
// files are skipped instead of failing the load, and a normal recording is preferred as the first
// to play.
void SideBarController::_pickDirectory(QWidget* context, ExType type, std::function<void(bool)> done) {
  BlurDialog::createBlurLoading(context);
  // Already checked to exist, or the documents folder.
  const QString start = _getDefaultPath(type);
  const FolderPicker& pick = folderPicker ? folderPicker : FolderPicker(&SideBarController::openFolderDialog);
  QPointer<SideBarController> self(this);
  QPointer<QWidget> where(context);
  pick(context, withoutTrailingSeparator(start),
       [self, where, type, done = std::move(done)](std::optional<QString> chosen) mutable {
         BlurDialog::closeBlurLoadingDialog();
         if (!self || !chosen || chosen->isEmpty()) {
           if (done) done(false);
           return;
         }
         const QString folder = *chosen;
         // Stored before anything is loaded, so a folder without recordings is still where the
         // next picker opens.
         self->_setFolderPath(folder, type);
         QPointer<FileLoadingDialog> progress;
         try {
           self->resetForLoad(false);
           progress = FileLoadingDialog::show(where, false);
         } catch (const std::exception& e) {
           closeLoading(progress);
           self->fail(where, errorText(e), done);
           return;
         }
         // The running indicator stays up a moment even for a small folder, so the user sees it.
         QTimer::singleShot(1000, self, [self, where, type, folder, progress, done = std::move(done)]() mutable {
           try {
             // Drops whatever entered the list during the second of waiting, so the result holds
             // only this folder's recordings.
             self->setFileList({});
             QString error;
             // Fails only when the path is not a directory. A folder without usable files returns
             // true and is caught by the empty list check below.
             if (!self->addVideoDirectory(folder, type, &error)) {
               closeLoading(progress);
               self->fail(where, error, done);
               return;
             }
             self->rebuildTabLists(true);
             closeLoading(progress);
             if (self->fileList().isEmpty()) {
               if (done) done(false);
               return;
             }
             // Event recordings are played first only when the folder has no normal ones.
             // _pickFile instead takes the front of the combined list.
             const FileList& tab = self->normalFileList().isEmpty() ? self->eventFileList() : self->normalFileList();
             const std::shared_ptr<FileListModel> first = tab.front();
             self->setTabIndex(first->event);
             self->playVideo(where, first, true, std::move(done));
           } catch (const std::exception& e) {
             closeLoading(progress);
             self->fail(where, errorText(e), done);
           }
         });
       });
}

// Adds a folder's recordings to fileList without clearing it, which is the caller's job. False
// means the path is not a directory, and the reason is written to error if that is given. Finding
// nothing is not an error.
bool SideBarController::addVideoDirectory(const QString& folder, ExType type, QString* error) {
  const QFileInfo info(folder);
  qInfo().noquote() << QStringLiteral("folder %1: exists %2, directory %3, readable %4")
                           .arg(folder)
                           .arg(info.exists())
                           .arg(info.isDir())
                           .arg(info.isReadable());
  if (!info.isDir()) {
    if (error) *error = QStringLiteral("Directory listing failed, path = '%1'").arg(folder);
    return false;
  }
  // Only the folder's own files; Hidden is left out so names starting with "." are skipped.
  const QLatin1String extension = extensionOf(type);
  // No Subdirectories flag, so recordings in nested folders are not found here; a dropped folder
  // goes through filesBelow, which does descend.
  QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
  FileGroupMap map;
  while (it.hasNext()) {
    const QString path = it.next();
    if (!path.endsWith(extension, Qt::CaseSensitive)) continue;
    // Caught per file, so one name that cannot be handled is logged and the rest of the folder
    // still loads.
    try {
      getFileToMap(path, map, type);
    } catch (const std::exception& e) {
      qInfo().noquote() << QStringLiteral("skipped %1: %2").arg(path, errorText(e));
    }
  }
  // Returns before addVideoFiles, so no change notice goes out when nothing was found.
  if (map.empty()) return true;
  addVideoFiles(map, type);
  // The iterator promises no order, so the entries are sorted once all have been added.
  sortFileListByDate();
  return true;
}

// --- drops ---

void SideBarController::checkDragFiles(QWidget* context, const QStringList& paths, bool isClearFiles,
                                       std::function<void(bool)> done) {
  try {
    QStringList collected;
    for (const QString& path : paths) {
      const QFileInfo info(path);
      if (info.isDir()) collected += filesBelow(path);
      else collected.append(path);
    }

    const QStringList loadedList = getTotalFilePath();
    if (!loadedList.isEmpty()) {
      const QSet<QString> loaded(loadedList.begin(), loadedList.end());
      // With a and b loaded, dropping b and c leaves only c. If nothing is left the drop ends with
      // false and no message, even when the caller asked to clear the list.
      collected.removeIf([&loaded](const QString& path) { return loaded.contains(path); });
      if (collected.isEmpty()) {
        if (done) done(false);
        return;
      }
    }

    QStringList rcv, mp4;
    // Other files are passed over without a word as long as at least one recording is among them.
    for (const QString& path : collected) {
      if (path.endsWith(extensionOf(ExType::RCV), Qt::CaseSensitive)) rcv.append(path);
      else if (path.endsWith(extensionOf(ExType::MP4), Qt::CaseSensitive)) mp4.append(path);
    }
    if (rcv.isEmpty() && mp4.isEmpty()) {
      fail(context, QStringLiteral("rcv, mp4 files are not detected."), done);
      return;
    }
    if (!rcv.isEmpty() && !mp4.isEmpty()) {
      loadDragFileDialog(context, isClearFiles, rcv, mp4, std::move(done));
      return;
    }
    QPointer<SideBarController> self(this);
    // Exactly one of the two lists has entries at this point, so testing rcv alone settles the
    // type.
    const ExType type = rcv.isEmpty() ? ExType::MP4 : ExType::RCV;
    _loadDragFiles(context, rcv.isEmpty() ? mp4 : rcv, type, isClearFiles,
                   [self, done = std::move(done)](bool loaded) {
                     if (self && self->refreshFileListCallback) self->refreshFileListCallback();
                     if (done) done(loaded);
                   });
  } catch (const std::exception& e) {
    fail(context, errorText(e), done);
  }
}

void SideBarController::loadDragFileDialog(QWidget* context, bool isClearFiles, const QStringList& rcvPaths,
                                           const QStringList& mp4Paths, std::function<void(bool)> done) {
  QPointer<SideBarController> self(this);
  QPointer<QWidget> where(context);
  // The answer comes after this function has returned, so both path lists are captured by value.
  // Only the chosen type is loaded and the other paths are dropped; closing the question loads
  // nothing.
  FileTypeDialog::ask(context, [self, where, isClearFiles, rcvPaths, mp4Paths,
                                done = std::move(done)](std::optional<ExType> type) {
    if (!self || !type) {
      if (done) done(false);
      return;
    }
    self->_loadDragFiles(where, *type == ExType::MP4 ? mp4Paths : rcvPaths, *type, isClearFiles, done);
  });
}

void SideBarController::_loadDragFiles(QWidget* context, const QStringList& paths, ExType type, bool replace,
                                       std::function<void(bool)> done) {
  QPointer<FileLoadingDialog> progress;
  try {
    // Besides an explicit request, an empty list or a change of type also replaces. The first
    // entry stands for the whole list: dropping rcv files onto loaded mp4 files clears them even
    // if replace is false, so this path does not mix types.
    const bool replacing = replace || fileList().isEmpty() || fileList().front()->exType != type;
    // An adding drop skips the reset, so the existing entries and the running video survive.
    if (replacing) resetForLoad(true);
    progress = FileLoadingDialog::show(context, true);
    const FileGroupMap map = groupPaths(paths, type, [&progress](int value) {
      if (progress) progress->setValue(value);
    });
    addVideoFiles(map, type);
    rebuildTabLists(true);
    closeLoading(progress);
    if (fileList().isEmpty()) {
      if (done) done(false);
      return;
    }
    // Taken from the whole list, so after an adding drop the tab shown may follow an older entry
    // and not one just dropped.
    const std::shared_ptr<FileListModel> first = fileList().front();
    setTabIndex(first->event);
    // An adding drop leaves whatever plays alone.
    if (!replacing) {
      if (done) done(true);
      return;
    }
    playVideo(context, first, true, std::move(done));
  } catch (const std::exception& e) {
    closeLoading(progress);
    fail(context, errorText(e), done);
  }
}

// --- the type question and the open menu ---

void SideBarController::loadFileTypeDialog(QWidget* context, FileLoadType loadType, std::function<void()> done) {
  QPointer<SideBarController> self(this);
  QPointer<QWidget> where(context);
  FileTypeDialog::ask(context, [self, where, loadType, done = std::move(done)](std::optional<ExType> type) {
    if (!self || !type) {
      if (done) done();
      return;
    }
    // Takes the bool the pickers pass on but ignores it; the list is refreshed either way, since a
    // failed load may already have emptied it.
    auto finished = [self, done](bool) {
      if (self && self->refreshFileListCallback) self->refreshFileListCallback();
      if (done) done();
    };
    if (loadType == FileLoadType::FILE) self->_pickFile(where, *type, finished);
    else self->_pickDirectory(where, *type, finished);
  });
}

// Wraps child in a button that opens the menu. The actions run on later clicks, so they hold
// guarded pointers and do nothing once the controller is gone. Folder and File lead to a second
// menu for the type, while SD Card goes straight to loadSD.
QWidget* SideBarController::widgetFileOpenMenu(QWidget* context, QWidget* child) {
  QPointer<SideBarController> self(this);
  QPointer<QWidget> where(context);
  std::vector<UserMenuItem> items{
      {QStringLiteral("SD Card"), QIcon(QStringLiteral(":/assets/file_open/sd_card.png")),
       [self, where](QPoint position) {
         if (self) self->loadSD(where, position);
       }},
      {QStringLiteral("Folder"), QIcon(QStringLiteral(":/assets/file_open/folder.png")),
       [self, where](QPoint position) {
         if (self) self->loadFileTypePopupMenu(where, FileLoadType::FOLDER, position);
       }},
      {QStringLiteral("File"), QIcon(QStringLiteral(":/assets/file_open/file.png")),
       [self, where](QPoint position) {
         if (self) self->loadFileTypePopupMenu(where, FileLoadType::FILE, position);
       }},
  };
  return new MenuButton(child, std::move(items));
}

void SideBarController::loadFileTypePopupMenu(QWidget* context, FileLoadType loadType, QPoint globalPosition,
                                              std::function<void()> done) {
  QPointer<SideBarController> self(this);
  QPointer<QWidget> where(context);
  // Both menu entries get a copy of this, so it stays valid after the function has returned.
  auto choose = [self, where, loadType, done](ExType type) {
    if (!self) return;
    // Paused before the picker opens. Nothing in this function resumes it, so cancelling the
    // picker leaves the video paused.
    if (auto* video = self->controllers().find<MainVideoController>()) video->pauseVideo();
    auto finished = [self, done](bool) {
      if (self && self->refreshFileListCallback) self->refreshFileListCallback();
      if (done) done();
    };
    if (loadType == FileLoadType::FILE) self->_pickFile(where, type, finished);
    else self->_pickDirectory(where, type, finished);
  };
  const std::vector<UserMenuItem> items{
      {QStringLiteral("MP4"), QIcon(QStringLiteral(":/assets/file_open/video_camera.png")),
       [choose](QPoint) { choose(ExType::MP4); }},
      {QStringLiteral("RCV"), QIcon(QStringLiteral(":/assets/file_open/folder.png")),
       [choose](QPoint) { choose(ExType::RCV); }},
  };
  QMenu* menu = MenuButton::createMenu(items, globalPosition, context ? context->window() : nullptr);
  menu->setObjectName(QStringLiteral("fileTypePopupMenu"));
  // popup() does not wait for a choice, unlike exec(), so this function returns while the menu is
  // still open.
  menu->popup(globalPosition);
}

}  // namespace zavix::app
