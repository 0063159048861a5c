// The backup dialogs driven through their real boxes and buttons: the tick rules of the MP4 list,
// the channel boxes that never both let go, "Save" while nothing is ticked, the keyboard, and the
// progress dialog as its run moves.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <QMenu>

#include "app/view/backup/backup_list_dialog.h"
#include "app/view/file_list/file_list_screen.h"
#include "app/view/file_list/file_list_view.h"
#include "app/view/file_list/file_tab_view.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "app/view/backup/backup_single_dialog.h"
#include "app/view/backup/rcv_backup_list_dialog.h"
#include "app/view/backup/start_backup_progress_dialog.h"
#include "app/view_model/controller/backup/backup_run.h"
#include "tests/app/backup/backup_dialog_fixture.h"
#include "tests/runner/channel_test_util.h"
#include "tests/support/test_support.h"

namespace zavix::app {
namespace {

using backup_dialog_test::DialogHarness;
using backup_dialog_test::mp4Entry;
using backup_dialog_test::rcvEntry;
using zavix::test::waitUntil;

// Shows the dialog and lets its after-first-frame work run.
void open(QDialog& dialog) {
  dialog.show();
  // A failed assertion here leaves only this helper, and the calling test goes on.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  zavix::test::drainEvents();
}

void click(QAbstractButton* button) {
  ASSERT_NE(button, nullptr);
  // Presses near the left edge, where a check box draws its indicator. The middle of a wide box
  // with a short caption can lie outside the part that reacts to the mouse.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// "abc" for three boxes: 1 ticked, 0 not.
std::string bits(std::initializer_list<bool> values) {
  std::string out;
  for (bool v : values) out += v ? '1' : '0';
  return out;
}

// One case of the tick rules: the clicks are made in order on a fresh dialog, then the state of
// all boxes is compared with one string.
struct RuleRow {
  const char* what;
  // Names of boxes as used for the keys of the map in the test. A name missing there throws.
  std::vector<const char*> clicks;
  // Header "All CH1(all) CH2(all)", then per entry "ticked CH1 CH2": front, rear, two-channel.
  const char* expected;
};

TEST(BackupListDialogTest, BoxRulesOverFrontRearAndTwoChannelEntries) {
  // In these rows a header box is on as soon as one entry has what it stands for. After CH1all the
  // result is "110 110 000 110": All and CH 1(all) are on, the front entry is ticked through CH 1,
  // the rear entry is untouched, and the two-channel entry is held by CH 1 alone.
  const RuleRow rows[] = {
      {"All ticks each entry's own channels and both (all) boxes", {"All"}, "111 110 101 111"},
      {"All again clears everything", {"All", "All"}, "000 000 000 000"},
      {"two-channel CH 1 off keeps the entry while CH 2 holds", {"All", "both.CH1"}, "111 110 101 101"},
      {"two-channel CH 1 on, CH 2 on, CH 1 off keeps the entry",
       {"both.CH1", "both.CH2", "both.CH1"},
       "101 000 000 101"},
      {"then CH 2 off unticks the entry and All", {"both.CH1", "both.CH2", "both.CH1", "both.CH2"}, "000 000 000 000"},
      {"CH 1(all) ticks front and two-channel fronts", {"CH1all"}, "110 110 000 110"},
      {"CH 2(all) ticks rear and two-channel rears", {"CH2all"}, "101 000 101 101"},
      {"CH 1(all) off leaves two-channel entries held by CH 2", {"CH1all", "CH2all", "CH1all"}, "101 000 101 101"},
      {"CH 2(all) off after All leaves the front channels", {"All", "CH2all"}, "110 110 000 110"},
      {"front entry's box ticks CH 1", {"front"}, "110 110 000 000"},
      {"rear entry's box ticks CH 2", {"rear"}, "101 000 101 000"},
      {"two-channel entry's box ticks both", {"both"}, "111 000 000 111"},
      {"two-channel entry's box twice clears it", {"both", "both"}, "000 000 000 000"},
      {"front CH 1 is the entry", {"front.CH1"}, "110 110 000 000"},
      {"front CH 1 off again", {"front.CH1", "front.CH1"}, "000 000 000 000"},
      {"rear CH 2 is the entry", {"rear.CH2"}, "101 000 101 000"},
      {"unticking the front entry after All keeps the others", {"All", "front"}, "111 000 101 111"},
  };
  for (const RuleRow& row : rows) {
    SCOPED_TRACE(row.what);
    // A new harness for each row, so no tick carries over. It is declared before the dialog, which
    // refers to its controller and so has to be destroyed first.
    DialogHarness h;
    std::vector<std::shared_ptr<FileListModel>> list{mp4Entry("front", CameraChannelType::CH_1),
                                                     mp4Entry("rear", CameraChannelType::CH_2),
                                                     mp4Entry("both", CameraChannelType::ALL)};
    // Flags left by an earlier dialog: the dialog starts from nothing ticked.
    list[2]->isChecked = list[2]->isCheckCamera1 = true;
    // Also left over from earlier: the header state in the controller must be cleared when the
    // dialog opens, or rows that start with a click on All would untick instead.
    h.backup->isCheckAll = true;
    BackupListDialog dialog(*h.backup, QStringLiteral("NORMAL"), list, nullptr);
    open(dialog);
    // Only boxes that exist are listed: the front entry has no CH 2 box and the rear entry no CH 1
    // box.
    const std::map<std::string, QCheckBox*> boxes{
        {"All", dialog.allBox()},           {"CH1all", dialog.allCamera0Box()},  {"CH2all", dialog.allCamera1Box()},
        {"front", dialog.entryBox(0)},      {"rear", dialog.entryBox(1)},        {"both", dialog.entryBox(2)},
        {"front.CH1", dialog.entryCamera0Box(0)}, {"rear.CH2", dialog.entryCamera1Box(1)},
        {"both.CH1", dialog.entryCamera0Box(2)},  {"both.CH2", dialog.entryCamera1Box(2)}};
    for (const char* name : row.clicks) click(boxes.at(name));

    // What the boxes show and what the entries and the controller hold must agree.
    const auto shown = [](QCheckBox* b) { return b != nullptr && b->isChecked(); };
    // The fixed false values stand for the boxes that one-channel entries lack, so this string has
    // the same layout as the one built from the entries.
    const std::string boxesSay = bits({shown(dialog.allBox()), shown(dialog.allCamera0Box()), shown(dialog.allCamera1Box())}) +
                                 ' ' + bits({shown(dialog.entryBox(0)), shown(dialog.entryCamera0Box(0)), false}) + ' ' +
                                 bits({shown(dialog.entryBox(1)), false, shown(dialog.entryCamera1Box(1))}) + ' ' +
                                 bits({shown(dialog.entryBox(2)), shown(dialog.entryCamera0Box(2)), shown(dialog.entryCamera1Box(2))});
    std::string modelSays = bits({h.backup->isCheckAll, h.backup->isCheckAllCamera0, h.backup->isCheckAllCamera1});
    // The dialog works on these same shared entries, so its changes can be read straight from the
    // list.
    for (const auto& e : list) modelSays += ' ' + bits({e->isChecked, e->isCheckCamera0, e->isCheckCamera1});
    EXPECT_EQ(modelSays, row.expected);
    EXPECT_EQ(boxesSay, row.expected);
    // Each entry's group follows a space and begins with its ticked flag, so " 1" is found only if
    // an entry is ticked. The header group has no space before it and does not count: "110 110 000
    // 000" matches at the front entry, "000 000 000 000" nowhere.
    EXPECT_EQ(dialog.saveButton()->isEnabled(), modelSays.find(" 1") != std::string::npos);
  }
}

TEST(BackupListDialogTest, ListWithoutRearFilesHasNoAllChannelBoxes) {
  DialogHarness h;
  BackupListDialog dialog(*h.backup, QStringLiteral("EVENT"),
                          {mp4Entry("a", CameraChannelType::CH_1), mp4Entry("b", CameraChannelType::UNKNOWN)}, nullptr);
  open(dialog);
  EXPECT_EQ(dialog.allCamera0Box(), nullptr);
  EXPECT_EQ(dialog.allCamera1Box(), nullptr);
  QStringList texts;
  // The search covers all child widgets, so a header box that was created but hidden would be
  // found as well.
  for (auto* box : dialog.findChildren<QCheckBox*>()) texts << box->text();
  EXPECT_FALSE(texts.contains(QStringLiteral("CH 1(all)")));
  EXPECT_FALSE(texts.contains(QStringLiteral("CH 2(all)")));
  // One for each entry: a recording whose channel is unknown is offered as CH 1 too.
  EXPECT_EQ(texts.count(QStringLiteral("CH 1")), 2);
  bool captioned = false;
  for (auto* label : dialog.findChildren<QLabel*>()) captioned |= label->text() == QStringLiteral("FILE LIST (EVENT)");
  EXPECT_TRUE(captioned);
}

// Both list dialogs: nothing ticked, "Save" is inert to the mouse and to Return; once an entry
// is ticked, Return saves it.
TEST(BackupListDialogTest, SaveIsInertUntilAnEntryIsTicked) {
  for (const bool rcv : {false, true}) {
    SCOPED_TRACE(rcv ? "RCV list" : "MP4 list");
    DialogHarness h;
    zavix::test::TempDir out;
    h.backup->folderPicker = [&](QWidget*, const QString&) { return std::optional<QString>(QString::fromStdString(out.path().string())); };
    // Both dialogs are held through their common frame. What only the concrete type offers is
    // taken out below, through a pointer that stays valid as long as this owner does.
    std::unique_ptr<BackupDialogFrame> dialog;
    std::function<std::optional<PreparedBackup>()> result;
    QPushButton* save = nullptr;
    QAbstractButton* pick = nullptr;
    QCheckBox* first = nullptr;
    if (rcv) {
      auto* d = new RCVBackupListDialog(*h.backup, {rcvEntry("A"), rcvEntry("B")}, QStringLiteral("NORMAL"), nullptr);
      dialog.reset(d);
      result = [d] { return d->result(); };
      save = d->saveButton();
      pick = d->pickButton();
      first = d->entryBox(0);
    } else {
      auto* d = new BackupListDialog(*h.backup, QStringLiteral("NORMAL"),
                                     {mp4Entry("x", CameraChannelType::CH_1), mp4Entry("y", CameraChannelType::ALL)}, nullptr);
      dialog.reset(d);
      result = [d] { return d->result(); };
      save = d->saveButton();
      pick = d->pickButton();
      // The second entry is the two-channel one, so ticking it gives two requests, as recording A
      // does in the RCV list.
      first = d->entryBox(1);
    }
    open(*dialog);
    EXPECT_FALSE(save->isEnabled());
    click(save);
    // The key goes to the dialog and not to the button, so this tests what Return does by default.
    // With "Save" disabled the dialog has to stay open and without a result.
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(result().has_value());

    // Takes the folder from the stubbed picker. The destinations checked below have to lie in it.
    click(pick);
    click(first);
    ASSERT_TRUE(save->isEnabled());
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    const std::optional<PreparedBackup> prepared = result();
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->type, rcv ? BackupType::rcvToMp4 : BackupType::mp4ToMp4);
    // The front and rear files of the two-channel entry; both RCV channels of A.
    ASSERT_EQ(prepared->data.size(), 2u);
    for (const BackupRequest& r : prepared->data) {
      EXPECT_TRUE(r.dst.startsWith(QString::fromStdString(out.path().string()))) << r.dst.toStdString();
      EXPECT_FALSE(r.src.isEmpty());
    }
  }
}

// The two channel boxes of a two-channel single save and of the RCV list: unticking one makes the
// other inert, so the user can never be left without a channel.
TEST(BackupChannelBoxesTest, NeverBothUnticked) {
  // Which of the two boxes is unticked first; the rule has to hold from either side.
  struct Order {
    const char* what;
    bool firstIsFront;
  };
  for (const bool rcv : {false, true}) {
    for (const Order order : {Order{"CH 1 first", true}, Order{"CH 2 first", false}}) {
      SCOPED_TRACE(std::string(rcv ? "RCV list, " : "single save, ") + order.what);
      DialogHarness h;
      std::unique_ptr<QDialog> dialog;
      QCheckBox* ch1 = nullptr;
      QCheckBox* ch2 = nullptr;
      if (rcv) {
        auto* d = new RCVBackupListDialog(*h.backup, {rcvEntry("A")}, QStringLiteral("NORMAL"), nullptr);
        dialog.reset(d);
        ch1 = d->camera0Box();
        ch2 = d->camera1Box();
      } else {
        auto* d = new SaveSingleDialog(*h.backup, mp4Entry("both", CameraChannelType::ALL), nullptr);
        dialog.reset(d);
        ch1 = d->camera0Box();
        ch2 = d->camera1Box();
      }
      open(*dialog);
      ASSERT_TRUE(ch1 && ch2);
      // Both dialogs start with both channels on, so the first click below unticks.
      ASSERT_TRUE(ch1->isChecked() && ch2->isChecked());
      QCheckBox* first = order.firstIsFront ? ch1 : ch2;
      QCheckBox* other = order.firstIsFront ? ch2 : ch1;
      // Reads the other channel's flag from the controller, so that the stored choice is checked
      // along with the box on screen.
      const auto held = [&] { return order.firstIsFront ? h.backup->isCheckCamera1() : h.backup->isCheckCamera0(); };
      click(first);
      EXPECT_FALSE(first->isChecked());
      EXPECT_FALSE(other->isEnabled());
      // Neither the mouse nor Space gets the last channel away.
      click(other);
      other->setFocus();
      QTest::keyClick(other, Qt::Key_Space);
      EXPECT_TRUE(other->isChecked());
      EXPECT_TRUE(held());
      // Ticking the first again frees the other.
      click(first);
      EXPECT_TRUE(other->isEnabled());
      other->setFocus();
      QTest::keyClick(other, Qt::Key_Space);
      EXPECT_FALSE(other->isChecked());
      EXPECT_FALSE(held());
      // The roles have changed: the other channel is now off, so the first one is the last left
      // and becomes inert while still ticked.
      EXPECT_FALSE(first->isEnabled());
      EXPECT_TRUE(first->isChecked());
    }
  }
}

TEST(SaveSingleDialogTest, OneChannelEntryShowsOnlyItsInertBox) {
  DialogHarness h;
  SaveSingleDialog dialog(*h.backup, mp4Entry("rear", CameraChannelType::CH_2), nullptr);
  open(dialog);
  EXPECT_EQ(dialog.camera0Box(), nullptr);
  ASSERT_NE(dialog.camera1Box(), nullptr);
  // The only channel of the recording is ticked and cannot be taken away, so there is no way to
  // choose nothing.
  EXPECT_FALSE(dialog.camera1Box()->isEnabled());
  EXPECT_TRUE(dialog.camera1Box()->isChecked());
  // Escape is Cancel: no result.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.result().has_value());
}

// Tab walks every box and button of each dialog, each with its own accessible name.
TEST(BackupDialogsKeyboardTest, TabReachesEveryControl) {
  DialogHarness h;
  // Declared after the harness, so the dialogs are destroyed before the controller they refer to.
  std::vector<std::unique_ptr<QDialog>> dialogs;
  dialogs.emplace_back(new SaveSingleDialog(*h.backup, mp4Entry("both", CameraChannelType::ALL), nullptr));
  dialogs.emplace_back(new BackupListDialog(*h.backup, QStringLiteral("NORMAL"),
                                            {mp4Entry("f", CameraChannelType::CH_1), mp4Entry("b", CameraChannelType::ALL)}, nullptr));
  dialogs.emplace_back(new RCVBackupListDialog(*h.backup, {rcvEntry("A")}, QStringLiteral("EVENT"), nullptr));
  // The target folder does not exist, so the folder check stops this run before any export is
  // asked for.
  dialogs.emplace_back(new StartBackupProgressDialog(*h.backup, BackupType::mp4ToMp4,
                                                     {BackupRequest{"/in/a.mp4", "/nonexistent-folder/a.mp4", false, {}}}, nullptr));
  for (auto& dialog : dialogs) {
    SCOPED_TRACE(dialog->metaObject()->className());
    open(*dialog);
    // Keyboard focus is reported only for the active window, and the dialogs opened before this
    // one are still on screen.
    dialog->activateWindow();
    std::set<QWidget*> reached;
    // The number of steps has to be at least the number of tab stops in the largest dialog; raise
    // it if a dialog outgrows it.
    for (int i = 0; i < 60; ++i) {
      // Sends Tab to whatever has the focus, as a real key press would go, and to the dialog
      // itself when nothing has it yet.
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog.get(), Qt::Key_Tab);
      if (QWidget* w = QApplication::focusWidget()) reached.insert(w);
    }
    for (QAbstractButton* control : dialog->findChildren<QAbstractButton*>()) {
      EXPECT_FALSE(control->accessibleName().isEmpty()) << control->text().toStdString();
      // A disabled or hidden control cannot take the focus, so it needs only its accessible name.
      if (control->isEnabled() && control->isVisible()) {
        EXPECT_TRUE(reached.count(control)) << control->accessibleName().toStdString();
      }
    }
  }
}

// Makes n numbered requests into one folder, such as /in/0.mp4 to out0.mp4. Only the first has OSD
// on, which lets a test see the OSD line change when the run moves to the second file.
std::vector<BackupRequest> requestsIn(const QString& folder, int n) {
  std::vector<BackupRequest> out;
  for (int i = 0; i < n; ++i)
    out.push_back(BackupRequest{QStringLiteral("/in/%1.mp4").arg(i), folder + QStringLiteral("/out%1.mp4").arg(i), i == 0, {}});
  return out;
}

QString lineOf(QLabel* label) { return label->text(); }

// Catches what "Complete" hands to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // Called by name through setUrlHandler, so it has to remain a slot with this name that takes one
  // URL.
  void open(const QUrl& url) { opened << url; }
};

TEST(StartBackupProgressDialogTest, CountsFilesAsTheRunMovesAndOpensTheFolder) {
  DialogHarness h;
  zavix::test::TempDir out;
  const QString folder = QString::fromStdString(out.path().string());
  StartBackupProgressDialog dialog(*h.backup, BackupType::mp4ToMp4, requestsIn(folder, 3), nullptr);
  EXPECT_EQ(h.count("mp4BackupWithOSD"), 0) << "nothing starts before the first frame";
  open(dialog);
  // The start is put off until the event loop runs, so the test waits for the call to reach the
  // channel.
  ASSERT_TRUE(waitUntil([&] { return h.count("mp4BackupWithOSD") == 1; }));
  BackupRun& run = dialog.run();
  EXPECT_TRUE(dialog.totalBar()->isVisible());
  EXPECT_TRUE(dialog.fileBar()->isVisible());
  EXPECT_FALSE(dialog.errorStrip()->isVisible());
  EXPECT_EQ(lineOf(dialog.fileLabel()), "file\t:1/3");
  EXPECT_EQ(lineOf(dialog.fromLabel()), "from\t:/in/0.mp4");
  EXPECT_EQ(lineOf(dialog.toLabel()), "to\t\t\t\t\t:" + folder + "/out0.mp4");
  EXPECT_EQ(lineOf(dialog.osdLabel()), "osd\t\t\t:enable");
  EXPECT_EQ(dialog.button()->text(), "Cancel");

  // The arguments are the amount done, the total and a result code: 29 of 100 with code 0 shows
  // 29%. The remaining time is then visible too.
  run.onProgress(29, 100, 0);
  EXPECT_EQ(lineOf(dialog.progressLabel()), "progress\t:29%");
  ASSERT_TRUE(dialog.remainingLabel()->isVisible());
  EXPECT_TRUE(lineOf(dialog.remainingLabel()).contains(QRegularExpression(QStringLiteral("^remaining\t:\\d\\d:\\d\\d$"))))
      << lineOf(dialog.remainingLabel()).toStdString();
  // Done equal to total with code 0 finishes the file. The counter moves to 2/3 at once, but the
  // next export is asked for later through the event loop, so that call has to be waited for.
  run.onProgress(2, 2, 0);
  EXPECT_EQ(lineOf(dialog.fileLabel()), "file\t:2/3");
  ASSERT_TRUE(waitUntil([&] { return h.count("mp4BackupWithOSD") == 2; }));
  EXPECT_EQ(lineOf(dialog.osdLabel()), "osd\t\t\t:disable");
  // The percentage starts again with each file.
  EXPECT_EQ(lineOf(dialog.progressLabel()), "progress\t:0%");
  run.onProgress(2, 2, 0);
  EXPECT_EQ(lineOf(dialog.fileLabel()), "file\t:3/3");
  ASSERT_TRUE(waitUntil([&] { return h.count("mp4BackupWithOSD") == 3; }));
  // There is no fourth file to move to: the counter stays at 3/3 and the button changes from
  // Cancel to Complete.
  run.onProgress(2, 2, 0);
  EXPECT_EQ(lineOf(dialog.fileLabel()), "file\t:3/3");
  EXPECT_EQ(dialog.button()->text(), "Complete");
  EXPECT_EQ(dialog.totalBar()->value(), dialog.totalBar()->maximum());

  UrlCatcher catcher;
  // The handler is set for the whole process. While it is in place a file address goes to the
  // catcher and no file manager opens.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  click(dialog.button());
  // Removed as soon as the click returns, before the catcher goes out of scope. This relies on the
  // folder being opened during the click and not later.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  EXPECT_FALSE(dialog.isVisible());
  // Three files were saved into one folder, which is opened once.
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened.front(), QUrl::fromLocalFile(folder));
}

TEST(StartBackupProgressDialogTest, OneRequestHasNoTotalBarAndOpenFolderOffOpensNothing) {
  DialogHarness h;
  zavix::test::TempDir out;
  StartBackupProgressDialog dialog(*h.backup, BackupType::rcvToMp4,
                                   requestsIn(QString::fromStdString(out.path().string()), 1), nullptr);
  open(dialog);
  // An RCV export goes out under its own method name, unlike the MP4 one.
  ASSERT_TRUE(waitUntil([&] { return h.count("rcv2mp4Backup") == 1; }));
  EXPECT_FALSE(dialog.totalBar()->isVisible());
  EXPECT_EQ(lineOf(dialog.fileLabel()), "file\t:1/1");
  // The box starts out ticked, so one click turns it off, and the controller holds the new choice.
  click(dialog.openFolderBox());
  EXPECT_FALSE(h.backup->isOpenFolder());
  dialog.run().onProgress(3, 3, 0);
  ASSERT_EQ(dialog.button()->text(), "Complete");
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  // Return on the finished dialog does the same as pressing Complete. The catcher is there to show
  // that no folder was opened.
  QTest::keyClick(&dialog, Qt::Key_Return);
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST(StartBackupProgressDialogTest, EveryFileFailedShowsErrorAndCancelClosesAtOnce) {
  DialogHarness h;
  zavix::test::TempDir out;
  StartBackupProgressDialog dialog(*h.backup, BackupType::mp4ToMp4,
                                   requestsIn(QString::fromStdString(out.path().string()), 3), nullptr);
  open(dialog);
  ASSERT_TRUE(waitUntil([&] { return h.count("mp4BackupWithOSD") == 1; }));
  // A negative code ends the current file as failed and the run moves on. The reports come
  // straight after each other, without waiting for the next export call, and three of them use up
  // all three files.
  for (int i = 0; i < 3; ++i) dialog.run().onProgress(0, 0, -1);
  EXPECT_TRUE(dialog.errorStrip()->isVisible());
  EXPECT_EQ(dialog.errorStrip()->text(), "ERROR");
  EXPECT_FALSE(dialog.fileBar()->isVisible());
  EXPECT_FALSE(dialog.openFolderBox()->isEnabled());
  EXPECT_EQ(dialog.button()->text(), "Cancel");
  EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 1);
  // Nothing is running any more, so the button closes the dialog directly and no cancel request is
  // sent.
  click(dialog.button());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(h.count("backupCancel"), 0);
}

TEST(StartBackupProgressDialogTest, UnwritableFolderIsShownBeforeAnythingStarts) {
  DialogHarness h;
  StartBackupProgressDialog dialog(*h.backup, BackupType::mp4ToMp4,
                                   requestsIn(QStringLiteral("/nonexistent-backup-folder"), 2), nullptr);
  open(dialog);
  // The folder is checked after the dialog has opened, so the message has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return !dialog.run().folderProblem().isEmpty(); }));
  EXPECT_TRUE(dialog.errorStrip()->isVisible());
  EXPECT_TRUE(dialog.problemLabel()->isVisible());
  EXPECT_EQ(dialog.problemLabel()->text(), dialog.run().folderProblem());
  // The check comes before the first export, so the channel has seen no request.
  EXPECT_EQ(h.count("mp4BackupWithOSD"), 0);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(StartBackupProgressDialogTest, CancelWaitsForTheExportToStop) {
  DialogHarness h;
  zavix::test::TempDir out;
  StartBackupProgressDialog dialog(*h.backup, BackupType::mp4ToMp4,
                                   requestsIn(QString::fromStdString(out.path().string()), 1), nullptr);
  open(dialog);
  ASSERT_TRUE(waitUntil([&] { return h.count("mp4BackupWithOSD") == 1; }));
  // A file that is only partly done keeps the export running, so Cancel has something to stop.
  dialog.run().onProgress(40, 100, 0);
  click(dialog.button());
  EXPECT_EQ(dialog.button()->text(), "Canceling...");
  EXPECT_FALSE(dialog.button()->isEnabled());
  // The cancel request reaches the channel through the event loop, not during the click.
  ASSERT_TRUE(waitUntil([&] { return h.count("backupCancel") == 1; }));
  // Neither a second press nor Escape closes it before the export has stopped.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  // Lets pending events run first, so that a close already waiting in the queue would be noticed
  // by the next check.
  zavix::test::drainEvents();
  EXPECT_TRUE(dialog.isVisible());
  // Plays the native side's report that the export has ended. With a cancel pending, this negative
  // code is what lets the dialog close.
  dialog.run().onProgress(0, 0, -5);
  EXPECT_TRUE(waitUntil([&] { return !dialog.isVisible(); }));
  // Pressing Escape in between must not have sent a second request.
  EXPECT_EQ(h.count("backupCancel"), 1);
}

// The panel's two ways in: a row's "Backup" opens the single save for that row, "save files" the
// list dialog of the tab shown (the RCV one for RCV recordings); each is modal.
TEST(BackupEntryPointsTest, RowMenuAndSaveFilesOpenTheirDialogs) {
  initAppResources();
  MethodChannel channel{kChannelName};
  ControllerRegistry registry;
  registry.emplace<MainController>(registry, channel);
  registry.emplace<MainVideoController>(registry, channel);
  registry.emplace<InfoDataController>(registry, channel);
  auto* sideBar = registry.emplace<SideBarController>(registry, channel);
  auto* backup = registry.emplace<BackupController>(registry, channel);
  backup->folderPicker = [](QWidget*, const QString&) { return std::optional<QString>(); };
  QWidget host;
  host.resize(260, 700);
  // The host window owns the screen. It is declared after the registry, so the screen is gone
  // before the controllers it uses.
  auto* screen = new FileListScreen(registry, channel, &host);
  screen->setGeometry(0, 0, 260, 700);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  // There are no recordings yet, so there is nothing to save.
  EXPECT_FALSE(screen->saveFilesButton()->isEnabled());

  // Whatever modal dialog is up when the event loop next turns: its class, then closed.
  const auto closeNextModal = [](QString* seen) {
    // Opening a modal dialog blocks the caller until it closes. The timer is therefore set
    // beforehand and fires inside the dialog's own event loop, where it can look at the dialog and
    // close it.
    QTimer::singleShot(0, [seen] {
      zavix::test::waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, std::chrono::seconds(10));
      QWidget* modal = QApplication::activeModalWidget();
      // Without a dialog the name stays empty, so the comparison in the test fails instead of a
      // null pointer being used.
      if (modal == nullptr) return;
      *seen = QString::fromLatin1(modal->metaObject()->className());
      QTest::keyClick(modal, Qt::Key_Escape);
    });
  };

  for (const bool rcv : {false, true}) {
    SCOPED_TRACE(rcv ? "RCV recordings" : "MP4 recordings");
    auto entry = rcv ? rcvEntry("A") : mp4Entry("both", CameraChannelType::ALL);
    // Puts the recording in the normal tab, whose list is asked for the row menu further down.
    entry->event = FileEvent::NORMAL;
    // The order matters: the tab lists are built from the file list, and the screen shows the tab
    // lists only once it is refreshed.
    sideBar->setFileList({entry});
    sideBar->rebuildTabLists(false);
    screen->refresh();
    zavix::test::drainEvents();
    ASSERT_TRUE(screen->saveFilesButton()->isEnabled());

    QString seen;
    // Has to come before the click, which returns only after the dialog has been closed.
    closeNextModal(&seen);
    screen->saveFilesButton()->click();
    EXPECT_EQ(seen, rcv ? "zavix::app::RCVBackupListDialog" : "zavix::app::BackupListDialog");

    // The menu is handed over to the caller, so it is owned here and released at the end of each
    // round.
    std::unique_ptr<QMenu> menu(screen->tabView()->normalList()->createContextMenu(0));
    ASSERT_NE(menu, nullptr);
    // Backup first; the track export follows it.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(1)->objectName(), "trackExportAction");
    // Emptied so that the class name from the list dialog cannot stand in for the single save.
    seen.clear();
    closeNextModal(&seen);
    menu->actions().front()->trigger();
    EXPECT_EQ(seen, "zavix::app::SaveSingleDialog");
  }
}

}  // namespace
}  // namespace zavix::app

#include "backup_dialogs_test.moc"
