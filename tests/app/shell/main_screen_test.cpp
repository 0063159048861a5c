// The main screen in the real window: start-up, layout rules, the close sequence, drops and the
// command line, and the main controller's own rules.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "app/model/subtitle_data/info/info_images.h"
#include "app/utils/global/app_version_info.h"
#include "app/view/main/appbar.h"
#include "app/view/main/main_screen_parts.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "app/view_model/controller/video/snapshot.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/test_support.h"

namespace zavix::app {
namespace {

// Console lines of the module while it lives.
class ConsoleCapture {
 public:
  // Qt takes a plain function pointer as its message handler, so the lambda can capture nothing
  // and writes to a static list instead. That list is shared by all instances and emptied here, so
  // each capture starts afresh and two must not overlap.
  ConsoleCapture() {
    lines() = QStringList();
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; });
  }
  // Puts back the handler that was active before, so later tests print as usual.
  ~ConsoleCapture() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList captured;
    return captured;
  }

 private:
  QtMessageHandler previous_;
};

TEST_F(ShellTest, StartsCentredWithItsTitleMinimumAndMenu) {
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.windowTitle(), "Zavix Viewer");
  EXPECT_EQ(window.minimumSize(), QSize(740, 420));
  // The frame geometry includes the window manager's decoration, so the window is centred as the
  // user sees it.
  EXPECT_EQ(window.frameGeometry().center(), window.screen()->availableGeometry().center());
  EXPECT_EQ(screen->appBar()->height(), MainAppBar::kHeight);
  EXPECT_EQ(screen->appBar()->menuButton()->width(), MainAppBar::kMenuWidth);
  EXPECT_EQ(screen->splitter()->width(), MainScreen::kSplitterWidth);
  EXPECT_EQ(screen->splitter()->cursor().shape(), Qt::SizeHorCursor);
  // The guard is up from the start, so a close request leads to the question instead of ending the
  // program.
  EXPECT_TRUE(screen->closeGuard()->isPreventClose());
  // The event bars' icons are decoded before the first frame that could draw them.
  EXPECT_EQ(infoImages().size(), static_cast<size_t>(kInfoImageCount));

  QStringList entries;
  // Separators are written as "-", so one comparison fixes the order, the grouping and the
  // shortcut text after each tab.
  for (QAction* a : screen->appBar()->applicationMenu()->actions()) entries << (a->isSeparator() ? "-" : a->text());
  const QStringList expected{"Version\t" + AppVersionInfo::getAppVersionName(), "-", "Open File\tCtrl+O", "Open Folder\tCtrl+Y",
                            "Keyboard shortcuts\tF1", "-", "Settings", "-", "Exit\tCtrl+Q"};
  EXPECT_EQ(entries, expected);
  QStringList settings;
  for (QAction* a : screen->appBar()->settingsMenu()->actions()) settings << a->text();
  EXPECT_EQ(settings, (QStringList{"Information screen\tCtrl+P", "File list\tCtrl+L", "Snapshot folder...",
                                   qtTrId("app_bar.language")}));

  // Every control can be found by name from outside.
  for (auto* b : screen->appBar()->findChildren<QAbstractButton*>()) {
    // Buttons hidden in the current state are left out; only those a user can reach need a name.
    if (!b->isVisible()) continue;
    EXPECT_FALSE(b->accessibleName().isEmpty()) << b->metaObject()->className();
  }
  for (const char* name : {"Information screen", "File list", "Minimize", "Maximize", "Close"}) {
    EXPECT_NE(buttonNamed(name), nullptr) << name;
  }
}

TEST_F(ShellTest, TheSnapshotFolderIsChosenOnceAndRemembered) {
  test::TempDir chosen;
  QAction* action = screen->appBar()->settingsMenu()->findChild<QAction*>("snapshotFolderAction");
  ASSERT_NE(action, nullptr);
  // The code after this line runs while the dialog is up, so the action has to open it without
  // blocking. A nested exec() would keep trigger() from returning.
  action->trigger();
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    dialog = window.findChild<QFileDialog*>("snapshotFolderDialog");
    return dialog != nullptr && dialog->isVisible();
  }));
  dialog->setDirectory(QString::fromStdString(chosen.path().string()));
  dialog->selectFile(QString::fromStdString(chosen.path().string()));
  // QFileDialog keeps its accept() to itself; through the base it runs as an OK press does.
  static_cast<QDialog*>(dialog)->accept();
  test::drainEvents();
  // Both sides are made canonical, so a temporary folder reached through a symbolic link still
  // compares equal.
  EXPECT_EQ(QDir(snapshotFolder()).canonicalPath(), QDir(QString::fromStdString(chosen.path().string())).canonicalPath());
}

TEST_F(ShellTest, WindowButtonsAndTheDragAreaChangeTheWindowState) {
  buttonNamed("Maximize")->click();
  // The window system applies state changes later, so each one is waited for. The drain that
  // follows lets the button take its new name before it is looked up.
  ASSERT_TRUE(test::waitUntil([&] { return window.isMaximized(); }));
  test::drainEvents();
  // The same button now restores, and says so.
  EXPECT_EQ(buttonNamed("Maximize"), nullptr);
  ASSERT_NE(buttonNamed("Restore"), nullptr);
  buttonNamed("Restore")->click();
  ASSERT_TRUE(test::waitUntil([&] { return !window.isMaximized(); }));
  test::drainEvents();
  EXPECT_NE(buttonNamed("Maximize"), nullptr);

  QTest::mouseDClick(screen->appBar()->dragArea(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return window.isMaximized(); }));
  test::drainEvents();
  EXPECT_NE(buttonNamed("Restore"), nullptr);
  QTest::mouseDClick(screen->appBar()->dragArea(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !window.isMaximized(); }));

  // The cast is unchecked and relies on the app bar building its close button as an AppBarButton.
  auto* close = static_cast<AppBarButton*>(buttonNamed("Close"));
  EXPECT_EQ(close->hoverColor().red(), 0xE8);
  EXPECT_LT(close->pressedColor().lightness(), close->hoverColor().lightness());
  buttonNamed("Minimize")->click();
  EXPECT_TRUE(test::waitUntil([&] { return window.isMinimized(); }));
  window.showNormal();
  test::drainEvents();
}

// The side bar may take what is left after 500 pixels for the video: a 1280 window leaves 780, so
// 900 is cut to 780 while 220 stays. A 740 window leaves 240. At 400 the remainder would be
// negative and 220 is expected instead, but at exactly 500 the remainder of 0 is used as it is.
TEST(SideBarWidth, CutToLeaveFiveHundredForTheVideo) {
  struct Row {
    int width, windowWidth, expected;
  };
  const Row rows[] = {
      {220, 1280, 220}, {780, 1280, 780}, {900, 1280, 780}, {400, 740, 240}, {300, 400, 220}, {300, 500, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(sideBarWidthForWindow(r.width, r.windowWidth), r.expected) << r.width << " " << r.windowWidth;
}

TEST_F(ShellTest, ShrinkingTheWindowNarrowsTheSideBarAtTheNextBuild) {
  auto* sideBar = find<SideBarController>();
  sideBar->setSideBarWidth(600);
  test::drainEvents();
  EXPECT_EQ(screen->sideBar()->width(), 600);
  window.resize(900, 600);
  test::drainEvents();
  // 900 - 500 leaves 400, and the controller's stored width is cut as well, not just the widget's.
  EXPECT_EQ(sideBar->sideBarWidth(), 400);
  EXPECT_EQ(screen->sideBar()->width(), 400);
  // The bound works out to 489, below 500, because other parts of the row also take a few pixels.
  EXPECT_GE(screen->videoArea()->width(), 900 - 400 - 2 - 8 - 1);
}

TEST_F(ShellTest, DraggingTheSplitterResizesTheSideBarWithinItsLimits) {
  auto* sideBar = find<SideBarController>();
  QWidget* splitter = screen->splitter();
  ASSERT_EQ(sideBar->sideBarWidth(), 220);
  const QPoint grip(1, splitter->height() / 2);
  // Enter and leave are sent by hand, so the hover state does not depend on where the real pointer
  // happens to be.
  QEnterEvent enter{QPointF(grip), QPointF(grip), QPointF(splitter->mapToGlobal(grip))};
  QApplication::sendEvent(splitter, &enter);
  EXPECT_TRUE(sideBar->isResizeHover());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(splitter, &leave);
  EXPECT_FALSE(sideBar->isResizeHover());
  QTest::mousePress(splitter, Qt::LeftButton, Qt::NoModifier, grip);
  EXPECT_TRUE(sideBar->isResizing());
  QTest::mouseMove(splitter, grip - QPoint(100, 0));
  // Dragging left widens the bar: 220 + 100 = 320.
  EXPECT_EQ(sideBar->sideBarWidth(), 320);
  // Past the point where the video area would keep less than 500 pixels: no change.
  QTest::mouseMove(splitter, grip - QPoint(100 + 600, 0));
  // A drag that goes too far is refused as a whole and not cut to the limit, unlike a shrinking
  // window, so the last good width of 320 stays.
  EXPECT_EQ(sideBar->sideBarWidth(), 320);
  QTest::mouseRelease(splitter, Qt::LeftButton, Qt::NoModifier, grip - QPoint(100 + 600, 0));
  EXPECT_FALSE(sideBar->isResizing());
  test::drainEvents();
  EXPECT_EQ(screen->sideBar()->width(), 320);
}

class CloseSequence : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    const QDir temp(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    for (const char* prefix : {"front_video_", "rear_video_"}) {
      const QString path = temp.filePath(QLatin1String(prefix) + tempVideoId() + ".mp4");
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("x");
      files << path;
    }
  }
  void TearDown() override {
    // Clears up after a test that stopped before the close deleted the files; removing one that is
    // already gone does no harm.
    for (const QString& f : files) QFile::remove(f);
    ShellTest::TearDown();
  }
  QStringList files;
};

TEST_F(CloseSequence, CancelKeepsTheWindowAndOkDeletesTheTemporaryFilesAndCloses) {
  // Ctrl+Q asks; the close button and the menu's "Exit" while the question is up add nothing.
  QTest::keyClick(window.windowHandle(), Qt::Key_Q, Qt::ControlModifier);
  buttonNamed("Close")->click();
  screen->appBar()->applicationMenu()->findChild<QAction*>("exitAction")->trigger();
  const QString cancel = qtTrId("common_dialog.cancel"), ok = qtTrId("common_dialog.ok");
  ASSERT_TRUE(test::waitUntil([&] { return buttonNamed(cancel) != nullptr; }));
  test::drainEvents();
  int asked = 0;
  // Counts visible cancel buttons across the whole window. Three close requests were made, so a
  // second stacked question would show up here as 2.
  for (auto* b : window.findChildren<QAbstractButton*>()) asked += b->isVisible() && b->accessibleName() == cancel;
  EXPECT_EQ(asked, 1);
  buttonNamed(cancel)->click();
  ASSERT_TRUE(test::waitUntil([&] { return buttonNamed(cancel) == nullptr; }));
  test::drainEvents();
  EXPECT_TRUE(window.isVisible());
  for (const QString& f : files) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();

  // The window's own close button, then OK.
  buttonNamed("Close")->click();
  ASSERT_TRUE(test::waitUntil([&] { return buttonNamed(ok) != nullptr; }));
  buttonNamed(ok)->click();
  ASSERT_TRUE(test::waitUntil([&] { return !window.isVisible(); }));
  // There is no further wait here: the files must already be gone by the time the window is
  // hidden.
  for (const QString& f : files) EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
  EXPECT_FALSE(screen->closeGuard()->isPreventClose());
}

TEST_F(ShellTest, DraggedFilesCoverTheVideoAreaAndADropReplacesTheList) {
  test::TempDir dir;
  // The fixed seed gives the same file names on every run.
  test::samplegen({"names", dir.path().string(), "--count", "6", "--seed", "3"});
  auto* video = find<MainVideoController>();
  auto* sideBar = find<SideBarController>();
  QWidget* area = screen->videoArea();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.path().string()))});
  const QPoint at = area->rect().center();

  // The events go straight to the video area, with positions in its own coordinates, so no real
  // drag is needed.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(video->isDropHover());
  QWidget* cover = static_cast<VideoDropArea*>(area)->cover();
  ASSERT_NE(cover, nullptr);
  EXPECT_TRUE(cover->isVisible());
  EXPECT_EQ(cover->geometry(), area->rect());
  EXPECT_EQ(cover->accessibleName(), "Play New Files");
  QDragLeaveEvent leave;
  QApplication::sendEvent(area, &leave);
  EXPECT_FALSE(video->isDropHover());
  EXPECT_FALSE(cover->isVisible());

  // The leave event ended the first drag, so the drop needs a new enter before it, as in a real
  // drag.
  QApplication::sendEvent(area, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area, &drop);
  EXPECT_FALSE(video->isDropHover());
  EXPECT_FALSE(cover->isVisible());
  // The list fills some time after the drop returns, hence the long wait.
  EXPECT_TRUE(test::waitUntil([&] { return !sideBar->fileList().isEmpty(); }, std::chrono::seconds(30)));
  for (const auto& entry : sideBar->fileList()) {
    // Takes the front file, else the rear file, else the recording's own path, so entries with
    // only one of them are checked too.
    const QString path = entry->filePath.value_or(entry->filePathRear.value_or(entry->rcvPath));
    EXPECT_TRUE(path.startsWith(QString::fromStdString(dir.path().string()))) << path.toStdString();
  }
  // Drags of anything but files are not taken.
  QMimeData text;
  text.setText("not a file");
  QDragEnterEvent other(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area, &other);
  EXPECT_FALSE(other.isAccepted());
  EXPECT_FALSE(video->isDropHover());
}

// A two-camera RCV recording plays from temporary MP4 files of this run; confirming the close
// removes exactly those.
class CloseAfterPlaying : public ShellTest {
 protected:
  // The recording and the arguments are prepared in the constructor because they must exist before
  // SetUp() starts the window with them. The member dir is already initialised when this body
  // runs, although it is declared below.
  CloseAfterPlaying() {
    const std::string file = dir.file("20240301_080000_N.rcv");
    test::samplegen({"rcv", file, "--duration", "20", "--size", "160x90"});
    startArguments = {file};
  }
  test::TempDir dir;
};

TEST_F(CloseAfterPlaying, CancelLeavesItPausedAndOkRemovesThePlaybackFilesOfThisRun) {
  auto* video = find<MainVideoController>();
  // Playback starts only after the recording has been read and its temporary files written, so the
  // limit is generous.
  ASSERT_TRUE(test::waitUntil([&] { return video->hasFrontPlayer() && video->isPlaying(); }, std::chrono::seconds(60)));
  const QString cancel = qtTrId("common_dialog.cancel");
  buttonNamed("Close")->click();
  ASSERT_TRUE(test::waitUntil([&] { return buttonNamed(cancel) != nullptr; }));
  EXPECT_TRUE(test::waitUntil([&] { return !video->isPlaying(); }, std::chrono::seconds(5))) << "while asking";
  buttonNamed(cancel)->click();
  ASSERT_TRUE(test::waitUntil([&] { return buttonNamed(cancel) == nullptr; }));
  // Waits for something that must not happen: a resume after Cancel. The result is ignored because
  // the next line checks it, and a passing run spends the full two seconds here.
  test::waitUntil([&] { return video->isPlaying(); }, std::chrono::seconds(2));
  EXPECT_FALSE(video->isPlaying());
  EXPECT_TRUE(video->hasFrontPlayer());
  EXPECT_TRUE(window.isVisible());

  // The paths are taken before closing and asserted to exist, so their absence afterwards proves a
  // deletion and not a wrong name.
  const QString front = MainVideoController::frontTempVideoPath(), rear = MainVideoController::rearTempVideoPath();
  ASSERT_TRUE(QFileInfo::exists(front)) << front.toStdString();
  ASSERT_TRUE(QFileInfo::exists(rear)) << rear.toStdString();
  QTest::keyClick(window.windowHandle(), Qt::Key_Q, Qt::ControlModifier);
  const QString ok = qtTrId("common_dialog.ok");
  ASSERT_TRUE(test::waitUntil([&] { return buttonNamed(ok) != nullptr; }));
  EXPECT_FALSE(video->isPlaying());
  buttonNamed(ok)->click();
  ASSERT_TRUE(test::waitUntil([&] { return !window.isVisible(); }));
  EXPECT_FALSE(QFileInfo::exists(front));
  EXPECT_FALSE(QFileInfo::exists(rear));
  // The player must be released too, not just its files removed.
  EXPECT_FALSE(video->hasFrontPlayer());
}

class CommandLine : public ShellTest {
 protected:
  // Runs before SetUp(), so the folder is filled and the argument set by the time the window
  // starts.
  CommandLine() {
    test::samplegen({"names", dir.path().string(), "--count", "4", "--seed", "5"});
    // Relative to the working folder, as a shell passes it.
    startArguments = {QDir::current().relativeFilePath(QString::fromStdString(dir.path().string())).toStdString()};
  }
  test::TempDir dir;
};

TEST_F(CommandLine, PathsGivenAtStartOpenAsADropOnTheVideoArea) {
  auto* sideBar = find<SideBarController>();
  ASSERT_TRUE(test::waitUntil([&] { return !sideBar->fileList().isEmpty(); }, std::chrono::seconds(30)));
  // Canonical on both sides, because the temporary folder may be reached through a link or by way
  // of the relative argument.
  const QString folder = QFileInfo(QString::fromStdString(dir.path().string())).canonicalFilePath();
  for (const auto& entry : sideBar->fileList()) {
    const QString path = entry->filePath.value_or(entry->filePathRear.value_or(entry->rcvPath));
    // The argument was relative, so an absolute path here shows it was resolved before the list
    // was built.
    EXPECT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
    EXPECT_TRUE(QFileInfo(path).canonicalFilePath().startsWith(folder)) << path.toStdString();
  }
}

TEST(AbsolutePaths, RelativeOnesAgainstTheWorkingFolder) {
  // Four go in and three come out in the same order: the empty one is dropped, the absolute one is
  // untouched and "dir/" loses its slash.
  const QStringList paths = absolutePaths({"a.mp4", "/x/y.rcv", "", "dir/"});
  EXPECT_EQ(paths, (QStringList{QDir::current().absoluteFilePath("a.mp4"), "/x/y.rcv", QDir::current().absoluteFilePath("dir")}));
}

TEST(MainControllerRules, ANewModelNameResetsTheScreenTypeAndSaysSo) {
  // Declared before the registry, so it is destroyed after it and outlives the controller that was
  // given a reference to it.
  MethodChannel channel(kChannelName);
  ControllerRegistry registry;
  auto* main = registry.emplace<MainController>(registry, channel);
  main->onInit();
  main->onInit();  // registration runs it once; a second call must not double the subscription
  main->setScreenType(VideoScreenType::DUAL);
  // Capturing starts after the set-up calls, so the list holds only what the model change prints.
  // A doubled subscription would print the line twice and fail the comparison.
  ConsoleCapture console;
  main->setModelName("KTL-200");
  EXPECT_FALSE(main->screenType().has_value());
  EXPECT_EQ(console.lines(), QStringList{QStringLiteral("modelName 변경됨: KTL-200")});
  main->setScreenType(VideoScreenType::FRONT);
  main->setModelName("KTL-200");  // no change, nothing reset
  EXPECT_EQ(main->screenType(), VideoScreenType::FRONT);

  // init forgets the selection and starts a new id for the temporary files.
  main->setSelectedFile(std::make_shared<FileListModel>());
  const QString before = tempVideoId();
  main->init();
  EXPECT_EQ(main->selectedFile(), nullptr);
  EXPECT_NE(tempVideoId(), before);
  EXPECT_EQ(tempVideoId().size(), 36);
  // In the 36 character text form of a UUID the version digit follows two groups and their dashes:
  // 8 + 1 + 4 + 1 = index 14.
  EXPECT_EQ(tempVideoId()[14], QLatin1Char('1'));  // time-based
}

TEST(MainControllerRules, ATitleThatCannotBeSetIsReportedAndStartUpGoesOn) {
  MethodChannel channel(kChannelName);
  channel.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    // Only the exact method and title get the error. Anything else is answered as not implemented,
    // so the expected console line also proves what was sent.
    if (call.method == "setWindowTitle" && findKey(call.arguments, "title") != nullptr &&
        *findKey(call.arguments, "title") == ChannelValue("Zavix Viewer")) {
      result->error("title", "no window");
    } else {
      result->notImplemented();
    }
  });
  ControllerRegistry registry;
  auto* main = registry.emplace<MainController>(registry, channel);
  ConsoleCapture console;
  std::optional<bool> outcome;
  main->setWindowTitle([&](bool ok) { outcome = ok; });
  ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
  // The failure is only logged; the callback still reports true, so start-up is not held back by a
  // title.
  EXPECT_TRUE(*outcome);
  EXPECT_TRUE(console.lines().contains("Failed to set window title: 'no window'."));
}

TEST_F(ShellTest, TheNativeTitleReachesTheWindow) {
  // Changes the title first, so the final check cannot pass on the one set at start-up.
  window.setWindowTitle("something else");
  std::optional<bool> outcome;
  find<MainController>()->setWindowTitle([&](bool ok) { outcome = ok; });
  ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
  EXPECT_TRUE(*outcome);
  EXPECT_EQ(window.windowTitle(), "Zavix Viewer");
}

}  // namespace
}  // namespace zavix::app
