/*
 * Turns one TLGX record into the texts of the speed bar and the pictures of the event area. The
 * view model functions work out the states (signals, lane departure, car, pedestrian warning,
 * brake, speed limit), and the code here maps those states to assets and accessible names.
 * StateArea builds its widgets once, in its constructor, and fills them from a default record;
 * later calls of showRecord only switch the states of those same widgets. carPicture is a free
 * function, so that another event area can use the same mapping.
 */
#include "app/view/info/event/flavor/view_subtitle_info_common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/view_model/controller/info/flavor/view_model_subtitle_info_common.h"

namespace zavix::app::ViewSubtitleInfoCommon {

using namespace std::chrono_literals;
using EventArea::assetPath;

// A negative speed or RPM counts as no value and becomes a dash. The unit flag only picks the
// label, the speed is not converted. With canSpeed 42, isInch 0 and rpm -1 the texts are "042", "
// km/h" and " RPM -".
SpeedBarTexts speedBarTexts(const TLGXDataStruct& r) {
  return {r.canSpeed < 0 ? QStringLiteral("-") : EventArea::zeroPadded(r.canSpeed, 3),
          r.isInch == 1 ? QStringLiteral(" mph") : QStringLiteral(" km/h"),
          QStringLiteral(" RPM ") + (r.rpm < 0 ? QStringLiteral("-") : EventArea::zeroPadded(r.rpm, 5))};
}

// Several states share one picture: alert and sda are serious, near and warning are caution. The
// switch has no default, which lets a compiler warn about a newly added state; none, or a value
// outside the enum, ends at the last return. The returned pointers refer to string literals, so
// they stay valid.
CarPicture carPicture(CarState state) {
  switch (state) {
    case CarState::alert:
    case CarState::sda: return {"car_serious", "Car: serious"};
    case CarState::near:
    case CarState::warning: return {"car_caution_alert", "Car: caution"};
    case CarState::normal: return {"car_forward", "Car: forward"};
    case CarState::none: break;
  }
  return {"car_none", "Car: none"};
}

namespace {

// The speed limit written on the sign, as the camera recognised it.
QPixmap limitSign(int64_t limit, qreal dpr) {
  // A deep copy takes the number, so it is written on this sign alone.
  QPixmap sign = EventArea::picture(assetPath(QStringLiteral("event/slr_icon")), dpr).copy();
  // A painter cannot draw on a null pixmap, so a picture that failed to load is passed on as a
  // null sign.
  if (sign.isNull()) return sign;
  QPainter p(&sign);
  QFont font;
  font.setBold(true);
  font.setPointSize(9);
  p.setFont(font);
  p.setPen(Qt::black);
  // The painter works in logical units, so the box is the size after division by the device pixel
  // ratio: 60 pixels at ratio 2 are 30 units. With the raw pixel size the number would sit off
  // centre.
  p.drawText(QRectF(QPointF(0, 0), sign.deviceIndependentSize()), Qt::AlignCenter, QString::number(limit));
  return sign;
}

QWidget* labelled(EventArea::StatePicture* picture, const QString& label, QWidget* parent) {
  auto* cell = new QWidget(parent);
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(1);
  // The picture arrives as a child of the StateArea. From here the cell owns it, and the caller
  // keeps its pointer for later state changes.
  picture->setParent(cell);
  column->addWidget(picture, 0, Qt::AlignHCenter);
  auto* text = new QLabel(label, cell);
  QFont font = text->font();
  font.setPointSize(7);
  text->setFont(font);
  QPalette pal = text->palette();
  pal.setColor(QPalette::WindowText, EventArea::kLabelColor);
  text->setPalette(pal);
  text->setAlignment(Qt::AlignHCenter);
  column->addWidget(text, 0, Qt::AlignHCenter);
  return cell;
}

QWidget* divider(QWidget* parent) {
  auto* line = new EventArea::Box(EventArea::kDividerColor, 0, parent);
  line->setFixedHeight(1);
  return line;
}

}  // namespace

StateArea::StateArea(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 4, 8, 4);
  column->setSpacing(4);

  auto* top = new QHBoxLayout;
  top->setSpacing(0);
  signalLeft_ = new EventArea::BlinkSlot({20, 20}, assetPath("event/signal_left_on"), assetPath("event/signal_left_none"),
                                         400ms, "Left signal on", "Left signal off", this);
  lineLeft_ = new EventArea::BlinkSlot({25, 30}, assetPath("event/line_left_alert"), assetPath("event/line_left_none"),
                                       200ms, "Left line: departure", "Left line: none", this);
  car_ = new EventArea::StatePicture({40, 40}, this);
  lineRight_ = new EventArea::BlinkSlot({25, 30}, assetPath("event/line_right_alert"),
                                        assetPath("event/line_right_none"), 200ms, "Right line: departure",
                                        "Right line: none", this);
  signalRight_ = new EventArea::BlinkSlot({20, 20}, assetPath("event/signal_right_on"),
                                          assetPath("event/signal_right_none"), 400ms, "Right signal on",
                                          "Right signal off", this);
  // Equal stretches before, between and after the widgets spread them evenly over the width.
  top->addStretch(1);
  for (QWidget* w : std::initializer_list<QWidget*>{signalLeft_, lineLeft_, car_, lineRight_, signalRight_}) {
    top->addWidget(w, 0, Qt::AlignVCenter);
    top->addStretch(1);
  }
  column->addLayout(top);
  column->addWidget(divider(this));

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(0);
  pcw_ = new EventArea::StatePicture({30, 30}, this);
  brake_ = new EventArea::StatePicture({30, 30}, this);
  slr_ = new EventArea::StatePicture({30, 30}, this);
  bottom->addStretch(1);
  bottom->addWidget(labelled(pcw_, QStringLiteral("PCW"), this));
  bottom->addStretch(1);
  bottom->addWidget(labelled(brake_, QStringLiteral("BRAKE"), this));
  bottom->addStretch(1);
  bottom->addWidget(labelled(slr_, QStringLiteral("SLR"), this));
  bottom->addStretch(1);
  column->addLayout(bottom);
  column->addStretch(1);

  // This has to come last, because showRecord uses the widget pointers set above.
  showRecord(TLGXDataStruct{});
}

void StateArea::showRecord(const TLGXDataStruct& r) {
  namespace vm = ViewModelSubtitleInfoCommon;
  signalLeft_->setOn(vm::getCommonSignalLeft(r));
  signalRight_->setOn(vm::getCommonSignalRight(r));
  // The departure is a single value, so at most one lane line is on; a value other than left or
  // right turns both off.
  const LDWState ldw = vm::getCommonLDWState(r);
  lineLeft_->setOn(ldw == LDWState::left);
  lineRight_->setOn(ldw == LDWState::right);

  const CarPicture car = carPicture(vm::getCommonCarStateData(r));
  car_->setAsset(assetPath(QStringLiteral("event/") + car.asset), QString::fromLatin1(car.name));

  switch (vm::getCommonPCWState(r)) {
    case PCWState::danger: pcw_->setAsset(assetPath("event/pcw_serious"), "PCW: danger"); break;
    case PCWState::detect: pcw_->setAsset(assetPath("event/pcw_forward"), "PCW: detect"); break;
    case PCWState::none: pcw_->setAsset(assetPath("event/pcw_none"), "PCW: none"); break;
  }
  if (vm::getCommonBrake(r)) brake_->setAsset(assetPath("event/brake_alert"), "Brake on");
  else brake_->setAsset(assetPath("event/brake_none"), "Brake off");

  const int64_t limit = vm::getCommonSpeedLimit(r);
  if (limit > 0) {
    // The limit is part of the state key, so 50 and 80 are different states ("slr:50" and
    // "slr:80") and a new limit gets a new sign. Zero and negative limits take the other branch.
    slr_->setState(QStringLiteral("slr:") + QString::number(limit), [limit](qreal dpr) { return limitSign(limit, dpr); },
                   QStringLiteral("Speed limit ") + QString::number(limit));
  } else {
    slr_->setAsset(assetPath("event/slr_none"), "Speed limit: none");
  }
}

}  // namespace zavix::app::ViewSubtitleInfoCommon
