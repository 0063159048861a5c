// Stepping from event to event: the stops made of the occurrence list, where a step goes from a
// position, and the navigator on real players of a recording whose event times the sample
// writer's manifest gives.

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QLabel>

#include "app/view_model/controller/video/event_navigation.h"
#include "tests/app/playback/playback_fixture.h"

namespace zavix::app::playback_test {
namespace {

using I = InfoImageNumber;

EventImageData at(I image, double ms) { return EventImageData{image, ms, 1, EventKey::NONE}; }

struct StopsCase {
  const char* what;
  std::vector<EventImageData> events;
  std::vector<EventStop> stops;
};

TEST(EventStops, MergeAndOrder) {
  const StopsCase cases[] = {
      {"nothing", {}, {}},
      {"out of order", {at(I::FCW, 5000), at(I::LDW, 1000)},
       {{milliseconds(1000), "Lane departure"}, {milliseconds(5000), "FCW"}}},
      {"under a second apart: the first time, names once, in order",
       {at(I::FCW, 1000), at(I::HMW, 1500), at(I::FCW, 1500)},
       {{milliseconds(1000), "FCW, HMW"}}},
      // A lasting event sampled ten times a second is one stop.
      {"a run", {at(I::FCW, 0), at(I::FCW, 900), at(I::FCW, 1800), at(I::FCW, 2700)}, {{milliseconds(0), "FCW"}}},
      // Records a second apart (1 Hz telemetry) of one picture are one lasting event; the same
      // picture after a gap starts another.
      {"a 1 Hz run", {at(I::FCW, 1000), at(I::FCW, 2000), at(I::FCW, 3000), at(I::FCW, 6000)},
       {{milliseconds(1000), "FCW"}, {milliseconds(6000), "FCW"}}},
      {"another picture a second into a run", {at(I::FCW, 1000), at(I::FCW, 2000), at(I::PANIC, 2000)},
       {{milliseconds(1000), "FCW"}, {milliseconds(2000), "Panic"}}},
      // The bars' line picture and the strip's picture of one departure read the same.
      {"one name for two pictures", {at(I::LINE_LEFT_ALERT, 300), at(I::LDWL, 300)},
       {{milliseconds(300), "Left lane departure"}}},
      {"broken times are no place to go",
       {at(I::FCW, std::numeric_limits<double>::quiet_NaN()), at(I::FCW, std::numeric_limits<double>::infinity()),
        at(I::FCW, 1e300), at(I::PANIC, 4000)},
       {{milliseconds(4000), "Panic"}}},
  };
  for (const StopsCase& c : cases) EXPECT_EQ(eventStops(c.events), c.stops) << c.what;
}

TEST(EventStops, EveryPictureHasAReadableName) {
  for (int i = 0; i < kInfoImageCount; ++i) {
    const QString name = eventStopName(static_cast<I>(i));
    EXPECT_FALSE(name.isEmpty() || name.contains('_'))
        << infoImageName(static_cast<I>(i)) << ": " << name.toStdString();
  }
}

TEST(EventStops, WhereAStepGoes) {
  // Landing points 0 (clamped), 3000 and 7000.
  const std::vector<EventStop> stops{{milliseconds(1000), "a"}, {milliseconds(5000), "b"}, {milliseconds(9000), "c"}};
  struct Case {
    int64_t position;
    bool forward;
    std::optional<int64_t> to;
  };
  const Case cases[] = {
      {0, true, 5000},        // the first stop lands where playback starts
      {2499, true, 5000},     // 3000 is beyond 2499 + 500
      {2500, true, 9000},     // ... but not beyond 2500 + 500
      {3000, true, 9000},     // just landed on b
      {6499, true, 9000},     //
      {6500, true, {}},       // within the tolerance of the last stop's landing
      {7000, true, {}},       // at the last stop
      {20000, true, {}},      //
      {7000, false, 5000},    // just landed on c
      {7499, false, 5000},    //
      {7501, false, 9000},    // c's landing lies more than the tolerance back
      {3000, false, 1000},    //
      {501, false, 1000},     //
      {500, false, {}},       // 0 is not before 500 - 500
      {0, false, {}},         //
  };
  for (const Case& c : cases) {
    const auto stop = nextEventStop(stops, milliseconds(c.position), c.forward);
    EXPECT_EQ(stop ? std::optional<int64_t>(stop->at.count()) : std::nullopt, c.to)
        << c.position << (c.forward ? " forward" : " back");
  }
  EXPECT_FALSE(nextEventStop({}, milliseconds(0), true));
  EXPECT_FALSE(nextEventStop({}, milliseconds(10000), false));
}

// The visible banner's message, if one shows.
std::optional<QString> snackBarMessage() {
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->objectName() != "snackBar" || !w->isVisible()) continue;
    if (auto* label = w->findChild<QLabel*>("snackBarMessage")) return label->text();
  }
  return std::nullopt;
}

void closeSnackBars() {
  for (QWidget* w : QApplication::allWidgets())
    if (w->objectName() == "snackBar") w->close();
  test::drainEvents();
}

// Where the driver-camera events of a VIGL recording begin, read from the writer's manifest: a
// sample with a driver-state bit after one without.
std::vector<milliseconds> viglEventStarts(const std::string& manifestPath) {
  const auto manifest = nlohmann::json::parse(test::readFile(manifestPath));
  std::vector<milliseconds> starts;
  bool before = false;
  for (const auto& sample : manifest.at("samples")) {
    if (sample.at("kind") != "vigl") continue;
    const auto algo = nlohmann::json::parse(sample.at("fields").at("payload").get<std::string>()).at("ALGO");
    const bool on = algo.at("PSR").get<int64_t>() != 0 || algo.at("PFID").get<int64_t>() != 0;
    if (on && !before) starts.push_back(milliseconds(sample.at("ms").get<int64_t>()));
    before = on;
  }
  return starts;
}

class EventNavigation : public PlaybackTest {
 protected:
  void TearDown() override {
    closeSnackBars();
    PlaybackTest::TearDown();
  }

  std::optional<bool> step(bool forward) {
    // Shared: a step that answers after the wait gave up still has somewhere to write.
    auto result = std::make_shared<std::optional<bool>>();
    navigator.step(forward, &window, [result](bool seeked) { *result = seeked; });
    EXPECT_TRUE(waitFor([&] { return result->has_value(); }));
    return *result;
  }

  // Both players within a frame of target, and of each other.
  bool bothAt(milliseconds target) {
    return waitFor([&] {
      auto near = [](milliseconds a, milliseconds b) { return a - b >= -kFrame && a - b <= kFrame; };
      const auto f = front()->value().position;
      const auto r = rear()->value().position;
      return near(f, target) && near(r, target) && near(f, r);
    });
  }

  EventNavigator navigator{registry};
  std::vector<std::pair<QString, milliseconds>> reached;
};

TEST_F(EventNavigation, StepsBothPlayersThroughTheEventsOfAnMp4Pair) {
  // Nothing loaded: no step and no notice.
  EXPECT_EQ(step(true), false);
  test::drainEvents();
  EXPECT_FALSE(snackBarMessage());

  test::TempDir dir;
  const std::string manifest = dir.file("front.json");
  test::samplegen({"pair", dir.path().string(), "--time", "20240501_120000", "--trigger", "N", "--form", "ch",
                   "--family", "vigl", "--duration", "20", "--size", "160x90", "--no-encoder", "--drive-offset", "4",
                   "--manifest", manifest});
  const std::vector<milliseconds> starts = viglEventStarts(manifest);
  // Four seconds into the scripted drive, the first driver-state event is far enough in to be a
  // step from the start.
  ASSERT_GE(starts.size(), 3u);
  ASSERT_GT(starts.front(), kEventLeadIn + kStepTolerance);

  ASSERT_TRUE(load(mp4Entry(dir.file("20240501_120000_N_CH0.mp4"), dir.file("20240501_120000_N_CH1.mp4"))));
  ASSERT_TRUE(rear());
  QObject::connect(&navigator, &EventNavigator::eventReached,
                   [this](const QString& name, milliseconds at) { reached.emplace_back(name, at); });
  await([&](auto done) { video->pauseVideo(done); });
  await([&](auto done) { video->seekPlayers(milliseconds(0), done); });
  ASSERT_TRUE(bothAt(milliseconds(0)));

  // Forward goes through the events in turn, each time to the lead-in before it.
  for (size_t i = 0; i < starts.size(); ++i) {
    ASSERT_EQ(step(true), true) << i;
    ASSERT_TRUE(bothAt(starts[i] - kEventLeadIn)) << i;
    ASSERT_EQ(reached.size(), i + 1);
    EXPECT_EQ(reached.back().second, starts[i]);
    EXPECT_FALSE(reached.back().first.isEmpty());
  }
  EXPECT_FALSE(front()->value().isPlaying);

  // After the last one: the notice, and the players stay.
  EXPECT_EQ(step(true), false);
  test::drainEvents();
  EXPECT_EQ(snackBarMessage(), QStringLiteral("No next event"));
  EXPECT_TRUE(bothAt(starts.back() - kEventLeadIn));
  EXPECT_EQ(reached.size(), starts.size());
  closeSnackBars();

  // Back through them all to the first, then the other notice.
  for (size_t i = starts.size() - 1; i-- > 0;) {
    ASSERT_EQ(step(false), true) << i;
    ASSERT_TRUE(bothAt(starts[i] - kEventLeadIn)) << i;
    EXPECT_EQ(reached.back().second, starts[i]);
  }
  EXPECT_EQ(step(false), false);
  test::drainEvents();
  EXPECT_EQ(snackBarMessage(), QStringLiteral("No previous event"));
  EXPECT_TRUE(bothAt(starts.front() - kEventLeadIn));
}

// The occurrences of a driving-record document are a second apart by frame; the players of both
// converted channels go to the landing points on that timeline.
TEST_F(EventNavigation, StepsBothChannelsOfAnRcv) {
  test::TempDir dir;
  const std::string file = dir.file("drive.rcv");
  test::samplegen({"rcv", file, "--duration", "20", "--size", "160x90"});
  ASSERT_TRUE(loadRcv(rcvEntry(file))) << (alerts.empty() ? "" : alerts[0].toStdString());
  ASSERT_TRUE(rear());
  await([&](auto done) { video->pauseVideo(done); });
  await([&](auto done) { video->seekPlayers(milliseconds(0), done); });
  ASSERT_TRUE(bothAt(milliseconds(0)));

  const std::vector<EventStop> stops = eventStops(info->getEventImageList());
  ASSERT_GE(stops.size(), 2u);
  for (const EventStop& s : stops) {
    EXPECT_EQ(s.at.count() % 1000, 0);
    EXPECT_LT(s.at, front()->value().duration);
  }
  QObject::connect(&navigator, &EventNavigator::eventReached,
                   [this](const QString& name, milliseconds at) { reached.emplace_back(name, at); });
  milliseconds position{0};
  size_t steps = 0;
  while (const auto next = nextEventStop(stops, position, true)) {
    ASSERT_EQ(step(true), true) << steps;
    position = eventLandingPoint(*next);
    ASSERT_TRUE(bothAt(position)) << steps;
    ASSERT_EQ(reached.size(), ++steps);
    EXPECT_EQ(reached.back(), std::make_pair(next->name, next->at));
  }
  EXPECT_GE(steps, 1u);
  EXPECT_EQ(step(true), false);
  test::drainEvents();
  EXPECT_EQ(snackBarMessage(), QStringLiteral("No next event"));
}

}  // namespace
}  // namespace zavix::app::playback_test
