// The side bar's list operations: playing an entry and its failure path, double-click, selection,
// search, play-next over the full tab lists, scrolling to the playing row and the splitters.
// The entries name files that do not exist, so every start fails and marks the entry it tried.

#include <QSignalSpy>

#include "app/view_model/controller/googlemap/google_map_controller.h"

#include "tests/app/library/library_fixture.h"

namespace zavix::app {
namespace {

// Exercises the side bar controller together with the main controller on two fixtures: one filled
// with bare file names, one with short generated recordings that really play. Tests act on the
// side bar, then read the effects from the main controller's selected file, the playFailed and
// isSelected flags of the list entries, and the tab and scroll signals. Starts finish through
// callbacks, so their results are awaited before anything is checked; double-clicks offer no
// callback, so events are drained or polled after them.
class LibraryList : public LibraryTest {
 protected:
  // Names are first grouped into the map, then added as entries, and the tab lists are rebuilt
  // last. The seven names end up as four NORMAL entries (08:00, 08:20, 08:40 and my_fcw_trip,
  // whose "fcw" does not make it an event) and three events (08:10, 08:30, 08:50).
  LibraryList() {
    FileGroupMap map;
    for (const char* name : {"20240301_080000_N_CH0", "20240301_081000_FCW_CH0", "20240301_082000_NOR_CH0",
                             "my_fcw_trip", "20240301_083000_LDW_CH0", "20240301_084000_N_CH0",
                             "20240301_085000_FCW_CH0"})
      sideBar->getFileToMap(qs(dir.file(std::string(name) + ".mp4")), map, ExType::MP4);
    for (const auto& [key, entry] : map.entries()) sideBar->addVideoFile(entry, ExType::MP4);
    sideBar->rebuildTabLists(true);
  }
  const FileList& normal() const { return sideBar->normalFileList(); }
  const FileList& events() const { return sideBar->eventFileList(); }
  // Gives nullopt if the callback did not arrive in time, which is not equal to false. A test
  // expecting false therefore also proves that the operation finished.
  std::optional<bool> playNext() {
    return await([&](auto done) { sideBar->playNextFile(&window, done); });
  }
  // Counts over the full file list, not one tab. As a failed start marks its entry, an unchanged
  // count is a sign that nothing new was tried.
  int failedCount() const {
    return static_cast<int>(std::count_if(sideBar->fileList().begin(), sideBar->fileList().end(),
                                          [](const auto& f) { return f->playFailed; }));
  }
};

TEST_F(LibraryList, FailedStartMarksTheEntryAndClearsTheSelection) {
  main->setScreenType(VideoScreenType::DUAL);
  main->setSelectedFile(normal()[0]);
  int redraws = 0;
  main->refreshScreenCallback = [&redraws] { ++redraws; };
  const std::shared_ptr<FileListModel> entry = events()[0];
  // The true is initChannel: the failed start then also resets the DUAL layout, as the empty
  // screen type below shows.
  EXPECT_EQ(await([&](auto done) { sideBar->playVideo(&window, entry, true, done); }), false);
  EXPECT_TRUE(entry->playFailed);
  EXPECT_EQ(main->selectedFile(), nullptr);
  EXPECT_FALSE(main->screenType().has_value());
  EXPECT_GE(redraws, 1);

  // Without initChannel the chosen layout stays.
  main->setScreenType(VideoScreenType::REAR);
  await([&](auto done) { sideBar->playVideo(&window, normal()[1], false, done); });
  EXPECT_EQ(main->screenType(), std::optional<VideoScreenType>(VideoScreenType::REAR));
}

TEST_F(LibraryList, DoubleClickPlaysOnlyWhatIsNotPlaying) {
  const std::shared_ptr<FileListModel> playing = normal()[1];
  main->setSelectedFile(playing);
  sideBar->listDoubleTap(&window, playing);
  // Gives a start that should not have happened time to run and leave its failure mark.
  test::drainEvents();
  EXPECT_EQ(main->selectedFile(), playing);
  EXPECT_EQ(failedCount(), 0);

  // A row marked corrupted is tried again (and fails again here).
  const std::shared_ptr<FileListModel> corrupted = normal()[2];
  corrupted->playFailed = true;
  sideBar->listDoubleTap(&window, corrupted);
  // The flag was already set by hand, so it cannot prove a retry. The cleared selection does,
  // because a failed start clears it.
  ASSERT_TRUE(test::waitUntil([&] { return main->selectedFile() == nullptr; }));
  EXPECT_TRUE(corrupted->playFailed);
  EXPECT_FALSE(playing->playFailed);
}

TEST_F(LibraryList, SelectionMarksOneEntry) {
  int redraws = 0;
  sideBar->refreshFileListCallback = [&redraws] { ++redraws; };
  // One entry from each tab, so the second choice must also unmark an entry in the other list.
  for (const auto& chosen : {events()[1], normal()[0]}) {
    sideBar->selectPlayListItemByElement(chosen);
    for (const auto& file : sideBar->fileList()) EXPECT_EQ(file->isSelected, file == chosen);
  }
  EXPECT_EQ(redraws, 2);
  // With no files there is nothing to mark, and the redraw count stays at 2.
  sideBar->setFileList({});
  sideBar->selectPlayListItemByElement(normal()[0]);
  EXPECT_EQ(redraws, 2);
}

TEST_F(LibraryList, SearchFiltersBothTabsAndClears) {
  const FileList fullNormal = normal(), fullEvents = events();
  // The search ignores case and looks beyond the title: the two events match through the FCW in
  // their file names, as their titles are plain dates. "08:3" matches the title form instead,
  // since the file name has 083000 without a colon.
  sideBar->filterFileList(QStringLiteral("fcw"));
  EXPECT_EQ(titles(sideBar->normalViewList()), QStringList{"my_fcw_trip"});
  EXPECT_EQ(titles(sideBar->eventViewList()), (QStringList{"2024.03.01 08:10:00", "2024.03.01 08:50:00"}));
  sideBar->filterFileList(QStringLiteral("08:3"));
  EXPECT_EQ(titles(sideBar->eventViewList()), QStringList{"2024.03.01 08:30:00"});
  EXPECT_TRUE(sideBar->normalViewList().isEmpty());
  sideBar->filterFileList(QString());
  EXPECT_EQ(sideBar->normalViewList(), fullNormal);
  EXPECT_EQ(sideBar->eventViewList(), fullEvents);
  EXPECT_EQ(normal(), fullNormal);
}

TEST_F(LibraryList, PlayNextFollowsTheFullTabListAndStopsAtItsEnd) {
  // NORMAL tab: 08:00, 08:20, 08:40, then the undated my_fcw_trip. The search shows only 08:00;
  // after that last match comes 08:20 of the full list all the same.
  ASSERT_EQ(titles(normal()), (QStringList{"2024.03.01 08:00:00", "2024.03.01 08:20:00", "2024.03.01 08:40:00",
                                           "my_fcw_trip"}));
  sideBar->filterFileList(QStringLiteral("08:00:00"));
  ASSERT_EQ(titles(sideBar->normalViewList()), QStringList{"2024.03.01 08:00:00"});
  main->setSelectedFile(normal()[0]);
  EXPECT_FALSE(sideBar->checkLast());
  EXPECT_EQ(playNext(), false);
  EXPECT_TRUE(normal()[1]->playFailed);
  // Exactly one: after the failure of 08:20 the side bar does not go on to try 08:40.
  EXPECT_EQ(failedCount(), 1);

  // An event recording continues in the EVENT list.
  main->setSelectedFile(events()[1]);
  EXPECT_EQ(playNext(), false);
  EXPECT_TRUE(events()[2]->playFailed);

  // The last of a tab: nothing starts.
  for (const FileList* list : {&normal(), &events()}) {
    main->setSelectedFile(list->back());
    EXPECT_TRUE(sideBar->checkLast());
    const int before = failedCount();
    EXPECT_EQ(playNext(), false);
    EXPECT_EQ(failedCount(), before);
    // A false result and an unchanged count would also fit a retry of an entry that had already
    // failed. The kept selection rules that out.
    EXPECT_EQ(main->selectedFile(), list->back());
  }
}

TEST_F(LibraryList, ScrollingSwitchesTabAndCentresThePlayingRow) {
  QSignalSpy tabs(sideBar, &SideBarController::tabIndexChanged);
  std::vector<std::pair<FileEvent, double>> requests;
  QObject::connect(sideBar, &SideBarController::scrollItemRequested,
                   [&requests](FileEvent list, double offset) { requests.emplace_back(list, offset); });
  window.resize(900, 400);
  test::drainEvents();
  // Half of the 400 pixel window is 200 and a row takes 22, so index 30 gives 31 * 22 - 200 + 11 =
  // 493. Index 2 gives -123: the offset is not clamped to zero. Index 30 also lies beyond the
  // three events, so the index is not checked against the list.
  const struct {
    int index;
    bool normalList;
    int tab;
    double offset;
  } rows[] = {
      {30, false, 1, 31 * 22 - 200 + 11},
      {2, false, 1, 3 * 22 - 200 + 11},
      {0, true, 0, 22 - 200 + 11},
  };
  for (const auto& row : rows) {
    // Cleared so that front() is the request of this row. The tab changes at once, but the scroll
    // request may come later and is waited for.
    requests.clear();
    sideBar->_scrollItem(&window, row.index, row.normalList);
    EXPECT_EQ(sideBar->tabIndex(), row.tab);
    ASSERT_TRUE(test::waitUntil([&] { return !requests.empty(); }));
    EXPECT_EQ(requests.front().first, row.normalList ? FileEvent::NORMAL : FileEvent::EVENT);
    EXPECT_EQ(requests.front().second, row.offset);
  }
  // Two changes for three rows: the second row finds the EVENT tab already open and emits nothing.
  EXPECT_EQ(tabs.count(), 2);

  sideBar->setTabIndex(FileEvent::ETC);
  EXPECT_EQ(sideBar->tabIndex(), 0);
  sideBar->setTabIndex(FileEvent::EVENT);
  EXPECT_EQ(sideBar->tabIndex(), 1);
}

TEST_F(LibraryList, SplittersKeepTheirLimits) {
  EXPECT_FALSE(sideBar->isResizing());
  // Not dragging: moves are ignored.
  sideBar->onPanUpdateWidth({0, 0}, 1000);
  sideBar->onPanUpdateWidth({-300, 0}, 1000);
  EXPECT_EQ(sideBar->sideBarWidth(), 220);

  struct Move {
    double dx;
    int expected;
  };
  // Window 1000 wide: the side bar lives strictly between 220 and 500 pixels.
  sideBar->onPanStart({600, 10});
  EXPECT_TRUE(sideBar->isResizing());
  // Moving left widens the bar. From 220, -100 gives 320 and -179 gives 499; -1 would reach 500
  // and is dropped whole, not clamped. From 479, +260 and +259 would give 219 and 220 and are
  // dropped, while +258 gives 221.
  for (const Move& m : {Move{-100, 320}, Move{-179, 499}, Move{-1, 499}, Move{+20, 479}, Move{+260, 479},
                        Move{+259, 479}, Move{+258, 221}}) {
    // Measured from the controller's own last position, so dx is the exact step even after a
    // dropped move.
    const QPointF last = sideBar->dragLastPosition();
    sideBar->onPanUpdateWidth(last + QPointF(m.dx, 0), 1000);
    EXPECT_EQ(sideBar->sideBarWidth(), m.expected) << m.dx;
  }
  // A window narrower than 500: the limit is the window width itself.
  sideBar->onPanUpdateWidth(sideBar->dragLastPosition() + QPointF(-60, 0), 300);
  EXPECT_EQ(sideBar->sideBarWidth(), 281);
  sideBar->onPanUpdateWidth(sideBar->dragLastPosition() + QPointF(-19, 0), 300);
  EXPECT_EQ(sideBar->sideBarWidth(), 281);

  // Map height: above 0 and below the window height minus 120 (800 -> 680).
  for (const Move& m : {Move{+300, 500}, Move{+180, 500}, Move{+179, 679}, Move{-679, 679}, Move{-678, 1}}) {
    sideBar->onPanUpdateHeight(sideBar->dragLastPosition() + QPointF(0, m.dx), 800);
    EXPECT_EQ(sideBar->mapHeight(), m.expected) << m.dx;
  }
  // For a window 100 high, subtracting 120 would leave no room at all, yet 1 + 80 = 81 is
  // accepted.
  sideBar->onPanUpdateHeight(sideBar->dragLastPosition() + QPointF(0, 80), 100);
  EXPECT_EQ(sideBar->mapHeight(), 81);
  sideBar->onPanEnd();
  EXPECT_FALSE(sideBar->isResizing());
  sideBar->onPanUpdateHeight(sideBar->dragLastPosition() + QPointF(0, 5), 800);
  EXPECT_EQ(sideBar->mapHeight(), 81);

  sideBar->onEnter();
  EXPECT_TRUE(sideBar->isResizeHover());
  sideBar->onExit();
  EXPECT_FALSE(sideBar->isResizeHover());
}

// Real recordings through the real players: the tab and the scroll follow play-next.
class LibraryPlayback : public LibraryTest {
 protected:
  LibraryPlayback() { registry.emplace<UserGoogleMapController>(registry); }
  // Runs before the base destructor, so playback is disposed of while the controllers and the
  // window still exist.
  ~LibraryPlayback() override { video->disposeVideo(); }
  const FileList& normal() const { return sideBar->normalFileList(); }
  std::optional<bool> playNextOnce() {
    return await([&](auto done) { sideBar->playNextFile(&window, done); });
  }
};

TEST_F(LibraryPlayback, PlayNextFollowsIntoTheTabOfTheNextRecording) {
  const std::string folder = dir.file("drive");
  for (const char* time : {"20240501_120000", "20240501_120100", "20240501_120200"})
    test::samplegen({"pair", folder, "--time", time, "--trigger", "N", "--form", "ch", "--front-only", "--duration", "2",
                     "--size", "160x96", "--fps", "10"});
  test::samplegen({"pair", folder, "--time", "20240501_115900", "--trigger", "GSE", "--form", "ch", "--front-only",
                   "--duration", "2", "--size", "160x96", "--fps", "10"});
  sideBar->folderPicker = [&](QWidget*, const QString&, auto chosen) { chosen(qs(folder)); };
  std::vector<std::pair<FileEvent, double>> scrolls;
  QObject::connect(sideBar, &SideBarController::scrollItemRequested,
                   [&scrolls](FileEvent list, double offset) { scrolls.emplace_back(list, offset); });

  // The folder opens on its first NORMAL recording, although an event is older.
  ASSERT_EQ(await([&](auto done) { sideBar->_pickDirectory(&window, ExType::MP4, done); }), true);
  ASSERT_EQ(normal().size(), 3);
  EXPECT_EQ(main->selectedFile(), normal()[0]);
  EXPECT_TRUE(normal()[0]->isSelected);
  EXPECT_EQ(sideBar->tabIndex(), 0);

  // Double-clicking the playing row changes nothing.
  sideBar->listDoubleTap(&window, normal()[0]);
  test::drainEvents();
  EXPECT_EQ(main->selectedFile(), normal()[0]);

  // The user looks at the EVENT tab while NORMAL recordings play on.
  sideBar->setTabIndexValue(1);
  const double halfWindow = window.height() / 2.0;
  for (int next = 1; next < 3; ++next) {
    scrolls.clear();
    EXPECT_FALSE(sideBar->checkLast());
    ASSERT_EQ(playNextOnce(), true);
    EXPECT_EQ(main->selectedFile(), normal()[next]);
    EXPECT_EQ(sideBar->tabIndex(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !scrolls.empty(); }));
    // With a window height of 800 the first pass expects 22 - 400 + 11 = -367. In the second pass
    // the NORMAL tab is already open, and a scroll request must still come.
    EXPECT_EQ(scrolls.front(), std::make_pair(FileEvent::NORMAL, next * 22 - halfWindow + 11));
  }
  EXPECT_TRUE(sideBar->checkLast());
  // False here means that nothing follows; the last recording stays selected.
  EXPECT_EQ(playNextOnce(), false);
  EXPECT_EQ(main->selectedFile(), normal()[2]);
}

// Choosing another recording while one is still loading: the first did not fail.
TEST_F(LibraryPlayback, AStartReplacedByAnotherIsNotMarkedCorrupted) {
  const std::string folder = dir.file("drive");
  for (const char* time : {"20240501_120000", "20240501_120100"})
    test::samplegen({"pair", folder, "--time", time, "--trigger", "N", "--form", "ch", "--front-only", "--duration", "2",
                     "--size", "160x96", "--fps", "10"});
  sideBar->folderPicker = [&](QWidget*, const QString&, auto chosen) { chosen(qs(folder)); };
  ASSERT_EQ(await([&](auto done) { sideBar->_pickDirectory(&window, ExType::MP4, done); }), true);
  ASSERT_EQ(normal().size(), 2);
  const auto first = normal()[0];
  const auto second = normal()[1];

  std::optional<bool> secondPlayed, firstPlayed;
  // Not awaited, so the next call replaces this start while it is still under way.
  sideBar->playVideo(&window, second, false, [&](bool ok) { secondPlayed = ok; });
  sideBar->playVideo(&window, first, false, [&](bool ok) { firstPlayed = ok; });
  ASSERT_TRUE(test::waitUntil([&] { return secondPlayed.has_value() && firstPlayed.has_value(); }));
  // The replaced start still reports back, with false. Its clear playFailed flag is what tells it
  // apart from a start that failed.
  EXPECT_FALSE(*secondPlayed);
  EXPECT_TRUE(*firstPlayed);
  EXPECT_FALSE(second->playFailed);
  EXPECT_FALSE(first->playFailed);
  EXPECT_EQ(main->selectedFile(), first);
}

}  // namespace
}  // namespace zavix::app
