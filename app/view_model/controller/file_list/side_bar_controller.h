#pragma once
// The recording lists and how camera file names become entries in them. Every loader (picked
// files, a folder, a drop, the SD card) feeds paths through getFileToMap into one grouping map,
// turns each grouped entry into a list entry with addVideoFile and then rebuilds the tab lists.
// Lives on the UI thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/model/file_list/file_list_model.h"
#include "app/model/file_list/sd_card_info.h"

class QWidget;

namespace zavix {
class MethodChannel;
}

namespace zavix::platform {
class MountWatcher;
}

namespace zavix::telemetry {
enum class TrackFormat;
}

namespace zavix::app {

// What the name of one recording told us, before it becomes a list entry. Front and rear files of
// one moment are merged into one of these.
struct FileEntryMap {
  QString title;
  QDateTime dateTime;
  FileEvent event = FileEvent::ETC;
  QString eventName;
  CameraChannelType cameraType = CameraChannelType::UNKNOWN;
  std::optional<QString> filePath;
  std::optional<QString> filePathRear;
  int channel = 0;
};

// Grouping key to entry, in the order the keys first appeared. Lookups are hashed so that a large
// folder groups in linear time.
class FileGroupMap {
 public:
  FileEntryMap* find(const QString& key);
  // Stores under the key; an existing key keeps its place and gets the new entry.
  void insertOrAssign(const QString& key, FileEntryMap entry);
  const std::vector<std::pair<QString, FileEntryMap>>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<std::pair<QString, FileEntryMap>> entries_;
  QHash<QString, std::size_t> index_;
};

using FileList = QList<std::shared_ptr<FileListModel>>;

class ControllerRegistry;

class SideBarController : public QObject {
  Q_OBJECT
 public:
  SideBarController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent = nullptr);
  ~SideBarController() override;

  // --- opening files and folders; done runs once on the UI thread when the work is over ---
  void loadFileTypeDialog(QWidget* context, FileLoadType loadType, std::function<void()> done = {});
  // Wraps the button into the open menu ("SD Card", "Folder", "File"); the wrapper takes the
  // button as its child and is returned without a parent.
  QWidget* widgetFileOpenMenu(QWidget* context, QWidget* child);
  // Dropped or command-line paths (files and folders); isClearFiles replaces the list.
  void checkDragFiles(QWidget* context, const QStringList& paths, bool isClearFiles = true,
                      std::function<void(bool)> done = {});
  // The second menu of the open menu ("MP4", "RCV") at the same global position.
  void loadFileTypePopupMenu(QWidget* context, FileLoadType loadType, QPoint globalPosition,
                             std::function<void()> done = {});
  // The SD card item of the open menu.
  void loadSD(QWidget* context, QPoint globalPosition);

  // --- SD cards ---
  // Searches the drives under a loading card, then offers the cards found in a menu at the
  // position. done(false) when no card was found or the menu was dismissed; otherwise the result
  // of loading the chosen card.
  void showSDCardPopupMenu(QWidget* context, QPoint globalPosition, std::function<void(bool)> done = {});
  using SDCardsFound = std::function<void(std::optional<QList<SDCardInfo>>)>;
  // The cards among the drives; none when the search failed.
  void _detectSDCards(QWidget* context, SDCardsFound done);
  // The native drive list read into cards, in its order. Drives that report an error are
  // announced (SD ERROR) and skipped unless quiet.
  void _getWindowsDrives(QWidget* context, SDCardsFound done, bool quiet = false);
  // Loads the card's own recordings in date order and starts the first; done(true) when one
  // started playing.
  void _loadSDData(QWidget* context, const SDCardInfo& card, std::function<void(bool)> done = {});
  static ExType _getExType(const SDCardInfo& card) { return sdCardExType(card); }
  // From now on a card mounted while the program runs is offered (notification with "Open"), and
  // pulling out the card whose recordings are listed takes them off the list and stops playback.
  void watchSDCards(QWidget* context);
  // The drive of the card whose recordings the list holds, or empty.
  const QString& loadedSDCard() const { return loadedSDCard_; }
  // The two pickers; done(true) when a recording started playing.
  void _pickFile(QWidget* context, ExType type, std::function<void(bool)> done = {});
  void _pickDirectory(QWidget* context, ExType type, std::function<void(bool)> done = {});
  // Scans the folder's own files of the type into fileList, sorted by date. False (with the
  // reason in error) when the folder cannot be listed.
  bool addVideoDirectory(const QString& folder, ExType type, QString* error = nullptr);
  // The type question for a drop holding both kinds.
  void loadDragFileDialog(QWidget* context, bool isClearFiles, const QStringList& rcvPaths,
                          const QStringList& mp4Paths, std::function<void(bool)> done = {});
  void _loadDragFiles(QWidget* context, const QStringList& paths, ExType type, bool replace,
                      std::function<void(bool)> done = {});
  // The start folder of the pickers for the type: the remembered one while it exists, else the
  // documents folder; always ending with "/".
  QString _getDefaultPath(ExType type) const;
  // Remembers the folder for the type, stored with a trailing "/".
  void _setFolderPath(const QString& folder, ExType type);

  // The user's choice in the pickers: the chosen paths, or nothing when cancelled. The defaults
  // open Qt's own (non-native) file dialogs; tests put the user's answer here instead.
  using FilePicker = std::function<void(QWidget* context, ExType type, const QString& startFolder,
                                        std::function<void(std::optional<QStringList>)> chosen)>;
  using FolderPicker = std::function<void(QWidget* context, const QString& startFolder,
                                          std::function<void(std::optional<QString>)> chosen)>;
  FilePicker filePicker;
  FolderPicker folderPicker;
  static void openFileDialog(QWidget* context, ExType type, const QString& startFolder,
                             std::function<void(std::optional<QStringList>)> chosen);
  static void openFolderDialog(QWidget* context, const QString& startFolder,
                               std::function<void(std::optional<QString>)> chosen);

  // --- playing and the panel ---
  void playVideo(QWidget* context, std::shared_ptr<FileListModel> entry, bool initChannel = false,
                 std::function<void(bool)> done = {});
  void listDoubleTap(QWidget* context, const std::shared_ptr<FileListModel>& entry);
  void selectPlayListItemByElement(const std::shared_ptr<FileListModel>& entry);
  void setTabIndex(FileEvent event);
  void filterFileList(const QString& text);
  void playNextFile(QWidget* context, std::function<void(bool)> done = {});
  bool checkLast() const;
  // Shows the row after `index` of the NORMAL (normalList) or EVENT list: switches the tab and,
  // 100 ms later, asks the panel to scroll (scrollItemRequested).
  void _scrollItem(QWidget* context, int index, bool normalList);
  // Splitter drags; positions in the main screen's logical pixels.
  void onPanStart(QPointF position);
  void onPanUpdateWidth(QPointF position, int windowWidth);
  void onPanUpdateHeight(QPointF position, int windowHeight);
  void onPanEnd();
  void onEnter();
  void onExit();

  // --- file list panel: state the panel shows and the splitters change ---
  bool fileListVisible() const { return fileListVisible_; }
  void setFileListVisible(bool visible);
  int sideBarWidth() const { return sideBarWidth_; }
  void setSideBarWidth(int width);
  int mapHeight() const { return mapHeight_; }
  void setMapHeight(int height);
  bool isResizing() const { return isResizing_; }
  bool isResizeHover() const { return isResizeHover_; }
  QPointF dragLastPosition() const { return dragLastPosition_; }
  bool isAddFilesHover() const { return isAddFilesHover_; }
  void setIsAddFilesHover(bool hover);
  // 0 NORMAL, 1 EVENT.
  int tabIndex() const { return tabIndex_; }
  void setTabIndexValue(int index);
  // Redraw request of the panel; does nothing while the panel is not on screen.
  std::function<void()> refreshFileListCallback;

  // Parses one path and adds or merges its entry into `map`. Never fails: names that do not follow
  // the camera convention get a fallback entry. Needs no controller state.
  static void getFileToMap(const QString& path, FileGroupMap& map, ExType type);
  // Turns one grouped entry into a list entry appended to fileList.
  void addVideoFile(const FileEntryMap& entry, ExType type);
  // Every media path of fileList in list order; paired MP4 entries give front then rear.
  QStringList getTotalFilePath() const;

  // The name's parts: the text after the last separator, cut before its first ".", split at "_".
  static QStringList _parseFileName(const QString& path);
  // Display name of a trigger code; with checkETC, codes without a meaning of their own give "ETC".
  static QString _getEventName(const QString& code, bool checkETC = false);
  // 0 for a front channel part ("CH0"), 1 for a rear one ("CH1"), -1 otherwise; any case.
  static int _selectChannel(const QString& part);
  // Fallback entry keyed by the file's stem; hidden files and empty stems add nothing.
  static void _addOtherVideo(const QString& path, const QStringList& parts, FileGroupMap& map);

  // The comparisons the loaders sort with.
  static bool dateLessThan(const std::shared_ptr<FileListModel>& a, const std::shared_ptr<FileListModel>& b);
  static bool normalTabLessThan(const std::shared_ptr<FileListModel>& a, const std::shared_ptr<FileListModel>& b);
  static bool eventTabLessThan(const std::shared_ptr<FileListModel>& a, const std::shared_ptr<FileListModel>& b);

  void sortFileListByDate();
  // Splits fileList into the NORMAL (with ETC) and EVENT tabs, sorts them when asked and shows them
  // unfiltered.
  void rebuildTabLists(bool sortTabs);

  // --- recordings cut short (power lost before the camera closed the file) ---
  // One file to recover: the cut source, the healthy recording of the same camera the native
  // side takes the stream settings from (none when the list has no candidate), and its role.
  struct RecoverJob {
    QString src;
    std::optional<QString> ref;
    bool rear = false;
  };
  // The entry could not be played because its MP4 files are damaged; remembered for the run.
  void markCorruptedMP4(const FileListModel& entry);
  bool isCorruptedMP4(const FileListModel& entry) const;
  // The entry's files that need recovering, each with its default reference: of a pair, the
  // files missing their index (both when that cannot be told).
  std::vector<RecoverJob> recoverJobs(const FileListModel& entry) const;
  // The listed, unmarked file nearest in recording time to entry that has src's camera role
  // (front or rear) and name form.
  std::optional<QString> nearestReference(const FileListModel& entry, const QString& src) const;
  // "<name>_recovered.mp4" beside src, unique against the disk and every name given out before
  // in this run; the name is taken from then on.
  QString recoveredPath(const QString& src);
  // The reference question, then the recovery; done(true) when a recovered recording plays.
  void showRecoverDialog(QWidget* context, std::shared_ptr<FileListModel> entry, std::function<void(bool)> done = {});
  // Recovers the jobs one after another (a progress dialog shows if it takes a while), adds what
  // was recovered to the lists as one entry, plays it and says how much came back.
  void recoverMP4(QWidget* context, std::shared_ptr<FileListModel> entry, std::vector<RecoverJob> jobs,
                  std::function<void(bool)> done = {});
  bool isRecovering() const { return recovery_ != nullptr; }
  // Stops the running recovery; whatever it wrote is removed.
  void cancelRecovery();

  // --- track export ---
  // The format question, then the save dialog, then the export; done(true) when a file was written.
  void showTrackExportDialog(QWidget* context, std::shared_ptr<FileListModel> entry, std::function<void(bool)> done = {});
  // "<recording stem>.<ext>" beside the recording, unique against the disk and every track name
  // given out in this run; the name is taken from then on. Empty when the folder cannot be searched.
  QString trackExportPath(const FileListModel& entry, telemetry::TrackFormat format);
  // Reads the entry's records through the channel and writes its track to destination, which is
  // never replaced; done(true) when the file was written.
  void exportTrack(QWidget* context, std::shared_ptr<FileListModel> entry, telemetry::TrackFormat format,
                   std::optional<int> utcOffsetMinutes, QString destination, std::function<void(bool)> done = {});

  const FileList& fileList() const { return fileList_; }
  const FileList& normalFileList() const { return normalFileList_; }
  const FileList& eventFileList() const { return eventFileList_; }
  const FileList& normalViewList() const { return normalViewList_; }
  const FileList& eventViewList() const { return eventViewList_; }
  void setFileList(FileList list);
  void setNormalViewList(FileList list);
  void setEventViewList(FileList list);

 signals:
  void fileListChanged();
  void normalFileListChanged();
  void eventFileListChanged();
  void normalViewListChanged();
  void eventViewListChanged();
  void fileListVisibleChanged(bool visible);
  void sideBarWidthChanged(int width);
  void mapHeightChanged(int height);
  void isResizingChanged(bool resizing);
  void isResizeHoverChanged(bool hover);
  void isAddFilesHoverChanged(bool hover);
  void tabIndexChanged(int index);
  // The panel scrolls the NORMAL or EVENT list to this offset in pixels, clamped to its range.
  void scrollItemRequested(zavix::app::FileEvent list, double offset);

 protected:
  ControllerRegistry& controllers() const { return controllers_; }
  MethodChannel& channel() const { return channel_; }

 private:
  void setIsResizing(bool resizing);
  void setIsResizeHover(bool hover);
  // Empties the info panel, the selection and temporary-file id, the players and the lists.
  void resetForLoad(bool disposeBeforeClearing);
  // addVideoFile for every grouped entry, announcing the list change once.
  void addVideoFiles(const FileGroupMap& map, ExType type);
  // Groups the paths, reporting progress in whole percent of the paths done.
  FileGroupMap groupPaths(const QStringList& paths, ExType type, const std::function<void(int)>& progress) const;
  void fail(QWidget* context, const QString& message, const std::function<void(bool)>& done);
  // The watcher saw the mount table change: offer new cards, let go of a card that went.
  void onMountTableChanged();
  void offerInsertedCard(const SDCardInfo& card);
  void letGoOfRemovedCard(QString drive);

  ControllerRegistry& controllers_;
  MethodChannel& channel_;
  FileList fileList_;
  FileList normalFileList_;
  FileList eventFileList_;
  FileList normalViewList_;
  FileList eventViewList_;
  bool fileListVisible_ = true;
  int sideBarWidth_ = 220;
  int mapHeight_ = 200;
  bool isResizing_ = false;
  bool isResizeHover_ = false;
  QPointF dragLastPosition_;
  bool isAddFilesHover_ = false;
  int tabIndex_ = 0;
  QString loadedSDCard_;
  platform::MountWatcher* mountWatcher_ = nullptr;
  QPointer<QWidget> watchContext_;
  // The card drives seen at the last look, so that only a newly mounted one is offered.
  QStringList knownSDCards_;
  bool knownSDCardsRead_ = false;
  // Clean absolute paths of the files of entries that failed as damaged MP4s.
  QSet<QString> corruptedMP4Files_;
  // Every recovery output named in this run, written or not.
  std::set<QString> recoveredNames_;
  // The recovery in flight, or null.
  struct RecoveryState;
  std::shared_ptr<RecoveryState> recovery_;
  void recoverNext(std::shared_ptr<RecoveryState> state);
  void endRecovery(std::shared_ptr<RecoveryState> state);
  // Groups the written files as a loaded folder would and adds them as one entry.
  std::shared_ptr<FileListModel> addRecoveredEntry(const RecoveryState& state);
  // Every track export name given out in this run, written or not.
  std::set<QString> trackNames_;
};

}  // namespace zavix::app
