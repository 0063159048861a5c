/*
 * Shows one KTL frame: the lane lines and headway car come straight from the frame, the event
 * strips from the frame together with its document. showFrame passes the events through
 * stripImages, which derives a time from the frame's position in the document and splits the
 * images into driver-state ones and the rest. Each EventStrip then compares its new list with the
 * shown one and reuses its picture widgets. The frame passed in should be the element of the
 * document's own list, because its position is found by address.
 */
#include "app/view/info/event/flavor/view_subtitle_info_ktl.h"

#include <cmath>
#include <functional>
#include <limits>

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/utils/global/utils.h"
#include "telemetry/event_occurrences.h"
#include "app/view/info/event/flavor/view_subtitle_info_common.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_ktl.h"

namespace zavix::app::ViewSubtitleInfoKtl {

using EventArea::assetPath;

namespace {

// A recorder's number as a whole value for display; out-of-range input must not overflow.
int64_t truncated(double v) {
  // std::clamp would let NaN through, and converting NaN to an integer is undefined, so it is
  // caught first. Infinities also give 0 here, not the limit.
  if (!std::isfinite(v)) return 0;
  // The limit fits an int64_t and is exact as a double. Truncation goes towards zero, so 59.9
  // becomes 59 and -0.5 becomes 0.
  constexpr double kLimit = 1e15;
  return static_cast<int64_t>(std::trunc(std::clamp(v, -kLimit, kLimit)));
}

// The driver-state images are one unbroken range of ordinals, ends included. The assertion stops
// the build if either end moves, since stripImages sorts by this range.
constexpr int kDsmFirst = static_cast<int>(InfoImageNumber::DISTRACTION_ALERT);
constexpr int kDsmLast = static_cast<int>(InfoImageNumber::NO_SEATBELT_ALERT);
static_assert(kDsmFirst == 5 && kDsmLast == 12);

}  // namespace

// The frame's speed is in hundredths of km/h, and a unit other than "kmh" is shown as mph.
// Conversion comes before truncation: 6790 is 67.9 km/h, about 42.19 mph, and shows as "042",
// while truncating to 67 first would give 41.
SpeedBarTexts speedBarTexts(const KTLDrvFrame& f) {
  const double kmh = f.speed.speed / 100.0;
  const bool metric = f.speed.unit == "kmh";
  const int64_t shown = truncated(metric ? kmh : Util::kmToMph(kmh));
  return {EventArea::zeroPadded(shown, 3), metric ? QStringLiteral(" km/h") : QStringLiteral(" mph"),
          QStringLiteral(" RPM ") + EventArea::zeroPadded(f.speed.rpm, 5)};
}

StripImages stripImages(const KTLDrvFrame& frame, const DrvDataStruct& document) {
  const auto& frames = document.drvFrameList;
  int64_t i = 0;
  // The shown frame lives in the list, or is the stand-in of an empty document (position 0).
  const std::less<const KTLDrvFrame*> before;
  if (!frames.empty() && !before(&frame, frames.data()) && before(&frame, frames.data() + frames.size()))
    i = &frame - frames.data();
  // One frame stands for one second, so the time in milliseconds is the position times 1000:
  // position 75 gives 60000 + 15000 = 75000.
  const double t = static_cast<double>((i / 60) * 60000 + (i % 60) * 1000);
  StripImages out;
  for (const EventImageData& o : ViewModelSubtitleInfoKTL::ktlEventImageData(frame, t)) {
    const int ordinal = static_cast<int>(o.image);
    (ordinal >= kDsmFirst && ordinal <= kDsmLast ? out.dsm : out.adas).push_back(o.image);
  }
  return out;
}

QString stripImageName(InfoImageNumber image) { return QString::fromStdString(telemetry::eventPictureName(image)); }

namespace {

constexpr int kStripHeight = 40;
constexpr int kStripPicture = 32;

// Only the image of the event is filled in, the other members keep their defaults. The prefix
// makes the result a Qt resource path.
QString stripPicturePath(InfoImageNumber image) {
  EventImageData o;
  o.image = image;
  return QStringLiteral(":/") + QString::fromStdString(ViewModelSubtitleInfoKTL::getInfoImage(o));
}

}  // namespace

EventStrip::EventStrip(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
  setFixedHeight(kStripHeight);
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);

  emptyPage_ = new QWidget(this);
  auto* emptyRow = new QHBoxLayout(emptyPage_);
  emptyRow->setContentsMargins(0, 0, 0, 0);
  auto* emptyBox = new QWidget(emptyPage_);
  // The box paints nothing; it is there to carry the accessible name that tells a screen reader
  // there is no data.
  emptyBox->setFixedSize(35, 35);
  emptyBox->setAccessibleName(title + QStringLiteral(" events: no data"));
  emptyRow->addWidget(emptyBox, 0, Qt::AlignCenter);
  stack_->addWidget(emptyPage_);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The content grows to the width of the viewport, which gives the stretches room to centre the
  // pictures. When the row needs more than that width, it scrolls.
  scroll_->setWidgetResizable(true);
  // The strip's name shows through from behind.
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAccessibleName(title + QStringLiteral(" events"));
  // A stop in the Tab order with no mark of its own would only lose the keyboard's place; the
  // strip's events are read through its accessible children.
  scroll_->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget;
  items_ = new QHBoxLayout(content);
  items_->setContentsMargins(0, 0, 0, 0);
  items_->setSpacing(4);
  items_->addStretch(1);
  items_->addStretch(1);
  // The content has no parent until this call, which makes the scroll area its owner. Its layout
  // is installed beforehand, as Qt requires of a scroll area's widget.
  scroll_->setWidget(content);
  // setWidget turns the fill on; the name behind must show through.
  content->setAutoFillBackground(false);
  stack_->addWidget(scroll_);
  // Needs both pages and the items layout, so it stays at the end.
  setImages(std::nullopt);
}

// No value and an empty list differ: no value shows the empty page without the strip's name, an
// empty list shows the name with no pictures over it. An image that occurs twice gets two
// pictures.
void EventStrip::setImages(const std::optional<std::vector<InfoImageNumber>>& images) {
  // shown_ starts without a value, just like the constructor's call, so without first_ that call
  // would return here and leave the accessible description unset.
  if (!first_ && images == shown_) return;
  first_ = false;
  shown_ = images;
  stack_->setCurrentWidget(images ? static_cast<QWidget*>(scroll_) : emptyPage_);
  const size_t count = images ? images->size() : 0;
  QWidget* content = scroll_->widget();
  // Pictures are reused across frames; only the surplus goes.
  while (pictures_.size() > count) {
    // Deleting a widget also takes it out of its layout, so items_ needs no separate removal.
    // Going from three images to one drops the last two pictures, and the first is given its new
    // asset below.
    delete pictures_.back();
    pictures_.pop_back();
  }
  while (pictures_.size() < count) {
    auto* picture = new EventArea::StatePicture({kStripPicture, kStripPicture}, content);
    // Between the two stretches, so the row stays centred.
    items_->insertWidget(items_->count() - 1, picture);
    pictures_.push_back(picture);
  }
  for (size_t i = 0; i < count; ++i) {
    const InfoImageNumber image = (*images)[i];
    pictures_[i]->setAsset(stripPicturePath(image), stripImageName(image));
  }
  QStringList names;
  if (images)
    for (const InfoImageNumber image : *images) names << stripImageName(image);
  scroll_->setAccessibleDescription(names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", ")));
  // The name is painted by this widget and depends on shown_, so a switch between document and no
  // document needs a repaint.
  update();
}

// A parent is painted before its children, which puts the name behind the pictures. Alpha 38 of
// 255 is about 15 percent.
void EventStrip::paintEvent(QPaintEvent*) {
  if (!shown_) return;
  QPainter p(this);
  QFont font = this->font();
  font.setPointSize(22);
  font.setBold(true);
  p.setFont(font);
  QColor faint = EventArea::kTextColor;
  faint.setAlpha(38);
  p.setPen(faint);
  p.drawText(rect(), Qt::AlignCenter, title_);
}

namespace {

QString linePicture(bool left, LineState state) {
  const QString side = left ? QStringLiteral("left") : QStringLiteral("right");
  return assetPath(QStringLiteral("event/line_") + side + (state == LineState::alert ? "_alert" : "_none"));
}

// Alert has a picture of its own. Normal and warning tint the "_none" picture, and the remaining
// states show it untinted, which the invalid tint stands for.
void showLine(EventArea::StatePicture* picture, bool left, LineState state) {
  const QString path = linePicture(left, state);
  const QString name = QString(left ? "Left" : "Right") + QStringLiteral(" line: ") + lineStateName(state);
  QColor tint;
  if (state == LineState::normal) tint = EventArea::kNormalTint;
  if (state == LineState::warning) tint = EventArea::kWarningTint;
  if (!tint.isValid()) {
    picture->setAsset(path, name);
    return;
  }
  // Normal and warning share one path, so the tint's name is added to the key to tell them apart.
  picture->setState(path + tint.name(), [&](qreal dpr) { return EventArea::tintedPicture(path, tint, dpr); }, name);
}

// Translates the headway state so that the KTL car goes through the shared carPicture mapping. The
// sda state has no counterpart here.
CarState headwayCar(HmwState state) {
  switch (state) {
    case HmwState::alert: return CarState::alert;
    case HmwState::near: return CarState::near;
    case HmwState::warning: return CarState::warning;
    case HmwState::normal: return CarState::normal;
    case HmwState::none: break;
  }
  return CarState::none;
}

QWidget* divider(int height, QWidget* parent) {
  auto* line = new EventArea::Box(EventArea::kDividerColor, 0, parent);
  line->setFixedHeight(height);
  return line;
}

}  // namespace

StateArea::StateArea(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 2, 8, 2);
  column->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(0);
  lineLeft_ = new EventArea::StatePicture({30, 30}, this);
  car_ = new EventArea::StatePicture({40, 40}, this);
  lineRight_ = new EventArea::StatePicture({30, 30}, this);
  top->addStretch(1);
  for (QWidget* w : std::initializer_list<QWidget*>{lineLeft_, car_, lineRight_}) {
    top->addWidget(w, 0, Qt::AlignVCenter);
    top->addStretch(1);
  }
  column->addLayout(top);
  column->addWidget(divider(2, this));
  dsm_ = new EventStrip(QStringLiteral("DSM"), this);
  dsm_->setObjectName(QStringLiteral("dsmStrip"));
  column->addWidget(dsm_);
  column->addWidget(divider(1, this));
  adas_ = new EventStrip(QStringLiteral("ADAS"), this);
  adas_->setObjectName(QStringLiteral("adasStrip"));
  column->addWidget(adas_);
  column->addStretch(1);
  // Gives the lines and the car a first state and puts both strips on their empty page. The
  // widgets must all exist by now.
  showFrame(KTLDrvFrame{}, nullptr);
}

void StateArea::showFrame(const KTLDrvFrame& frame, const DrvDataStruct* document) {
  showLine(lineLeft_, true, frame.adas.ldw.leftLine.state);
  showLine(lineRight_, false, frame.adas.ldw.rightLine.state);
  const auto car = ViewSubtitleInfoCommon::carPicture(headwayCar(frame.adas.hmw.hmwState));
  car_->setAsset(assetPath(QStringLiteral("event/") + car.asset), QString::fromLatin1(car.name));
  // Without a document there is no position to derive the event times from, so both strips go
  // empty. The lines and the car are already updated, as they need only the frame.
  if (!document) {
    dsm_->setImages(std::nullopt);
    adas_->setImages(std::nullopt);
    return;
  }
  StripImages images = stripImages(frame, *document);
  dsm_->setImages(std::move(images.dsm));
  adas_->setImages(std::move(images.adas));
}

}  // namespace zavix::app::ViewSubtitleInfoKtl
