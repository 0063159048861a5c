// The sensor graphs' geometry without painting: heights of values, time labels, where an
// occurrence sits and in which row, which icons survive the thinning and the row shift, and the
// cursor with its inverse.

#include <gtest/gtest.h>

#include <vector>

#include "app/view/info/gsensor_grapth/abstract_event_bar_graph.h"
#include "app/view/info/gsensor_grapth/gsensor_graph.h"
#include "app/view/info/gsensor_grapth/marker_bar_graph.h"
#include "app/view/info/gsensor_grapth/sensor_area_painter.h"

namespace zavix::app {
namespace {

using N = InfoImageNumber;

TEST(ChartMapping, ValuesAreClampedToTheScale) {
  struct Row {
    double value, height, y;
  };
  for (const Row r : {Row{1000, 120, 0}, Row{0, 120, 60}, Row{-1000, 120, 120}, Row{2500, 120, 0},
                      Row{-1800, 120, 120}, Row{500, 120, 30}, Row{-250, 80, 50}}) {
    EXPECT_DOUBLE_EQ(chartValueToY(r.value, r.height), r.y) << r.value;
  }
  // Samples spread by index over the plot: the first at the margin, the last 4 px short of the edge.
  EXPECT_DOUBLE_EQ(chartSampleX(0, 2, 750), 20);
  EXPECT_DOUBLE_EQ(chartSampleX(1, 2, 750), 746);
  EXPECT_DOUBLE_EQ(chartSampleX(2, 5, 124), 70);
}

TEST(ChartMapping, TimeLabelsFollowTheDuration) {
  EXPECT_TRUE(chartTimeLabels(0, 726).empty());

  // Up to 100 s every ten seconds, small; the centre is ten pixels right of the time.
  const auto short95 = chartTimeLabels(95, 726);
  ASSERT_EQ(short95.size(), 10u);
  const double s95 = 726 / 9.5;
  for (size_t i = 0; i < short95.size(); ++i) {
    EXPECT_EQ(short95[i].pixelSize, 6);
    EXPECT_DOUBLE_EQ(short95[i].centreX, static_cast<double>(i) * s95 + 30);
  }
  EXPECT_EQ(short95.front().text, "00:00");
  EXPECT_EQ(short95.back().text, "01:30");
  EXPECT_EQ(chartTimeLabels(100, 726).size(), 10u);

  // Longer, every thirty seconds and larger.
  const auto long101 = chartTimeLabels(101, 726);
  const double s101 = 726 / 10.1;
  const std::vector<ChartTimeLabel> expected = {
      {"00:00", 30, 8}, {"00:30", 3 * s101 + 30, 8}, {"01:00", 6 * s101 + 30, 8}, {"01:30", 9 * s101 + 30, 8}};
  ASSERT_EQ(long101.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(long101[i].text, expected[i].text);
    EXPECT_NEAR(long101[i].centreX, expected[i].centreX, 1e-9);
    EXPECT_EQ(long101[i].pixelSize, 8);
  }
  // Minutes are not folded into hours.
  EXPECT_EQ(chartTimeLabels(3600, 726).back().text, "59:30");
  // An absurd duration gets no more labels than the plot has pixels, still on 30-s marks.
  const auto absurd = chartTimeLabels(int64_t{1} << 40, 726);
  EXPECT_LE(absurd.size(), 726u);
  EXPECT_GT(absurd.size(), 100u);
  EXPECT_EQ(absurd.front().text, "00:00");
}

TEST(ChartMapping, OccurrencesStayInsideTheStrip) {
  // 750 wide: R = 730, k = 726 / D px per second, the strip ends at D × k = 726.
  struct Row {
    double ms;
    int64_t duration;
    double x;
  };
  for (const Row r : {Row{0, 60, 20}, Row{60'000, 60, 701}, Row{59'000, 60, 701}, Row{30'000, 60, 363},
                      Row{100, 60, 20}, Row{3'600'000, 3600, 701}, Row{1'800'000, 3600, 363}}) {
    EXPECT_DOUBLE_EQ(eventBarOccurrenceX(r.ms, r.duration, 750), r.x) << r.ms << " of " << r.duration;
  }
}

TEST(ChartMapping, RowsByFamily) {
  const auto top = std::optional<EventBarRow>(kEventBarTopRow);
  const auto middle = std::optional<EventBarRow>(kEventBarMiddleRow);
  const auto bottom = std::optional<EventBarRow>(kEventBarBottomRow);
  const std::optional<EventBarRow> none;
  struct Row {
    ModelType family;
    N image;
    std::optional<EventBarRow> row;
  };
  const Row rows[] = {
      {ModelType::TRAX, N::SLR_ALERT, none},           {ModelType::TRAX, N::LINE_LEFT_ALERT, middle},
      {ModelType::TRAX, N::SIGNAL_BOTH, middle},       {ModelType::TRAX, N::LDWR, middle},
      {ModelType::TRAX, N::BAR_CAR_DETECT, middle},    {ModelType::TRAX, N::PCW_SERIOUS, bottom},
      {ModelType::TRAX, N::NO_SEATBELT_ALERT, bottom}, {ModelType::TRAX, N::FCW, bottom},
      {ModelType::TRAX, N::LDW, bottom},               {ModelType::TRAX, N::RLC, bottom},
      {ModelType::PRZ, N::SIGNAL_LEFT, middle},        {ModelType::PRZ, N::HARSH_BRAKE, bottom},
      {ModelType::VIGL, N::DISTRACTION_ALERT, top},    {ModelType::VIGL, N::DROWSINESS_2_ALERT, top},
      {ModelType::VIGL, N::YAWNING_ALERT, top},        {ModelType::VIGL, N::PHONE_ALERT, middle},
      {ModelType::VIGL, N::SMOKING_ALERT, middle},     {ModelType::VIGL, N::NO_SEATBELT_ALERT, middle},
      {ModelType::VIGL, N::FCW, middle},               {ModelType::VIGL, N::SLR_ALERT, none},
      {ModelType::KTL, N::LINE_RIGHT_ALERT, top},      {ModelType::KTL, N::LDW, top},
      {ModelType::KTL, N::BAR_LDW_L_WARNING_R_WARNING, top}, {ModelType::KTL, N::DISTRACTION_ALERT, middle},
      {ModelType::KTL, N::NO_SEATBELT_ALERT, middle},  {ModelType::KTL, N::SIGNAL_LEFT, bottom},
      {ModelType::KTL, N::HMW2, bottom},               {ModelType::KTL, N::OVER_SPEED, bottom},
      {ModelType::KTL, N::PCW_DETECT, bottom},         {ModelType::UNKNOWN, N::FCW, none},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(eventBarRow(r.family, r.image), r.row) << static_cast<int>(r.family) << " " << infoImageName(r.image);
  }
}

EventImageData at(N image, double ms, int64_t level = 1) { return {image, ms, level, EventKey::NONE}; }

TEST(ChartMapping, EventBarLayoutThinsAndShifts) {
  // 750 wide and 726 s long: one pixel per second, x = seconds once past the margin.
  constexpr double kWidth = 750;
  constexpr int64_t kDuration = 726;
  const auto xs = [](const std::vector<EventBarItem>& items) {
    std::vector<double> out;
    for (const auto& i : items) out.push_back(i.speedLimitDisc ? i.centre.x() - 12 : i.target.left());
    return out;
  };
  struct Row {
    const char* name;
    ModelType family;
    std::vector<EventImageData> events;
    std::vector<double> xs;
  };
  const Row rows[] = {
      {"same image 30 px apart: the second is dropped", ModelType::TRAX, {at(N::FCW, 100'000), at(N::FCW, 130'000)}, {100}},
      {"61 px apart: both", ModelType::TRAX, {at(N::FCW, 100'000), at(N::FCW, 161'000)}, {100, 161}},
      {"exactly 60 px: both", ModelType::TRAX, {at(N::FCW, 100'000), at(N::FCW, 160'000)}, {100, 160}},
      // The thinning measures from where the image was last drawn, not from the last occurrence.
      {"a run of one image", ModelType::VIGL,
       {at(N::PHONE_ALERT, 100'000), at(N::PHONE_ALERT, 140'000), at(N::PHONE_ALERT, 170'000), at(N::PHONE_ALERT, 200'000)},
       {100, 170}},
      {"same time, two images of one row: shifted 10 px", ModelType::TRAX, {at(N::FCW2, 100'000), at(N::FCW, 100'000)},
       {100, 110}},
      {"different rows do not shift", ModelType::TRAX, {at(N::FCW, 100'000), at(N::LDWL, 100'000)}, {100, 100}},
      {"the shift counts from the previous icon's left", ModelType::KTL,
       {at(N::HMW, 100'000), at(N::HMW2, 103'000), at(N::FCW, 104'000)}, {100, 110, 120}},
      {"at the start and the end", ModelType::KTL, {at(N::PHONE_ALERT, 0), at(N::SMOKING_ALERT, 726'000)}, {20, 701}},
      {"the unknown family draws nothing", ModelType::UNKNOWN, {at(N::FCW, 100'000)}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto items = eventBarLayout(r.events, kDuration, kWidth, r.family);
    EXPECT_EQ(xs(items), r.xs);
  }

  // The FCW2/FCW pair lies in the bottom row, 23 px wide, the second 10 px to the right.
  const auto pair = eventBarLayout({at(N::FCW2, 100'000), at(N::FCW, 100'000)}, kDuration, kWidth, ModelType::PRZ);
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0].image, N::FCW2);
  EXPECT_EQ(pair[0].target, QRectF(100, 52, 23, 23));
  EXPECT_EQ(pair[1].target, QRectF(110, 52, 23, 23));

  // A speed limit is a disc with its level, in the top row of TRAX and the bottom band elsewhere,
  // and it neither shifts icons nor is shifted.
  for (const auto& [family, y] : {std::pair{ModelType::TRAX, 14.0}, {ModelType::VIGL, 65.0}, {ModelType::KTL, 65.0}}) {
    const auto items = eventBarLayout({at(N::SLR_ALERT, 200'000, 80), at(N::SLR_ALERT, 200'000, 90), at(N::PCW_DETECT, 200'000)},
                                      kDuration, kWidth, family);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].speedLimitDisc);
    EXPECT_EQ(items[0].centre, QPointF(212, y));
    EXPECT_EQ(items[0].level, 80);
    EXPECT_FALSE(items[1].speedLimitDisc);
    EXPECT_EQ(items[1].target.left(), 200);
  }

  // Before the duration is known nothing is laid out.
  EXPECT_TRUE(eventBarLayout({at(N::FCW, 0)}, 0, kWidth, ModelType::TRAX).empty());
}

TEST(ChartMapping, CursorAndItsInverse) {
  struct Row {
    int64_t ms, duration;
    double width;
    std::optional<double> x;
  };
  for (const Row r : {Row{0, 60, 750, 20.0}, Row{30'000, 60, 750, 383.0}, Row{60'000, 60, 750, 746.0},
                      Row{90'000, 60, 750, 746.0}, Row{-500, 60, 750, 20.0}, Row{5'000, 0, 750, std::nullopt}}) {
    EXPECT_EQ(markerCursorX(r.ms, r.duration, r.width), r.x) << r.ms << " of " << r.duration;
  }
  // Times under x: the cursor's mapping reversed, clamped to the recording.
  struct Inverse {
    double x;
    int64_t duration, ms;
  };
  for (const Inverse r : {Inverse{20, 60, 0}, Inverse{383, 60, 30'000}, Inverse{746, 60, 60'000}, Inverse{749, 60, 60'000},
                          Inverse{0, 60, 0}, Inverse{383, 0, 0}}) {
    EXPECT_EQ(sensorAreaTimeAtX(r.x, 750, r.duration), r.ms) << r.x;
  }
  for (int64_t ms = 0; ms <= 60'000; ms += 7'000) {
    EXPECT_NEAR(static_cast<double>(sensorAreaTimeAtX(*markerCursorX(ms, 60, 750), 750, 60)), static_cast<double>(ms), 1);
  }
  // The sample drawn nearest x: five samples over 726 px are 181.5 px apart.
  struct Sample {
    double x;
    size_t count;
    int index;
  };
  for (const Sample r : {Sample{20, 5, 0}, Sample{0, 5, 0}, Sample{110, 5, 0}, Sample{112, 5, 1}, Sample{746, 5, 4},
                         Sample{900, 5, 4}, Sample{400, 1, -1}, Sample{400, 0, -1}}) {
    EXPECT_EQ(sensorAreaSampleAtX(r.x, 750, r.count), r.index) << r.x << " of " << r.count;
  }
}

}  // namespace
}  // namespace zavix::app
