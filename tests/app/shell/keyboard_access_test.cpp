// The main window from the keyboard and through the accessibility interfaces: where the focus
// starts and goes, what the playback keys do where, the list, the tabs, the menus, the dialogs.

#include <filesystem>

#include <QAccessible>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "app/view/dialog/menu_button/menu_button.h"
#include "app/view/file_list/file_list_screen.h"
#include "app/view/file_list/file_list_view.h"
#include "app/view/file_list/file_tab_view.h"
#include "app/view/file_list/file_type_dialog.h"
#include "app/view/main/appbar.h"
#include "app/view/main/main_screen_parts.h"
#include "app/view/video/overlay/video_overlay_screen.h"
#include "app/view/video/sub_widget/control_icons.h"
#include "app/view/video/sub_widget/play_pause_widget.h"
#include "app/view/video/sub_widget/video_progress_bar.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "platform/video_player.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/test_support.h"

namespace zavix::app {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A playable recording of the given name in dir.
std::string recording(const test::TempDir& dir, const std::string& name, int durationSeconds = 40) {
  // The name may hold a subfolder, as in "demo/x.mp4", but the caller creates that folder first.
  // The clip is small and silent to keep rendering cheap; its length matters to tests that seek or
  // compare positions.
  const std::string file = dir.file(name);
  test::samplegen({"mp4", file, "--duration", std::to_string(durationSeconds), "--size", "160x90", "--no-audio"});
  return file;
}

// The accessible children of the application that are open pop-up menus.
std::vector<QWidget*> menusInTree() {
  // The pointers are borrowed from menus that are open right now. Use them before the event loop
  // runs again, since a menu may be gone once it closes.
  std::vector<QWidget*> menus;
  QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
  // The null check sits in the loop condition, so an application without an accessible interface
  // gives an empty list instead of a crash.
  for (int i = 0; app != nullptr && i < app->childCount(); ++i) {
    QAccessibleInterface* child = app->child(i);
    if (child == nullptr || child->role() != QAccessible::PopupMenu) continue;
    // The link has to hold both ways: the application lists the menu at index i, and the menu
    // names the application as its parent. A mismatch is reported but the walk goes on.
    EXPECT_EQ(app->indexOfChild(child), i);
    EXPECT_EQ(child->parent() ? child->parent()->object() : nullptr, qApp);
    menus.push_back(qobject_cast<QWidget*>(child->object()));
  }
  return menus;
}

bool inTree(QWidget* menu) {
  // Each call also runs the parent and index checks of menusInTree on every pop-up menu found, not
  // only on the one asked for.
  const auto menus = menusInTree();
  return std::find(menus.begin(), menus.end(), menu) != menus.end();
}

// Base for the tests here: it brings the main window up as the active one and offers shortcuts to
// the widgets, the dialogs and a temporary folder.
class KeyboardTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The keyboard goes to the active window only.
    window.activateWindow();
    // A fatal failure in SetUp keeps the test body from running, so no test sends keys to a window
    // that cannot receive them.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  QWindow* mainWindow() { return window.windowHandle(); }
  // Keys go to the native window, not to a chosen widget, so Qt routes them through shortcuts and
  // the focus widget as it does for real typing. Tests that name a widget in QTest::keyClick skip
  // that choice.
  void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(mainWindow(), k, modifiers); }
  FileListScreen* listScreen() { return screen->findChild<FileListScreen*>(); }
  IosVideoOverlayScreen* overlay() { return screen->findChild<IosVideoOverlayScreen*>(); }
  // Playing alone is not enough: the front player must exist and its video be loaded, because
  // callers go on to use frontPlayer() and its position. It returns false after 60 seconds, which
  // callers turn into a fatal failure.
  bool waitPlaying() {
    auto* video = find<MainVideoController>();
    return test::waitUntil([video] { return video->hasFrontPlayer() && video->isPlaying() && video->isVideoLoaded(); },
                           seconds(60));
  }
  // Goes through all widgets and keeps the visible ones, so a dialog that is closed but not yet
  // deleted does not count as open.
  static std::vector<FileTypeDialog*> openTypeDialogs() {
    std::vector<FileTypeDialog*> open;
    for (QWidget* top : QApplication::allWidgets()) {
      if (auto* d = qobject_cast<FileTypeDialog*>(top); d != nullptr && d->isVisible()) open.push_back(d);
    }
    return open;
  }
  // Returns nullptr while no close question is visible, so the tests can poll it both for the
  // question appearing and for it going away.
  static QDialog* closeQuestion() {
    for (QWidget* w : QApplication::allWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (d != nullptr && d->isVisible() && d->objectName() == QLatin1String("userCustomDialog")) return d;
    }
    return nullptr;
  }
  // As a base class member it exists before the constructors of the derived fixtures run, and
  // those already write their recordings into it.
  test::TempDir dir;
};

class KeyboardWhilePlaying : public KeyboardTest {
 protected:
  // The recording is made in the constructor because GoogleTest runs SetUp afterwards; by then the
  // start arguments have to be in place.
  KeyboardWhilePlaying() { startArguments = {recording(dir, "20240301_080000_N_CH0.mp4")}; }
};

TEST_F(KeyboardWhilePlaying, FocusStartsOnTheVideoAndATextFieldKeepsThePlaybackKeysUntilEscape) {
  auto* video = find<MainVideoController>();
  ASSERT_TRUE(waitPlaying());
  EXPECT_TRUE(screen->videoArea()->hasFocus());

  QLineEdit* search = listScreen()->searchField();
  ASSERT_TRUE(search->isEnabled());
  search->setFocus();
  ASSERT_TRUE(test::waitUntil([&] { return search->hasFocus(); }));
  QTest::keyClicks(search, "08");
  // After "08" the cursor is at 2. Space gives "08 " with the cursor at 3, Left moves it back to
  // 2, and the second Space is inserted there, leaving two spaces and the cursor at 3.
  key(Qt::Key_Space);
  key(Qt::Key_Left);
  key(Qt::Key_Space);
  test::drainEvents();
  // Every key went into the field, none to the player: it still plays, nothing was asked of it.
  EXPECT_EQ(search->text(), "08  ");
  // Position 3 rather than 4 shows that Left moved the text cursor and did not reach the player as
  // a skip.
  EXPECT_EQ(search->cursorPosition(), 3);
  EXPECT_TRUE(video->willBePlaying());
  EXPECT_TRUE(video->isPlaying());

  key(Qt::Key_Escape);
  EXPECT_TRUE(screen->videoArea()->hasFocus());
  EXPECT_EQ(search->text(), "08  ");
  // Emptied so that a Space landing in the field by mistake would show up in the last check.
  search->clear();
  // Back on the video, one Space pauses and nothing else receives it.
  key(Qt::Key_Space);
  // The requested state flips at once and is checked without waiting; the player's real state
  // follows later, so that one is polled.
  EXPECT_FALSE(video->willBePlaying());
  EXPECT_TRUE(test::waitUntil([&] { return !video->isPlaying(); }));
  EXPECT_TRUE(search->text().isEmpty());
}

TEST_F(KeyboardWhilePlaying, QuickSpacesEachToggleOnceInOrder) {
  auto* video = find<MainVideoController>();
  ASSERT_TRUE(waitPlaying());
  // Pressed faster than the player answers: each press flips what the one before asked for.
  for (int presses : {50, 51}) {
    SCOPED_TRACE(presses);
    // Read again in each round, since the second round starts from where the first ended. Starting
    // while playing, 50 presses leave it playing and the next 51 leave it paused.
    const bool before = video->isPlaying();
    for (int i = 0; i < presses; ++i) key(Qt::Key_Space);
    const bool expected = presses % 2 == 0 ? before : !before;
    // Checked before any waiting: the requested state must already count every press, even if the
    // player has answered few of them.
    EXPECT_EQ(video->willBePlaying(), expected);
    ASSERT_TRUE(test::waitUntil([&] { return video->isPlaying() == expected && video->willBePlaying() == expected; }));
    // Lets late answers from the player arrive, then checks again that none of them flipped the
    // state back.
    test::drainEvents();
    EXPECT_EQ(video->isPlaying(), expected);
  }
}

TEST_F(KeyboardWhilePlaying, PlaybackKeysShowTheControlsAsThePointerDoes) {
  ASSERT_TRUE(waitPlaying());
  IosVideoOverlayScreen* o = overlay();
  ASSERT_NE(o, nullptr);
  // Hidden controls are recognised by letting the mouse through, not by isVisible().
  auto hidden = [o] { return o->controlsPanel()->testAttribute(Qt::WA_TransparentForMouseEvents); };
  for (Qt::Key k : {Qt::Key_Right, Qt::Key_Space, Qt::Key_Space, Qt::Key_Left}) {
    SCOPED_TRACE(k);
    // Shown now and then, so the press comes while they are hidden.
    o->onPointerActivity();
    // Waits for the controls to hide by themselves. This has to be fatal, because a press while
    // they are still shown would prove nothing.
    ASSERT_TRUE(test::waitUntil(hidden, seconds(20)));
    key(k);
    // No waiting here: the key press itself has to bring the controls back.
    EXPECT_FALSE(hidden());
  }
}

TEST_F(KeyboardWhilePlaying, VolumeJumpsToTheClickAndTheSpeedMenuOpensAtItsButton) {
  ASSERT_TRUE(waitPlaying());
  IosVideoOverlayScreen* o = overlay();
  o->onPointerActivity();
  QSlider* volume = o->volumeSlider();
  ASSERT_EQ(volume->value(), 100);
  // A click at a fifth of the width. The bounds of 5 and 40 below leave room for the handle and
  // the edges while still ruling out a small step down from 100.
  QTest::mouseClick(volume, Qt::LeftButton, {}, QPoint(volume->width() / 5, volume->height() / 2));
  // Where the click was, not one page step down from 100.
  EXPECT_LT(volume->value(), 40);
  EXPECT_GT(volume->value(), 5);

  IconButton* speed = o->speedButton();
  speed->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(speed->hasFocus());
  key(Qt::Key_Space);
  QMenu* menu = o->speedMenu();
  ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
  // The menu is a window of its own with its geometry in screen coordinates, so the button's
  // rectangle is mapped to the screen before the two are compared.
  const QRect button(speed->mapToGlobal(QPoint(0, 0)), speed->size());
  // The menu is grown by 4 pixels on each side, so one that only touches the button or leaves a
  // narrow gap still counts as being at it.
  EXPECT_TRUE(menu->geometry().adjusted(-4, -4, 4, 4).intersects(button)) << menu->geometry().x() << "," << menu->geometry().y();
  EXPECT_LE(std::abs(menu->geometry().left() - button.left()), 2);
  EXPECT_TRUE(inTree(menu));
  menu->close();
}

TEST_F(KeyboardWhilePlaying, TheProgressBarsValueIsThePositionAndSettingItSeeks) {
  auto* video = find<MainVideoController>();
  ASSERT_TRUE(waitPlaying());
  VideoProgressBar* bar = overlay()->progressBar();
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(bar);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->text(QAccessible::Name), "Playback position");
  QAccessibleValueInterface* value = iface->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0.0);
  // The recording is made with the default length of 40 seconds; half a second is allowed for how
  // the container rounds it.
  EXPECT_NEAR(value->maximumValue().toDouble(), 40.0, 0.5);
  // The bar keeps milliseconds and the interface speaks seconds, so 12500 ms must read as 12.5.
  // Both are read in one statement with no event loop between them, which allows the tiny
  // tolerance.
  EXPECT_NEAR(value->currentValue().toDouble(), bar->position().count() / 1000.0, 1e-9);

  // Paused first, so the position stays where the seek puts it instead of running on past 25
  // seconds while the test polls.
  key(Qt::Key_Space);
  ASSERT_TRUE(test::waitUntil([&] { return !video->isPlaying(); }));
  value->setCurrentValue(25.0);
  // 25.0 seconds is 25000 ms for the player; anything from 24501 to 25499 counts as arrived.
  ASSERT_TRUE(test::waitUntil([&] { return std::abs(video->frontPlayer()->value().position.count() - 25'000) < 500; }))
      << video->frontPlayer()->value().position.count();
  EXPECT_TRUE(test::waitUntil([&] { return std::abs(value->currentValue().toDouble() - 25.0) < 0.5; }));
}

TEST_F(KeyboardWhilePlaying, TabWalksTheScreenInReadingOrderWithAVisibleMark) {
  ASSERT_TRUE(waitPlaying());
  MainAppBar* bar = screen->appBar();
  QWidget* first = bar->findChild<QToolButton*>(QStringLiteral("applicationMenuButton"));
  ASSERT_NE(first, nullptr);
  first->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> forward{first};
  // The limit of 60 ends the walk if Tab never returns to the first widget. The check after the
  // loop then tells that case from a full round.
  for (int i = 0; i < 60; ++i) {
    key(Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    if (now == first) break;
    EXPECT_TRUE(now->isVisible()) << now->metaObject()->className();
    forward.push_back(now);
  }
  ASSERT_EQ(QApplication::focusWidget(), first) << "Tab does not come round";

  // Gives the place of a widget in the Tab round, or -1 if Tab did not stop on it.
  auto at = [&](QWidget* w) {
    const auto it = std::find(forward.begin(), forward.end(), w);
    return it == forward.end() ? -1 : static_cast<int>(it - forward.begin());
  };
  FileTabView* tabs = listScreen()->tabView();
  FileListView* list = tabs->normalList();
  // Only the relative order is checked; other stops may lie between these.
  const std::vector<std::pair<const char*, QWidget*>> order = {
      {"app menu", first},
      {"file list button", bar->fileListButton()},
      {"video", screen->videoArea()},
      {"progress bar", overlay()->progressBar()},
      {"play", overlay()->playPauseButton()},
      {"speed", overlay()->speedButton()},
      // The tabs are one stop, the checked one; the arrows go between them.
      {"NORMAL", tabs->tabButton(0)},
      {"list", list},
      {"search", listScreen()->searchField()},
  };
  int previous = -1;
  for (const auto& [name, w] : order) {
    const int index = at(w);
    // A widget that Tab missed has index -1 and fails here, since previous is at least -1. The
    // first entry passes with 0 against -1.
    EXPECT_GT(index, previous) << name;
    // Keeping the maximum means a missed widget does not lower the bar for the next: after 4 and
    // then -1, the next one still has to be beyond 4.
    previous = std::max(previous, index);
  }

  // Shift+Tab goes back the same way.
  for (auto it = forward.rbegin(); it != forward.rend() - 1; ++it) {
    // The walk starts on the first widget, so that one is left out of the loop. With stops A, B
    // and C, the focus stands on A and two presses must reach C and then B.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), *it) << (*it)->metaObject()->className();
  }

  // Each kind of control looks different with the keyboard on it.
  for (QWidget* w : {first, static_cast<QWidget*>(bar->fileListButton()), screen->videoArea(),
                     static_cast<QWidget*>(overlay()->playPauseButton()), static_cast<QWidget*>(overlay()->speedButton()),
                     static_cast<QWidget*>(tabs->tabButton(1))}) {
    SCOPED_TRACE(w->metaObject()->className());
    // Brings the overlay's controls up, so that its buttons can be seen in the picture taken
    // below.
    overlay()->onPointerActivity();
    w->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(w->hasFocus());
    test::drainEvents();
    // The picture is cut from the whole screen at the widget's place, so a mark that is drawn
    // around or over the widget by another one is included too.
    const QImage focused = screen->grab(QRect(w->mapTo(screen, QPoint(0, 0)), w->size())).toImage();
    screen->setFocus(Qt::OtherFocusReason);
    w->clearFocus();
    test::drainEvents();
    const QImage plain = screen->grab(QRect(w->mapTo(screen, QPoint(0, 0)), w->size())).toImage();
    EXPECT_NE(focused, plain);
  }
}

TEST_F(KeyboardWhilePlaying, CloseQuestionHasTheKeyboardOnOkAndReturnAnswers) {
  ASSERT_TRUE(waitPlaying());
  key(Qt::Key_Q, Qt::ControlModifier);
  QDialog* question = nullptr;
  // The lambda stores the dialog while it polls, so question is set once the wait succeeds.
  ASSERT_TRUE(test::waitUntil([&] { return (question = closeQuestion()) != nullptr; }));
  auto* ok = question->findChild<QPushButton*>(QStringLiteral("dialogOkButton"));
  auto* cancel = question->findChild<QPushButton*>(QStringLiteral("dialogCancelButton"));
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(ok->hasFocus());
  EXPECT_TRUE(ok->isDefault());
  // Escape does not answer it: only its buttons do.
  key(Qt::Key_Escape);
  EXPECT_EQ(closeQuestion(), question);
  // The playback keys belong to the dialog now: Right does not skip the paused recording.
  auto* video = find<MainVideoController>();
  // The position is compared only once playback has stopped; a running video would move it without
  // any skip.
  ASSERT_TRUE(test::waitUntil([&] { return !video->isPlaying(); }));
  const milliseconds before = video->frontPlayer()->value().position;
  key(Qt::Key_Right);
  // The condition is never true, so this is a fixed second with the event loop running, time for
  // an unwanted seek to take effect. The result is ignored on purpose.
  test::waitUntil([] { return false; }, seconds(1));
  EXPECT_LT(std::abs((video->frontPlayer()->value().position - before).count()), 5'000);
  // The arrows went between the dialog's buttons instead.
  EXPECT_TRUE(question->isAncestorOf(QApplication::focusWidget()));
  // Puts the focus back on a known button, wherever the arrow left it, so that the next Tab leads
  // to Cancel.
  ok->setFocus(Qt::TabFocusReason);

  // Return answers with the button that has the keyboard.
  key(Qt::Key_Tab);
  ASSERT_TRUE(cancel->hasFocus());
  // OK is still the dialog's default button, so the window staying open shows that Return went by
  // the focus.
  key(Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return closeQuestion() == nullptr; }));
  EXPECT_TRUE(window.isVisible());

  key(Qt::Key_Q, Qt::ControlModifier);
  // The question is looked up afresh, because the pointer from the first round belongs to a dialog
  // that has been closed.
  ASSERT_TRUE(test::waitUntil([&] { return (question = closeQuestion()) != nullptr; }));
  ASSERT_TRUE(question->findChild<QPushButton*>(QStringLiteral("dialogOkButton"))->hasFocus());
  key(Qt::Key_Return);
  EXPECT_TRUE(test::waitUntil([&] { return !window.isVisible(); }));
}

TEST_F(KeyboardWhilePlaying, ASkipAnsweredAfterTheScreenIsGoneDoesNothing) {
  ASSERT_TRUE(waitPlaying());
  // Two skips are asked for and not waited for, so their answers can still be on the way when the
  // screen is deleted.
  key(Qt::Key_Right);
  key(Qt::Key_Left);
  // The players answer from the event loop, after their controllers went with the screen.
  delete screen;
  screen = nullptr;
  test::drainEvents();
  test::waitUntil([] { return false; }, seconds(1));
  // Getting this far is the result: an answer that reached a destroyed controller could bring the
  // process down during the wait above.
  SUCCEED();
}

// A rear camera's recording alone plays through the front player; it is still the rear picture.
class KeyboardRearOnly : public KeyboardTest {
 protected:
  // CH1 is the only recording given, with no CH0 beside it.
  KeyboardRearOnly() { startArguments = {recording(dir, "20240301_080000_N_CH1.mp4", 10)}; }
};

TEST_F(KeyboardRearOnly, PictureAndLayoutButtonSayRearCamera) {
  ASSERT_TRUE(waitPlaying());
  // Names of visible picture views only. Comparing the whole list also proves that exactly one
  // picture is shown.
  std::vector<QString> shown;
  for (auto* view : screen->findChildren<platform::VideoView*>())
    if (view->isVisible()) shown.push_back(view->accessibleName());
  EXPECT_EQ(shown, std::vector<QString>{"Rear camera picture"});
  IosVideoOverlayScreen* o = overlay();
  struct Row {
    VideoScreenType type;
    bool checked;
  };
  for (const Row& row : {Row{VideoScreenType::FRONT, false}, Row{VideoScreenType::REAR, true}, Row{VideoScreenType::DUAL, false}}) {
    IconButton* button = o->layoutButton(row.type);
    SCOPED_TRACE(button->accessibleName().toStdString());
    EXPECT_EQ(button->isChecked(), row.checked);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    // The state is read from the widget and again through accessibility, because a screen reader
    // depends on the second.
    EXPECT_EQ(iface->state().checked, row.checked);
  }
  // Pressing the one that is on leaves it on.
  o->onPointerActivity();
  QTest::mouseClick(o->layoutButton(VideoScreenType::REAR), Qt::LeftButton);
  EXPECT_TRUE(o->layoutButton(VideoScreenType::REAR)->isChecked());
}

// A folder of recordings in both tabs.
class KeyboardList : public KeyboardTest {
 protected:
  // Four N recordings fill the normal list and the two E recordings the event list. The folder is
  // passed as the start argument, not a single file.
  KeyboardList() {
    const std::filesystem::path folder = dir.file("card");
    std::filesystem::create_directories(folder);
    for (const char* name : {"20240301_080000_N_CH0.mp4", "20240301_080100_N_CH0.mp4", "20240301_080200_N_CH0.mp4",
                             "20240301_080300_N_CH0.mp4", "20240301_080400_E_CH0.mp4", "20240301_080500_E_CH0.mp4"})
      test::samplegen({"mp4", (folder / name).string(), "--duration", "20", "--size", "160x90", "--no-audio"});
    startArguments = {folder.string()};
  }
  FileListView* normalList() { return listScreen()->tabView()->normalList(); }
  FileListView* eventList() { return listScreen()->tabView()->eventList(); }
  // If the list has no table interface or no such cell, the failure is recorded and a state with
  // no flags set is returned, so the test goes on without touching a null pointer.
  static QAccessible::State rowState(FileListView* list, int row) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    QAccessibleInterface* cell = iface->tableInterface() ? iface->tableInterface()->cellAt(row, 0) : nullptr;
    EXPECT_NE(cell, nullptr);
    return cell ? cell->state() : QAccessible::State();
  }
};

TEST_F(KeyboardList, ArrowsHomeEndAndPagesMoveTheSelectionAndReturnPlaysIt) {
  auto* main = find<MainController>();
  ASSERT_TRUE(waitPlaying());
  FileListView* list = normalList();
  ASSERT_EQ(list->model()->rowCount(), 4);
  // The first entry is already selected when the folder opens; the moves below count from that
  // row.
  ASSERT_EQ(main->selectedFile(), list->rowModel()->entryAt(0));
  // The playing row is the selected one; no row claims the focus while the list has none.
  EXPECT_TRUE(rowState(list, 0).selected);
  EXPECT_FALSE(rowState(list, 0).focused);
  EXPECT_FALSE(rowState(list, 1).selected);

  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(list->hasFocus());
  // The keyboard starts on it.
  EXPECT_EQ(list->currentIndex().row(), 0);
  EXPECT_TRUE(rowState(list, 0).focused);
  // Each row is where the key leads from the one before. The list has rows 0 to 3, which fit on
  // one page, so PageDown stops at 3 and PageUp at 0. The last move ends on row 1.
  const struct {
    Qt::Key key;
    int row;
  } moves[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}, {Qt::Key_End, 3},
               {Qt::Key_Home, 0}, {Qt::Key_PageDown, 3}, {Qt::Key_PageUp, 0}, {Qt::Key_Down, 1}};
  for (const auto& move : moves) {
    key(move.key);
    EXPECT_EQ(list->currentIndex().row(), move.row) << move.key;
    EXPECT_TRUE(rowState(list, move.row).selected) << move.key;
    EXPECT_TRUE(rowState(list, move.row).focused) << move.key;
  }
  // From row 1 to row 2, a recording other than the one playing, so that Return has something to
  // change.
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return main->selectedFile() == list->rowModel()->entryAt(2); }));
  ASSERT_TRUE(waitPlaying());
  EXPECT_TRUE(rowState(list, 2).selected);
  EXPECT_FALSE(rowState(list, 0).selected);
}

TEST_F(KeyboardList, TabsArePageTabsThatSwitchAndTheHiddenListIsNotShowing) {
  ASSERT_TRUE(waitPlaying());
  FileTabView* tabs = listScreen()->tabView();
  QAccessibleInterface* normal = QAccessible::queryAccessibleInterface(tabs->tabButton(0));
  QAccessibleInterface* event = QAccessible::queryAccessibleInterface(tabs->tabButton(1));
  ASSERT_EQ(normal->role(), QAccessible::PageTab);
  ASSERT_EQ(event->role(), QAccessible::PageTab);
  ASSERT_NE(normal->parent(), nullptr);
  EXPECT_EQ(normal->parent()->role(), QAccessible::PageTabList);
  EXPECT_EQ(normal->text(QAccessible::Name), "NORMAL");

  struct Row {
    // The tab's accessible interface to press, and the tab index expected afterwards.
    QAccessibleInterface* press;
    int tab;
  };
  // Starts on tab 0 and ends on tab 1, which the keyboard part below relies on: it sets the focus
  // on tab 1 and goes left from there.
  for (const Row& row : {Row{event, 1}, Row{normal, 0}, Row{event, 1}}) {
    SCOPED_TRACE(row.tab);
    ASSERT_TRUE(row.press->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    row.press->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    test::drainEvents();
    EXPECT_EQ(tabs->currentTab(), row.tab);
    EXPECT_EQ(normal->state().selected, row.tab == 0);
    EXPECT_EQ(event->state().selected, row.tab == 1);
    FileListView* shown = row.tab == 0 ? normalList() : eventList();
    FileListView* other = row.tab == 0 ? eventList() : normalList();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(rowState(shown, 0).invisible);
    // Every row of the list behind must report itself invisible, or a screen reader would read out
    // recordings that are not on the screen.
    for (int r = 0; r < other->model()->rowCount(); ++r) EXPECT_TRUE(rowState(other, r).invisible) << r;
  }

  // From the keyboard: the checked tab is the stop, the arrows switch, and the video is not
  // skipped by them meanwhile.
  auto* video = find<MainVideoController>();
  tabs->tabButton(1)->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(tabs->tabButton(1)->hasFocus());
  // The video keeps playing during the arrow keys, so the check at the end allows up to 10 seconds
  // of movement instead of expecting the same position.
  const milliseconds before = video->frontPlayer()->value().position;
  key(Qt::Key_Left);
  test::drainEvents();
  EXPECT_EQ(tabs->currentTab(), 0);
  EXPECT_TRUE(tabs->tabButton(0)->hasFocus());
  key(Qt::Key_Right);
  test::drainEvents();
  EXPECT_EQ(tabs->currentTab(), 1);
  EXPECT_LT(std::abs((video->frontPlayer()->value().position - before).count()), 10'000);
}

TEST_F(KeyboardList, EveryPopupMenuIsInTheTreeWhileOpen) {
  ASSERT_TRUE(waitPlaying());
  EXPECT_TRUE(menusInTree().empty());

  // The application menu and its Settings submenu, opened from the keyboard; the button's menu
  // runs its own loop, so the tree is read from inside it.
  MainAppBar* bar = screen->appBar();
  auto* menuButton = bar->findChild<QToolButton*>(QStringLiteral("applicationMenuButton"));
  bool appMenuSeen = false;
  bool settingsSeen = false;
  // Armed before the key press, because that press does not return until the menu closes. Both
  // timers fire inside the menu's own loop, the second one leaving the submenu time to open.
  QTimer::singleShot(200, [&] {
    appMenuSeen = inTree(bar->applicationMenu());
    bar->applicationMenu()->setActiveAction(bar->settingsMenu()->menuAction());
    bar->settingsMenu()->popup(bar->applicationMenu()->geometry().topRight());
    QTimer::singleShot(200, [&] {
      // Reached through its entry in the application menu.
      QAccessibleInterface* appMenu = QAccessible::queryAccessibleInterface(bar->applicationMenu());
      for (int i = 0; i < appMenu->childCount(); ++i) {
        QAccessibleInterface* item = appMenu->child(i);
        // The submenu is not a direct child of the application in the tree, so inTree would not
        // find it; it hangs below the one entry that opens it.
        if (item->childCount() == 1 && item->child(0)->object() == bar->settingsMenu()) settingsSeen = true;
      }
      // Submenu first, then its parent. Closing the application menu ends its loop and lets the
      // key press below return.
      bar->settingsMenu()->close();
      bar->applicationMenu()->close();
    });
  });
  menuButton->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Space);
  ASSERT_TRUE(test::waitUntil([&] { return !bar->applicationMenu()->isVisible() && appMenuSeen; }));
  EXPECT_TRUE(appMenuSeen);
  EXPECT_TRUE(settingsSeen);

  // The open menu of the file button, from Space on the button.
  overlay()->onPointerActivity();
  auto* openButton = overlay()->findChild<MenuButton*>();
  ASSERT_NE(openButton, nullptr);
  // The focus goes to the icon button inside the menu button, as that inner widget is the one that
  // takes the key.
  QWidget* openChild = openButton->findChild<IconButton*>();
  ASSERT_NE(openChild, nullptr);
  openChild->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Space);
  ASSERT_TRUE(test::waitUntil([&] { return openButton->openMenu() != nullptr && openButton->openMenu()->isVisible(); }));
  EXPECT_TRUE(inTree(openButton->openMenu()));
  // Its rows answer the arrows and Return as the mouse: "File" asks for the type next.
  QPointer<QMenu> openMenu = openButton->openMenu();
  // The first Down picks the first row, so three reach the third. The text is checked before
  // Return, so that no other entry is set off.
  for (int i = 0; i < 3; ++i) QTest::keyClick(openMenu, Qt::Key_Down);
  ASSERT_EQ(openMenu->activeAction() ? openMenu->activeAction()->text() : QString(), "File");
  QTest::keyClick(openMenu, Qt::Key_Return);
  QMenu* typeMenu = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == QLatin1String("fileTypePopupMenu") && top->isVisible()) typeMenu = qobject_cast<QMenu*>(top);
    return typeMenu != nullptr;
  }));
  // The menu may be deleted or just hidden after the choice. The QPointer turns null in the first
  // case, so both can be tested.
  EXPECT_TRUE(!openMenu || !openMenu->isVisible());
  EXPECT_TRUE(inTree(typeMenu));
  typeMenu->close();
  test::drainEvents();

  // The row's context menu from the menu key.
  FileListView* list = normalList();
  // The menus opened before may have taken the activation, and the list gets the focus only in the
  // active window.
  window.activateWindow();
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test::waitUntil([&] { return list->hasFocus(); }));
  // A menu asked for from the keyboard has no pointer position to pick a row, so a current row
  // must exist.
  ASSERT_TRUE(list->currentIndex().isValid());
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), list->mapToGlobal(QPoint()));
  QApplication::sendEvent(list, &menuKey);
  QMenu* rowMenu = nullptr;
  // Looked for right after sendEvent with no waiting, so the menu has to be open by the time the
  // event handler returns. The earlier menus are closed by now and cannot be mistaken for it.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(top); m != nullptr && m->isVisible()) rowMenu = m;
  ASSERT_NE(rowMenu, nullptr);
  EXPECT_TRUE(inTree(rowMenu));
  rowMenu->close();
  test::drainEvents();
  EXPECT_TRUE(menusInTree().empty());
}

// Ctrl+Y, the folder picker, a folder typed into it and closed with keys still down: the close
// shortcut afterwards asks to close, and nothing held over from the picker opens a dialog.
TEST_F(KeyboardTest, CtrlQAfterTypingIntoTheFolderPickerAsksToClose) {
  const std::filesystem::path folder = dir.file("demo");
  std::filesystem::create_directories(folder);
  recording(dir, "demo/20240301_080000_N_CH0.mp4", 5);
  auto* main = find<MainController>();

  // Press and release are sent apart, so the dialog opens while Ctrl and Y are still down and the
  // releases arrive only after that.
  QTest::keyPress(mainWindow(), Qt::Key_Control);
  QTest::keyPress(mainWindow(), Qt::Key_Y, Qt::ControlModifier);
  ASSERT_TRUE(test::waitUntil([] { return openTypeDialogs().size() == 1; }));
  QTest::keyRelease(mainWindow(), Qt::Key_Y, Qt::ControlModifier);
  QTest::keyRelease(mainWindow(), Qt::Key_Control, Qt::ControlModifier);
  QToolButton* mp4 = nullptr;
  for (auto* b : openTypeDialogs().front()->findChildren<QToolButton*>())
    if (b->accessibleName() == QLatin1String("MP4")) mp4 = b;
  ASSERT_NE(mp4, nullptr);
  QTest::mouseClick(mp4, Qt::LeftButton);

  QFileDialog* picker = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(top); d != nullptr && d->isVisible()) picker = d;
    return picker != nullptr;
  }));
  // It deletes itself once closed.
  QPointer<QFileDialog> alive(picker);
  QWindow* pickerWindow = picker->windowHandle();
  ASSERT_NE(pickerWindow, nullptr);
  picker->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(picker));
  // This is the object name Qt gives the name field in its own file dialog; a native dialog of the
  // platform would have no such child.
  auto* nameEdit = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(nameEdit, nullptr);
  nameEdit->setFocus();
  // The path is typed character by character as key presses, so the temporary folder's path has to
  // be plain ASCII.
  const QString path = QString::fromStdString(folder.string());
  // Typed through the picker's window, the last letter still down when Return closes it: the
  // releases go to a window that is gone.
  for (QChar c : path.left(path.size() - 1)) QTest::keyClick(pickerWindow, c.toLatin1());
  QTest::keyPress(pickerWindow, path.back().toLatin1());
  QTest::keyPress(pickerWindow, Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return !alive || !alive->isVisible(); }));
  // The picker closing is not the end: the shortcut stays busy while the folder is read, so the
  // list is checked only after the flag clears.
  ASSERT_TRUE(test::waitUntil([&] { return !main->shortcutBusy; }, seconds(60)));
  ASSERT_EQ(find<SideBarController>()->fileList().size(), 1);
  window.activateWindow();
  test::drainEvents();

  QTest::keyPress(mainWindow(), Qt::Key_Control);
  QTest::keyPress(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
  QTest::keyRelease(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
  QTest::keyRelease(mainWindow(), Qt::Key_Control, Qt::ControlModifier);
  ASSERT_TRUE(test::waitUntil([&] { return closeQuestion() != nullptr; }));
  // A Y or Ctrl still held over from the picker would show here as a second type dialog.
  EXPECT_TRUE(openTypeDialogs().empty());
  EXPECT_FALSE(main->shortcutBusy);
  // Answered with Cancel, so the question goes away and the window is not asked to close.
  closeQuestion()->findChild<QPushButton*>(QStringLiteral("dialogCancelButton"))->click();
  EXPECT_TRUE(test::waitUntil([&] { return closeQuestion() == nullptr; }));
}

}  // namespace
}  // namespace zavix::app
