// The information panel on real recordings of each family, played by the real players: the
// cursor follows playback, a click or a drag in the sensor column seeks both players there, the
// tooltip tells the time and the sample under the pointer, and the event area shows the record at
// the play position.

#include <QAccessible>
#include <QTest>
#include <QToolTip>

#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/utils/global/utils.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_common.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_vigl.h"
#include "app/view/info/event/event_screen.h"
#include "app/view/info/info_screen.h"
#include "app/view/info/sensor_graph_view.h"
#include "tests/app/playback/playback_fixture.h"

namespace zavix::app::playback_test {
namespace {

struct InfoSamples {
  test::TempDir dir;
  std::string traxFront, traxRear, prz, viglFront, viglRear, ktl;

  static const InfoSamples& get() {
    static const std::unique_ptr<InfoSamples> samples = [] {
      auto s = std::make_unique<InfoSamples>();
      const std::string d = s->dir.path().string();
      const std::vector<std::string> small{"--size", "160x90", "--duration", "20", "--no-audio"};
      const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), small.begin(), small.end());
        return args;
      };
      test::samplegen(with({"pair", d, "--time", "20240501_130000", "--trigger", "N", "--form", "fr", "--family", "trax"}));
      s->traxFront = s->dir.file("20240501_130000F_N.mp4");
      s->traxRear = s->dir.file("20240501_130000R_N.mp4");
      s->prz = s->dir.file("prz.mp4");
      test::samplegen(with({"mp4", s->prz, "--family", "prz", "--seed", "7"}));
      test::samplegen(with({"pair", d, "--time", "20240501_120000", "--trigger", "N", "--form", "ch", "--family", "vigl",
                            "--seed", "2", "--no-encoder"}));
      s->viglFront = s->dir.file("20240501_120000_N_CH0.mp4");
      s->viglRear = s->dir.file("20240501_120000_N_CH1.mp4");
      s->ktl = s->dir.file("20240501_140000_E.rcv");
      test::samplegen({"rcv", s->ktl, "--size", "160x90", "--duration", "20", "--seed", "3"});
      return s;
    }();
    return *samples;
  }
};

class InfoPanel : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    host.resize(1000, 240);
    panel = new InfoScreen(*info, registry, &host);
    panel->setGeometry(0, 0, 1000, 240);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  }
  void TearDown() override {
    delete panel;
    PlaybackTest::TearDown();
  }

  // Plays the entry as the list does: selected first, then loaded, until the panel draws it.
  bool play(const std::shared_ptr<FileListModel>& entry) {
    main->setSelectedFile(entry);
    const bool loaded = entry->exType == ExType::RCV ? loadRcv(entry) : load(entry);
    return loaded && waitFor([&] { return !graph()->currentState().loading && info->videoDurationSec() > 0; });
  }

  SensorGraphView* graph() const { return panel->sensorGraph(); }

  QImage graphPicture() const {
    QImage image(graph()->size(), QImage::Format_ARGB32_Premultiplied);
    graph()->render(&image);
    return image;
  }

  // The cursor: the one column whose top pixel is white.
  int cursorColumn() const {
    const QImage image = graphPicture();
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, 1) == qRgb(255, 255, 255) && image.pixel(x, 100) == qRgb(255, 255, 255)) return x;
    return -1;
  }

  // A click in the sensor column at x, and the time that is under it.
  milliseconds clickAt(int x) {
    QTest::mouseClick(graph(), Qt::LeftButton, {}, QPoint(x, 60));
    return milliseconds(sensorAreaTimeAtX(x, graph()->width(), info->videoDurationSec()));
  }

  bool hasGyroLegend() const {
    for (QWidget* w : panel->findChildren<QWidget*>())
      if (w->accessibleName().contains(QLatin1String("Gyro-Sensor"))) return true;
    return false;
  }

  QWidget host;
  InfoScreen* panel = nullptr;
};

// What the event area must say of the record at each time of the loaded recording: one state per
// family, named as the area names it, worked out here from the records themselves.
std::vector<std::pair<int64_t, QString>> expectedStates(const InfoDataController& info, ModelType family) {
  std::vector<std::pair<int64_t, QString>> out;
  if (family == ModelType::KTL) {
    static const char* const kLine[] = {"none", "warning", "normal", "alert"};
    const auto& frames = info.drvData()->drvFrameList;
    for (size_t i = 0; i < frames.size(); ++i)
      out.emplace_back(static_cast<int64_t>(i) * 1000,
                       QStringLiteral("Left line: ") + kLine[static_cast<int>(frames[i].adas.ldw.leftLine.state)]);
    return out;
  }
  for (const auto& e : info.subtitleMap().entries()) {
    if (!e.ms) continue;
    if (const auto* v = dynamic_cast<const VIGLDataStruct*>(e.record.get())) {
      out.emplace_back(*e.ms, ViewModelSubtitleInfoVIGL::isDistraction(*v) ? "Distraction alert" : "No distraction");
    } else if (const auto* t = dynamic_cast<const TLGXDataStruct*>(e.record.get())) {
      static const char* const kCar[] = {"none", "forward", "caution", "caution", "serious", "serious"};
      out.emplace_back(*e.ms, QStringLiteral("Car: ") +
                                  kCar[static_cast<int>(ViewModelSubtitleInfoCommon::getCommonCarStateData(*t))]);
    }
  }
  return out;
}

// One time for each state the recording has, where every record within `margin` says the same,
// so that the records merged around the position cannot change it.
std::vector<std::pair<int64_t, QString>> steadyMoments(const std::vector<std::pair<int64_t, QString>>& states,
                                                       int64_t margin) {
  std::vector<std::pair<int64_t, QString>> picked;
  for (size_t i = 0; i < states.size(); ++i) {
    const auto& [t, name] = states[i];
    bool steady = t > margin;
    for (const auto& [u, other] : states)
      if (std::abs(u - t) <= margin && other != name) steady = false;
    const bool seen = std::any_of(picked.begin(), picked.end(), [&](const auto& p) { return p.second == name; });
    if (steady && !seen) picked.emplace_back(t, name);
  }
  return picked;
}

QStringList namesIn(const QWidget* area) {
  QStringList names;
  for (const QWidget* w : area->findChildren<QWidget*>())
    if (w->isVisibleTo(area) && !w->accessibleName().isEmpty()) names << w->accessibleName();
  return names;
}

struct FamilyRow {
  const char* name;
  std::function<std::shared_ptr<FileListModel>()> entry;
  ModelType family;
  bool twoPlayers;
  EventScreen::Page page;
};

TEST_F(InfoPanel, FollowsPlaybackAndSeeksWhereClickedForEachFamily) {
  const InfoSamples& s = InfoSamples::get();
  const FamilyRow rows[] = {
      {"trax", [&] { return mp4Entry(s.traxFront, s.traxRear); }, ModelType::TRAX, true, EventScreen::Page::Tlgx},
      {"prz", [&] { return mp4Entry(s.prz); }, ModelType::PRZ, false, EventScreen::Page::Tlgx},
      {"vigl", [&] { return mp4Entry(s.viglFront, s.viglRear); }, ModelType::VIGL, true, EventScreen::Page::Vigl},
      {"ktl", [&] { return rcvEntry(s.ktl); }, ModelType::KTL, true, EventScreen::Page::Ktl},
  };
  for (const FamilyRow& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(play(row.entry()));
    EXPECT_EQ(main->modelType(), row.family);
    EXPECT_EQ(rear() != nullptr && video->overlayController().playerCount() == 2, row.twoPlayers);
    // The gyro legend belongs to the recorders that have a gyro.
    EXPECT_EQ(hasGyroLegend(), row.family == ModelType::KTL);

    // Playing moves the cursor right, to where the position is.
    ASSERT_TRUE(waitFor([&] { return info->currentPositionMs() > 1500; }));
    int x = -1;
    ASSERT_TRUE(waitFor([&] { return (x = cursorColumn()) > 20; }));
    const int64_t shown = sensorAreaTimeAtX(x, graph()->width(), info->videoDurationSec());
    // One pixel of a 20-s recording on a 700-px column is about 30 ms; the position moved on meanwhile.
    EXPECT_NEAR(static_cast<double>(shown), static_cast<double>(info->currentPositionMs()), 600.0);

    // A click seeks both players to the time under the pointer, within a frame, and playing goes on.
    const milliseconds target = clickAt(graph()->width() * 3 / 4);
    ASSERT_TRUE(waitPosition(front(), target)) << front()->value().position.count() << " vs " << target.count();
    if (row.twoPlayers) {
      EXPECT_TRUE(waitPosition(rear(), target)) << rear()->value().position.count();
    }
    EXPECT_TRUE(waitFor([&] { return front()->value().isPlaying; }));

    // Paused, a drag ends where the pointer was let go, and the cursor is drawn there.
    await([&](auto done) { video->pauseVideo(done); });
    const int from = graph()->width() / 5, to = graph()->width() / 2;
    QTest::mousePress(graph(), Qt::LeftButton, {}, QPoint(from, 60));
    for (int step = from; step <= to; step += 40) QTest::mouseMove(graph(), QPoint(step, 60));
    QTest::mouseRelease(graph(), Qt::LeftButton, {}, QPoint(to, 60));
    const milliseconds dragged(sensorAreaTimeAtX(to, graph()->width(), info->videoDurationSec()));
    ASSERT_TRUE(waitPosition(front(), dragged)) << front()->value().position.count() << " vs " << dragged.count();
    EXPECT_FALSE(front()->value().isPlaying);
    EXPECT_TRUE(waitFor([&] { return std::abs(cursorColumn() - to) <= 1; })) << cursorColumn();
    EXPECT_EQ(panel->eventScreen()->page(), row.page);
    // Nothing in the panel takes the keyboard: a Tab stop without a mark would lose its place.
    for (const QWidget* w : panel->findChildren<QWidget*>())
      EXPECT_FALSE(w->isVisibleTo(panel) && (w->focusPolicy() & Qt::TabFocus)) << w->metaObject()->className();

    // Each state the recording goes through shows in the event area when its moment is clicked.
    const auto moments = steadyMoments(expectedStates(*info, row.family), row.family == ModelType::KTL ? 1000 : 400);
    EXPECT_GE(moments.size(), 2u);
    const double span = graph()->width() - 24.0;
    for (const auto& [t, name] : moments) {
      const int at = static_cast<int>(std::lround(20 + static_cast<double>(t) / (info->videoDurationSec() * 1000.0) * span));
      clickAt(at);
      EXPECT_TRUE(waitFor([&, name = name] { return namesIn(panel->eventScreen()).contains(name); }))
          << "at " << t << " ms: " << name.toStdString() << " not in " << namesIn(panel->eventScreen()).join(", ").toStdString();
    }
    await([&](auto done) { video->playVideo(done); });
  }
}

TEST_F(InfoPanel, TooltipTellsTheTimeAndTheSampleUnderThePointer) {
  const InfoSamples& s = InfoSamples::get();
  ASSERT_TRUE(play(rcvEntry(s.ktl)));
  const int x = graph()->width() / 3;
  const QString text = graph()->describeAt(x);
  const int64_t ms = sensorAreaTimeAtX(x, graph()->width(), info->videoDurationSec());
  EXPECT_TRUE(text.startsWith(Util::formatDuration(std::chrono::milliseconds(ms)))) << text.toStdString();
  const int i = sensorAreaSampleAtX(x, graph()->width(), info->gSensorXList().size());
  ASSERT_GE(i, 0);
  const auto n = [](double v) { return QString::number(static_cast<long long>(std::lround(v))); };
  EXPECT_TRUE(text.contains("G-Sensor  X " + n(info->gSensorXList()[i]) + "  Y " + n(info->gSensorYList()[i])))
      << text.toStdString();
  EXPECT_TRUE(text.contains("Gyro-Sensor  X " + n(info->gyroXList()[i]))) << text.toStdString();

  // An MP4 family has no gyro line, and before a duration is known there is nothing to tell.
  ASSERT_TRUE(play(mp4Entry(s.prz)));
  EXPECT_FALSE(graph()->describeAt(x).contains("Gyro"));
  video->disposeVideo();
  info->setVideoDurationSec(0);
  EXPECT_TRUE(graph()->describeAt(x).isEmpty());
}

TEST_F(InfoPanel, ARedrawRequestAfterThePanelWentDoesNothing) {
  ASSERT_TRUE(info->refreshInfoScreen);
  delete panel;
  panel = nullptr;
  info->refreshInfoScreen();
  // A second panel takes the request over.
  panel = new InfoScreen(*info, registry, &host);
  panel->show();
  main->setModelType(ModelType::KTL);
  EXPECT_FALSE(hasGyroLegend());
  info->refreshInfoScreen();
  EXPECT_TRUE(hasGyroLegend());
}

}  // namespace
}  // namespace zavix::app::playback_test
