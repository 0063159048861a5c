// The camera's card: the drive list read into cards, the card menu over a fake system tree whose
// devices are real FAT32 and exFAT images, loading a card like a folder, and cards that come and
// go while the program runs.

#include <algorithm>
#include <filesystem>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

#include "app/model/file_list/sd_card_info.h"
#include "tests/app/library/library_fixture.h"
#include "tests/support/fake_drive_tree.h"

namespace zavix::app {
namespace {

namespace fs = std::filesystem;

// The keys start with /media/z/ and then go back to /media/a/, so a reader that sorts them by
// name, as a QJsonObject does, would put /media/a/ first and fail the comparison by index.
TEST(SDCardInfo, DriveListKeepsItsOrderAndReadsErrorsSafely) {
  // The last entries test the error field. 4294967296 is 2^32, which cut down to 32 bits would
  // become 0 and make a faulty drive look healthy, so 1 is expected instead. A text error and an
  // entry that is an array also read as 1. /media/b/ has no "drive" field, so its path has to come
  // from the key.
  const auto drives = readDriveList(QStringLiteral(
      R"({"/media/z/":{"drive":"/media/z/","name":"TRAX_SD","filesystem":"FAT32"},)"
      R"("/media/a/":{"drive":"/media/a/","error":19},"/media/b/":{"error":-1},)"
      R"("/media/c/":{"error":4294967296},"/media/d/":{"error":"x"},"/media/e/":{"error":0,"name":"KTL"},)"
      R"("/media/f/":[1]})"));
  ASSERT_TRUE(drives.has_value());
  struct Row {
    const char* drive;
    const char* name;
    int error;
  };
  const Row expected[] = {{"/media/z/", "TRAX_SD", 0}, {"/media/a/", "", 19}, {"/media/b/", "", -1},
                          {"/media/c/", "", 1},        {"/media/d/", "", 1},  {"/media/e/", "KTL", 0},
                          {"/media/f/", "", 1}};
  // The loop below indexes expected by the size of drives, so a longer list must stop the test
  // here before it reads past the array.
  ASSERT_EQ(drives->size(), std::size(expected));
  for (std::size_t i = 0; i < drives->size(); ++i) {
    EXPECT_EQ((*drives)[i].drive, expected[i].drive) << i;
    EXPECT_EQ((*drives)[i].name, expected[i].name) << i;
    EXPECT_EQ((*drives)[i].error, expected[i].error) << i;
  }
  // Text that is not a JSON object gives no list at all, while an empty object gives a list of
  // size 0. Callers can so tell "unreadable" from "no drives".
  for (const char* bad : {"", "[]", "\"text\"", "{", "null"}) EXPECT_FALSE(readDriveList(QString::fromUtf8(bad))) << bad;
  EXPECT_EQ(readDriveList(QStringLiteral("{ }"))->size(), 0u);
}

// The match is case sensitive: "trax_sd" is no card although "TRAX_SD" is. A label with both
// markers, "TRAX+KTL", reads as RCV. Labels without a marker still get MP4, so the type alone does
// not say whether a drive is a card.
TEST(SDCardInfo, MarkersAndTheRecordingType) {
  struct Row {
    const char* label;
    bool card;
    ExType type;
  };
  const Row rows[] = {
      {"TRAX_SD", true, ExType::MP4}, {"MY PRZ", true, ExType::MP4}, {"VIGL40", true, ExType::MP4},
      {"QD5", true, ExType::MP4},     {"KTL_SD", true, ExType::RCV}, {"TRAX+KTL", true, ExType::RCV},
      {"trax_sd", false, ExType::MP4}, {"USB STICK", false, ExType::MP4}, {"", false, ExType::MP4},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(hasCardMarker(QString::fromUtf8(row.label)), row.card) << row.label;
    EXPECT_EQ(SideBarController::_getExType({QStringLiteral("/m/"), QString::fromUtf8(row.label)}), row.type) << row.label;
  }
}

class SDCards : public LibraryTest {
 protected:
  SDCards() {
    // A constructor cannot leave the test through the gtest macros that return, so the result is
    // kept in a flag and REQUIRE_MKFS acts on it at the start of each test body.
    if (test::mkfsProgram("mkfs.vfat").empty() || test::mkfsProgram("mkfs.exfat").empty()) {
      missingTools = true;
      return;
    }
  }
  // This body runs before the members and the base are destroyed, so banners close and their
  // queued events are handled while the window and the fake tree still exist.
  ~SDCards() override {
    for (QWidget* w : QApplication::allWidgets())
      if (w->objectName() == QLatin1String("snackBar")) w->close();
    test::drainEvents();
  }

  // A card folder (the mount point), with names written into it by samplegen.
  fs::path mountPoint(const std::string& name) { return dir.path() / "media" / name; }
  // The trailing slash is part of the drive's name wherever the tests compare it; mountPoint()
  // gives the same path without it.
  QString drive(const std::string& name) { return qs(mountPoint(name).string()) + "/"; }

  // The pointer is assigned inside the condition, so the menu returned is the one the wait saw. It
  // stays null after 20 seconds, which callers must check.
  QMenu* waitForMenu() {
    QMenu* menu = nullptr;
    test::waitUntil([&] { return (menu = visibleDialog<QMenu>("sdCardPopupMenu")) != nullptr; }, std::chrono::seconds(20));
    return menu;
  }

  // The open banner's title and message, if any.
  std::optional<std::pair<QString, QString>> banner() {
    // A closed banner can remain a child of the window until it is deleted, so hidden ones are
    // passed over and the first visible one counts.
    for (QWidget* w : window.findChildren<QWidget*>("snackBar")) {
      if (!w->isVisible()) continue;
      return std::pair{w->findChild<QLabel*>("snackBarTitle")->text(), w->findChild<QLabel*>("snackBarMessage")->text()};
    }
    return std::nullopt;
  }

  bool missingTools = false;
  // Order matters here: tree and root are built from the path of system, and destruction in
  // reverse releases root first and removes the folder last.
  test::TempDir system;
  test::FakeDriveTree tree{system.path()};
  test::ScopedSystemRoot root{system.path()};
};

// This has to be a macro, because FAIL and GTEST_SKIP return from the function they stand in;
// inside a helper they would end just the helper. On CI a missing tool fails the test, so these
// cases cannot drop out unnoticed.
#define REQUIRE_MKFS()                                                                  \
  do {                                                                                 \
    if (missingTools) {                                                                \
      if (test::ciRun()) FAIL() << "mkfs.vfat or mkfs.exfat is missing (scripts/setup-deps)"; \
      GTEST_SKIP() << "mkfs.vfat or mkfs.exfat is missing";                            \
    }                                                                                  \
  } while (false)

TEST_F(SDCards, MenuOffersTheMarkedCardsInOrderAndLoadsOnlyTheChosenOne) {
  REQUIRE_MKFS();
  printedPaths({"names", mountPoint("TRAX_SD").string(), "--count", "4", "--seed", "3"});
  // The printed paths are kept for this card alone, as the list must hold exactly these three at
  // the end. The four names on TRAX_SD would show up if the wrong card were loaded.
  const QStringList ktl = printedPaths({"names", mountPoint("KTL SD").string(), "--count", "3", "--type", "rcv"});
  // Not found: a sub-folder's recordings, and a stick without a marker.
  printedPaths({"names", (mountPoint("KTL SD") / "old").string(), "--count", "2", "--type", "rcv"});
  printedPaths({"names", mountPoint("STICK").string(), "--count", "2"});
  // Cards are added as TRAX_SD, STICK, KTL_SD, and the menu must keep that order with STICK left
  // out. The folder of the last one has a space in its name while its label has an underscore, so
  // a mix-up of label and path shows.
  tree.add({.label = "TRAX_SD", .fs = "vfat", .mountPoint = mountPoint("TRAX_SD")});
  tree.add({.label = "STICK", .fs = "vfat", .mountPoint = mountPoint("STICK")});
  tree.add({.label = "KTL_SD", .fs = "exfat", .mountPoint = mountPoint("KTL SD"), .bus = test::FakeCard::Bus::SdCard});

  // A card starts at the normal speed, whatever the last recording played at.
  video->changeSpeed(2.0);
  test::drainEvents();
  // Without a proven start at 2.0, the check for 1.0 at the end would pass even if loading a card
  // left the speed alone.
  ASSERT_EQ(video->playSpeed(), 2.0);

  // The clock starts before the call, so it covers the whole time the loading card is up.
  QElapsedTimer shown;
  shown.start();
  // An empty optional means the callback has not run yet, which a plain bool could not tell from a
  // failed load.
  std::optional<bool> loaded;
  sideBar->showSDCardPopupMenu(&window, window.mapToGlobal(QPoint(40, 40)), [&](bool ok) { loaded = ok; });
  ASSERT_TRUE(visibleDialog("sdCardLoadingDialog"));
  QMenu* menu = waitForMenu();
  ASSERT_TRUE(menu);
  // The loading card stayed up its second, even though the search took a few milliseconds.
  EXPECT_GE(shown.elapsed(), 1000);
  EXPECT_FALSE(visibleDialog("sdCardLoadingDialog"));

  QStringList labels, drives;
  for (QAction* action : menu->actions()) {
    QWidget* row = qobject_cast<QWidgetAction*>(action)->defaultWidget();
    // Each row carries the label as its accessible name and the drive path as its description, so
    // both are read without knowing the row's layout.
    labels.append(row->accessibleName());
    drives.append(row->accessibleDescription());
  }
  EXPECT_EQ(labels, QStringList({"TRAX_SD", "KTL_SD"}));
  EXPECT_EQ(drives, QStringList({drive("TRAX_SD"), drive("KTL SD")}));

  // The keyboard reaches the second card.
  QTest::keyClick(menu, Qt::Key_Down);
  // The first Down selects the first row, since nothing is selected when the menu opens; this one
  // moves on to KTL_SD.
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  // The names are empty files; whether the first one plays is not the point here.
  ASSERT_TRUE(test::waitUntil([&] { return loaded.has_value(); }, std::chrono::seconds(60)));
  QStringList listed;
  for (const auto& entry : sideBar->fileList()) listed.append(entry->rcvPath);
  // Compared as sets because samplegen's order need not be the list's; the sort order has its own
  // check below. The two recordings in "old" would make the set larger.
  EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>(ktl.begin(), ktl.end()));
  for (const auto& entry : sideBar->fileList()) EXPECT_EQ(entry->exType, ExType::RCV);
  EXPECT_TRUE(std::is_sorted(sideBar->fileList().begin(), sideBar->fileList().end(), SideBarController::dateLessThan));
  EXPECT_EQ(sideBar->loadedSDCard(), drive("KTL SD"));
  EXPECT_EQ(video->playSpeed(), 1.0);
}

TEST_F(SDCards, NoCardAndFaultyDrivesAreAnnounced) {
  REQUIRE_MKFS();
  struct Row {
    test::FakeCard card;
    // When set, the device is deleted after the card was added, so the drive is still mounted but
    // has nothing behind it.
    bool vanish;
    QString title;
    QString message;
  };
  // A healthy stick without a marker gives the plain notice, while a marked card that cannot be
  // used gives "SD ERROR" with its drive path.
  const Row rows[] = {
      {{.label = "STICK", .mountPoint = mountPoint("STICK")}, false, "Notify", "SD card not found"},
      {{.label = "TRAX_SD", .mountPoint = mountPoint("RO"), .writeProtected = true}, false, "SD ERROR",
       "DRIVE " + drive("RO") + " ERROR\nSD Card Not Detected ( Unknown : 1117 )"},
      {{.label = "TRAX_SD", .mountPoint = mountPoint("GONE")}, true, "SD ERROR",
       "DRIVE " + drive("GONE") + " ERROR\nNo Read SD Card"},
  };
  for (const Row& row : rows) {
    // Every row gets a tree of its own, so a card from the row before cannot be found. The root is
    // declared last and so released first.
    test::TempDir rowSystem;
    test::FakeDriveTree rowTree{rowSystem.path()};
    test::ScopedSystemRoot rowRoot{rowSystem.path()};
    const std::string device = rowTree.add(row.card);
    if (row.vanish) fs::remove(rowTree.devicePath(device));
    std::optional<bool> loaded;
    sideBar->showSDCardPopupMenu(&window, window.mapToGlobal(QPoint(40, 40)), [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return loaded.has_value(); }, std::chrono::seconds(20))) << row.message.toStdString();
    EXPECT_FALSE(*loaded);
    EXPECT_FALSE(visibleDialog<QMenu>("sdCardPopupMenu"));
    EXPECT_EQ(banner(), std::optional(std::pair{row.title, row.message}));
    // Closed here, or banner() could return this row's message in the next round.
    for (QWidget* w : window.findChildren<QWidget*>("snackBar")) w->close();
    test::drainEvents();
  }
}

TEST_F(SDCards, ACardPluggedInIsOfferedAndOneTakenOutLeavesTheList) {
  REQUIRE_MKFS();
  // Already there at the start: not news.
  tree.add({.label = "PRZ_OLD", .mountPoint = mountPoint("PRZ_OLD")});
  // The label PRZ_OLD has a marker, so a watcher that reported cards present at its start would
  // raise a banner for it, and the comparison with VIGL_CARD below would fail.
  sideBar->watchSDCards(&window);
  test::drainEvents();

  // A recording that really plays, so that pulling the card out has players to stop.
  test::samplegen({"pair", mountPoint("VIGL").string(), "--time", "20240301_101500", "--trigger", "N", "--form", "ch",
                   "--duration", "3", "--size", "320x180"});
  tree.add({.label = "VIGL_CARD", .mountPoint = mountPoint("VIGL")});
  ASSERT_TRUE(test::waitUntil([&] { return banner().has_value(); }, std::chrono::seconds(20)));
  EXPECT_EQ(banner(), std::optional(std::pair{QStringLiteral("SD card detected"), "VIGL_CARD\n" + drive("VIGL")}));
  auto* open = window.findChild<QAbstractButton*>("snackBarAction");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->text(), "Open");
  open->click();
  ASSERT_TRUE(test::waitUntil([&] { return video->isVideoLoaded(); }, std::chrono::seconds(60)));
  EXPECT_EQ(sideBar->loadedSDCard(), drive("VIGL"));
  // The generated pair of files must show as one entry in the list.
  ASSERT_EQ(sideBar->fileList().size(), 1);
  EXPECT_EQ(main->selectedFile(), sideBar->fileList().front());

  // Pulled out: its recordings leave the list, and the user is told.
  for (QWidget* w : window.findChildren<QWidget*>("snackBar")) w->close();
  // The "detected" banner has just been closed, so the wait for a banner further down can be met
  // by the removal message alone.
  tree.unmount(mountPoint("VIGL"));
  ASSERT_TRUE(test::waitUntil([&] { return sideBar->fileList().isEmpty(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(sideBar->loadedSDCard().isEmpty());
  ASSERT_TRUE(test::waitUntil([&] { return banner().has_value(); }, std::chrono::seconds(5)));
  // Just the start is compared, which leaves room for more text after the drive path.
  EXPECT_TRUE(banner()->second.startsWith("SD card removed: " + drive("VIGL"))) << banner()->second.toStdString();
  EXPECT_EQ(main->selectedFile(), nullptr);
  EXPECT_FALSE(video->isVideoLoaded());
  EXPECT_FALSE(video->hasFrontPlayer());
}

}  // namespace
}  // namespace zavix::app
