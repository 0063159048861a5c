// Camera file names into recording entries: the name grammar, trigger names, front/rear pairing,
// the tab split and orders, the loaded paths and entries shared between the lists.

#include <gtest/gtest.h>

#include <QDate>
#include <QSet>
#include <QTime>

#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "runner/channel/method_channel.h"

namespace zavix::app {
namespace {

// Builds recording entries from camera file names and checks the key, time, event, camera and path
// slots that come out. Paths go through getFileToMap into a FileGroupMap, which joins files of the
// same moment under one key; fill then hands those groups to addVideoFile, and the tab and order
// tests work on the resulting list. The Qt log is redirected into this global list because a
// message handler is a plain function pointer and cannot carry state of its own.
QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text) { g_log.append(text); }

// Redirects Qt's log for the lifetime of the object and puts the earlier handler back on
// destruction. The list is cleared on construction, so lines from a previous table row cannot
// count for the current one. Instances share one list and must not overlap.
struct LogCapture {
  QtMessageHandler previous;
  LogCapture() : previous(qInstallMessageHandler(captureLog)) { g_log.clear(); }
  ~LogCapture() { qInstallMessageHandler(previous); }
  // Matches on the prefix alone, so the test does not depend on what the message says after it.
  bool readFailed() const {
    for (const QString& line : g_log)
      if (line.startsWith(QLatin1String("read failed : "))) return true;
    return false;
  }
};

// The grammar needs no other controller; the list operations get an empty registry.
struct SideBar {
  // The controller takes both other members by reference, so they must be declared before it:
  // members are built in this order and destroyed in reverse.
  MethodChannel channel{"com.zavix.viewer"};
  ControllerRegistry registry;
  SideBarController controller{registry, channel};
};

// Runs the paths in the given order through a fresh controller, so no state carries over between
// calls. The map is returned by value and outlives that controller. Order matters to the callers,
// because later paths may join or replace an earlier entry.
FileGroupMap load(const QStringList& paths, ExType type) {
  SideBar holder;
  SideBarController& sideBar = holder.controller;
  FileGroupMap map;
  for (const QString& path : paths) sideBar.getFileToMap(path, map, type);
  return map;
}

QDateTime at(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }
// The time expected for names whose date and time are not taken. Being a valid date far in the
// past, it sorts before the recordings in an ascending date order.
const QDateTime kUndated = at(1900, 1, 1, 0, 0, 0);

struct NameCase {
  const char* path;
  ExType type;
  // The part of the name that groups files. It leaves out the camera mark, so 20240315_142530F_FCW
  // is stored under 20240315_142530_FCW; a name that falls back keeps its whole base name here.
  const char* key;  // empty: nothing stored
  const char* title;
  QDateTime dateTime;
  FileEvent event;
  const char* eventName;
  CameraChannelType camera;
  bool rear;  // path stored as the rear file
  int channel;
  // Whether a failure line is logged, which is separate from falling back: clip.mp4 and the _CH2
  // name fall back silently, while month 13 in 20241315 is logged.
  bool readFailed;
};

TEST(FileListNames, GrammarTable) {
  using C = CameraChannelType;
  const QDateTime t = at(2024, 3, 15, 14, 25, 30);
  const char* title = "2024.03.15 14:25:30";
  // Some rows differ from their neighbour by one detail. In 1425309 the seventh digit stays in the
  // key but is dropped from the time, giving 14:25:30, whereas 14253F leaves five digits and falls
  // back. A fallback can still carry an event: the LDW row has an unreadable date, yet is an EVENT
  // named LDW.
  const NameCase cases[] = {
      {"/rec/20240315_142530_N.rcv", ExType::RCV, "20240315_142530_N", title, t, FileEvent::NORMAL, "NORMAL", C::UNKNOWN, false, 0, false},
      {"/rec/20240315_142530_GSE_extra_x.rcv", ExType::RCV, "20240315_142530_GSE", title, t, FileEvent::EVENT, "G-SENSOR", C::UNKNOWN, false, 0, false},
      {"/rec/20240315_142530.rcv", ExType::RCV, "20240315_142530", "20240315_142530", kUndated, FileEvent::ETC, "ETC", C::UNKNOWN, false, 0, true},
      {"/rec/20240315_142530_NOR_CH0.mp4", ExType::MP4, "20240315_142530_NOR", title, t, FileEvent::NORMAL, "NORMAL", C::CH_1, false, 0, false},
      {"/rec/20240315_142530_PAN_ch1.mp4", ExType::MP4, "20240315_142530_PAN", title, t, FileEvent::EVENT, "PANIC", C::CH_2, true, 1, false},
      {"/rec/20240315_142530_N_xCh0y.mp4", ExType::MP4, "20240315_142530_N", title, t, FileEvent::NORMAL, "NORMAL", C::CH_1, false, 0, false},
      {"/rec/20240315_142530F_FCW.mp4", ExType::MP4, "20240315_142530_FCW", title, t, FileEvent::EVENT, "FCW", C::CH_1, false, 0, false},
      {"/rec/20240315_142530r_FCW.mp4", ExType::MP4, "20240315_142530_FCW", title, t, FileEvent::EVENT, "FCW", C::CH_2, true, 1, false},
      {"/rec/20240315_142530_N.mp4", ExType::MP4, "20240315_142530_N", title, t, FileEvent::NORMAL, "NORMAL", C::UNKNOWN, false, 0, false},
      {"/rec/20240315_1425309_E.mp4", ExType::MP4, "20240315_1425309_E", title, t, FileEvent::EVENT, "EVENT", C::UNKNOWN, false, 0, false},
      {"/rec/20240315_142530_N_CH2.mp4", ExType::MP4, "20240315_142530_N_CH2", "20240315_142530_N_CH2", kUndated, FileEvent::ETC, "ETC", C::UNKNOWN, false, 0, false},
      {"/rec/20240315_142530_N_CH0_x.mp4", ExType::MP4, "20240315_142530_N_CH0_x", "20240315_142530_N_CH0_x", kUndated, FileEvent::ETC, "ETC", C::UNKNOWN, false, 0, false},
      {"/rec/20240315_1425_N_CH0.mp4", ExType::MP4, "20240315_1425_N_CH0", "20240315_1425_N_CH0", kUndated, FileEvent::ETC, "ETC", C::UNKNOWN, false, 0, true},
      {"/rec/20240315_14253F_N.mp4", ExType::MP4, "20240315_14253F_N", "20240315_14253F_N", kUndated, FileEvent::ETC, "ETC", C::UNKNOWN, false, 0, true},
      {"/rec/20241315_142530_N_CH0.mp4", ExType::MP4, "20241315_142530_N_CH0", "20241315_142530_N_CH0", kUndated, FileEvent::ETC, "ETC", C::UNKNOWN, false, 0, true},
      {"/rec/2024031x_142530_LDW_CH0.mp4", ExType::MP4, "2024031x_142530_LDW_CH0", "2024031x_142530_LDW_CH0", kUndated, FileEvent::EVENT, "LDW", C::UNKNOWN, false, 0, true},
      {"/rec/20240315_14x530_N_CH0.mp4", ExType::MP4, "20240315_14x530_N_CH0", "20240315_14x530_N_CH0", kUndated, FileEvent::ETC, "ETC", C::UNKNOWN, false, 0, true},
      {"/rec/2024-03-15_142530_N_CH0.mp4", ExType::MP4, "2024-03-15_142530_N", title, t, FileEvent::NORMAL, "NORMAL", C::CH_1, false, 0, false},
      {"/rec/20240315_142530_N_CH0.part.MP4", ExType::MP4, "20240315_142530_N", title, t, FileEvent::NORMAL, "NORMAL", C::CH_1, false, 0, false},
      {"C:\\rec\\a_b\\20240315_142530_N_CH0.mp4", ExType::MP4, "20240315_142530_N", title, t, FileEvent::NORMAL, "NORMAL", C::CH_1, false, 0, false},
      {"/rec/a_b/20240315_142530_n_CH0.mp4", ExType::MP4, "20240315_142530_n", title, t, FileEvent::EVENT, "EVENT", C::CH_1, false, 0, false},
      {"/rec/movie_PHO_01.mp4", ExType::MP4, "movie_PHO_01", "movie_PHO_01", kUndated, FileEvent::EVENT, "PHONE", C::UNKNOWN, false, 0, true},
      {"/rec/clip.mp4", ExType::MP4, "clip", "clip", kUndated, FileEvent::ETC, "ETC", C::UNKNOWN, false, 0, false},
      {"/rec/.20240315_142530_N_CH0.mp4", ExType::MP4, "", "", {}, FileEvent::ETC, "", C::UNKNOWN, false, 0, false},
      {"/rec/.hidden_a_b.rcv", ExType::RCV, "", "", {}, FileEvent::ETC, "", C::UNKNOWN, false, 0, true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.path);
    LogCapture log;
    // One path per map, so a row cannot pair with or replace another row's entry even though many
    // share a key.
    const FileGroupMap map = load({QString::fromUtf8(c.path)}, c.type);
    // Checked before the empty-key exit, because a name that stores nothing may still log:
    // .hidden_a_b.rcv does, while the hidden MP4 name does not.
    EXPECT_EQ(log.readFailed(), c.readFailed);
    if (*c.key == '\0') {
      EXPECT_TRUE(map.empty());
      continue;
    }
    // Must stop the test on failure, since front() on an empty container is undefined.
    ASSERT_EQ(map.size(), 1u);
    const auto& [key, e] = map.entries().front();
    EXPECT_EQ(key, QString::fromUtf8(c.key));
    EXPECT_EQ(e.title, QString::fromUtf8(c.title));
    EXPECT_EQ(e.dateTime, c.dateTime);
    EXPECT_EQ(e.event, c.event);
    EXPECT_EQ(e.eventName, QString::fromUtf8(c.eventName));
    EXPECT_EQ(e.cameraType, c.camera);
    EXPECT_EQ(e.channel, c.channel);
    // The path has to sit in the slot for its camera, and the next check requires the other slot
    // to be unset, so a file stored in both would fail.
    EXPECT_EQ(c.rear ? e.filePathRear : e.filePath, std::optional<QString>(QString::fromUtf8(c.path)));
    EXPECT_FALSE(c.rear ? e.filePath : e.filePathRear);
  }
}

// Codes are matched exactly and by case: GSE is G-SENSOR but gse is unknown, and PHONE is not a
// code even though it is the name given for PHO. The second argument changes the result for
// unknown codes and for N and NOR, which become ETC; E and EVT remain EVENT. This agrees with the
// grammar table, where a name that falls back with N is ETC rather than NORMAL.
TEST(FileListNames, TriggerNames) {
  const struct {
    const char* code;
    const char* name;
    const char* etcName;
  } cases[] = {
      {"BTA", "BREATHALYZER", "BREATHALYZER"}, {"OVE", "OVER SPEED", "OVER SPEED"}, {"GSE", "G-SENSOR", "G-SENSOR"},
      {"ECA", "E-CALL", "E-CALL"},             {"HED", "HEAD DOWN", "HEAD DOWN"},   {"SBT", "SEATBELT", "SEATBELT"},
      {"NT", "NO FACE ALARM", "NO FACE ALARM"}, {"NF", "ABSENCE", "ABSENCE"},      {"U", "USER", "USER"},
      {"N", "NORMAL", "ETC"},                  {"NOR", "NORMAL", "ETC"},            {"CAM", "CAM Block", "CAM Block"},
      {"E", "EVENT", "EVENT"},                 {"EVT", "EVENT", "EVENT"},           {"gse", "EVENT", "ETC"},
      {"", "EVENT", "ETC"},                    {"PHONE", "EVENT", "ETC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(SideBarController::_getEventName(QString::fromUtf8(c.code)), QString::fromUtf8(c.name));
    EXPECT_EQ(SideBarController::_getEventName(QString::fromUtf8(c.code), true), QString::fromUtf8(c.etcName));
  }
}

TEST(FileListGrouping, FrontAndRearPairInEitherOrder) {
  const QStringList pairs[] = {
      {"/r/20240315_142530_N_CH0.mp4", "/r/20240315_142530_N_CH1.mp4"},
      {"/r/20240315_142530F_FCW.mp4", "/r/20240315_142530R_FCW.mp4"},
  };
  for (const QStringList& pair : pairs) {
    for (bool rearFirst : {false, true}) {
      SCOPED_TRACE(pair.join(' ').toStdString() + (rearFirst ? " rear first" : ""));
      // Both spellings drop the camera mark from the key, so _CH0 and _CH1 both become
      // 20240315_142530_N and the second file joins the first one's entry. Loading in reverse
      // shows that the slot follows the mark and not the arrival order.
      const FileGroupMap map = load(rearFirst ? QStringList{pair[1], pair[0]} : pair, ExType::MP4);
      ASSERT_EQ(map.size(), 1u);
      const FileEntryMap& e = map.entries().front().second;
      EXPECT_EQ(e.cameraType, CameraChannelType::ALL);
      EXPECT_EQ(e.filePath, std::optional<QString>(pair[0]));
      EXPECT_EQ(e.filePathRear, std::optional<QString>(pair[1]));
      EXPECT_EQ(e.title, QStringLiteral("2024.03.15 14:25:30"));
      // The first file of the moment decides the channel number.
      EXPECT_EQ(e.channel, rearFirst ? 1 : 0);
    }
  }
}

TEST(FileListGrouping, RepeatsKeepFirstForRcvAndLastForFallbacks) {
  // The second path uses backslashes, so it collides with the first only if they count as
  // separators too. The later duplicate is ignored.
  const FileGroupMap rcv = load({"/a/20240315_142530_N.rcv", "\\b\\20240315_142530_N.rcv"}, ExType::RCV);
  ASSERT_EQ(rcv.size(), 1u);
  EXPECT_EQ(rcv.entries().front().second.filePath, std::optional<QString>("/a/20240315_142530_N.rcv"));

  // The dated file between the two clips shows that a replacement keeps its place: clip stays
  // first although its path is now the one from /b. A map sorted by key would put the digits
  // first.
  const FileGroupMap other = load({"/a/clip.mp4", "/x/20240315_142530_N.mp4", "/b/clip.mp4"}, ExType::MP4);
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other.entries().front().first, QStringLiteral("clip"));
  EXPECT_EQ(other.entries().front().second.filePath, std::optional<QString>("/b/clip.mp4"));
}

// Entries built from a mixed load; returns the controller with fileList filled in load order.
void fill(SideBarController& sideBar, const QStringList& paths, ExType type) {
  // Grouping has to finish before entries are added; otherwise a front file could become an entry
  // before its rear file arrived. Calling fill again appends to the list, since the map is local
  // but the controller is not.
  FileGroupMap map;
  for (const QString& path : paths) sideBar.getFileToMap(path, map, type);
  for (const auto& [key, entry] : map.entries()) sideBar.addVideoFile(entry, type);
}

TEST(FileListEntries, EntriesFromMapsAndTotalPaths) {
  SideBar holder;
  SideBarController& sideBar = holder.controller;
  // Four files give three entries: the two from 15 March merge, with the rear one loaded first,
  // while the GSE file has no front partner. The RCV file below makes the fourth entry.
  fill(sideBar,
       {"/r/20240315_142530_N_CH1.mp4", "/r/20240315_142530_N_CH0.mp4", "/r/20240316_080000_GSE_CH1.mp4",
        "/r/clip.mp4"},
       ExType::MP4);
  fill(sideBar, {"/r/20240317_090000_E.rcv"}, ExType::RCV);
  const FileList& list = sideBar.fileList();
  ASSERT_EQ(list.size(), 4);
  EXPECT_EQ(list[0]->filePath, std::optional<QString>("/r/20240315_142530_N_CH0.mp4"));
  EXPECT_EQ(list[0]->filePathRear, std::optional<QString>("/r/20240315_142530_N_CH1.mp4"));
  EXPECT_TRUE(list[0]->rcvPath.isEmpty());
  // A rear-only recording plays through the front slot but stays marked rear.
  EXPECT_EQ(list[1]->filePath, std::optional<QString>("/r/20240316_080000_GSE_CH1.mp4"));
  EXPECT_FALSE(list[1]->filePathRear);
  EXPECT_EQ(list[1]->cameraType, CameraChannelType::CH_2);
  EXPECT_EQ(list[3]->exType, ExType::RCV);
  EXPECT_EQ(list[3]->rcvPath, QStringLiteral("/r/20240317_090000_E.rcv"));
  // An RCV recording keeps its path in rcvPath and leaves the front slot unset, so code reading
  // filePath must check it first.
  EXPECT_FALSE(list[3]->filePath);
  for (const auto& file : list)
    EXPECT_FALSE(file->isSelected || file->playFailed || file->isChecked || file->isCheckCamera0 || file->isCheckCamera1);

  // Paths follow list order, with front before rear inside an entry. The four entries give five
  // paths because just one of them holds two files.
  EXPECT_EQ(sideBar.getTotalFilePath(),
            (QStringList{"/r/20240315_142530_N_CH0.mp4", "/r/20240315_142530_N_CH1.mp4",
                         "/r/20240316_080000_GSE_CH1.mp4", "/r/clip.mp4", "/r/20240317_090000_E.rcv"}));
  EXPECT_TRUE(SideBar().controller.getTotalFilePath().isEmpty());
}

QStringList titles(const FileList& list) {
  QStringList out;
  for (const auto& file : list) out.append(file->title);
  return out;
}

TEST(FileListTabs, SplitOrdersAndSharedEntries) {
  SideBar holder;
  SideBarController& sideBar = holder.controller;
  fill(sideBar,
       {"/r/zeta.mp4", "/r/20240316_080000_N_CH0.mp4", "/r/alpha_GSE.mp4", "/r/20240315_080000_FCW_CH0.mp4",
        "/r/20240314_080000_NOR_CH0.mp4", "/r/beta.mp4", "/r/20240313_080000_PAN_CH0.mp4"},
       ExType::MP4);

  // Without sorting, the entries are split by event and keep load order. Undated ETC names such as
  // zeta go to the normal tab, and alpha_GSE goes to the event tab through its trigger code.
  sideBar.rebuildTabLists(false);
  EXPECT_EQ(titles(sideBar.normalFileList()),
            (QStringList{"zeta", "2024.03.16 08:00:00", "2024.03.14 08:00:00", "beta"}));
  EXPECT_EQ(titles(sideBar.eventFileList()), (QStringList{"alpha_GSE", "2024.03.15 08:00:00", "2024.03.13 08:00:00"}));

  // Sorting puts dated entries first in ascending time and undated ones after them by title, so
  // beta now precedes zeta.
  sideBar.rebuildTabLists(true);
  EXPECT_EQ(titles(sideBar.normalFileList()),
            (QStringList{"2024.03.14 08:00:00", "2024.03.16 08:00:00", "beta", "zeta"}));
  EXPECT_EQ(titles(sideBar.eventFileList()), (QStringList{"2024.03.13 08:00:00", "2024.03.15 08:00:00", "alpha_GSE"}));
  EXPECT_EQ(titles(sideBar.normalViewList()), titles(sideBar.normalFileList()));
  EXPECT_EQ(titles(sideBar.eventViewList()), titles(sideBar.eventFileList()));

  sideBar.sortFileListByDate();
  // Skips zeta, alpha_GSE and beta, whose 1900 date puts them at the front here, the opposite of
  // their place in the tabs.
  EXPECT_EQ(titles(sideBar.fileList()).mid(3),
            (QStringList{"2024.03.13 08:00:00", "2024.03.14 08:00:00", "2024.03.15 08:00:00", "2024.03.16 08:00:00"}));

  // A flag set through a view shows through every list holding the entry.
  sideBar.eventViewList().front()->playFailed = true;
  // After the sorted rebuild the front entries are those of 14 March in the normal view and 13
  // March in the event view, which the titles below rely on.
  sideBar.normalViewList().front()->isChecked = true;
  int failed = 0, checked = 0;
  for (const auto& file : sideBar.fileList()) {
    // The title is part of the condition, so a flag that landed on a different entry leaves the
    // count at 0.
    failed += file->playFailed && file->title == QLatin1String("2024.03.13 08:00:00");
    checked += file->isChecked && file->title == QLatin1String("2024.03.14 08:00:00");
  }
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(sideBar.eventFileList().front()->playFailed);
}

TEST(FileListTabs, ThreeOrdersWithUndatedEntries) {
  // Undated entries are the fallback names; a NORMAL one and a dated ETC one cannot come from a
  // name, but the orders must still rank them: class first, then undated last, then by title.
  struct Row {
    const char* title;
    FileEvent event;
    QDateTime dateTime;
  };
  // The values are picked to separate the sort keys: etc-2020 has the oldest real date but an ETC
  // class, and n-0315 and n-0315b are one second apart.
  const Row rows[] = {
      {"n-0316", FileEvent::NORMAL, at(2024, 3, 16, 8, 0, 0)}, {"b-etc", FileEvent::ETC, kUndated},
      {"e-0314", FileEvent::EVENT, at(2024, 3, 14, 8, 0, 0)},  {"a-etc", FileEvent::ETC, kUndated},
      {"z-event", FileEvent::EVENT, kUndated},                 {"n-0315", FileEvent::NORMAL, at(2024, 3, 15, 8, 0, 0)},
      {"c-event", FileEvent::EVENT, kUndated},                 {"m-normal", FileEvent::NORMAL, kUndated},
      {"etc-2020", FileEvent::ETC, at(2020, 1, 1, 0, 0, 0)},   {"e-0313", FileEvent::EVENT, at(2024, 3, 13, 23, 59, 59)},
      {"n-0315b", FileEvent::NORMAL, at(2024, 3, 15, 8, 0, 1)},
  };
  SideBar holder;
  SideBarController& sideBar = holder.controller;
  FileList list;
  for (const Row& row : rows) {
    auto file = std::make_shared<FileListModel>();
    file->title = QString::fromUtf8(row.title);
    file->event = row.event;
    file->dateTime = row.dateTime;
    list.append(file);
  }
  // Sets the list directly, bypassing the name grammar, so combinations it does not produce can be
  // ranked.
  sideBar.setFileList(list);
  sideBar.rebuildTabLists(true);
  // The class outweighs the date: undated m-normal precedes etc-2020, and within ETC the dated
  // entry precedes a-etc and b-etc.
  EXPECT_EQ(titles(sideBar.normalFileList()),
            (QStringList{"n-0315", "n-0315b", "n-0316", "m-normal", "etc-2020", "a-etc", "b-etc"}));
  EXPECT_EQ(titles(sideBar.eventFileList()), (QStringList{"e-0313", "e-0314", "c-event", "z-event"}));

  // Date order: the undated entries first (their order among themselves is free), then by time.
  sideBar.sortFileListByDate();
  const QStringList byDate = titles(sideBar.fileList());
  // Compared as a set because the five undated rows share one time, and the test leaves their
  // relative order open.
  EXPECT_EQ(QSet<QString>(byDate.begin(), byDate.begin() + 5),
            (QSet<QString>{"b-etc", "a-etc", "z-event", "c-event", "m-normal"}));
  // Here the class has no influence, so etc-2020 moves ahead of the event and normal entries.
  EXPECT_EQ(byDate.mid(5), (QStringList{"etc-2020", "e-0313", "e-0314", "n-0315", "n-0315b", "n-0316"}));
}

}  // namespace
}  // namespace zavix::app
