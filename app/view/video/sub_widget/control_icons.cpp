/*
 * Paints small vector icons and the widgets built on them. paintControlIcon() maps a 24 x 24 grid
 * into the caller's box and strokes the chosen shape, while paintFocusRing() outlines a box in
 * widget coordinates; both put the painter's state back, so a paintEvent can call them between its
 * own drawing steps. IconButton layers its state faces, focus ring, icon and text this way,
 * following hovered_ from the enter and leave events. OutlinedLabel hands measuring and painting
 * to OutlineText with the same stroke width, so the size asked for fits what is drawn. BusySpinner
 * advances its angle on a timer that its show and hide events start and stop.
 */
#include "app/view/video/sub_widget/control_icons.h"

#include <cmath>

#include <QPaintEvent>
#include <QPainterPath>
#include <QStyleOptionButton>

#include "app/system/text/outline_text.h"

namespace zavix::app {

namespace {

// Icons are drawn on a 24 x 24 grid scaled into the box.
void strokeArrowCircle(QPainter& p, bool forward) {
  // Both directions are mirror images about x = 12: an x of 15.5 in one head is 24 - 15.5 = 8.5 in
  // the other. Change them in pairs.
  QPainterPath arc;
  const QRectF ring(3.5, 4.5, 17, 17);
  if (forward) {
    // arcMoveTo() places the start on the ring first; without it arcTo() would join the path's
    // origin to the arc with a line. Qt counts angles counter-clockwise, so the negative sweep
    // runs clockwise.
    arc.arcMoveTo(ring, 120);
    arc.arcTo(ring, 120, -300);
  } else {
    arc.arcMoveTo(ring, 60);
    arc.arcTo(ring, 60, 300);
  }
  p.drawPath(arc);
  // Arrow head at the open end of the ring, pointing the way of the skip.
  QPainterPath head;
  if (forward) {
    head.moveTo(15.5, 1.8);
    head.lineTo(18.8, 6.2);
    head.lineTo(13.6, 7.6);
  } else {
    head.moveTo(8.5, 1.8);
    head.lineTo(5.2, 6.2);
    head.lineTo(10.4, 7.6);
  }
  p.drawPath(head);
  QFont font = p.font();
  // The size is in grid units, because the caller has already scaled the painter: in a 26 pixel
  // box, 7 becomes 7 * 26 / 24, about 7.6 pixels.
  font.setPixelSize(7);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(3.5, 8.5, 17, 10), Qt::AlignCenter, QStringLiteral("15"));
}

void screenFrame(QPainter& p, const QRectF& r) { p.drawRoundedRect(r, 1.5, 1.5); }

}  // namespace

// The shorter side of the box sets the scale and the icon is centred along the longer one: a 40 x
// 26 box gives side 26 and shifts the grid 7 to the right.
void paintControlIcon(QPainter& painter, const QRectF& box, ControlIcon icon, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(box.width(), box.height());
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  painter.scale(side / 24.0, side / 24.0);
  // The pen is scaled with the grid, so lines keep their weight relative to the icon: 1.8 units
  // are 1.95 pixels at side 26.
  QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (icon) {
    case ControlIcon::FILE: {
      QPainterPath sheet;
      sheet.moveTo(6, 3);
      sheet.lineTo(14, 3);
      sheet.lineTo(19, 8);
      sheet.lineTo(19, 21);
      sheet.lineTo(6, 21);
      sheet.closeSubpath();
      painter.drawPath(sheet);
      // The sheet's outline cuts the corner from (14, 3) to (19, 8); going round by (14, 8) adds
      // the folded flap.
      painter.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
      painter.drawLine(QPointF(9, 13), QPointF(16, 13));
      painter.drawLine(QPointF(9, 17), QPointF(16, 17));
      break;
    }
    case ControlIcon::SKIP_BACK:
      strokeArrowCircle(painter, false);
      break;
    case ControlIcon::EVENT_PREVIOUS:
    case ControlIcon::EVENT_NEXT: {
      // A flag on its pole, with the arrow of the way it goes.
      const bool next = icon == ControlIcon::EVENT_NEXT;
      // The two directions mirror about x = 12, so the pole is at 17 or 7. The arrow's barbs lie 3
      // units behind its tip: 13 - 3 = 10 for next, 11 + 3 = 14 for previous.
      const double pole = next ? 17 : 7;
      painter.drawLine(QPointF(pole, 4), QPointF(pole, 20));
      QPainterPath flag;
      flag.moveTo(pole, 4.5);
      flag.lineTo(pole + (next ? 5 : -5), 7);
      flag.lineTo(pole, 9.5);
      painter.setBrush(color);
      painter.drawPath(flag);
      painter.setBrush(Qt::NoBrush);
      const double tip = next ? 13 : 11;
      const double tail = next ? 3 : 21;
      painter.drawLine(QPointF(tail, 15), QPointF(tip, 15));
      painter.drawPolyline(QPolygonF({QPointF(tip + (next ? -3 : 3), 12), QPointF(tip, 15), QPointF(tip + (next ? -3 : 3), 18)}));
      break;
    }
    case ControlIcon::SNAPSHOT: {
      QPainterPath body;
      body.moveTo(3, 8);
      body.lineTo(8, 8);
      body.lineTo(9.5, 5.5);
      body.lineTo(14.5, 5.5);
      body.lineTo(16, 8);
      body.lineTo(21, 8);
      body.lineTo(21, 19);
      body.lineTo(3, 19);
      body.closeSubpath();
      painter.drawPath(body);
      painter.drawEllipse(QPointF(12, 13.3), 3.4, 3.4);
      break;
    }
    case ControlIcon::SKIP_FORWARD:
      strokeArrowCircle(painter, true);
      break;
    case ControlIcon::SCREEN_CH1:
    case ControlIcon::SCREEN_CH2: {
      screenFrame(painter, QRectF(2.5, 5, 19, 14));
      QFont font = painter.font();
      font.setPixelSize(8);
      font.setBold(true);
      painter.setFont(font);
      painter.drawText(QRectF(2.5, 5, 19, 14), Qt::AlignCenter,
                       icon == ControlIcon::SCREEN_CH1 ? QStringLiteral("1") : QStringLiteral("2"));
      break;
    }
    case ControlIcon::SCREEN_DUAL:
      screenFrame(painter, QRectF(1.5, 7, 10, 10));
      screenFrame(painter, QRectF(12.5, 7, 10, 10));
      break;
    case ControlIcon::SPEED: {
      QPainterPath dial;
      const QRectF ring(3, 5, 18, 18);
      dial.arcMoveTo(ring, 200);
      // From 200 degrees the sweep ends at 200 - 220 = -20, which leaves an even gap at the bottom
      // of the dial. The needle starts at the ring's centre, (12, 14).
      dial.arcTo(ring, 200, -220);
      painter.drawPath(dial);
      painter.drawLine(QPointF(12, 14), QPointF(16.5, 9));
      painter.setBrush(color);
      painter.drawEllipse(QPointF(12, 14), 1.4, 1.4);
      break;
    }
    case ControlIcon::SPEAKER:
    case ControlIcon::SPEAKER_MUTED: {
      QPainterPath body;
      body.moveTo(3, 9);
      body.lineTo(7, 9);
      body.lineTo(12, 4.5);
      body.lineTo(12, 19.5);
      body.lineTo(7, 15);
      body.lineTo(3, 15);
      body.closeSubpath();
      painter.setBrush(color);
      painter.drawPath(body);
      // The brush must be off again before the waves: drawPath() also fills open arcs, which would
      // turn them into solid segments.
      painter.setBrush(Qt::NoBrush);
      if (icon == ControlIcon::SPEAKER) {
        QPainterPath waves;
        waves.arcMoveTo(QRectF(9, 8, 8, 8), 50);
        waves.arcTo(QRectF(9, 8, 8, 8), 50, -100);
        // A second arcMoveTo() begins a new subpath, so no line joins the two waves. Each spans 50
        // degrees either side of three o'clock.
        waves.arcMoveTo(QRectF(7, 4, 14, 16), 50);
        waves.arcTo(QRectF(7, 4, 14, 16), 50, -100);
        painter.drawPath(waves);
      } else {
        painter.drawLine(QPointF(15, 9), QPointF(21, 15));
        painter.drawLine(QPointF(21, 9), QPointF(15, 15));
      }
      break;
    }
  }
  // Drops the scale, pen, brush and font set above, the font changes of strokeArrowCircle()
  // included.
  painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& box, double radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kAccentColor, 2));
  // The pen is 2 wide and centred on its path, so an inset of 1 puts the outer edge exactly on the
  // box and nothing is clipped at the widget's border.
  painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
  painter.restore();
}

// The accessible name is copied from the tooltip once, here. A later setToolTip() leaves it as it
// was, so change both together.
IconButton::IconButton(ControlIcon icon, const QString& tooltip, QWidget* parent) : QAbstractButton(parent), icon_(icon) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  // Reached with Tab, not taken by a click: after a click the playback keys still play.
  setFocusPolicy(Qt::TabFocus);
}

void IconButton::setIcon(ControlIcon icon) {
  if (icon == icon_) return;
  icon_ = icon;
  update();
}

void IconButton::setIconExtent(int extent) {
  extent_ = extent;
  // The extent feeds sizeHint(), so layouts must be told to ask again; update() alone would only
  // repaint at the old size.
  updateGeometry();
  update();
}

QSize IconButton::sizeHint() const {
  // 12 leaves 6 pixels on each side of the icon: extent 26 gives a 38 x 38 button. The left 6 must
  // match the icon's x in paintEvent().
  int w = extent_ + 12;
  if (!text().isEmpty()) w += fontMetrics().horizontalAdvance(text()) + 6;
  return {w, extent_ + 12};
}

// The order is the stacking: faces first, then the ring, icon and text on top. The hover and
// checked faces are both translucent and add up when both apply.
void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered_ && isEnabled()) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, isDown() ? 50 : 28));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  }
  if (isChecked()) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  }
  if (hasFocus()) paintFocusRing(p, QRectF(rect()));
  const QColor color = isEnabled() ? kIconColor : kIconDisabledColor;
  // Dividing by 2.0 keeps half pixels: height 39 with extent 26 gives a top of 6.5. The icon stays
  // at the left even in a wider button, and the text starts 4 pixels after it.
  const QRectF iconBox(6, (height() - extent_) / 2.0, extent_, extent_);
  paintControlIcon(p, iconBox, icon_, color);
  if (!text().isEmpty()) {
    p.setPen(color);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(iconBox.right() + 4, 0, width() - iconBox.right() - 4, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
  }
}

void IconButton::enterEvent(QEnterEvent* event) {
  // Only records the pointer. paintEvent() also asks isEnabled(), so a button disabled under the
  // pointer is next painted without its hover face.
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

OutlinedLabel::OutlinedLabel(QWidget* parent) : QLabel(parent) {
  QFont f = font();
  f.setBold(true);
  // pointSizeF() is -1 for a font sized in pixels, and 12 is used then; otherwise a 9 point font
  // becomes 11.
  f.setPointSizeF(f.pointSizeF() > 0 ? f.pointSizeF() + 2 : 12);
  setFont(f);
  setAttribute(Qt::WA_TranslucentBackground);
}

QSize OutlinedLabel::sizeHint() const {
  const QSizeF s = OutlineText::measure(text(), font(), kStrokeWidth);
  // Rounded up, then 2 pixels for each side, the same inset paintEvent() uses: a measured 80.3 x
  // 20.6 asks for 85 x 25.
  return {static_cast<int>(std::ceil(s.width())) + 4, static_cast<int>(std::ceil(s.height())) + 4};
}

// An empty caption lets a layout shrink it to nothing; one with text is not squeezed below its
// full size.
QSize OutlinedLabel::minimumSizeHint() const { return text().isEmpty() ? QSize(0, 0) : sizeHint(); }

void OutlinedLabel::paintEvent(QPaintEvent*) {
  if (text().isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Only right alignment is honoured. Anything else, centred included, is drawn from the left, and
  // the text is always at the top.
  const Qt::Alignment horizontal = alignment() & Qt::AlignRight ? Qt::AlignRight : Qt::AlignLeft;
  OutlineText::paint(p, QRectF(rect()).adjusted(2, 2, -2, -2), text(), font(), Qt::white, Qt::black, kStrokeWidth,
                     horizontal | Qt::AlignTop);
}

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent) {
  // Clicks pass through to the widget underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(QStringLiteral("Loading"));
  tick_.setInterval(40);
  connect(&tick_, &QTimer::timeout, this, [this] {
    // 12 degrees every 40 ms make a full turn in 30 ticks, or 1.2 seconds. The modulo keeps the
    // angle within 0..359.
    angle_ = (angle_ + 12) % 360;
    update();
  });
}

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Taking off 8 leaves 4 pixels around the ring, room for the half of the 4 pixel pen that lies
  // outside it. A widget of 8 pixels or less draws nothing.
  const double side = std::min(width(), height()) - 8.0;
  if (side <= 0) return;
  const QRectF ring((width() - side) / 2, (height() - side) / 2, side, side);
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  // drawArc() takes sixteenths of a degree, counter-clockwise; the minus makes a growing angle
  // turn clockwise. The arc covers 270 degrees, three quarters of the ring.
  p.drawArc(ring, -angle_ * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
  tick_.start();
  QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent* event) {
  // The angle is kept, so the arc goes on from where it stood when shown again.
  tick_.stop();
  QWidget::hideEvent(event);
}

}  // namespace zavix::app
