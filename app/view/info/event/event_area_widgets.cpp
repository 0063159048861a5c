/*
 * Supplies cached picture loading, text fitting and small widgets that do work only when their
 * state changes. Pictures come through picture(): tintedPicture() recolours a copy of its result,
 * and StatePicture::setAsset() and BlinkSlot load with it. The state setters compare with what
 * they last showed and return early, so they can be called at each refresh. QPixmapCache may drop
 * entries, and a miss simply loads the picture again.
 */
#include "app/view/info/event/event_area_widgets.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmapCache>
#include <QStackedLayout>

#include "app/system/app/app_resources.h"
#include "app/view/info/event/blinking_icon.h"

namespace zavix::app {
namespace EventArea {

QString assetPath(const QString& name) { return QStringLiteral(":/assets/") + name + QStringLiteral(".png"); }

namespace {
// The pixel ratio is part of the key, so one path on screens of ratio 1 and 2 makes two entries,
// ending in "@1" and "@2".
QString cacheKey(const QString& path, qreal dpr) { return path + QLatin1Char('@') + QString::number(dpr); }
}  // namespace

// Qt's pixmap cache rather than a static container: it goes with the application, where pixmaps
// must go.
QPixmap picture(const QString& path, qreal devicePixelRatio) {
  const QString key = cacheKey(path, devicePixelRatio);
  QPixmap out;
  if (!QPixmapCache::find(key, &out)) {
    out = assetPixmap(path, devicePixelRatio);
    QPixmapCache::insert(key, out);
  }
  return out;
}

QPixmap tintedPicture(const QString& path, const QColor& tint, qreal devicePixelRatio) {
  const QString key = cacheKey(path, devicePixelRatio) + tint.name(QColor::HexArgb);
  QPixmap out;
  if (!QPixmapCache::find(key, &out)) {
    // The tint is painted on a copy, so the plain picture in the cache keeps its colours.
    out = picture(path, devicePixelRatio).copy();
    if (!out.isNull()) {
      QPainter p(&out);
      // SourceIn takes the colour from the tint and scales its alpha by the picture's, so the
      // shape and its soft edges remain.
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(QRectF(QPointF(0, 0), out.deviceIndependentSize()), tint);
    }
    QPixmapCache::insert(key, out);
  }
  return out;
}

QString zeroPadded(int64_t value, int digits) {
  if (value < 0) {
    // The magnitude of the smallest value does not fit; its text does.
    const QString magnitude = QString::number(value).mid(1);
    // The sign uses up one of the digits: -5 at three digits gives "-05", where 5 gives "005". A
    // longer number is not cut.
    return QLatin1Char('-') + magnitude.rightJustified(std::max(0, digits - 1), QLatin1Char('0'));
  }
  return QString::number(value).rightJustified(digits, QLatin1Char('0'));
}

int fittedPointSize(const QString& text, const QFont& font, QSize box, int maxPoints, int minPoints) {
  QFont f = font;
  // Going down from the top, the first size that fits is the largest. minPoints itself is not
  // measured, so at that size the text may still overflow the box.
  for (int pt = maxPoints; pt > minPoints; --pt) {
    f.setPointSize(pt);
    const QFontMetricsF m(f);
    if (m.horizontalAdvance(text) <= box.width() && m.height() <= box.height()) return pt;
  }
  return minPoints;
}

StatePicture::StatePicture(QSize box, QWidget* parent) : QLabel(parent) {
  setFixedSize(box);
  setAlignment(Qt::AlignCenter);
}

void StatePicture::setState(const QString& key, const std::function<QPixmap(qreal dpr)>& make, const QString& name) {
  // The name belongs to the key too: a new name under an unchanged key is ignored.
  if (key == key_) return;
  key_ = key;
  setPixmap(make(devicePixelRatioF()));
  setAccessibleName(name);
}

void StatePicture::setAsset(const QString& path, const QString& name) {
  // Capturing path by reference is enough, because setState calls the function before it returns
  // and does not keep it.
  setState(path, [&path](qreal dpr) { return EventArea::picture(path, dpr); }, name);
}

BlinkSlot::BlinkSlot(QSize box, const QString& onPath, const QString& offPath, std::chrono::milliseconds period,
                     const QString& onName, const QString& offName, QWidget* parent)
    : QWidget(parent) {
  setFixedSize(box);
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  still_ = new StatePicture(box, this);
  still_->setAsset(offPath, offName);
  blink_ = new BlinkingIcon(EventArea::picture(onPath, devicePixelRatioF()), period, this);
  blink_->setFixedSize(box);
  blink_->setAccessibleName(onName);
  stack_->addWidget(still_);
  stack_->addWidget(blink_);
  // The page shown must agree with on_, which starts false, because setOn returns early when asked
  // for the state it already has.
  stack_->setCurrentWidget(still_);
}

void BlinkSlot::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  // The page switch hides the other picture, which stops or starts the blinking with it.
  stack_->setCurrentWidget(on ? static_cast<QWidget*>(blink_) : still_);
}

Box::Box(const QColor& color, int radius, QWidget* parent) : QWidget(parent), color_(color), radius_(radius) {}

void Box::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  p.drawRoundedRect(rect(), radius_, radius_);
}

}  // namespace EventArea

SpeedBar::SpeedBar(bool fitSpeed, QWidget* parent)
    : EventArea::Box(EventArea::kBarColor, 6, parent), fitSpeed_(fitSpeed) {
  setFixedHeight(kHeight);
  setAccessibleName(QStringLiteral("Speed"));
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, EventArea::kTextColor);
  setPalette(pal);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(0);
  speed_ = new QLabel(this);
  speed_->setObjectName(QStringLiteral("eventSpeed"));
  QFont bold = font();
  bold.setBold(true);
  bold.setPointSize(kSpeedPoints);
  speed_->setFont(bold);
  speed_->setWordWrap(false);
  speed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The fixed size is also what setTexts measures against, so it has to be known before the layout
  // has run.
  if (fitSpeed_) speed_->setFixedSize(kSpeedBoxWidth, kSpeedBoxHeight);
  unit_ = new QLabel(this);
  unit_->setObjectName(QStringLiteral("eventSpeedUnit"));
  right_ = new QLabel(this);
  right_->setObjectName(QStringLiteral("eventSpeedRight"));
  QFont small = font();
  small.setPointSize(10);
  small.setBold(true);
  unit_->setFont(small);
  right_->setFont(small);
  row->addWidget(speed_);
  row->addWidget(unit_);
  row->addStretch(1);
  row->addWidget(right_);
}

void SpeedBar::setTexts(const SpeedBarTexts& texts) {
  // Before the first call texts_ already equals an all-empty argument, so equality alone does not
  // prove that the labels were set.
  if (texts == texts_ && !speed_->text().isEmpty()) return;
  texts_ = texts;
  if (fitSpeed_) {
    QFont f = speed_->font();
    // Fitting starts from kSpeedPoints each time, not from the current size, so the speed grows
    // back after a long text gives way to a shorter one.
    f.setPointSize(EventArea::fittedPointSize(texts.speed, f, speed_->size(), kSpeedPoints, kMinSpeedPoints));
    speed_->setFont(f);
  }
  speed_->setText(texts.speed);
  unit_->setText(texts.unit);
  right_->setText(texts.right);
  // "60", "km/h" and "N" are read as "Speed 60km/h,N"; with an empty right-hand text the comma
  // goes too.
  setAccessibleName(QStringLiteral("Speed ") + texts.speed + texts.unit + (texts.right.isEmpty() ? QString() : QStringLiteral(",") + texts.right));
}

}  // namespace zavix::app
