// The event area's pure parts: the speed bar's texts per family, the blink curve, the speed's
// shrink-to-fit; and the blinking icon's animation following its visibility.

#include <QFontMetricsF>
#include <QTest>
#include <gtest/gtest.h>

#include "app/model/report/drv/frame_data.h"
#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/view/info/event/blinking_icon.h"
#include "app/view/info/event/event_area_widgets.h"
#include "app/view/info/event/flavor/view_subtitle_info_common.h"
#include "app/view/info/event/flavor/view_subtitle_info_ktl.h"
#include "app/view/info/event/flavor/view_subtitle_info_vigl.h"

namespace zavix::app {

// GoogleTest finds this printer by the namespace of its argument, so it has to stand in
// zavix::app. Inside the unnamed namespace below it would not be found, and failures would print
// raw bytes.
void PrintTo(const SpeedBarTexts& t, std::ostream* os) {
  *os << '{' << t.speed.toStdString() << '|' << t.unit.toStdString() << '|' << t.right.toStdString() << '}';
}

namespace {

using namespace std::chrono_literals;

// -1 stands for a missing value and gives a dash. Otherwise the speed is padded with zeros to
// three digits and the RPM to five, and longer numbers are shown whole, as 1234 and 123456 are.
// Only an isInch of 1 gives mph; 0 and 2 both give km/h.
TEST(SpeedBarTexts, TraxAndPrz) {
  struct Row {
    int64_t canSpeed, rpm, isInch;
    SpeedBarTexts expected;
  };
  const Row rows[] = {
      {-1, -1, 0, {"-", " km/h", " RPM -"}},
      {7, 2500, 1, {"007", " mph", " RPM 02500"}},
      {0, 0, 2, {"000", " km/h", " RPM 00000"}},
      // Only one side missing: each shows on its own.
      {-1, 800, 0, {"-", " km/h", " RPM 00800"}},
      {1234, 123456, 0, {"1234", " km/h", " RPM 123456"}},
  };
  for (const Row& row : rows) {
    TLGXDataStruct r;
    r.canSpeed = row.canSpeed;
    r.rpm = row.rpm;
    r.isInch = row.isInch;
    EXPECT_EQ(ViewSubtitleInfoCommon::speedBarTexts(r), row.expected) << row.canSpeed << " " << row.rpm;
  }
}

// The KTL speed comes in hundredths of a km/h and the fraction is cut: 8050 shows as 080, and 99,
// which is 0.99 km/h, shows as 000.
TEST(SpeedBarTexts, Ktl) {
  struct Row {
    const char* unit;
    double speed;
    int64_t rpm;
    SpeedBarTexts expected;
  };
  // For mph, 10000 is 100 km/h or 62.1 mph, shown as 062, and 8050 is 80.5 km/h or 50.02 mph,
  // shown as 050. The value 1e300 is limited to 1000000000000000 before it becomes an integer,
  // since converting a double that does not fit is undefined behaviour.
  const Row rows[] = {
      {"kmh", 8050, 2184, {"080", " km/h", " RPM 02184"}},
      {"kmh", 99, 0, {"000", " km/h", " RPM 00000"}},
      // Any other unit: converted from km/h, whole miles per hour.
      {"mph", 10000, 900, {"062", " mph", " RPM 00900"}},
      {"0", 8050, 900, {"050", " mph", " RPM 00900"}},
      {"kmh", 123456, 123456, {"1234", " km/h", " RPM 123456"}},
      // A broken recorder's value must not overflow the display.
      {"kmh", 1e300, 0, {"1000000000000000", " km/h", " RPM 00000"}},
  };
  for (const Row& row : rows) {
    KTLDrvFrame f;
    f.speed.unit = row.unit;
    f.speed.speed = row.speed;
    f.speed.rpm = row.rpm;
    EXPECT_EQ(ViewSubtitleInfoKtl::speedBarTexts(f), row.expected) << row.unit << " " << row.speed;
  }
}

// This family shows no RPM, so the right-hand text is empty and not a dash. As with Trax, only
// unit 1 means mph.
TEST(SpeedBarTexts, Vigl) {
  struct Row {
    int64_t speed, unit;
    SpeedBarTexts expected;
  };
  const Row rows[] = {
      {5, 1, {"005", " mph", ""}},
      {120, 0, {"120", " km/h", ""}},
      {1000, 2, {"1000", " km/h", ""}},
  };
  for (const Row& row : rows) {
    VIGLDataStruct r;
    r.speed = row.speed;
    r.speedUnit = row.unit;
    EXPECT_EQ(ViewSubtitleInfoVIGL::speedBarTexts(r), row.expected) << row.speed;
  }
}

// The curve repeats every two periods. At 600 ms with a period of 400 it is halfway down, so 0.5.
// At 8100 ms with a period of 200, twenty whole cycles of 400 ms leave 100 ms, again 0.5. A
// negative time counts as the start, and a period of 0 must not lead to a division.
TEST(BlinkingIcon, OpacityRisesOverOnePeriodAndFallsOverTheNext) {
  struct Row {
    int64_t elapsed, period;
    double opacity;
  };
  const Row rows[] = {
      {0, 400, 0.0},    {100, 400, 0.25}, {200, 400, 0.5},  {400, 400, 1.0},  {600, 400, 0.5},
      {800, 400, 0.0},  {1000, 400, 0.5}, {1200, 400, 1.0}, {8100, 200, 0.5}, {-50, 400, 0.0},
      // No period: a steady picture.
      {123, 0, 1.0},
  };
  for (const Row& row : rows)
    EXPECT_DOUBLE_EQ(BlinkingIcon::opacityAt(std::chrono::milliseconds(row.elapsed), std::chrono::milliseconds(row.period)),
                     row.opacity)
        << row.elapsed << " " << row.period;
}

TEST(BlinkingIcon, RunsOnlyWhileShown) {
  QWidget host;
  QPixmap icon(20, 20);
  icon.fill(Qt::green);
  // The host owns the icon as its Qt parent, so the test never deletes it. The icon stays still
  // until the host is shown, because a child is not visible before its parent.
  auto* blink = new BlinkingIcon(icon, 400ms, &host);
  EXPECT_FALSE(blink->isAnimating());
  host.show();
  EXPECT_TRUE(blink->isAnimating());
  // Waits until the blink has really moved on. Without this the check for 0 ms after hiding would
  // pass even if hiding reset nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return blink->elapsed() > 0ms; }));
  blink->hide();
  EXPECT_FALSE(blink->isAnimating());
  EXPECT_EQ(blink->elapsed(), 0ms);
  blink->show();
  EXPECT_TRUE(blink->isAnimating());
  // Leaving the screen with its parent stops it as well.
  host.hide();
  EXPECT_FALSE(blink->isAnimating());
  // The icon was hidden through its parent and not by its own hide(), so showing the host brings
  // it back and the blink starts again.
  host.show();
  EXPECT_TRUE(blink->isAnimating());
}

TEST(BlinkSlot, BlinksWhileOnAndStandsStillWhileOff) {
  QWidget host;
  auto* slot = new EventArea::BlinkSlot({20, 20}, EventArea::assetPath("event/signal_left_on"),
                                        EventArea::assetPath("event/signal_left_none"), 400ms, "on", "off", &host);
  host.show();
  // The slot is on screen but off. Being visible is not enough to blink here; the slot must also
  // be switched on.
  EXPECT_FALSE(slot->blinkingIcon()->isAnimating());
  slot->setOn(true);
  EXPECT_TRUE(slot->blinkingIcon()->isAnimating());
  slot->setOn(false);
  EXPECT_FALSE(slot->blinkingIcon()->isAnimating());
}

TEST(SpeedBar, SpeedShrinksToItsBoxButNotBelowTwelvePoints) {
  SpeedBar bar(true, nullptr);
  const QSize box(SpeedBar::kSpeedBoxWidth, SpeedBar::kSpeedBoxHeight);
  // The texts run from short to long, so each font size may be at most the one before it. The
  // first is bounded by the full size.
  int previous = SpeedBar::kSpeedPoints;
  for (const char* text : {"-", "007", "1234", "12345", "1234567", "1234567890123"}) {
    SCOPED_TRACE(text);
    bar.setTexts({text, " km/h", " RPM 00000"});
    const QFont font = bar.speedLabel()->font();
    EXPECT_EQ(bar.speedLabel()->text(), QString::fromLatin1(text));
    EXPECT_GE(font.pointSize(), SpeedBar::kMinSpeedPoints);
    EXPECT_LE(font.pointSize(), previous);
    // At the smallest size the text is allowed to be wider than the box, so the fit is checked
    // only above that floor.
    if (font.pointSize() > SpeedBar::kMinSpeedPoints) {
      const QFontMetricsF m(font);
      EXPECT_LE(m.horizontalAdvance(QString::fromLatin1(text)), box.width());
      EXPECT_LE(m.height(), box.height());
    }
    previous = font.pointSize();
  }
  // Short texts keep the full size; a very long one stops at the floor.
  bar.setTexts({"007", " km/h", ""});
  // This short text follows a very long one, so a size above the floor proves that the fitting
  // starts again from the full size and not from the last shrunken one.
  const int full = bar.speedLabel()->font().pointSize();
  bar.setTexts({"1234567890123", " km/h", ""});
  EXPECT_EQ(bar.speedLabel()->font().pointSize(), SpeedBar::kMinSpeedPoints);
  EXPECT_GT(full, SpeedBar::kMinSpeedPoints);
  EXPECT_EQ(bar.speedLabel()->maximumHeight(), SpeedBar::kSpeedBoxHeight);
}

}  // namespace
}  // namespace zavix::app
