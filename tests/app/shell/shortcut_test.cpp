// The keyboard shortcuts: the table over the held keys, and the real window's key events.

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include "app/view/file_list/file_type_dialog.h"
#include "app/view/main/appbar.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "app/view_model/controller/video/review_tools.h"
#include "platform/video_player.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/test_support.h"

namespace zavix::app {
namespace {

// Checks key handling at two levels. The table tests replay short lists of presses and releases
// into a HeldKeys and ask matchShortcut which action that state means, given whether a recording
// is there and which keys the focused control keeps; no window is involved. The fixture tests
// start the application through ShellTest, send keys to its window handle and watch the
// controllers and widgets. Work begun by a shortcut can outlast the key event, so those tests wait
// on shortcutBusy, a dialog or the player before the next step; a key sent too early would meet
// the old state.
struct Key {
  bool press;
  int key;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  // A held key can report releases while it is physically still down. Such a release must not
  // clear the key: Ctrl+L followed by one still matches ShowFileList.
  bool autoRepeat = false;
  // The physical key as the platform names it; 0 where it does not.
  quint32 scanCode = 0;
};

// Starts from an empty HeldKeys and applies the list in order, so the result is the state after
// the last event. Each event carries its own modifiers: in the tables the release of Control still
// has Ctrl set, and HeldKeys must drop Ctrl all the same.
HeldKeys heldAfter(std::initializer_list<Key> keys) {
  HeldKeys held;
  for (const Key& k : keys) {
    // The scan code is passed as the native one; the native virtual key and native modifiers stay
    // 0. With O pressed under code 32, a release named Y with code 32 removes O, while a release
    // named O with code 33 leaves it down. Rows without a code have 0 on both events, and the key
    // itself pairs them.
    QKeyEvent event(k.press ? QEvent::KeyPress : QEvent::KeyRelease, k.key, k.modifiers, k.scanCode, 0, 0, QString(),
                    k.autoRepeat);
    held.update(event);
  }
  return held;
}

// A match asks that a row's keys are down, not that nothing else is: an extra Shift does not stop
// Ctrl+O, and with Q and O both down the earlier row decides. The held set is matched after a
// release too, so letting go of A while Space is down yields TogglePlay again.
TEST(ShortcutTable, FirstRowWhoseKeysAreAllHeld) {
  const auto ctrl = Qt::ControlModifier;
  struct Row {
    const char* what;
    HeldKeys held;
    bool player;
    ShortcutAction expected;
    // What the focused control keeps for itself.
    FocusTakes focus = {};
  };
  // The first flag keeps Space for the control and the second keeps the arrows: the button row
  // gives None for Space but skips on Right, and the slider row does the reverse. The fourth flag
  // is set just for the text field, where letters are typed; the other two leave it at its
  // default.
  const FocusTakes textField{true, true, false, true};
  const FocusTakes button{true, false, false};
  const FocusTakes slider{false, true, false};
  // The bool after the keys says whether a recording is there. Space and Right give None without
  // one, so the key stays free for the focused control, while Ctrl+Q closes with either value and
  // even from a text field.
  const Row rows[] = {
      {"Ctrl+Q", heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_Q, ctrl}}), false, ShortcutAction::Close},
      {"Ctrl+O", heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_O, ctrl}}), false, ShortcutAction::FileOpen},
      {"Ctrl+Y", heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_Y, ctrl}}), false, ShortcutAction::FolderOpen},
      {"Ctrl+L", heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_L, ctrl}}), false, ShortcutAction::ShowFileList},
      {"Ctrl+P", heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_P, ctrl}}), false, ShortcutAction::ShowInfoScreen},
      {"Ctrl+Shift+O still opens", heldAfter({{true, Qt::Key_O, ctrl | Qt::ShiftModifier}}), false, ShortcutAction::FileOpen},
      {"O alone", heldAfter({{true, Qt::Key_O}}), false, ShortcutAction::None},
      {"Q and O held: Q's row comes first",
       heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_O, ctrl}, {true, Qt::Key_Q, ctrl}}), false, ShortcutAction::Close},
      {"Space", heldAfter({{true, Qt::Key_Space}}), true, ShortcutAction::TogglePlay},
      {"Right", heldAfter({{true, Qt::Key_Right}}), true, ShortcutAction::SkipForward},
      {"Left", heldAfter({{true, Qt::Key_Left}}), true, ShortcutAction::SkipBack},
      {"Ctrl+Right skips too", heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_Right, ctrl}}), true,
       ShortcutAction::SkipForward},
      {"Ctrl+Space toggles too", heldAfter({{true, Qt::Key_Space, ctrl}}), true, ShortcutAction::TogglePlay},
      {"Space without a recording", heldAfter({{true, Qt::Key_Space}}), false, ShortcutAction::None},
      {"Right without a recording", heldAfter({{true, Qt::Key_Right}}), false, ShortcutAction::None},
      {"releasing O leaves Ctrl alone",
       heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_O, ctrl}, {false, Qt::Key_O, ctrl}}), false, ShortcutAction::None},
      {"releasing Ctrl leaves O alone",
       heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_O, ctrl}, {false, Qt::Key_Control, ctrl}}), false,
       ShortcutAction::None},
      {"an auto-repeat release keeps the key down",
       heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_L, ctrl}, {false, Qt::Key_L, ctrl, true}}), false,
       ShortcutAction::ShowFileList},
      {"a release while Space is still held toggles again",
       heldAfter({{true, Qt::Key_Space}, {true, Qt::Key_A}, {false, Qt::Key_A}}), true, ShortcutAction::TogglePlay},
      {"Space in a text field types", heldAfter({{true, Qt::Key_Space}}), true, ShortcutAction::None, textField},
      {"Left in a text field moves the cursor", heldAfter({{true, Qt::Key_Left}}), true, ShortcutAction::None, textField},
      {"Right in a text field moves the cursor", heldAfter({{true, Qt::Key_Right}}), true, ShortcutAction::None, textField},
      {"Ctrl+Q in a text field still closes", heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_Q, ctrl}}), true,
       ShortcutAction::Close, textField},
      {"Space on a button presses it", heldAfter({{true, Qt::Key_Space}}), true, ShortcutAction::None, button},
      {"Right on a button skips", heldAfter({{true, Qt::Key_Right}}), true, ShortcutAction::SkipForward, button},
      {"Left on a slider moves it", heldAfter({{true, Qt::Key_Left}}), true, ShortcutAction::None, slider},
      {"Space on a slider toggles", heldAfter({{true, Qt::Key_Space}}), true, ShortcutAction::TogglePlay, slider},
      // Shift+7 goes down as "&" and, Shift let go first, comes up as "7": the same physical key.
      {"a release under another name lets the key go",
       heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_O, ctrl, false, 32}, {false, Qt::Key_Y, ctrl, false, 32}}),
       false, ShortcutAction::None},
      {"another physical key's release does not",
       heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_O, ctrl, false, 32}, {false, Qt::Key_O, ctrl, false, 33}}),
       false, ShortcutAction::FileOpen},
  };
  for (const Row& row : rows) EXPECT_EQ(matchShortcut(row.held, row.player, row.focus), row.expected) << row.what;
}

// Modifiers change the answer for N, unlike for Space and the arrows: Shift turns NextEvent into
// PreviousEvent and Ctrl gives None. The row that lets Shift go before N guards against a Shift
// that sticks, because that release event still carries the Shift modifier. F11, F, F1 and ? match
// without a recording.
TEST(ShortcutTable, ReviewKeys) {
  const auto ctrl = Qt::ControlModifier;
  const auto shift = Qt::ShiftModifier;
  // A text field keeps the plain letters N and F, but F11 types nothing and still gives FullScreen
  // there. A button keeps Space and lets N through.
  const FocusTakes textField{true, true, false, true};
  const FocusTakes button{true, false, false};
  struct Row {
    const char* what;
    HeldKeys held;
    bool player;
    ShortcutAction expected;
    FocusTakes focus = {};
  };
  const Row rows[] = {
      {"N", heldAfter({{true, Qt::Key_N}}), true, ShortcutAction::NextEvent},
      {"Shift+N", heldAfter({{true, Qt::Key_Shift}, {true, Qt::Key_N, shift}}), true, ShortcutAction::PreviousEvent},
      {"N after Shift was let go", heldAfter({{true, Qt::Key_Shift}, {false, Qt::Key_Shift, shift}, {true, Qt::Key_N}}),
       true, ShortcutAction::NextEvent},
      {"Ctrl+N is not N", heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_N, ctrl}}), true, ShortcutAction::None},
      {"N without a recording", heldAfter({{true, Qt::Key_N}}), false, ShortcutAction::None},
      {"N in a text field types", heldAfter({{true, Qt::Key_N}}), true, ShortcutAction::None, textField},
      {"N on a button", heldAfter({{true, Qt::Key_N}}), true, ShortcutAction::NextEvent, button},
      {".", heldAfter({{true, Qt::Key_Period}}), true, ShortcutAction::FrameForward},
      {",", heldAfter({{true, Qt::Key_Comma}}), true, ShortcutAction::FrameBack},
      {"]", heldAfter({{true, Qt::Key_BracketRight}}), true, ShortcutAction::SpeedUp},
      {"[", heldAfter({{true, Qt::Key_BracketLeft}}), true, ShortcutAction::SpeedDown},
      {"=", heldAfter({{true, Qt::Key_Equal}}), true, ShortcutAction::SpeedNormal},
      {"Ctrl+S", heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_S, ctrl}}), true, ShortcutAction::Snapshot},
      {"S alone", heldAfter({{true, Qt::Key_S}}), true, ShortcutAction::None},
      {"Ctrl+S without a recording", heldAfter({{true, Qt::Key_Control}, {true, Qt::Key_S, ctrl}}), false,
       ShortcutAction::None},
      {"F11", heldAfter({{true, Qt::Key_F11}}), false, ShortcutAction::FullScreen},
      {"F", heldAfter({{true, Qt::Key_F}}), false, ShortcutAction::FullScreen},
      {"F in a text field types", heldAfter({{true, Qt::Key_F}}), false, ShortcutAction::None, textField},
      {"F11 in a text field", heldAfter({{true, Qt::Key_F11}}), false, ShortcutAction::FullScreen, textField},
      {"F1", heldAfter({{true, Qt::Key_F1}}), false, ShortcutAction::KeyHelp},
      {"?", heldAfter({{true, Qt::Key_Shift}, {true, Qt::Key_Question, shift}}), false, ShortcutAction::KeyHelp},
  };
  for (const Row& row : rows) EXPECT_EQ(matchShortcut(row.held, row.player, row.focus), row.expected) << row.what;
}

// A step goes to the nearest menu speed strictly above or below the current one and stops at the
// ends: 2.0 up stays 2.0 and 0.5 down stays 0.5. A speed that is not in the menu lands on its
// neighbour, so 1.25 goes up to 1.5 or down to 1.0, and 3.0 comes down to 2.0.
TEST(ReviewSpeed, StepsThroughTheSpeedMenu) {
  struct Row {
    double current;
    // The sign picks the way to step; 0 asks for normal speed, so 2.0 and 0.5 both become 1.0.
    int direction;
    double expected;
  };
  const Row rows[] = {
      {1.0, 1, 1.5}, {1.5, 1, 2.0}, {2.0, 1, 2.0}, {1.0, -1, 0.5}, {0.5, -1, 0.5}, {2.0, -1, 1.5},
      {1.25, 1, 1.5}, {1.25, -1, 1.0}, {0.25, 1, 0.5}, {3.0, -1, 2.0}, {2.0, 0, 1.0}, {0.5, 0, 1.0},
  };
  for (const Row& row : rows)
    EXPECT_DOUBLE_EQ(steppedSpeed(row.current, row.direction), row.expected) << row.current << " " << row.direction;
}

// Uses the window ShellTest has started. Its start arguments are empty here, so no recording is
// loaded unless a derived fixture names one before SetUp.
class Shortcuts : public ShellTest {
 protected:
  // Keys sent to the QWindow take the route of real input: Qt passes them on to whichever widget
  // has the focus. Sending them to a widget directly would bypass that choice.
  QWindow* mainWindow() { return window.windowHandle(); }
  // Counts visible dialogs, so one that was closed but not yet deleted does not show up. The
  // pointers are good just until their dialog is deleted, which is why the tests ask again after
  // each change.
  static std::vector<FileTypeDialog*> openTypeDialogs() {
    std::vector<FileTypeDialog*> open;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<FileTypeDialog*>(top); d != nullptr && d->isVisible()) open.push_back(d);
    }
    return open;
  }
  void ctrlClick(QWindow* target, Qt::Key key) {
    QTest::keyPress(target, key, Qt::ControlModifier);
    QTest::keyRelease(target, key, Qt::ControlModifier);
  }
};

// The first press is sent without its release, so O is still down when the dialog takes the
// keyboard. That is the state in which a lost release could leave the key stuck or a repeated
// press could open a second dialog.
TEST_F(Shortcuts, CtrlOAgainWhileItsDialogIsOpenIsSwallowedUntilTheDialogEnds) {
  auto* main = find<MainController>();
  ASSERT_TRUE(main->keyHandlerInstalled());
  QTest::keyPress(mainWindow(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(test::waitUntil([] { return openTypeDialogs().size() == 1; }));
  EXPECT_TRUE(main->shortcutBusy);
  FileTypeDialog* first = openTypeDialogs().front();
  // The user lets go inside the dialog, which has the keyboard now.
  QTest::keyRelease(first->windowHandle(), Qt::Key_O, Qt::ControlModifier);

  // A second Ctrl+O, however it arrives, opens nothing while the first one's work runs.
  ctrlClick(mainWindow(), Qt::Key_O);
  // These events go straight to the handler, past the window's focus and any blocking by the
  // dialog. A return of true means the event was swallowed, which must hold for the release as
  // well as for the press.
  QKeyEvent again(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(main->keyHandler(&again));
  QKeyEvent letGo(QEvent::KeyRelease, Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(main->keyHandler(&letGo));
  QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
  main->keyHandler(&ctrlUp);
  test::drainEvents();
  EXPECT_EQ(openTypeDialogs().size(), 1u);

  // Rejecting the dialog lets the pending work finish. Both waits are needed before the next key:
  // while shortcutBusy is set a new Ctrl+O would be swallowed, and a dialog still visible would be
  // counted as a new one.
  first->reject();
  ASSERT_TRUE(test::waitUntil([&] { return !main->shortcutBusy; }));
  ASSERT_TRUE(test::waitUntil([] { return openTypeDialogs().empty(); }));

  // Nothing stayed down in the handler's view: Ctrl alone opens nothing, Ctrl+O opens again.
  QTest::keyPress(mainWindow(), Qt::Key_Control);
  QTest::keyRelease(mainWindow(), Qt::Key_Control);
  test::drainEvents();
  EXPECT_TRUE(openTypeDialogs().empty());
  ctrlClick(mainWindow(), Qt::Key_O);
  ASSERT_TRUE(test::waitUntil([] { return openTypeDialogs().size() == 1; }));
  openTypeDialogs().front()->reject();
  EXPECT_TRUE(test::waitUntil([&] { return !main->shortcutBusy; }));
}

// Traced through the field: Space gives one blank, A appends "a", Left puts the cursor at 1, the
// second Space goes in there, and Ctrl+Right jumps over the word from 2 to 3. A playback key
// swallowed on the way would change the text or the final cursor position.
TEST_F(Shortcuts, PlaybackKeysWithoutARecordingPassOnToTheFocusedControl) {
  auto* field = new QLineEdit(screen);
  field->show();
  field->setFocus();
  // A widget has the focus only while its window is active, so setFocus alone would not satisfy
  // the wait below.
  window.activateWindow();
  ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
  QTest::keyClick(mainWindow(), Qt::Key_Space);
  QTest::keyClick(mainWindow(), Qt::Key_A);
  QTest::keyClick(mainWindow(), Qt::Key_Left);
  QTest::keyClick(mainWindow(), Qt::Key_Space);
  QTest::keyClick(mainWindow(), Qt::Key_Right, Qt::ControlModifier);
  // Left moved the cursor back over the "a" before the second space went in.
  EXPECT_EQ(field->text(), "  a");
  EXPECT_EQ(field->cursorPosition(), 3);
  EXPECT_FALSE(find<MainController>()->shortcutBusy);
}

// Each panel is checked in three places that must agree: the controller's flag, the check mark in
// the menu and the widget's visibility.
TEST_F(Shortcuts, CtrlLAndCtrlPMoveTheCheckMarksAndThePanels) {
  auto* bar = screen->appBar();
  auto* sideBar = find<SideBarController>();
  auto* info = find<InfoDataController>();
  // The shortcuts toggle, so both panels must start out shown; from any other start the
  // expectations below would be inverted.
  ASSERT_TRUE(sideBar->fileListVisible());
  ASSERT_TRUE(info->showInfoScreen());
  EXPECT_TRUE(bar->fileListAction()->isChecked());
  EXPECT_TRUE(bar->infoScreenAction()->isChecked());
  EXPECT_TRUE(screen->sideBar()->isVisible());
  EXPECT_TRUE(screen->infoPanel()->isVisible());

  ctrlClick(mainWindow(), Qt::Key_L);
  test::drainEvents();
  EXPECT_FALSE(sideBar->fileListVisible());
  EXPECT_FALSE(bar->fileListAction()->isChecked());
  EXPECT_FALSE(bar->fileListButton()->bright());
  EXPECT_FALSE(screen->sideBar()->isVisible());
  // The splitter stays and the video area takes the freed width.
  EXPECT_TRUE(screen->splitter()->isVisible());
  // QRect::right() is left plus width minus 1, so a splitter reaching the edge of a screen 800
  // wide ends at 799.
  EXPECT_EQ(screen->splitter()->geometry().right(), screen->width() - 1);

  ctrlClick(mainWindow(), Qt::Key_P);
  test::drainEvents();
  EXPECT_FALSE(info->showInfoScreen());
  EXPECT_FALSE(bar->infoScreenAction()->isChecked());
  EXPECT_FALSE(bar->infoButton()->bright());
  EXPECT_FALSE(screen->infoPanel()->isVisible());

  // The menu entries do the same, and the shortcuts then follow them.
  bar->fileListAction()->trigger();
  bar->infoScreenAction()->trigger();
  test::drainEvents();
  EXPECT_TRUE(sideBar->fileListVisible());
  EXPECT_TRUE(info->showInfoScreen());
  EXPECT_TRUE(bar->fileListAction()->isChecked());
  EXPECT_TRUE(bar->infoScreenAction()->isChecked());
  EXPECT_TRUE(screen->sideBar()->isVisible());
  EXPECT_TRUE(screen->infoPanel()->isVisible());
  // Hiding and showing again must bring back the fixed height, not whatever the layout happened to
  // leave over.
  EXPECT_EQ(screen->infoPanel()->height(), MainScreen::kInfoPanelHeight);
  EXPECT_FALSE(find<MainController>()->shortcutBusy);
}

// A recording given on the command line plays; the playback keys then reach its players.
class ShortcutsWhilePlaying : public Shortcuts {
 protected:
  // The arguments are set in the constructor because SetUp of the base reads them when it starts
  // the application. At 40 seconds the recording leaves room for a skip of 14 seconds or more from
  // near its start.
  ShortcutsWhilePlaying() {
    const std::string file = dir.file("20240301_080000_N_CH0.mp4");
    test::samplegen({"mp4", file, "--duration", "40", "--size", "160x90", "--no-audio"});
    startArguments = {file};
  }
  // Call it once hasFrontPlayer() is true, since the player is dereferenced here.
  std::chrono::milliseconds position() { return find<MainVideoController>()->frontPlayer()->value().position; }
  // Goes away after TearDown has deleted the screen, so the recording's folder outlasts the
  // controllers that play from it.
  test::TempDir dir;
};

// Playback is paused before the arrows are tried, so a change of position comes from the skip and
// not from time passing.
TEST_F(ShortcutsWhilePlaying, SpaceTogglesAndTheArrowsSkipEvenWithCtrl) {
  using std::chrono::milliseconds;
  auto* video = find<MainVideoController>();
  ASSERT_TRUE(test::waitUntil([&] { return video->hasFrontPlayer() && video->isPlaying(); }, std::chrono::seconds(60)));
  QTest::keyClick(mainWindow(), Qt::Key_Space);
  ASSERT_TRUE(test::waitUntil([&] { return !video->isPlaying(); }));
  // The condition is never true, so this just lets a second go by for the position to settle after
  // the pause. The result is ignored on purpose.
  test::waitUntil([] { return false; }, std::chrono::seconds(1));
  const milliseconds paused = position();

  QTest::keyClick(mainWindow(), Qt::Key_Right, Qt::ControlModifier);
  // A lower bound rather than an exact target: paused at 2,000 ms, the position must reach at
  // least 16,000. Left is then measured from where this skip landed, not from the pause.
  ASSERT_TRUE(test::waitUntil([&] { return position() >= paused + milliseconds(14'000); }))
      << paused.count() << " -> " << position().count();
  const milliseconds skipped = position();
  QTest::keyClick(mainWindow(), Qt::Key_Left);
  ASSERT_TRUE(test::waitUntil([&] { return position() <= skipped - milliseconds(14'000); }))
      << skipped.count() << " -> " << position().count();
  // Skipping in either direction must not resume a paused recording.
  EXPECT_FALSE(video->isPlaying());

  QTest::keyClick(mainWindow(), Qt::Key_Space, Qt::ControlModifier);
  EXPECT_TRUE(test::waitUntil([&] { return video->isPlaying(); }));
}

}  // namespace
}  // namespace zavix::app
