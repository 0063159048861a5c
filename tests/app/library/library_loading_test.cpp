// Recordings into the lists from real folders: the folder and file pickers, drops and command-line
// paths, the type question, the remembered folders and the progress dialog. The files are the empty
// camera-named files zavix_samplegen writes; nothing of them can play, so every load that starts a
// recording ends on the failure path (entry marked, selection cleared), which is ours to check.

#include <algorithm>
#include <filesystem>
#include <set>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/system/app/app_resources.h"
#include "app/view/dialog/menu_button/menu_button.h"
#include "app/view/file_list/file_loading_dialog.h"
#include "app/view/file_list/file_type_dialog.h"
#include "tests/app/library/library_fixture.h"

namespace zavix::app {
namespace {

namespace fs = std::filesystem;

// Drives the side bar's loading calls against folders filled on disk and compares the lists, the
// stored settings and the selection that result with the paths the generator printed. A test
// writes its files, sets the picker's answer or the dropped paths, waits for the done callback and
// then reads sideBar and main, which it shares with the fixture. A reported false often means only
// that the first entry could not play, so the list contents are checked separately. Paths are
// compared as sets where order is not the point; order has its own checks.
std::set<QString> asSet(const QStringList& list) { return {list.begin(), list.end()}; }

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  test::writeFile(path.string(), "");
}

// Clicks the tile of the open type question; false when none is on screen.
bool chooseType(const char* tile) {
  auto* dialog = visibleDialog<FileTypeDialog>("fileTypeDialog");
  if (!dialog) return false;
  // Tiles are told apart by their accessible name, which must match exactly, including case.
  for (auto* button : dialog->findChildren<QToolButton*>())
    if (button->accessibleName() == QLatin1String(tile)) {
      QTest::mouseClick(button, Qt::LeftButton);
      return true;
    }
  // Also reached when the question is open but has no tile of that name, so an ASSERT_TRUE on the
  // result covers both cases.
  return false;
}

// Puts scripted answers in place of the side bar's two pickers. pickerStart and pickerType keep
// what the latest picker call received; only the file picker is told a type, so pickerType says
// nothing after a folder pick.
class LibraryLoading : public LibraryTest {
 protected:
  // The folder picker answers with this folder and remembers where it was opened.
  void pickFolder(const QString& folder) {
    // The folder is captured by value because the lambda stays installed after this call returns.
    // It answers before returning to the side bar, so no dialog has to be operated.
    sideBar->folderPicker = [this, folder](QWidget*, const QString& start, auto chosen) {
      pickerStart = start;
      chosen(folder);
    };
  }
  // A list stands for an accepted choice, nullopt for a cancelled picker.
  void pickFiles(std::optional<QStringList> files) {
    sideBar->filePicker = [this, files](QWidget*, ExType type, const QString& start, auto chosen) {
      pickerStart = start;
      pickerType = type;
      chosen(files);
    };
  }
  // With isClearFiles the dropped files replace the list, without it they are added. An empty
  // optional equals neither true nor false, so comparing the result with false also demands that
  // an answer was reported.
  std::optional<bool> drop(const QStringList& paths, bool isClearFiles) {
    return await([&](auto done) { sideBar->checkDragFiles(&window, paths, isClearFiles, done); });
  }
  // Opens the settings afresh under the same organisation and application names the tests write
  // with. A key that is not there reads as an empty string.
  QString stored(const char* key) { return QSettings(QStringLiteral("Zavix"), QStringLiteral("Zavix Viewer")).value(key).toString(); }

  QString pickerStart;
  std::optional<ExType> pickerType;
};

// Checks the generator itself, since the other tests take its printed paths as the truth.
TEST_F(LibraryLoading, SampleNamesRepeatAndCoverTheNameForms) {
  auto names = [&](const char* sub, const char* seed) {
    QStringList out;
    // Only the file names are kept, so that runs into different folders can be compared.
    for (const QString& path : printedPaths({"names", dir.file(sub), "--count", "300", "--seed", seed}))
      out.append(QFileInfo(path).fileName());
    return out;
  };
  const QStringList first = names("one", "4");
  // The same seed has to give the same names in the same order, whatever the folder; another seed
  // has to give a different list.
  EXPECT_EQ(names("two", "4"), first);
  EXPECT_NE(names("three", "5"), first);
  // A name printed twice would leave one file on disk for two printed paths, so equal counts show
  // that no name repeats.
  EXPECT_EQ(QDir(qs(dir.file("one"))).entryList(QDir::Files).size(), first.size());

  // Loaded, they give every kind of entry the grammar knows.
  const FileGroupMap map = [&] {
    FileGroupMap m;
    // All names go into one map, because the two files of a pair can only meet in a common entry
    // there.
    for (const QString& name : first) sideBar->getFileToMap(qs(dir.file("one/")) + name, m, ExType::MP4);
    return m;
  }();
  // Collapses the 300 entries to the distinct pairs of camera and event, so each expected pair
  // needs a single lookup. Further pairs would not fail the test.
  std::set<std::pair<CameraChannelType, FileEvent>> kinds;
  for (const auto& [key, entry] : map.entries()) kinds.emplace(entry.cameraType, entry.event);
  for (const auto& kind : {std::pair{CameraChannelType::ALL, FileEvent::NORMAL}, std::pair{CameraChannelType::ALL, FileEvent::EVENT},
                          std::pair{CameraChannelType::CH_1, FileEvent::NORMAL}, std::pair{CameraChannelType::CH_2, FileEvent::NORMAL},
                          std::pair{CameraChannelType::UNKNOWN, FileEvent::ETC}, std::pair{CameraChannelType::UNKNOWN, FileEvent::EVENT}})
    EXPECT_TRUE(kinds.count(kind)) << int(kind.first) << " " << int(kind.second);
  // The count given to the generator is of recordings, not files: a front and rear pair prints two
  // paths but makes one entry.
  EXPECT_EQ(map.size(), 300u);
}

TEST_F(LibraryLoading, FolderScanTakesOnlyItsOwnLowerCaseFilesOfTheType) {
  const QString folder = qs(dir.file("card"));
  const QStringList written = printedPaths({"names", folder.toStdString(), "--count", "40", "--seed", "5"});
  // Two empty sets would compare equal further down, so an empty sample must stop the test here.
  ASSERT_FALSE(written.isEmpty());
  // Valid names that must not be listed: hidden, capitals, the other kind, a subfolder's.
  touch(dir.path() / "card" / ".20240301_070000_N_CH0.mp4");
  touch(dir.path() / "card" / "20240301_070100_N_CH0.MP4");
  touch(dir.path() / "card" / "20240301_070200_N.rcv");
  touch(dir.path() / "card" / "sub" / "20240301_070300_N_CH0.mp4");
  pickFolder(folder);

  const std::optional<bool> played = await([&](auto done) { sideBar->_pickDirectory(&window, ExType::MP4, done); });
  ASSERT_TRUE(played.has_value());
  // False because the empty file could not be played; the checks below show that the load itself
  // worked.
  EXPECT_FALSE(*played);
  // Equality works in both directions: no generated file is missing and none of the four extra
  // ones slipped in.
  EXPECT_EQ(asSet(sideBar->getTotalFilePath()), asSet(written));
  // Each list is checked with the comparison function that belongs to it, since the full list and
  // the two tabs each have their own.
  EXPECT_TRUE(std::is_sorted(sideBar->fileList().begin(), sideBar->fileList().end(), SideBarController::dateLessThan));
  EXPECT_TRUE(std::is_sorted(sideBar->normalFileList().begin(), sideBar->normalFileList().end(),
                             SideBarController::normalTabLessThan));
  EXPECT_TRUE(std::is_sorted(sideBar->eventFileList().begin(), sideBar->eventFileList().end(),
                             SideBarController::eventTabLessThan));
  EXPECT_EQ(sideBar->normalViewList(), sideBar->normalFileList());
  // The picker's answer has no trailing separator, the stored folder has one. Only the key of the
  // loaded type is written.
  EXPECT_EQ(stored("KEY_MP4_FOLDER_PATH"), folder + "/");
  EXPECT_TRUE(stored("KEY_RCV_FOLDER_PATH").isEmpty());

  // The NORMAL tab's first recording was tried (and cannot play), on the NORMAL tab.
  ASSERT_FALSE(sideBar->normalFileList().isEmpty());
  EXPECT_EQ(sideBar->tabIndex(), 0);
  EXPECT_TRUE(sideBar->normalFileList().front()->playFailed);
  // Exactly one failed entry means that loading does not go on to the next recording after the
  // first one fails.
  EXPECT_EQ(std::count_if(sideBar->fileList().begin(), sideBar->fileList().end(), [](const auto& f) { return f->playFailed; }), 1);
  EXPECT_EQ(main->selectedFile(), nullptr);
  EXPECT_FALSE(visibleDialog("fileLoadingDialog"));

  // The second pick starts where the first one was made.
  pickFolder(folder);
  await([&](auto done) { sideBar->_pickDirectory(&window, ExType::MP4, done); });
  // The stored folder ends in a separator, but the picker is handed the path without it.
  EXPECT_EQ(pickerStart, folder);
}

// With no normal recording to show, the load has to switch to tab 1 and try the first event entry
// instead.
TEST_F(LibraryLoading, AllEventFolderOpensOnTheEventTab) {
  const QString folder = qs(dir.file("events"));
  const QStringList written = printedPaths({"names", folder.toStdString(), "--count", "6", "--events-only"});
  pickFolder(folder);
  await([&](auto done) { sideBar->_pickDirectory(&window, ExType::MP4, done); });
  // This counts paths and the later check counts entries, so the two numbers differ as soon as a
  // pair is among the six recordings.
  EXPECT_EQ(sideBar->getTotalFilePath().size(), written.size());
  EXPECT_TRUE(sideBar->normalFileList().isEmpty());
  // Stops the test before front() is called on a list that might be empty.
  ASSERT_EQ(sideBar->eventFileList().size(), 6);
  EXPECT_EQ(sideBar->tabIndex(), 1);
  EXPECT_TRUE(sideBar->eventFileList().front()->playFailed);
  // No start time was passed, so this relies on the generator's own first moment and on the event
  // tab placing that entry in front.
  EXPECT_EQ(sideBar->eventFileList().front()->title, QStringLiteral("2024.03.01 08:00:00"));
}

TEST_F(LibraryLoading, RememberedFolderFallsBackToDocuments) {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/";
  const QString existing = qs(dir.path().string());
  // The rows cover no stored folder, a stored folder that exists and a stored folder that is gone.
  // Only the second one is used as it stands.
  const struct {
    ExType type;
    const char* key;
    QString value;  // empty: nothing stored
    QString expected;
  } rows[] = {
      {ExType::MP4, "KEY_MP4_FOLDER_PATH", {}, documents},
      {ExType::MP4, "KEY_MP4_FOLDER_PATH", existing + "/", existing + "/"},
      {ExType::RCV, "KEY_RCV_FOLDER_PATH", existing + "/gone/", documents},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value.toStdString());
    {
      QSettings settings(QStringLiteral("Zavix"), QStringLiteral("Zavix Viewer"));
      // An empty value removes the key, so the first row tests a missing entry and not a stored
      // empty string.
      if (row.value.isEmpty()) settings.remove(row.key);
      else settings.setValue(row.key, row.value);
    }
    EXPECT_EQ(sideBar->_getDefaultPath(row.type), row.expected);
    // The picker opens there without the trailing separator; cancelling changes nothing, not
    // even the missing folder that is still remembered.
    pickFiles(std::nullopt);
    // A cancelled picker still has to report, and it reports false.
    EXPECT_EQ(await([&](auto done) { sideBar->_pickFile(&window, row.type, done); }), false);
    // A default path of /tmp/x/ reaches the picker as /tmp/x.
    EXPECT_EQ(pickerStart, row.expected.chopped(1));
    EXPECT_EQ(pickerType, row.type);
    EXPECT_EQ(stored(row.key), row.value);
  }
}

TEST_F(LibraryLoading, PickedFilesKeepThePickersOrder) {
  // Five files make four entries: the CH1 file of 2 March joins the CH0 file of the same second,
  // though two others were picked between them. The FCW file is an event and so is absent from the
  // normal tab.
  const QStringList picked{qs(dir.file("20240302_090000_N_CH0.mp4")), qs(dir.file("zz_other.mp4")),
                           qs(dir.file("20240301_090000_FCW_CH0.mp4")), qs(dir.file("20240302_090000_N_CH1.mp4")),
                           qs(dir.file("20240301_080000_N_CH0.mp4"))};
  for (const QString& p : picked) touch(p.toStdString());
  pickFiles(picked);
  const std::optional<bool> played = await([&](auto done) { sideBar->_pickFile(&window, ExType::MP4, done); });
  EXPECT_EQ(played, false);
  // Neither dates nor names are in order here: 2 March stays ahead of 1 March. A name without a
  // date is titled by its base name and still gets its place.
  EXPECT_EQ(titles(sideBar->fileList()), (QStringList{"2024.03.02 09:00:00", "zz_other", "2024.03.01 09:00:00",
                                                      "2024.03.01 08:00:00"}));
  EXPECT_EQ(titles(sideBar->normalFileList()), (QStringList{"2024.03.02 09:00:00", "zz_other", "2024.03.01 08:00:00"}));
  // The pair sits where its first file was picked, and ALL shows that the rear file was merged
  // into it.
  EXPECT_EQ(sideBar->fileList().front()->cameraType, CameraChannelType::ALL);
  EXPECT_TRUE(sideBar->fileList().front()->playFailed);
  // Picking files also remembers a folder, the one that holds them.
  EXPECT_EQ(stored("KEY_MP4_FOLDER_PATH"), qs(dir.path().string()) + "/");
}

TEST_F(LibraryLoading, DropsAddToOrReplaceTheList) {
  const fs::path a = dir.path() / "a", b = dir.path() / "b", r = dir.path() / "r";
  const QStringList first = printedPaths({"names", a.string(), "--count", "5", "--seed", "1"});
  // A later start month keeps the second batch from sharing a moment or a name with the first.
  const QStringList more = printedPaths({"names", b.string(), "--count", "4", "--seed", "2", "--start", "20240401_080000"});
  const QStringList rcv = printedPaths({"names", r.string(), "--count", "3", "--type", "rcv"});

  // A replacing drop onto an empty list: loaded and the first entry tried.
  EXPECT_EQ(drop({qs(a.string())}, true), false);
  EXPECT_EQ(asSet(sideBar->getTotalFilePath()), asSet(first));
  EXPECT_TRUE(sideBar->fileList().front()->playFailed);

  // Something plays; an adding drop of the same kind leaves it alone.
  const std::shared_ptr<FileListModel> playing = sideBar->fileList()[1];
  // Selected by hand, as an empty file can't reach this state by playing.
  main->setSelectedFile(playing);
  // The id is compared before and after the drop: an unchanged one shows that playback was not
  // started again.
  const QString id = tempVideoId();
  int redraws = 0;
  // Installed only now, so the count leaves out redraws caused by the first drop.
  sideBar->refreshFileListCallback = [&redraws] { ++redraws; };
  // Here the answer is true although nothing new was played, unlike a replacing drop whose first
  // entry fails.
  EXPECT_EQ(drop(more, false), true);
  EXPECT_EQ(asSet(sideBar->getTotalFilePath()), asSet(first + more));
  EXPECT_EQ(main->selectedFile(), playing);
  EXPECT_EQ(tempVideoId(), id);
  EXPECT_FALSE(playing->playFailed);
  // One redraw for the whole drop, not one for each added file.
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(sideBar->tabIndex(), sideBar->fileList().front()->event == FileEvent::EVENT ? 1 : 0);

  // Loaded files again: nothing happens, no message.
  closeDialogs();
  EXPECT_EQ(drop(more.mid(0, 2), false), false);
  EXPECT_EQ(sideBar->getTotalFilePath().size(), (first + more).size());
  EXPECT_FALSE(alertOnScreen());
  EXPECT_EQ(main->selectedFile(), playing);

  // A rear file whose front partner is listed becomes an entry of its own: grouping is per load.
  const QString rear = qs((b / "20240501_080000_N_CH1.mp4").string());
  const QString front = qs((b / "20240501_080000_N_CH0.mp4").string());
  touch(front.toStdString());
  touch(rear.toStdString());
  // Two separate drops on purpose: in one load the two files would merge into a single entry, as
  // the picked pair does.
  drop({front}, false);
  drop({rear}, false);
  // The rear file is looked for in filePath, since an entry that has only a rear file keeps it
  // there.
  const auto rearEntry = std::find_if(sideBar->fileList().begin(), sideBar->fileList().end(),
                                      [&](const auto& f) { return f->filePath == std::optional<QString>(rear); });
  ASSERT_NE(rearEntry, sideBar->fileList().end());
  EXPECT_EQ((*rearEntry)->cameraType, CameraChannelType::CH_2);

  // RCV onto an MP4 list replaces it even from the panel, and its first entry goes to playback
  // (which marks it selected; the conversion itself reports later).
  EXPECT_TRUE(drop({qs(r.string())}, false).has_value());
  EXPECT_EQ(asSet(sideBar->getTotalFilePath()), asSet(rcv));
  EXPECT_NE(tempVideoId(), id);
  EXPECT_NE(main->selectedFile(), playing);
  EXPECT_TRUE(sideBar->fileList().front()->isSelected);
}

// Two of the three names are well-formed recordings apart from their capital extensions, so the
// message shows that the extension check is case-sensitive for dropped folders too.
TEST_F(LibraryLoading, DropWithoutRecordingsTellsTheUser) {
  touch(dir.path() / "notes.txt");
  touch(dir.path() / "20240301_080000_N_CH0.MP4");
  touch(dir.path() / "20240301_080000_N.RCV");
  EXPECT_EQ(drop({qs(dir.path().string())}, true), false);
  EXPECT_EQ(alertOnScreen(), std::optional<QString>("rcv, mp4 files are not detected."));
  EXPECT_TRUE(sideBar->fileList().isEmpty());
}

TEST_F(LibraryLoading, MixedFolderAsksForTheTypeAndLoadsOnlyThat) {
  const fs::path mixed = dir.path() / "mixed";
  const QStringList mp4 = printedPaths({"names", mixed.string(), "--count", "4"});
  // The RCV files lie two folders down, so the question can only appear if the search covers the
  // subfolders.
  const QStringList rcv = printedPaths({"names", (mixed / "deep" / "er").string(), "--count", "3", "--type", "rcv"});
  const struct {
    const char* tile;
    QStringList expected;
  } rows[] = {{"RCV", rcv}, {"MP4", mp4}, {nullptr, {}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tile ? row.tile : "closed");
    // Emptied before each row, or the files of the previous row could satisfy or spoil the
    // comparison.
    sideBar->setFileList({});
    std::optional<bool> result;
    // Called directly and not through drop, because the question has to be answered between the
    // call and its result.
    sideBar->checkDragFiles(&window, {qs(mixed.string())}, true, [&](bool ok) { result = ok; });
    ASSERT_TRUE(test::waitUntil([] { return visibleDialog<FileTypeDialog>("fileTypeDialog") != nullptr; }));
    if (row.tile) {
      ASSERT_TRUE(chooseType(row.tile));
    } else {
      // Escape closes the question without a choice: nothing loads.
      QTest::keyClick(visibleDialog<FileTypeDialog>("fileTypeDialog"), Qt::Key_Escape);
    }
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(asSet(sideBar->getTotalFilePath()), asSet(row.expected));
    // Only the closed question has a fixed answer here; for the other rows the loaded paths are
    // what counts.
    if (!row.tile) {
      EXPECT_FALSE(*result);
    }
  }
}

TEST_F(LibraryLoading, CommandLinePathsTakeFilesAndFolders) {
  // What the shell hands over from the arguments: absolute files and folders, nested at any depth.
  const fs::path folder = dir.path() / "trip";
  const QStringList nested = printedPaths({"names", (folder / "day1" / "cam").string(), "--count", "3", "--seed", "8"});
  // A hidden folder is searched, while the hidden file below is skipped: the leading dot matters
  // for the file's own name only.
  const fs::path inHiddenFolder = folder / ".cache" / "20240301_070000_N_CH0.mp4";
  touch(inHiddenFolder);
  touch(folder / "day1" / ".20240301_070100_N_CH0.mp4");
  const fs::path single = dir.path() / "20240320_101010_FCW_CH0.mp4";
  touch(single);
  std::error_code ec;
  // The link is made before its target has any files. The error code keeps a system that refuses
  // links from throwing, and the expected list is the same either way.
  fs::create_directory_symlink(dir.path() / "elsewhere", folder / "link", ec);
  // These files can be reached only through the link, so their absence from the list shows that
  // the search does not follow it.
  printedPaths({"names", (dir.path() / "elsewhere").string(), "--count", "2", "--start", "20230101_000000"});

  EXPECT_EQ(drop({qs(single.string()), qs(folder.string())}, true), false);
  // The expected paths are the single file, the one in the hidden folder and the three nested
  // recordings.
  EXPECT_EQ(asSet(sideBar->getTotalFilePath()),
            asSet(QStringList{qs(single.string()), qs(inHiddenFolder.string())} + nested));
}

TEST_F(LibraryLoading, DroppedFolderListsItsFilesInNameOrder) {
  // Written out of order: the file system's own listing order must not decide what opens first.
  const fs::path folder = dir.path() / "day";
  QStringList expected;
  for (const char* name : {"20240301_120000_N_CH0.mp4", "20240301_070000_N_CH0.mp4", "20240301_100000_N_CH0.mp4",
                           "20240301_080000_N_CH0.mp4", "20240301_110000_N_CH0.mp4", "20240301_090000_N_CH0.mp4"}) {
    touch(folder / name);
    expected.append(qs((folder / name).string()));
  }
  // The paths differ only in the time part, which has a fixed width, so sorting them as text gives
  // the order of time.
  expected.sort();
  drop({qs(folder.string())}, true);
  // Compared as lists, not as sets, since the order is the subject here.
  EXPECT_EQ(sideBar->getTotalFilePath(), expected);
}

TEST_F(LibraryLoading, TypeDialogLeadsToThePickerAndRedraws) {
  const QString folder = qs(dir.file("rcv"));
  printedPaths({"names", folder.toStdString(), "--count", "2", "--type", "rcv"});
  pickFolder(folder);
  int redraws = 0;
  sideBar->refreshFileListCallback = [&redraws] { ++redraws; };
  bool finished = false;
  sideBar->loadFileTypeDialog(&window, FileLoadType::FOLDER, [&] { finished = true; });
  ASSERT_TRUE(test::waitUntil([] { return visibleDialog<FileTypeDialog>("fileTypeDialog") != nullptr; }));
  ASSERT_TRUE(chooseType("RCV"));
  ASSERT_TRUE(test::waitUntil([&] { return finished; }));
  EXPECT_EQ(sideBar->fileList().size(), 2);
  EXPECT_EQ(sideBar->fileList().front()->exType, ExType::RCV);
  // At least one redraw is required; the exact number is left open.
  EXPECT_GE(redraws, 1);

  // Closing the question ends the operation: the lists stay.
  finished = false;
  // Any call of the picker now fails the test, so a closed question can't lead to it unnoticed.
  sideBar->folderPicker = [](QWidget*, const QString&, auto) { ADD_FAILURE() << "picker opened"; };
  sideBar->loadFileTypeDialog(&window, FileLoadType::FOLDER, [&] { finished = true; });
  ASSERT_TRUE(test::waitUntil([] { return visibleDialog<FileTypeDialog>("fileTypeDialog") != nullptr; }));
  visibleDialog<FileTypeDialog>("fileTypeDialog")->reject();
  ASSERT_TRUE(test::waitUntil([&] { return finished; }));
  EXPECT_EQ(sideBar->fileList().size(), 2);
}

// Clicks the row of an open pop-up menu by its title; false when there is none.
bool chooseRow(QMenu* menu, const char* title) {
  if (!menu) return false;
  // The rows are child widgets of the menu, found by accessible name and clicked like any other
  // widget.
  for (QWidget* row : menu->findChildren<QWidget*>())
    if (row->accessibleName() == QLatin1String(title)) {
      QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
      return true;
    }
  return false;
}

TEST_F(LibraryLoading, OpenMenuLeadsThroughTheTypeMenuToThePicker) {
  // The pictures are compiled-in resources, so they have to be registered before a path starting
  // with a colon can be found.
  initAppResources();
  for (const char* picture : {"video_camera", "folder", "sd_card", "file"})
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/assets/file_open/%1.png").arg(picture))) << picture;

  const struct {
    const char* item;
    const char* type;
    bool folder;
  } rows[] = {{"Folder", "RCV", true}, {"File", "MP4", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.item);
    auto* menuButton = qobject_cast<MenuButton*>(sideBar->widgetFileOpenMenu(&window, new QPushButton));
    ASSERT_NE(menuButton, nullptr);
    // Qt hides a widget when its parent changes, so it has to be shown again afterwards.
    menuButton->setParent(&window);
    menuButton->show();
    std::vector<QString> titlesShown;
    for (const UserMenuItem& item : menuButton->items()) titlesShown.push_back(item.title);
    EXPECT_EQ(titlesShown, (std::vector<QString>{"SD Card", "Folder", "File"}));

    // The RCV start folder tells which type the folder picker was opened for.
    const QString rcvStart = qs(dir.file("rcvstart"));
    QDir().mkpath(rcvStart);
    QSettings(QStringLiteral("Zavix"), QStringLiteral("Zavix Viewer")).setValue("KEY_RCV_FOLDER_PATH", rcvStart + "/");
    bool picked = false;
    std::optional<ExType> typeAsked;
    // Both pickers refer to locals of this row, so each row must install its own before it opens
    // the menu. They answer with nullopt, which ends the operation without loading anything.
    sideBar->folderPicker = [&](QWidget*, const QString& start, auto chosen) {
      picked = true;
      EXPECT_EQ(start, rcvStart);
      chosen(std::nullopt);
    };
    sideBar->filePicker = [&](QWidget*, ExType type, const QString&, auto chosen) {
      typeAsked = type;
      chosen(std::nullopt);
    };
    menuButton->popupAt(window.mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(chooseRow(menuButton->openMenu(), row.item));
    QMenu* typeMenu = nullptr;
    // The condition also stores the menu it finds, so typeMenu is set once the wait succeeds.
    ASSERT_TRUE(test::waitUntil([&] { return (typeMenu = visibleDialog<QMenu>("fileTypePopupMenu")) != nullptr; }));
    ASSERT_TRUE(chooseRow(typeMenu, row.type));
    ASSERT_TRUE(test::waitUntil([&] { return picked || typeAsked.has_value(); }));
    // Both sides are covered: the folder row must call the folder picker, and the file row must
    // not.
    EXPECT_EQ(picked, row.folder);
    if (!row.folder) {
      EXPECT_EQ(typeAsked, std::optional<ExType>(ExType::MP4));
    }
    // Button and menus go before the next row, which would otherwise find the old type menu still
    // on screen.
    delete menuButton;
    closeDialogs();
  }
}

TEST_F(LibraryLoading, QtPickersAnswerWithTheChoiceOrNothing) {
  const QString folder = qs(dir.file("cards"));
  const QStringList files = printedPaths({"names", folder.toStdString(), "--count", "2", "--type", "rcv"});
  ASSERT_EQ(files.size(), 2);

  // The outer optional tells whether the picker has answered at all, the inner one whether
  // something was chosen. One level could not tell a cancelled picker from one that is still open.
  std::optional<std::optional<QString>> folderChosen;
  SideBarController::openFolderDialog(&window, qs(dir.path().string()), [&](auto chosen) { folderChosen = chosen; });
  auto* dialog = visibleDialog<QFileDialog>(nullptr);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  dialog->setDirectory(folder);
  // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the file
  // dialog's own version still runs.
  static_cast<QDialog*>(dialog)->accept();
  ASSERT_TRUE(test::waitUntil([&] { return folderChosen.has_value(); }));
  EXPECT_EQ(*folderChosen, std::optional<QString>(folder));

  for (bool accept : {true, false}) {
    std::optional<std::optional<QStringList>> filesChosen;
    SideBarController::openFileDialog(&window, ExType::RCV, folder, [&](auto chosen) { filesChosen = chosen; });
    ASSERT_TRUE(test::waitUntil([] { return visibleDialog<QFileDialog>(nullptr) != nullptr; }));
    dialog = visibleDialog<QFileDialog>(nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    // The dialog offers only the requested type, and the case-sensitive filter keeps capital
    // extensions out, in line with the folder scan.
    EXPECT_EQ(dialog->nameFilters(), QStringList{"*.rcv"});
    EXPECT_TRUE(dialog->filter() & QDir::CaseSensitive);
    if (accept) {
      // Several files are given as quoted names in one text. They are named in reverse, so the
      // answer is compared as a set.
      dialog->selectFile(QStringLiteral("\"%1\" \"%2\"").arg(QFileInfo(files[1]).fileName(), QFileInfo(files[0]).fileName()));
      static_cast<QDialog*>(dialog)->accept();
    } else {
      dialog->reject();
    }
    ASSERT_TRUE(test::waitUntil([&] { return filesChosen.has_value(); }));
    if (accept) {
      ASSERT_TRUE(filesChosen->has_value());
      EXPECT_EQ(asSet(**filesChosen), asSet(files));
    } else {
      EXPECT_FALSE(filesChosen->has_value());
    }
  }
}

TEST_F(LibraryLoading, ProgressDialogShowsItsValueAndStaysUntilFinished) {
  // Without a bar the dialog shows no value text, and the progress bar's maximum is 0, which Qt
  // draws as a busy indicator when the minimum is 0 as well.
  for (bool withBar : {true, false}) {
    SCOPED_TRACE(withBar);
    // QPointer turns null when the dialog is deleted, which makes its deletion visible to the
    // test.
    QPointer<FileLoadingDialog> dialog = FileLoadingDialog::show(&window, withBar);
    dialog->setValue(40);
    EXPECT_EQ(dialog->valueText(), withBar ? QStringLiteral("40/100") : QString());
    EXPECT_EQ(dialog->findChild<QProgressBar*>()->maximum(), withBar ? 100 : 0);
    EXPECT_TRUE(dialog->isModal());
    // Escape and close are the two ways a user could dismiss it; both must have no effect while
    // loading runs.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    // A deletion put off to the event loop would happen here, so the checks after it would notice
    // one.
    test::drainEvents();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    dialog->finish();
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }));
  }
}

}  // namespace
}  // namespace zavix::app
