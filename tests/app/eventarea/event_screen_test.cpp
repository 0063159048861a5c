// The event area over records loaded through the info controller's real parsers: what each
// family's pictures say through accessibility, a few of their pixels, the empty state, and that
// refreshing an unchanged record leaves the widgets (and a blink's rhythm) alone.

#include <QAccessible>
#include <QDir>
#include <QPainter>
#include <QImage>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "app/model/file_list/file_list_model.h"
#include "app/system/app/app_locale.h"
#include "app/system/app/app_resources.h"
#include "app/view/info/event/blinking_icon.h"
#include "app/view/info/event/event_area_widgets.h"
#include "app/view/info/event/event_screen.h"
#include "app/view/info/event/flavor/view_subtitle_info_ktl.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "runner/channel/method_channel.h"

namespace zavix::app {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Builds one record as an object with a single member, whose key is the record's position in
// milliseconds as text: key 1000 is the record that at(1000ms) shows. The fields are merged over
// the model and version, so a test names only what it needs.
json traxLine(int64_t key, const json& fields) {
  json sample = {{"MODEL", "TRAX"}, {"VERSION", "1.4.2"}};
  sample.merge_patch(fields);
  return {{std::to_string(key), sample}};
}

json viglLine(int64_t key, const json& fields) {
  json sample = {{"MODEL", "VIGL40"}, {"VERSION", "2.4.1"}};
  sample.merge_patch(fields);
  return {{std::to_string(key), sample}};
}

// The second counts from 17:00:00 and is split into minutes and seconds, so 61 gives 17:01:01.
// Values from 0 to 3599 keep the time valid. The speed of 8050 is in hundredths, which is why the
// tests expect "080".
json ktlFrame(int second, const json& patch = json::object()) {
  char time[40];
  std::snprintf(time, sizeof time, "2024-05-01T17:%02d:%02d+09:00", second / 60, second % 60);
  json frame = json::parse(R"({"speed": {"unit": "kmh", "speed": 8050.0, "rpm": 2184}, "error": null,
    "gsensor": {"X": 0.0, "Y": 0.0, "Z": 1000.0}, "gyro": {"X": 0.0, "Y": 0.0, "Z": 0.0}, "gps": null,
    "can": {"signal": {}},
    "adas": {"hmw": {"state": "none", "hmw_ttc": 0.0, "distance": 0.0},
             "ldw": {"left": {"state": "none"}, "right": {"state": "none"}}},
    "event": {}, "sum_duration": {"sum_duration": 1, "sum_distance": 0.0}})");
  // The time is set before the patch is merged, so a patch may still replace it.
  frame["time"] = time;
  frame.merge_patch(patch);
  return frame;
}

// What the screen reader hears: the names of the shown nodes under the screen.
void collectNames(QAccessibleInterface* node, std::vector<std::pair<QString, QWidget*>>& out) {
  // Walks the accessibility tree depth first, so names come out in the order of the tree. A node
  // without a name is not listed, but its children are still visited.
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    // Skipping an invisible node skips everything below it too, so names on a hidden page are not
    // collected.
    if (!child || child->state().invisible) continue;
    const QString name = child->text(QAccessible::Name);
    // The cast gives null for a node whose object is not a widget, so users of the list have to
    // check the pointer.
    if (!name.isEmpty()) out.emplace_back(name, qobject_cast<QWidget*>(child->object()));
    collectNames(child, out);
  }
}

// QRect's bottom() and right() are the last row and column inside the rectangle, hence the
// inclusive comparisons. The area must lie within the image.
int pixelsLike(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& like) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += like(image.pixelColor(x, y));
  return n;
}
bool reddish(const QColor& c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }
bool greenish(const QColor& c) { return c.green() > 120 && c.red() < 110 && c.blue() < 110; }
// The colour tests must not overlap: orange needs a green above 100 and red needs one below 90, so
// no pixel counts as both.
bool orangeish(const QColor& c) { return c.red() > 200 && c.green() > 100 && c.green() < 170 && c.blue() < 60; }
// Grey means three channels less than 12 apart. The lower bound on red keeps dark backgrounds from
// counting as grey.
bool greyish(const QColor& c) {
  return c.red() > 120 && std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12;
}
// Darker than the box the pictures sit on.
bool nearBlack(const QColor& c) { return c.alpha() > 200 && c.red() < 20 && c.green() < 20 && c.blue() < 20; }

class EventScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initAppResources();
    host.resize(242, EventScreen::kHeight);
    // The host owns the screen as its Qt parent, while the two controllers belong to the fixture
    // and must outlive it.
    screen = new EventScreen(*info, main, &host);
    screen->setGeometry(0, 0, 242, EventScreen::kHeight);
    host.show();
  }

  // A new entry is made on each call, so calling select() again also replaces an entry that had
  // failed to play.
  void select(bool failed = false) {
    auto entry = std::make_shared<FileListModel>();
    entry->title = QStringLiteral("2024.03.15 14:25:30");
    entry->filePath = QStringLiteral("/rec/front.mp4");
    entry->playFailed = failed;
    main->setSelectedFile(entry);
  }
  // The reply carries all records as one string, with one JSON object to a line and each line
  // ended by CR LF.
  void loadMp4(const std::vector<json>& lines) {
    std::string text;
    for (const json& l : lines) text += l.dump() + "\r\n";
    // A fatal assertion in a helper leaves only the helper. The calling test goes on and then
    // fails at its later checks as well.
    ASSERT_TRUE(info->loadSubtitleReplyMP4(ChannelMap{{"result", "success"}, {"stringlist", text}}));
  }
  // The driving record travels as JSON text inside a JSON reply, so it is dumped twice: once for
  // the document and once for the reply around it.
  void loadKtl(const std::vector<json>& frames) {
    const std::string reply = json{{"res", "ok"}, {"DRV", json{{"frames", frames}}.dump()}}.dump();
    ASSERT_TRUE(info->loadRcv2JsonReply(reply));
  }
  // The order matters: the controller first picks the record for the position, then the screen
  // reads it, and the event loop runs last so that pending events are handled before a test looks
  // at the widgets.
  void at(std::chrono::milliseconds position) {
    info->showSubtitle(position);
    screen->refresh();
    QCoreApplication::processEvents();
  }

  std::vector<std::pair<QString, QWidget*>> shown() const {
    std::vector<std::pair<QString, QWidget*>> out;
    collectNames(QAccessible::queryAccessibleInterface(screen), out);
    return out;
  }
  // A set drops repeated names and their order. Tests that care about order or about the widgets
  // use shown().
  std::set<QString> names() const {
    std::set<QString> out;
    for (const auto& [name, w] : shown()) out.insert(name);
    return out;
  }
  // Returns the first match in tree order, or null when nothing shown has that name. The name
  // includes the state, so a widget must be looked up again after its state changes.
  QWidget* named(const QString& name) const {
    for (const auto& [n, w] : shown())
      if (n == name) return w;
    return nullptr;
  }
  // The pixels of a shown widget in a render of the whole screen.
  int pixelsOf(const QString& name, const std::function<bool(const QColor&)>& like) const {
    QWidget* w = named(name);
    // A missing widget is recorded as a failure here, because the 0 returned below would otherwise
    // satisfy a test that expects no such pixels.
    EXPECT_TRUE(w) << name.toStdString();
    if (!w) return 0;
    // The whole screen is rendered, not the widget alone, so the count includes whatever lies
    // behind or over it. The rectangle is in widget coordinates, which match the image's pixels at
    // a device pixel ratio of 1.
    const QImage render = screen->grab().toImage();
    return pixelsLike(render, QRect(w->mapTo(screen, QPoint(0, 0)), w->size()), like);
  }
  // Checks only that the expected names are among those shown. Extra names pass, so a test that
  // needs something absent has to ask for that itself.
  void expectShows(const std::set<QString>& expected) const {
    const std::set<QString> all = names();
    for (const QString& n : expected) EXPECT_TRUE(all.count(n)) << n.toStdString();
  }

  // The order of these members matters. The channel and the registry come first because the
  // controllers are made from them. The host comes after the controllers, so it is destroyed
  // before them and takes the screen along while they still exist.
  MethodChannel channel{"com.zavix.viewer"};
  ControllerRegistry registry;
  MainController* main = registry.emplace<MainController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
  QWidget host;
  EventScreen* screen = nullptr;
};

// Speed and RPM are both -1 here, and then every state is shown as off, even though the record
// sets both signals, the brake, the lane departure and both collision warnings.
TEST_F(EventScreenTest, TraxWithoutVehicleBusShowsDashesAndNothingActive) {
  loadMp4({traxLine(1000, {{"CAN_SPEED", -1}, {"RPM", -1}, {"SIGNAL_L", 1}, {"SIGNAL_R", 1}, {"SIGNAL_BRAKE", 1},
                           {"LDW_STATUS", 1}, {"PCW_STATUS", 3}, {"FCW_STATUS", 2}, {"FORWARD_TTC", 5}})});
  select();
  at(1000ms);
  EXPECT_EQ(screen->page(), EventScreen::Page::Tlgx);
  expectShows({"Left signal off", "Right signal off", "Left line: none", "Right line: none", "Car: none", "PCW: none",
               "Brake off", "Speed limit: none", "-", " km/h", " RPM -", "PCW", "BRAKE", "SLR"});
  for (const QString on : {"Left signal on", "Right signal on", "Left line: departure", "PCW: danger", "Brake on"})
    EXPECT_FALSE(names().count(on)) << on.toStdString();
  // The car must be drawn grey and not merely named "none". The second check makes sure that
  // something is drawn at all, since an empty picture would also have no red.
  EXPECT_EQ(pixelsOf("Car: none", reddish), 0);
  EXPECT_GT(pixelsOf("Car: none", greyish), 100);
}

TEST_F(EventScreenTest, TraxStatesAndSpeedLimit) {
  // The first record shows the stronger states: PCW_STATUS 3 is danger and FCW_STATUS 2 a serious
  // car warning. The second has the weaker ones, 1 for detect and 4 for caution. Its limit is 0,
  // which shows no limit although SLR_RESULT is 1, and without IS_MPH its speed is in km/h.
  loadMp4({
      traxLine(1000, {{"CAN_SPEED", 7}, {"RPM", 2500}, {"SIGNAL_L", 1}, {"SIGNAL_BRAKE", 1}, {"LDW_STATUS", 2},
                      {"PCW_STATUS", 3}, {"FCW_STATUS", 2}, {"FORWARD_TTC", 5}, {"SLR_RESULT", 1},
                      {"SLR_SPEED_LIMIT", 80}, {"IS_MPH", 1}}),
      traxLine(2000, {{"CAN_SPEED", 30}, {"RPM", 900}, {"SIGNAL_R", 1}, {"PCW_STATUS", 1}, {"FCW_STATUS", 4},
                      {"FORWARD_TTC", 5}, {"SLR_RESULT", 1}, {"SLR_SPEED_LIMIT", 0}}),
  });
  select();
  at(1000ms);
  expectShows({"Left signal on", "Right signal off", "Left line: none", "Right line: departure", "Car: serious",
               "PCW: danger", "Brake on", "Speed limit 80", "007", " mph", " RPM 02500"});
  EXPECT_GT(pixelsOf("Car: serious", reddish), 100);
  // The limit is written in black on the white sign.
  EXPECT_GT(pixelsOf("Speed limit 80", nearBlack), 10);
  for (const QString blinking : {"Left signal on", "Right line: departure"}) {
    // The cast gives null unless the widget under this name is the blinking icon itself, so a
    // still picture with the right name would fail here.
    auto* icon = qobject_cast<BlinkingIcon*>(named(blinking));
    ASSERT_TRUE(icon) << blinking.toStdString();
    EXPECT_TRUE(icon->isAnimating());
  }
  // The turn signal and the lane departure blink at different rates, the departure twice as fast.
  EXPECT_EQ(qobject_cast<BlinkingIcon*>(named("Left signal on"))->period(), 400ms);
  EXPECT_EQ(qobject_cast<BlinkingIcon*>(named("Right line: departure"))->period(), 200ms);

  // The same screen moves on to the next record, so every state left from the first one has to be
  // cleared.
  at(2000ms);
  expectShows({"Left signal off", "Right signal on", "Right line: none", "Car: caution", "PCW: detect", "Brake off",
               "Speed limit: none", "030", " km/h", " RPM 00900"});
  // Without a limit the sign must hold no digits, so the 80 of the record before may not remain.
  EXPECT_EQ(pixelsOf("Speed limit: none", nearBlack), 0);
}

// PFID and PSR are sets of bits, and several alerts can be on at once. The first record has one
// bit in PFID and two in PSR, the second two and one, so each shows three alerts while the other
// three pictures say "No" or "fastened".
TEST_F(EventScreenTest, ViglFlagsWithTranslatedLabels) {
  // The expected names are English, so the language is set first and does not depend on the
  // machine or on an earlier test.
  ASSERT_TRUE(setAppLocale(QString::fromLatin1(kLocaleEnglish)));
  loadMp4({viglLine(1000, {{"SPEED", 5}, {"SPEEDUNIT", 1}, {"ALGO", {{"PFID", 0x200000}, {"PSR", 0x6}}}}),
           viglLine(2000, {{"SPEED", 61}, {"ALGO", {{"PFID", 0x240}, {"PSR", 0x8}}}})});
  select();
  at(1000ms);
  EXPECT_EQ(screen->page(), EventScreen::Page::Vigl);
  expectShows({"DSM : ", "DRIVE : ", "Distraction alert", "No yawning", "No drowsiness", "Phone alert", "Smoking alert",
               "Seat belt fastened", "005", " mph", "Distraction", "Seat belt"});
  at(2000ms);
  expectShows({"No distraction", "Yawning alert", "Drowsiness alert", "No phone use", "No smoking", "Seat belt alert",
               "061", " km/h"});
  ASSERT_TRUE(setAppLocale(QString::fromLatin1(kLocaleJapanese)));
  // Nothing calls refresh() here: the labels have to change by themselves once the events of the
  // language switch are handled.
  QCoreApplication::processEvents();
  expectShows({QString::fromUtf8("脇見"), QString::fromUtf8("シートベルト")});
  EXPECT_FALSE(names().count("Distraction"));
  // The language applies to the whole process, so it is put back for the tests that run after this
  // one.
  ASSERT_TRUE(setAppLocale(QString::fromLatin1(kLocaleEnglish)));
}

// The tint follows the line's state: green for normal, orange for warning, red for alert and grey
// for none. The names alone would not show a wrong tint, so pixels are counted, also for the
// colours that must be absent. The headway states "alert" and "near" become the serious and the
// caution car.
TEST_F(EventScreenTest, KtlLinesAreTintedByState) {
  loadKtl({
      ktlFrame(0, {{"adas", {{"ldw", {{"left", {{"state", "normal"}}}, {"right", {{"state", "warning"}}}}},
                             {"hmw", {{"state", "alert"}}}}}}),
      ktlFrame(1, {{"adas", {{"ldw", {{"left", {{"state", "alert"}}}, {"right", {{"state", "none"}}}}},
                             {"hmw", {{"state", "near"}}}}}}),
  });
  select();
  at(0ms);
  EXPECT_EQ(screen->page(), EventScreen::Page::Ktl);
  expectShows({"Left line: normal", "Right line: warning", "Car: serious", "080", " km/h", " RPM 02184"});
  EXPECT_GT(pixelsOf("Left line: normal", greenish), 20);
  EXPECT_EQ(pixelsOf("Left line: normal", orangeish), 0);
  EXPECT_GT(pixelsOf("Right line: warning", orangeish), 20);
  EXPECT_EQ(pixelsOf("Right line: warning", greenish), 0);
  at(1000ms);
  expectShows({"Left line: alert", "Right line: none", "Car: caution"});
  EXPECT_GT(pixelsOf("Left line: alert", reddish), 20);
  EXPECT_GT(pixelsOf("Right line: none", greyish), 20);
  // Both counts are 0 or more, so a sum of 0 means that neither colour is present. Green and
  // orange are the tints of the frame before.
  EXPECT_EQ(pixelsOf("Right line: none", greenish) + pixelsOf("Right line: none", orangeish), 0);
}

// There is one frame per second, so 61000 ms falls on frame 61, at 17:01:01, just past a full
// minute. It is the only frame with events, which shows that the strips follow the current
// position.
TEST_F(EventScreenTest, KtlStripsSplitDriverStateFromTheOthers) {
  std::vector<json> frames;
  for (int s = 0; s < 62; ++s) frames.push_back(ktlFrame(s));
  frames[61] = ktlFrame(61, {{"event", {{"distraction", true}, {"phone", true}, {"noseatbelt", true}, {"fcw", "FCW"},
                                        {"gsensor", "HARSH_BRAKE"}, {"slr", 60}}}});
  loadKtl(frames);
  select();
  at(61000ms);
  // The strips are found by their object names, so renaming one in the view makes this lookup
  // return null.
  auto* dsm = screen->findChild<ViewSubtitleInfoKtl::EventStrip*>("dsmStrip");
  auto* adas = screen->findChild<ViewSubtitleInfoKtl::EventStrip*>("adasStrip");
  ASSERT_TRUE(dsm && adas);
  std::vector<QString> inDsm, inAdas;
  for (const auto& [name, w] : shown()) {
    // Only labels are strip pictures. The strips' own boxes and nodes without a widget are left
    // out.
    if (!w || !qobject_cast<QLabel*>(w)) continue;
    if (dsm->isAncestorOf(w)) inDsm.push_back(name);
    if (adas->isAncestorOf(w)) inAdas.push_back(name);
  }
  // The vectors keep the order on screen, so this checks the sequence of the pictures as well as
  // their choice.
  EXPECT_EQ(inDsm, (std::vector<QString>{"Distraction alert", "Phone alert", "Seat belt alert"}));
  // The speed limit has no strip picture.
  EXPECT_EQ(inAdas, (std::vector<QString>{"FCW", "Harsh brake"}));
  // Each is the strip picture of its event.
  const QImage distraction = qobject_cast<QLabel*>(named("Distraction alert"))->pixmap().toImage();
  // QImage's comparison takes the pixel format into account, so both sides are converted to the
  // same one before their pixels are compared.
  EXPECT_EQ(distraction.convertToFormat(QImage::Format_ARGB32),
            QImage(":/assets/drv/dsm/dsm_icon_distraction_1.png").convertToFormat(QImage::Format_ARGB32));
  EXPECT_EQ(dsm->row()->height(), 40);

  // A quiet second empties the strips, keeping their rows.
  at(5000ms);
  for (const auto& [name, w] : shown()) {
    if (w && qobject_cast<QLabel*>(w)) {
      EXPECT_FALSE(dsm->isAncestorOf(w) || adas->isAncestorOf(w)) << name.toStdString();
    }
  }
  // With a document loaded, a second without events leaves the strip empty. The "no data" box is
  // for the case without a document, which the next test covers.
  EXPECT_FALSE(names().count("DSM events: no data"));
}

TEST(KtlStateArea, WithoutADocumentEachStripIsAnEmptyBox) {
  initAppResources();
  ViewSubtitleInfoKtl::StateArea area;
  area.show();
  KTLDrvFrame frame;
  frame.event.distraction.active = true;
  // The null stands for the missing document. The frame has an active distraction, but without a
  // document the strips must not show it.
  area.showFrame(frame, nullptr);
  std::vector<std::pair<QString, QWidget*>> out;
  collectNames(QAccessible::queryAccessibleInterface(&area), out);
  std::set<QString> all;
  for (const auto& [n, w] : out) all.insert(n);
  EXPECT_TRUE(all.count("DSM events: no data"));
  EXPECT_TRUE(all.count("ADAS events: no data"));
  EXPECT_FALSE(all.count("Distraction alert"));
  EXPECT_EQ(qobject_cast<QWidget*>([&]() -> QObject* {
              for (const auto& [n, w] : out)
                if (n == "DSM events: no data") return w;
              return nullptr;
            }())->size(),
            QSize(35, 35));
}

TEST_F(EventScreenTest, EmptyStateWithoutSelectionRecordOrAfterAFailedPlay) {
  // The empty state is checked in two ways: by the page itself and by the names on it. The last
  // check proves that the record's own pictures are gone from the accessibility tree.
  const auto expectEmpty = [&](const char* why) {
    SCOPED_TRACE(why);
    EXPECT_EQ(screen->page(), EventScreen::Page::Empty);
    expectShows({"no data", "No data"});
    EXPECT_FALSE(names().count("Car: none"));
  };
  screen->refresh();
  expectEmpty("nothing loaded");

  loadMp4({traxLine(1000, {{"CAN_SPEED", 7}, {"RPM", 2500}})});
  at(1000ms);
  // A current record is not enough: without a selected entry the screen stays empty.
  expectEmpty("a record but no selection");

  select();
  screen->refresh();
  // Proves that the screen had left the empty page, so that finding it empty again below means
  // something.
  ASSERT_EQ(screen->page(), EventScreen::Page::Tlgx);

  // The earlier record is still current, but the selected entry failed to play.
  select(true);
  screen->refresh();
  expectEmpty("play failed");

  // Selects an entry that did not fail, so the cleared record is the only remaining reason for the
  // empty page.
  select();
  info->init();
  screen->refresh();
  expectEmpty("no current record");

  // The screen accepts a null main controller and is on the empty page straight after
  // construction, without a refresh.
  EventScreen orphan(*info, nullptr);
  EXPECT_EQ(orphan.page(), EventScreen::Page::Empty);
  QLabel* picture = nullptr;
  for (auto* l : screen->findChildren<QLabel*>())
    if (l->accessibleName() == "No data") picture = l;
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), QSize(60, 60));
}

TEST_F(EventScreenTest, UnknownFamilyIsABlackBox) {
  loadMp4({traxLine(1000, {{"CAN_SPEED", 7}, {"RPM", 2500}})});
  select();
  at(1000ms);
  // The type is changed after the record has become current, so only the family is unknown. The
  // screen must take this page even though there is a record it could draw.
  main->setModelType(ModelType::UNKNOWN);
  screen->refresh();
  EXPECT_EQ(screen->page(), EventScreen::Page::Unknown);
  EXPECT_GT(pixelsOf("Unknown device: no states", nearBlack), 1000);
  EXPECT_GT(pixelsOf("Unknown device: no speed", nearBlack), 1000);
}

// The view is refreshed again and again for the same record. If that rebuilt widgets or restarted
// the icon, the blink would begin anew each time and never reach full strength.
TEST_F(EventScreenTest, RefreshingAnUnchangedRecordKeepsWidgetsAndTheBlink) {
  loadMp4({traxLine(1000, {{"CAN_SPEED", 7}, {"RPM", 2500}, {"SIGNAL_L", 1}})});
  select();
  at(1000ms);
  auto* icon = qobject_cast<BlinkingIcon*>(named("Left signal on"));
  ASSERT_TRUE(icon);
  // Lets the blink run for a while first. A restart would then put the elapsed time back below the
  // phase stored further down.
  ASSERT_TRUE(QTest::qWaitFor([&] { return icon->elapsed() >= 60ms; }));
  const auto before = screen->findChildren<QWidget*>();
  std::vector<QPixmap> pixmaps;
  for (auto* l : screen->findChildren<QLabel*>()) pixmaps.push_back(l->pixmap());
  const auto phase = icon->elapsed();
  for (int i = 0; i < 4; ++i) at(1000ms);  // the same position announces the same record again
  // The lists hold pointers, so they are equal only if the very same widgets are still there in
  // the same order.
  EXPECT_EQ(screen->findChildren<QWidget*>(), before);
  EXPECT_EQ(named("Left signal on"), icon);
  EXPECT_TRUE(icon->isAnimating());
  EXPECT_GE(icon->elapsed(), phase);
  std::vector<QPixmap> after;
  for (auto* l : screen->findChildren<QLabel*>()) after.push_back(l->pixmap());
  ASSERT_EQ(after.size(), pixmaps.size());
  // A pixmap's cache key changes when another picture is made and set, even one that looks the
  // same. Equal keys therefore show that the labels' pictures were left alone.
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].cacheKey(), pixmaps[i].cacheKey()) << i;
}

// Each family's area with its alerts on, side by side, for a person to look at.
TEST_F(EventScreenTest, Screenshots) {
  ASSERT_TRUE(setAppLocale(QString::fromLatin1(kLocaleEnglish)));
  std::vector<QImage> shots;
  const auto shoot = [&] {
    // The host takes the panel colour, so the areas are seen on their usual ground and not on the
    // system's window colour.
    host.setPalette(QPalette(EventArea::kPanelColor));
    shots.push_back(host.grab().toImage());
  };
  loadMp4({traxLine(1000, {{"CAN_SPEED", 57}, {"RPM", 2500}, {"SIGNAL_BRAKE", 1}, {"PCW_STATUS", 1}, {"FCW_STATUS", 4},
                           {"FORWARD_TTC", 5}, {"SLR_RESULT", 1}, {"SLR_SPEED_LIMIT", 80}})});
  select();
  at(1000ms);
  shoot();
  // The model name and the current record of the Trax load are emptied before records of another
  // family are loaded.
  main->setModelName("");
  info->init();
  loadMp4({viglLine(1000, {{"SPEED", 42}, {"ALGO", {{"PFID", 0x20}, {"PSR", 0x2}}}})});
  at(1000ms);
  shoot();
  loadKtl({ktlFrame(0, {{"adas", {{"ldw", {{"left", {{"state", "normal"}}}, {"right", {{"state", "warning"}}}}},
                                  {"hmw", {{"state", "alert"}}}}},
                        {"event", {{"distraction", true}, {"yawning", true}, {"fcw", "FCW"}, {"gsensor", "IMPACT"},
                                   {"ldw", "LDWL"}}}})});
  at(0ms);
  shoot();
  // Taking the selection away gives the empty page as the fourth picture, although the KTL record
  // is still loaded.
  main->setSelectedFile(nullptr);
  screen->refresh();
  shoot();
  // Each picture is 242 pixels wide and gets a column of 250, which leaves a gap of 8. Four
  // pictures make a sheet 1000 pixels wide.
  QImage sheet(static_cast<int>(shots.size()) * 250, EventScreen::kHeight, QImage::Format_ARGB32);
  sheet.fill(EventArea::kPanelColor);
  QPainter p(&sheet);
  for (size_t i = 0; i < shots.size(); ++i) p.drawImage(QPoint(static_cast<int>(i) * 250, 0), shots[i]);
  // Painting is ended before the sheet is saved, so no painter is still active on the image.
  p.end();
  const QString dir = QStringLiteral(ZAVIX_BUILD_DIR "/screenshots");
  ASSERT_TRUE(QDir().mkpath(dir));
  EXPECT_TRUE(sheet.save(dir + QStringLiteral("/event_area.png")));
}

}  // namespace
}  // namespace zavix::app
