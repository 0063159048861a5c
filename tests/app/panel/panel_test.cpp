// The side bar panel on offscreen widgets: rows and their texts, search, tabs, the map's height,
// the splitter, the bottom bar, the context menu and dropped files.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "app/view/file_list/add_files_overlay.h"
#include "app/view/file_list/file_list_row_model.h"
#include "app/view/file_list/file_list_view.h"
#include "app/view/file_list/file_tab_view.h"
#include "app/view/file_list/resize_bar.h"
#include "app/view/googlemap/google_map_screen.h"
#include "tests/app/panel/panel_fixture.h"
#include "tests/support/test_support.h"

namespace zavix::app {
namespace {

using test_panel::EntryRow;
using test_panel::PanelHarness;

// Drives a real panel over real controllers and compares what the widgets show with what the
// controllers hold. Tests with rows build the panel first, then load entries, which the controller
// sorts into a normal and an event list that the row models read. Input enters from either side:
// mouse, text and drag events go to widgets and are checked on the controller, while controller
// calls are checked on the widgets. Each harness test owns a fresh harness, so no list, tab or map
// height carries over. Pixel positions count on rows 22 px high.
const std::vector<EntryRow> kMixed = {
    {"2024.03.15 14:25:30", FileEvent::NORMAL, "NORMAL", true, false},
    {"2024.03.15 14:26:30", FileEvent::EVENT, "FCW", false, false},
    {"2024.03.15 14:27:30", FileEvent::NORMAL, "NORMAL", false, true},
    {"movie_fcw_01", FileEvent::ETC, "ETC", false, false},
    {"2024.03.15 14:28:30", FileEvent::EVENT, "PANIC", false, true},
};

// Reads through the model's index as a view would, so the checks cover the roles themselves. A
// role without a value gives an empty string, which fails a comparison instead of crashing.
QString text(const FileListRowModel* model, int row, int role) { return model->index(row).data(role).toString(); }

// Keeps the row order, so comparing the result checks order and row count along with the titles.
QStringList titles(const FileListRowModel* model) {
  QStringList out;
  for (int row = 0; row < model->rowCount(); ++row) out << text(model, row, FileListRowModel::TitleRole);
  return out;
}

// The five entries split by event: NORMAL and ETC go to the normal list, EVENT to the event list,
// and numbering restarts in each. The third entry loaded is therefore row 1 of the normal list,
// with number 002.
TEST(PanelRows, ShowNumberTitleAndEventOrCorrupted) {
  PanelHarness h;
  h.build(300, 720);
  h.load(kMixed);
  const auto* normal = h.screen->tabView()->normalList()->rowModel();
  const auto* event = h.screen->tabView()->eventList()->rowModel();
  struct Row {
    const FileListRowModel* model;
    int row;
    const char* number;
    const char* title;
    const char* eventText;
  };
  // A failed entry shows "corrupted" in place of its event name, so PANIC appears nowhere here
  // although it was loaded.
  const Row rows[] = {
      {normal, 0, "001", "2024.03.15 14:25:30", "NORMAL"},
      {normal, 1, "002", "2024.03.15 14:27:30", "corrupted"},
      {normal, 2, "003", "movie_fcw_01", "ETC"},
      {event, 0, "001", "2024.03.15 14:26:30", "FCW"},
      {event, 1, "002", "2024.03.15 14:28:30", "corrupted"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.title);
    EXPECT_EQ(text(r.model, r.row, FileListRowModel::NumberRole), r.number);
    EXPECT_EQ(text(r.model, r.row, Qt::DisplayRole), r.title);
    EXPECT_EQ(text(r.model, r.row, Qt::ToolTipRole), r.title);
    EXPECT_EQ(text(r.model, r.row, FileListRowModel::EventTextRole), r.eventText);
    EXPECT_EQ(text(r.model, r.row, Qt::AccessibleTextRole),
              QString("%1 %2 %3").arg(r.number, r.title, r.eventText));
  }

  // Screen readers get the same texts through the list's accessible rows.
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(h.screen->tabView()->normalList());
  ASSERT_NE(access, nullptr);
  QStringList spoken;
  for (int i = 0; i < access->childCount(); ++i) {
    QAccessibleInterface* child = access->child(i);
    // The list may have accessible children that are not rows, and a child may be null; only list
    // items count as spoken rows.
    if (child && child->role() == QAccessible::ListItem) spoken << child->text(QAccessible::Name);
  }
  EXPECT_EQ(spoken, QStringList({"001 2024.03.15 14:25:30 NORMAL", "002 2024.03.15 14:27:30 corrupted",
                                 "003 movie_fcw_01 ETC"}));

  // A flag set on the shared entry shows after the controller's redraw request.
  h.sideBar->normalFileList().at(1)->playFailed = false;
  // An assertion, not an expectation, because the next line calls the callback and must not do so
  // when it is unset.
  ASSERT_TRUE(h.sideBar->refreshFileListCallback);
  h.sideBar->refreshFileListCallback();
  EXPECT_EQ(text(normal, 1, FileListRowModel::EventTextRole), "NORMAL");

  // Numbers beyond three digits stay whole.
  EXPECT_EQ(FileListRowModel::numberText(999), "1000");
  // The argument is the zero-based row and the text is one higher: row 0 reads 001, row 12344
  // reads 12345. Padding to three digits is a minimum width, not a limit.
  EXPECT_EQ(FileListRowModel::numberText(12344), "12345");
}

// Red in a row's strip of the painted list: only where "corrupted" is written.
bool rowHasRed(const QImage& image, int row) {
  // Row 1 covers y 22 to 43. The second bound keeps the scan inside the image when the row is cut
  // off at the bottom.
  for (int y = row * 22; y < (row + 1) * 22 && y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // White and grey text have nearly equal channels, so they fail the green and blue limits; a
      // strong red alone passes.
      if (c.red() > 170 && c.green() < 120 && c.blue() < 120) return true;
    }
  }
  return false;
}

TEST(PanelRows, PaintCorruptedInRedAndTheSelectedRowLighter) {
  PanelHarness h;
  h.build(300, 720);
  h.load(kMixed);
  auto* list = h.screen->tabView()->normalList();
  // Grabs the viewport rather than the list, so y 0 is the top of row 0 and the scroll bar stays
  // out of the picture. The offsets below hold at a device pixel ratio of 1.
  const QImage image = list->viewport()->grab().toImage();
  EXPECT_FALSE(rowHasRed(image, 0));
  EXPECT_TRUE(rowHasRed(image, 1));
  EXPECT_FALSE(rowHasRed(image, 2));
  // The far right column of a row is background only.
  const int x = image.width() - 2;
  // Samples the middle of rows 0, 1 and 2 at y 11, 33 and 55. Only row 0 is selected. Row 1 failed
  // to play but must match row 2, since failure colours the text and not the background.
  EXPECT_GT(image.pixelColor(x, 11).lightness(), image.pixelColor(x, 22 + 11).lightness());
  EXPECT_EQ(image.pixelColor(x, 22 + 11), image.pixelColor(x, 44 + 11));
}

TEST(PanelSearch, ViewListsFollowTheSearchField) {
  PanelHarness h;
  h.build(300, 720);
  h.load(kMixed);
  const auto* normal = h.screen->tabView()->normalList()->rowModel();
  const auto* event = h.screen->tabView()->eventList()->rowModel();

  // The normal row matches by its title, the event row by its event name FCW, as its title holds
  // only a time. Both matches ignore case. The lists are read right away, so the filter has to run
  // within the text change.
  h.screen->searchField()->setText("fcw");
  EXPECT_EQ(titles(normal), QStringList{"movie_fcw_01"});
  EXPECT_EQ(titles(event), QStringList{"2024.03.15 14:26:30"});
  // Numbers count the rows shown, not the full list.
  EXPECT_EQ(text(normal, 0, FileListRowModel::NumberRole), "001");

  h.screen->searchField()->clear();
  EXPECT_EQ(normal->rowCount(), 3);
  EXPECT_EQ(event->rowCount(), 2);
}

TEST(PanelTabs, FollowTabIndexAndKeepEachScrollPosition) {
  PanelHarness h;
  h.build(300, 720);
  std::vector<EntryRow> many;
  // Odd and even rows alternate, which gives 150 rows in each list, enough for both to scroll.
  for (int i = 0; i < 300; ++i) many.push_back({"2024.03.15 14:25:30", i % 2 ? FileEvent::EVENT : FileEvent::NORMAL, "X"});
  h.load(many);
  auto* tabs = h.screen->tabView();
  QScrollBar* normalBar = tabs->normalList()->verticalScrollBar();
  QScrollBar* eventBar = tabs->eventList()->verticalScrollBar();

  EXPECT_EQ(tabs->currentTab(), 0);
  EXPECT_TRUE(tabs->tabButton(0)->isChecked());
  normalBar->setValue(500);

  h.sideBar->setTabIndexValue(1);
  EXPECT_EQ(tabs->currentTab(), 1);
  EXPECT_TRUE(tabs->tabButton(1)->isChecked());
  EXPECT_FALSE(tabs->tabButton(0)->isChecked());
  // The event list has only now come on screen. Its layout must run before the next line, because
  // a scroll bar cuts a value down to its current range.
  QApplication::processEvents();
  eventBar->setValue(300);

  // Clicking a tab goes through the controller.
  QTest::mouseClick(tabs->tabButton(0), Qt::LeftButton);
  EXPECT_EQ(h.sideBar->tabIndex(), 0);
  EXPECT_EQ(tabs->currentTab(), 0);
  QApplication::processEvents();
  // Each position was set while its own tab was showing and has to survive the other tab being
  // shown.
  EXPECT_EQ(normalBar->value(), 500);
  EXPECT_EQ(eventBar->value(), 300);
  // Scrolling counts pixels, not rows: 150 rows of 22 px make 3300, less the part that is visible.
  EXPECT_EQ(normalBar->maximum(), 150 * 22 - tabs->normalList()->viewport()->height());
  EXPECT_EQ(tabs->normalList()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST(PanelTabs, ScrollRequestsAreClampedToTheList) {
  PanelHarness h;
  h.build(300, 720);
  // A hundred event rows take 2200 px, more than the window's 720, while the single normal row
  // leaves its list nothing to scroll.
  std::vector<EntryRow> many(100, {"t", FileEvent::EVENT, "FCW"});
  many.push_back({"n", FileEvent::NORMAL, "NORMAL"});
  h.load(many);
  // The controller shows the list's tab before it asks for the scroll.
  h.sideBar->setTabIndexValue(1);
  QApplication::processEvents();
  QScrollBar* eventBar = h.screen->tabView()->eventList()->verticalScrollBar();
  QScrollBar* normalBar = h.screen->tabView()->normalList()->verticalScrollBar();
  ASSERT_GT(eventBar->maximum(), 0);
  struct Row {
    FileEvent list;
    double offset;
    int expected;
  };
  // Covers a fraction, a negative offset, one far past the end, and a list whose range is empty,
  // where 500 ends at 0.
  const Row rows[] = {{FileEvent::EVENT, 231.4, 231}, {FileEvent::EVENT, -300, 0},
                      {FileEvent::EVENT, 1e6, eventBar->maximum()}, {FileEvent::NORMAL, 500, 0}};
  for (const auto& r : rows) {
    h.sideBar->setTabIndexValue(r.list == FileEvent::EVENT ? 1 : 0);
    emit h.sideBar->scrollItemRequested(r.list, r.offset);
    EXPECT_EQ((r.list == FileEvent::EVENT ? eventBar : normalBar)->value(), r.expected) << r.offset;
  }
}

TEST(PanelMap, HeightIsLimitedByTheWindowAtBuild) {
  struct Row {
    int mapHeight;
    int windowHeight;
    int expected;
  };
  // The limit is the window height less 120, but not below 120. So 700 in 720 gives 600, 200 in
  // 250 gives 130, and 200 in 100 would give -20 and is raised to 120.
  const Row rows[] = {{200, 720, 200}, {700, 720, 600}, {600, 720, 600}, {200, 250, 130}, {200, 100, 120}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.mapHeight << " in " << r.windowHeight);
    EXPECT_EQ(FileListScreen::limitMapHeight(r.mapHeight, r.windowHeight), r.expected);
    PanelHarness h;
    // Set before the build, because building the panel is what applies the limit and writes the
    // result back to the controller.
    h.sideBar->setMapHeight(r.mapHeight);
    h.build(300, r.windowHeight);
    EXPECT_EQ(h.sideBar->mapHeight(), r.expected);
    EXPECT_EQ(h.screen->mapScreen()->height(), r.expected);
  }
  // A window shrunk below the map and its reserve shrinks the map too.
  PanelHarness h;
  h.build(300, 720);
  h.host->resize(300, 260);
  QApplication::processEvents();
  // The map starts at 200; a window of 260 leaves it 260 - 120 = 140.
  EXPECT_EQ(h.sideBar->mapHeight(), 140);
}

TEST(PanelMap, OfflineFaceSaysWhyThereIsNoMap) {
  GoogleMapScreen map;
  // Compared with the translation lookup instead of a fixed text, so the check holds in whatever
  // language is loaded, or in none.
  EXPECT_EQ(map.offlineText(), qtTrId("google_map.error_no_internet"));
  EXPECT_EQ(map.accessibleName(), map.offlineText());
  map.setInternetConnected(true);
  EXPECT_EQ(map.offlineText(), qtTrId("google_map.error_no_gps_data"));
}

TEST(PanelSplitter, DragChangesTheMapHeightWithinItsLimits) {
  PanelHarness h;
  h.build(300, 720);
  ResizeBar* splitter = h.screen->splitter();
  // Pointer positions in the window; the splitter itself moves as the map grows.
  const auto at = [&](int windowY) { return splitter->mapFrom(h.host, QPoint(100, windowY)); };
  const int top = splitter->mapTo(h.host, QPoint(0, 0)).y();
  QTest::mousePress(splitter, Qt::LeftButton, {}, at(top + 1));
  EXPECT_TRUE(h.sideBar->isResizing());
  QTest::mouseMove(splitter, at(top + 101));
  // The pointer went down 100 px from the press, so the map grows from 200 to 300.
  EXPECT_EQ(h.sideBar->mapHeight(), 300);
  // 700 is past the limit of 720 - 120: refused, yet the drag goes on from the new position.
  QTest::mouseMove(splitter, at(top + 501));
  EXPECT_EQ(h.sideBar->mapHeight(), 300);
  QTest::mouseMove(splitter, at(top + 401));
  // The pointer is 100 px above its last position, so 300 becomes 200. Measured from the last
  // accepted position instead, the same move would ask for 600.
  EXPECT_EQ(h.sideBar->mapHeight(), 200);
  // Up to nothing: refused as well.
  QTest::mouseMove(splitter, at(top + 201));
  // Another 200 px up would leave a height of 0.
  EXPECT_EQ(h.sideBar->mapHeight(), 200);
  QTest::mouseRelease(splitter, Qt::LeftButton, {}, at(top + 201));
  EXPECT_FALSE(h.sideBar->isResizing());
  QApplication::processEvents();
  EXPECT_EQ(h.screen->mapScreen()->height(), 200);
  EXPECT_EQ(splitter->cursor().shape(), Qt::SizeVerCursor);

  // Hover is tracked apart from dragging, so enter and leave are sent by hand after the drag has
  // ended.
  QEnterEvent enter(QPointF(5, 1), QPointF(5, 1), splitter->mapToGlobal(QPointF(5, 1)));
  QApplication::sendEvent(splitter, &enter);
  EXPECT_TRUE(h.sideBar->isResizeHover());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(splitter, &leave);
  EXPECT_FALSE(h.sideBar->isResizeHover());
}

TEST(PanelBottomBar, SaveAndSearchOnlyWithEntries) {
  PanelHarness h;
  h.build(300, 720);
  EXPECT_FALSE(h.screen->saveFilesButton()->isEnabled());
  EXPECT_FALSE(h.screen->searchField()->isEnabled());
  h.load({{"a", FileEvent::NORMAL, "NORMAL"}});
  EXPECT_TRUE(h.screen->saveFilesButton()->isEnabled());
  EXPECT_TRUE(h.screen->searchField()->isEnabled());
  // Loading an empty list must disable both again, not only leave them disabled at the start.
  h.load({});
  EXPECT_FALSE(h.screen->saveFilesButton()->isEnabled());
  EXPECT_FALSE(h.screen->searchField()->isEnabled());
  EXPECT_EQ(h.screen->saveFilesButton()->accessibleName(), "save files");
}

TEST(PanelAssets, PicturesRenderAtTheirSizes) {
  initAppResources();
  struct Row {
    const char* path;
    QSize size;
  };
  const Row rows[] = {{":/assets/googlemap/default_map.png", {440, 300}}, {":/assets/file_list/folder.png", {22, 22}},
                      {":/assets/file_list/file_save.png", {22, 22}},     {":/assets/file_list/search.png", {16, 16}},
                      {":/assets/file_list/backup.png", {16, 16}}};
  for (const auto& r : rows) {
    const QPixmap picture(QString::fromLatin1(r.path));
    // The device-independent size stays the same if a 2x picture is picked. A picture that fails
    // to load has size 0 and fails here too.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), r.size) << r.path;
  }
}

QMenu* openMenu() {
  // Looks for a visible menu because a closed one can still be among the top-level widgets. Null
  // means no menu is open.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) return menu;
  }
  return nullptr;
}

TEST(PanelRows, ContextMenuOffersBackupUnlessCorrupted) {
  PanelHarness h;
  h.build(300, 720);
  h.load(kMixed);
  auto* list = h.screen->tabView()->normalList();
  struct Row {
    int row;
    bool hasMenu;
  };
  for (const Row r : {Row{0, true}, Row{1, false}, Row{2, true}}) {
    SCOPED_TRACE(r.row);
    const QPoint pos(40, r.row * 22 + 11);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list->viewport()->mapToGlobal(pos));
    // The event returns with the menu still open, so the menu has to be shown without blocking; a
    // blocking one would hold the test here.
    QApplication::sendEvent(list->viewport(), &event);
    QMenu* menu = openMenu();
    ASSERT_EQ(menu != nullptr, r.hasMenu);
    if (!menu) continue;
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().front()->text(), "Backup");
    EXPECT_EQ(menu->actions().at(1)->objectName(), "trackExportAction");
    EXPECT_FALSE(menu->actions().front()->icon().isNull());
    // Closed before the next pass, or the corrupted row, which expects no menu, would find this
    // one.
    menu->close();
    QApplication::processEvents();
  }
}

TEST(PanelRows, DoubleClickPlaysTheRowAndAFailureShowsCorrupted) {
  PanelHarness h;
  h.build(300, 720);
  h.load({{"first", FileEvent::NORMAL, "NORMAL"}, {"missing", FileEvent::NORMAL, "NORMAL"}});
  auto* list = h.screen->tabView()->normalList();
  // Holds the shared entry itself, so the flag can be watched whatever happens to the view list.
  const auto entry = h.sideBar->normalViewList().at(1);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(40, 22 + 11));
  // Its file does not exist: the play fails, and the panel is asked to show it.
  ASSERT_TRUE(test::waitUntil([&] { return entry->playFailed; }));
  // A second wait, because the row's text is a separate result from the flag on the entry.
  ASSERT_TRUE(test::waitUntil(
      [&] { return text(list->rowModel(), 1, FileListRowModel::EventTextRole) == "corrupted"; }));
  EXPECT_FALSE(h.main->selectedFile());
}

TEST(PanelRows, RefreshCallbackOnlyWhileOnScreen) {
  PanelHarness h;
  h.build(300, 720);
  EXPECT_TRUE(h.sideBar->refreshFileListCallback);
  h.host->hide();
  EXPECT_FALSE(h.sideBar->refreshFileListCallback);
  h.host->show();
  EXPECT_TRUE(h.sideBar->refreshFileListCallback);
  delete h.host;
  // The harness deletes its host when it ends, so the pointer must be cleared after deleting it
  // here. The panel was a child of the host and is gone as well.
  h.host = nullptr;
  EXPECT_FALSE(h.sideBar->refreshFileListCallback);
}

TEST(PanelDrop, DroppedFolderIsAddedToTheList) {
  test::TempDir dir;
  // The generated time and trigger come back below as the row's title, 2024.03.15 14:25:30, and
  // its event text, FCW.
  test::samplegen({"pair", dir.path().string(), "--time", "20240315_142530", "--trigger", "FCW", "--form", "ch"});
  PanelHarness h;
  h.build(300, 720);
  h.load({{"already loaded", FileEvent::NORMAL, "NORMAL"}});
  QWidget* area = h.screen->tabView()->dropArea();

  // The drag events keep only a pointer to this data, so it has to outlive them.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.path().string()))});
  const QPoint pos(50, 50);
  QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(area, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(h.sideBar->isAddFilesHover());
  EXPECT_TRUE(h.screen->tabView()->addFilesOverlay()->isVisible());

  QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(area, &drop);
  // The hover state and overlay clear during the drop itself, before the folder's files have
  // arrived in the list.
  EXPECT_FALSE(h.sideBar->isAddFilesHover());
  EXPECT_FALSE(h.screen->tabView()->addFilesOverlay()->isVisible());

  // Added, not replaced: the earlier entry stays and the pair arrives as one event entry.
  ASSERT_TRUE(test::waitUntil([&] { return h.sideBar->fileList().size() == 2; }));
  EXPECT_EQ(h.sideBar->fileList().front()->title, "already loaded");
  const auto* event = h.screen->tabView()->eventList()->rowModel();
  ASSERT_EQ(event->rowCount(), 1);
  EXPECT_EQ(text(event, 0, FileListRowModel::TitleRole), "2024.03.15 14:25:30");
  EXPECT_EQ(text(event, 0, FileListRowModel::EventTextRole), "FCW");
}

TEST(PanelDrop, LeavingClearsTheOverlay) {
  PanelHarness h;
  h.build(300, 720);
  QWidget* area = h.screen->tabView()->dropArea();
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(area, &enter);
  // Makes sure the overlay state was really on, as otherwise the checks after leaving would pass
  // without proving anything.
  ASSERT_TRUE(h.sideBar->isAddFilesHover());
  QDragLeaveEvent leave;
  QApplication::sendEvent(area, &leave);
  EXPECT_FALSE(h.sideBar->isAddFilesHover());
  EXPECT_FALSE(h.screen->tabView()->addFilesOverlay()->isVisible());

  // Text without file URLs is not a drop for us.
  QMimeData plain;
  plain.setText("hello");
  QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &plain, Qt::LeftButton, {});
  QApplication::sendEvent(area, &textEnter);
  EXPECT_FALSE(textEnter.isAccepted());
  EXPECT_FALSE(h.sideBar->isAddFilesHover());
}

}  // namespace
}  // namespace zavix::app
