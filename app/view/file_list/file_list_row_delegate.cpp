#include "app/view/file_list/file_list_row_delegate.h"

#include <algorithm>
#include <iterator>

#include <QFontMetrics>
#include <QPainter>

#include "app/view/file_list/file_list_row_model.h"
#include "app/view/file_list/file_list_style.h"

namespace zavix::app {

namespace style = file_list_style;

namespace {
constexpr int kMargin = 4;
constexpr int kGap = 6;
constexpr int kBadgeHeight = 15;
constexpr int kBadgePadding = 4;
}  // namespace

FileListRowLayout FileListRowLayout::compute(const QRect& r, const QFont& base, const QString& number,
                                             const QString& title, const QString& event) {
  FileListRowLayout out;
  out.badgeFont = base;
  out.badgeFont.setPixelSize(12);
  // Badge: wide enough for the whole number, so row 1000 and beyond are not cut.
  const int badgeWidth = QFontMetrics(out.badgeFont).horizontalAdvance(number) + 2 * kBadgePadding;
  out.badge = QRect(r.left() + kMargin, r.top() + (r.height() - kBadgeHeight) / 2, badgeWidth, kBadgeHeight);
  const int textLeft = out.badge.right() + 1 + kGap;
  const int textRight = r.right() + 1 - kMargin;  // one past the last pixel
  const int room = textRight - textLeft;

  // From the usual size to the smallest that still reads well; wide Latin fonts (DejaVu Sans)
  // need the later steps at the default side-bar width, narrower ones none.
  struct Step {
    int pixels;
    qreal spacing;  // percent of the normal letter spacing
  };
  static constexpr Step kSteps[] = {{12, 100}, {12, 95}, {11, 100}, {11, 95}, {11, 90}, {10, 95}, {10, 90}};
  auto fontFor = [&base](const Step& step) {
    QFont f = base;
    f.setPixelSize(step.pixels);
    if (step.spacing != 100) f.setLetterSpacing(QFont::PercentageSpacing, step.spacing);
    return f;
  };
  const QString ellipsis(QChar(0x2026));
  // The first step where both fit; else the first where the title fits with at least an ellipsis
  // of the event beside it; else the smallest.
  int chosen = -1;
  for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
    for (int i = 0; i < static_cast<int>(std::size(kSteps)); ++i) {
      const QFontMetrics fm(fontFor(kSteps[i]));
      const int eventWidth = event.isEmpty() ? 0 : fm.horizontalAdvance(pass == 0 ? event : ellipsis) + kGap;
      if (fm.horizontalAdvance(title) + eventWidth <= room) {
        chosen = i;
        break;
      }
    }
  }
  if (chosen < 0) chosen = static_cast<int>(std::size(kSteps)) - 1;
  out.textFont = fontFor(kSteps[chosen]);
  const QFontMetrics fm(out.textFont);

  // Cut only when even the smallest step cannot hold it, and then an ellipsis of the event stays.
  if (fm.horizontalAdvance(title) <= room) {
    out.titleText = title;
  } else {
    const int eventMark = event.isEmpty() ? 0 : kGap + fm.horizontalAdvance(ellipsis);
    out.titleText = fm.elidedText(title, Qt::ElideRight, std::max(0, room - eventMark));
  }
  out.title = QRect(textLeft, r.top(), fm.horizontalAdvance(out.titleText), r.height());
  const int eventRoom = std::max(0, textRight - (out.title.right() + 1 + kGap));
  out.eventText = fm.elidedText(event, Qt::ElideRight, eventRoom);
  const int eventWidth = fm.horizontalAdvance(out.eventText);
  out.event = QRect(textRight - eventWidth, r.top(), eventWidth, r.height());
  return out;
}

QSize FileListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width() > 0 ? option.rect.width() : 200, style::kRowHeight};
}

void FileListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool selected = index.data(FileListRowModel::SelectedRole).toBool();
  const bool failed = index.data(FileListRowModel::PlayFailedRole).toBool();
  const QString number = index.data(FileListRowModel::NumberRole).toString();
  const QString title = index.data(FileListRowModel::TitleRole).toString();
  const QString eventText = index.data(FileListRowModel::EventTextRole).toString();
  const QRect r = option.rect;
  const FileListRowLayout layout = FileListRowLayout::compute(r, option.font, number, title, eventText);

  painter->save();
  if (selected) painter->fillRect(r, style::rowSelectedBackground());
  else if (option.state & QStyle::State_MouseOver) painter->fillRect(r, style::barBackground());

  const QColor text = selected ? style::textBright() : style::textDim();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  painter->setBrush(selected ? style::accent() : style::badgeBackground());
  painter->drawRoundedRect(layout.badge, 3, 3);
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setFont(layout.badgeFont);
  painter->setPen(selected ? QColor(Qt::white) : style::textBright());
  painter->drawText(layout.badge, Qt::AlignCenter, number);

  painter->setFont(layout.textFont);
  painter->setPen(failed ? style::corrupted() : text);
  painter->drawText(layout.event, Qt::AlignVCenter | Qt::AlignRight, layout.eventText);
  painter->setPen(text);
  painter->drawText(layout.title, Qt::AlignVCenter | Qt::AlignLeft, layout.titleText);
  painter->restore();
}

}  // namespace zavix::app
