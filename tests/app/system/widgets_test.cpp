// The small shared widgets and the one-shot flag.

#include <QImage>
#include <QPainter>
#include <QString>
#include <gtest/gtest.h>

#include "app/system/text/outline_text.h"
#include "app/utils/global/bool_value_watcher.h"
#include "app/view/file_list/text_item_with_tooltip.h"

namespace zavix::app {
namespace {

TEST(TextWithTooltip, CutsAfterTwentyCharactersAndKeepsTheWholeTextInTheTooltip) {
  struct Case {
    QString text;
    QString shown;
  };
  const QString twenty = "ABCDEFGHIJKLMNOPQRST";
  // Twenty characters of two UTF-16 units each: the cut must not split one.
  QString faces;
  for (int i = 0; i < 21; ++i) faces += QString::fromUcs4(U"\U0001F600", 1);
  const Case cases[] = {
      {twenty, twenty},
      {twenty + "U", twenty + "..."},
      {"", ""},
      {faces, faces.left(40) + "..."},
  };
  for (const Case& c : cases) {
    TextWithTooltip item(c.text);
    EXPECT_EQ(item.text(), c.shown) << c.text.toStdString();
    EXPECT_EQ(item.toolTip(), c.text);
    EXPECT_EQ(item.fullText(), c.text);
  }
}

TEST(TextWithTooltip, NarrowItemEllipsisesAtItsEdge) {
  TextWithTooltip item("Forward collision warning");
  item.resize(60, 20);
  item.show();
  EXPECT_TRUE(item.text().endsWith(QChar(0x2026))) << item.text().toStdString();
  EXPECT_LE(item.fontMetrics().horizontalAdvance(item.text()), 60);
  item.resize(1000, 20);
  EXPECT_EQ(item.text(), "Forward collision wa...");
  EXPECT_EQ(item.toolTip(), "Forward collision warning");
}

TEST(BoolValueWatcher, SetsOnceAndWakesEachWaiterOnce) {
  BoolValueWatcher watcher;
  int events = 0;
  int first = 0;
  int second = 0;
  QObject::connect(&watcher, &BoolValueWatcher::valueChanged, [&](bool v) { events += v ? 1 : 100; });
  watcher.waitForTrue([&] { ++first; });
  watcher.waitForTrue([&] { ++second; });
  EXPECT_EQ(first, 0);
  watcher.setValue();
  watcher.setValue();
  EXPECT_TRUE(watcher.value());
  EXPECT_EQ(events, 1);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  // Waiting once it is true returns at once.
  int late = 0;
  watcher.waitForTrue([&] { ++late; });
  EXPECT_EQ(late, 1);
  // A waiter that throws does not stop the others or escape.
  BoolValueWatcher other;
  int after = 0;
  other.waitForTrue([] { throw std::runtime_error("waiter failed"); });
  other.waitForTrue([&] { ++after; });
  other.setValue();
  EXPECT_EQ(after, 1);
}

// Counts pixels close to a colour.
int pixelsNear(const QImage& image, QColor colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() > 240 && std::abs(c.red() - colour.red()) < 16 && std::abs(c.green() - colour.green()) < 16 &&
          std::abs(c.blue() - colour.blue()) < 16) {
        ++n;
      }
    }
  }
  return n;
}

TEST(OutlineText, OutlineLiesUnderTheFilledText) {
  QFont font;
  font.setPixelSize(40);
  font.setBold(true);
  const QString text = "IHI";
  const QSizeF size = OutlineText::measure(text, font, 6);
  QImage image(size.toSize() + QSize(4, 4), QImage::Format_ARGB32_Premultiplied);

  auto render = [&](qreal stroke) {
    image.fill(Qt::transparent);
    QPainter p(&image);
    OutlineText::paint(p, QRectF(image.rect()), text, font, Qt::white, Qt::red, stroke, Qt::AlignCenter);
  };
  render(0);
  const int fillOnly = pixelsNear(image, Qt::white);
  ASSERT_GT(fillOnly, 100);
  EXPECT_EQ(pixelsNear(image, Qt::red), 0);
  render(6);
  // The outline shows around the glyphs, and the fill on top keeps its area: the stroke, half
  // inside the glyphs, is painted first.
  EXPECT_GT(pixelsNear(image, Qt::red), fillOnly / 2);
  EXPECT_GE(pixelsNear(image, Qt::white), fillOnly * 9 / 10);

  // The widget paints the same with its own settings.
  OutlineText widget(text);
  widget.setFont(font);
  widget.setTextColor(Qt::white);
  widget.setStrokeWidth(6);
  EXPECT_EQ(widget.outlineColor(), QColor(Qt::black));
  widget.resize(widget.sizeHint());
  const QImage shot = widget.grab().toImage();
  EXPECT_GT(pixelsNear(shot, Qt::black), fillOnly / 2);
  EXPECT_GE(pixelsNear(shot, Qt::white), fillOnly * 9 / 10);
}

}  // namespace
}  // namespace zavix::app
