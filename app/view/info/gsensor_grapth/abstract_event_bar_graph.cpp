/*
 * Places the recording's event occurrences on a strip and paints them. paint stores the strip's
 * measures, fills the background and calls the virtual eventBar; a family graph can use
 * drawRowsAndIcons there, which draws separators and labels, asks eventBarLayout for the items and
 * hands each to setImages. drawRowsAndIcons reads the measures that paint stored, so it is meant
 * to run inside paint. The layout functions keep no state between calls and can be used without a
 * painter.
 */
#include "app/view/info/gsensor_grapth/abstract_event_bar_graph.h"

#include <algorithm>

#include <QFont>
#include <QPainter>

#include "app/model/subtitle_data/info/info_images.h"
#include "app/view/info/gsensor_grapth/gsensor_graph.h"
#include "app/view_model/controller/info/info_data_controller.h"

namespace zavix::app {

namespace {

// All three are in strip pixels. The shift is smaller than the icon, so crowded icons in a row may
// overlap by up to 13 pixels, which leaves at least 10 of each visible.
constexpr double kIconWidth = 23;
constexpr double kSlotSpacing = 60;
constexpr double kRowShift = 10;
const QColor kSpeedLimitRed = QColor::fromRgba(0xFFF44336);

bool in(int v, int from, int to) { return v >= from && v <= to; }

}  // namespace

// Applying this to its own result changes nothing, so the functions below accept a recording's
// family or a graph's family alike.
ModelType eventBarGraphFamily(ModelType family) {
  switch (family) {
    case ModelType::TRAX:
    case ModelType::PRZ:
      return ModelType::TRAX;
    case ModelType::VIGL:
      return ModelType::VIGL;
    case ModelType::KTL:
      return ModelType::KTL;
    case ModelType::UNKNOWN:
      break;
  }
  return ModelType::UNKNOWN;
}

// The numbers are ordinals of InfoImageNumber, so reordering that enum moves icons to other rows.
// The same image can sit in different rows: ordinal 5 is in the bottom row for TRAX, the top row
// for VIGL and the middle row for KTL.
std::optional<EventBarRow> eventBarRow(ModelType graphFamily, InfoImageNumber image) {
  const int n = static_cast<int>(image);
  if (image == InfoImageNumber::SLR_ALERT || n < 0 || n >= kInfoImageCount) return std::nullopt;
  switch (eventBarGraphFamily(graphFamily)) {
    case ModelType::TRAX:
    case ModelType::PRZ:
      if (n == 3 || n == 4 || in(n, 13, 15) || n == 30 || n == 31 || in(n, 35, 55)) return kEventBarMiddleRow;
      return kEventBarBottomRow;
    case ModelType::VIGL:
      if (in(n, 5, 8) || n == 11) return kEventBarTopRow;
      return kEventBarMiddleRow;
    case ModelType::KTL:
      if (n == 3 || n == 4 || in(n, 29, 31) || in(n, 35, 55)) return kEventBarTopRow;
      if (in(n, 5, 12)) return kEventBarMiddleRow;
      return kEventBarBottomRow;
    case ModelType::UNKNOWN:
      break;
  }
  return std::nullopt;
}

double eventBarOccurrenceX(double timeMs, int64_t durationSec, double width) {
  // Also keeps the division below from dividing by zero.
  if (durationSec <= 0) return 20;
  const double d = static_cast<double>(durationSec);
  // Pixels per second, so d * k is the usable end, width - 24. With width 624 and 600 seconds k is
  // 1: an event at 300 s sits at 300, one at 5 s is moved to 20, and one at 595 s goes back to
  // 575.
  const double k = (width - 20 - 4) / d;
  double x = timeMs / 1000.0 * k;
  if (x < 20) x = 20;
  if (x + 25 > d * k) x = d * k - 25;
  return x;
}

// For TRAX the disc lies in the top row, which is labelled SLR; for the other graphs it lies in
// the bottom row.
double eventBarSpeedLimitCentreY(ModelType graphFamily) {
  return eventBarGraphFamily(graphFamily) == ModelType::TRAX ? 14 : 65;
}

std::vector<EventBarItem> eventBarLayout(const std::vector<EventImageData>& events, int64_t durationSec,
                                         double width, ModelType family) {
  std::vector<EventBarItem> items;
  const ModelType graph = eventBarGraphFamily(family);
  if (durationSec <= 0 || graph == ModelType::UNKNOWN) return items;
  PreEventSlots thinning{};
  // The last icon of each row, by the row's top.
  std::array<std::optional<QRectF>, 3> lastInRow;
  const auto rowIndex = [](const EventBarRow& row) {
    return row.top == kEventBarTopRow.top ? 0 : row.top == kEventBarMiddleRow.top ? 1 : 2;
  };
  for (const EventImageData& e : events) {
    const int ordinal = static_cast<int>(e.image);
    if (ordinal < 0 || ordinal >= kInfoImageCount) continue;
    const double x = eventBarOccurrenceX(e.time, durationSec, width);
    PreEventItem& slot = thinning[static_cast<size_t>(ordinal)];
    // A skipped occurrence leaves the mark alone, so distance is measured from the last one kept.
    // For one image at 100, 150 and 165, the second is dropped (150 < 160) and the third stays.
    // Speed-limit discs are thinned in the same way, whatever their level.
    if (slot.event && x < slot.mark + kSlotSpacing) continue;
    slot.event = true;
    slot.mark = x;
    slot.level = e.level;
    slot.eventKey = e.eventKey;

    EventBarItem item;
    item.image = e.image;
    if (e.image == InfoImageNumber::SLR_ALERT) {
      item.speedLimitDisc = true;
      // The disc is drawn with radius 12, so its left edge is at x like an icon's. Discs take no
      // part in the row shift.
      item.centre = QPointF(x + 12, eventBarSpeedLimitCentreY(graph));
      item.level = e.level;
      items.push_back(item);
      continue;
    }
    const std::optional<EventBarRow> row = eventBarRow(graph, e.image);
    if (!row) continue;
    QRectF target(x, row->top, kIconWidth, row->bottom - row->top);
    std::optional<QRectF>& last = lastInRow[static_cast<size_t>(rowIndex(*row))];
    // The shift adds up, because last holds the moved position: icons of one row at 100, 104 and
    // 105 end at 100, 110 and 120. The thinning mark keeps the unmoved x.
    if (last && target.left() < last->left() + kRowShift) target.moveLeft(last->left() + kRowShift);
    last = target;
    item.target = target;
    items.push_back(item);
  }
  return items;
}

// The order matches the row centres in drawRowsAndIcons. A row without a label gets an empty text,
// not a null pointer, because its first character is read there.
std::array<const char*, 3> eventBarRowLabels(ModelType graphFamily) {
  switch (eventBarGraphFamily(graphFamily)) {
    case ModelType::TRAX:
    case ModelType::PRZ:
      return {"SLR", "SIGNAL, LDW, FCW", "PCW, BRAKE"};
    case ModelType::VIGL:
      return {"DSM", "DSM-DRIVE", ""};
    case ModelType::KTL:
      return {"LDW,FCW", "DSM", "ADAS"};
    case ModelType::UNKNOWN:
      break;
  }
  return {"", "", ""};
}

AbstractEventBarGraph::AbstractEventBarGraph(const InfoDataController* controller, int64_t durationSec)
    : controller_(controller), durationSec_(durationSec) {}

void AbstractEventBarGraph::paint(QPainter& p, const QSizeF& size) {
  left_ = 20;
  width_ = size.width();
  right_ = width_ - 20;
  height_ = size.height();
  // Saving and restoring keeps the fonts, pens and hints set while drawing the strip from reaching
  // the caller's painter.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRectF(QPointF(left_, 0), QPointF(width_ - 4, height_)), kChartDarkGrey);
  // Without a known duration no time can be placed, so only the background is painted.
  if (durationSec_ > 0) eventBar(p);
  p.restore();
}

void AbstractEventBarGraph::drawRowsAndIcons(QPainter& p, ModelType graphFamily) {
  const QColor faint(255, 255, 255, 26);
  // Whole pixel rows keep the separators crisp; the last one sits on the strip's last row.
  for (const double y : {25.0, 50.0, 75.0})
    p.fillRect(QRectF(left_, std::min(y, height_ - 1), right_ - left_, 1), faint);

  QFont font;
  font.setBold(true);
  font.setPointSizeF(15);
  p.setFont(font);
  p.setPen(faint);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const auto labels = eventBarRowLabels(graphFamily);
  const double centres[] = {10, 35, 60};
  for (size_t i = 0; i < labels.size(); ++i) {
    if (*labels[i] == '\0') continue;
    // The box is 600 wide around the middle of right_, so that a long label is centred even on a
    // narrow strip.
    p.drawText(QRectF(right_ / 2 - 300, centres[i] - 15, 600, 30), Qt::AlignCenter, QString::fromLatin1(labels[i]));
  }

  // The rows stay visible without a controller. Icons come after the labels, so they lie on top of
  // the faint text.
  if (controller_ == nullptr) return;
  for (const EventBarItem& item : eventBarLayout(controller_->getEventImageList(), durationSec_, width_, graphFamily))
    setImages(p, item);
}

void AbstractEventBarGraph::setImages(QPainter& p, const EventBarItem& item) const {
  if (item.speedLimitDisc) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(kSpeedLimitRed);
    p.drawEllipse(item.centre, 12, 12);
    p.setBrush(Qt::white);
    // The white disc covers the inside of the red one and leaves a ring 2.8 wide.
    p.drawEllipse(item.centre, 9.2, 9.2);
    QFont font;
    font.setBold(true);
    font.setPointSizeF(10);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(item.centre.x() - 20, item.centre.y() - 1 - 10, 40, 20), Qt::AlignCenter,
               QString::number(static_cast<long long>(item.level)));
    p.restore();
    return;
  }
  // Icons that were not loaded are left out rather than drawn as something else.
  const auto& icons = infoImages();
  const auto ordinal = static_cast<size_t>(item.image);
  if (ordinal >= icons.size() || icons[ordinal].isNull()) return;
  const QImage& icon = icons[ordinal];
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // The whole icon is scaled into the target. The rows are 23 high, equal to the icon width, so
  // the target is square and an icon of another shape is stretched.
  p.drawImage(item.target, icon, QRectF(icon.rect()));
  p.restore();
}

}  // namespace zavix::app
