/*
 * Draws text with an outline around its letters, as a widget or, through the static paint and
 * measure, onto a caller's painter. Setters store a value and ask for a repaint, and for a new
 * layout when the size can change too. paintEvent and sizeHint use the same scaled font and stroke
 * width, so the hint matches what is drawn.
 */
#include "app/system/text/outline_text.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace zavix::app {

OutlineText::OutlineText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setAccessibleName(text);
  setAttribute(Qt::WA_TranslucentBackground);
}

void OutlineText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void OutlineText::setTextColor(const QColor& color) {
  textColor_ = color;
  update();
}

void OutlineText::setOutlineColor(const QColor& color) {
  outlineColor_ = color;
  update();
}

void OutlineText::setStrokeWidth(qreal width) {
  strokeWidth_ = std::max<qreal>(0, width);
  updateGeometry();
  update();
}

void OutlineText::setTextScale(qreal scale) {
  // A factor of zero or below falls back to 1, the unscaled size.
  textScale_ = scale > 0 ? scale : 1;
  updateGeometry();
  update();
}

void OutlineText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

QFont OutlineText::scaledFont() const {
  QFont f = font();
  if (textScale_ != 1) {
    // pixelSize is -1 for a font set in points, so the scale goes to whichever unit the font uses.
    // Pixels must stay above zero: 12 at 0.01 rounds to 0 and becomes 1.
    if (f.pixelSize() > 0) {
      f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() * textScale_))));
    } else {
      f.setPointSizeF(f.pointSizeF() * textScale_);
    }
  }
  return f;
}

QSize OutlineText::sizeHint() const {
  const QSizeF s = measure(text_, scaledFont(), strokeWidth_);
  return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void OutlineText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(rect()), text_, scaledFont(), textColor_, outlineColor_, strokeWidth_, alignment_);
}

void OutlineText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

// Half the stroke lies outside the glyphs on each side, so one full stroke width is added per
// axis. Two lines of height 20 with a stroke of 4 need 44. Empty text splits into one empty line
// and still gets a line's height.
QSizeF OutlineText::measure(const QString& text, const QFont& font, qreal strokeWidth) {
  const QFontMetricsF fm(font);
  const QStringList lines = text.split(u'\n');
  qreal width = 0;
  for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(line));
  return QSizeF(width + strokeWidth, fm.height() * lines.size() + strokeWidth);
}

void OutlineText::paint(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                        const QColor& fill, const QColor& outline, qreal strokeWidth, Qt::Alignment alignment) {
  if (text.isEmpty()) return;
  const QFontMetricsF fm(font);
  const QStringList lines = text.split(u'\n');
  const qreal half = strokeWidth / 2;
  const qreal blockHeight = fm.height() * lines.size();
  // In a rectangle 100 high from 0, with a block of 40 and a stroke of 4, top is 2; bottom
  // alignment gives 100 - 2 - 40 = 58 and centring gives 30.
  qreal top = rect.top() + half;
  if (alignment & Qt::AlignBottom) {
    top = rect.bottom() - half - blockHeight;
  } else if (alignment & Qt::AlignVCenter) {
    top = rect.top() + (rect.height() - blockHeight) / 2;
  }

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QPainterPath outlinePath;
  for (int i = 0; i < lines.size(); ++i) {
    const qreal advance = fm.horizontalAdvance(lines[i]);
    qreal x = rect.left() + half;
    if (alignment & Qt::AlignRight) {
      x = rect.right() - half - advance;
    } else if (alignment & Qt::AlignHCenter) {
      x = rect.left() + (rect.width() - advance) / 2;
    }
    // addText places text by its baseline, not its top, hence the added ascent.
    const QPointF baseline(x, top + fm.ascent() + i * fm.height());
    outlinePath.addText(baseline, font, lines[i]);
  }
  if (strokeWidth > 0) {
    // Round joins keep the corners of thick outlines from spiking.
    painter.strokePath(outlinePath, QPen(outline, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
  // The same glyph outlines as the stroke, so the two copies line up exactly.
  painter.fillPath(outlinePath, fill);
  painter.restore();
}

}  // namespace zavix::app
