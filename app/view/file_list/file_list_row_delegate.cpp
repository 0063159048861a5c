#include "app/view/file_list/file_list_row_delegate.h"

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

  painter->save();
  if (selected) painter->fillRect(r, style::rowSelectedBackground());
  else if (option.state & QStyle::State_MouseOver) painter->fillRect(r, style::barBackground());

  QFont font = option.font;
  font.setPixelSize(12);
  painter->setFont(font);
  const QFontMetrics fm(font);
  const QColor text = selected ? style::textBright() : style::textDim();

  // Badge: wide enough for the whole number, so row 1000 and beyond are not cut.
  const int badgeWidth = fm.horizontalAdvance(number) + 2 * kBadgePadding;
  const QRect badge(r.left() + kMargin, r.top() + (r.height() - kBadgeHeight) / 2, badgeWidth, kBadgeHeight);
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  painter->setBrush(selected ? style::accent() : style::badgeBackground());
  painter->drawRoundedRect(badge, 3, 3);
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(selected ? QColor(Qt::white) : style::textBright());
  painter->drawText(badge, Qt::AlignCenter, number);

  const int eventWidth = fm.horizontalAdvance(eventText);
  const QRect eventRect(r.right() - kMargin - eventWidth, r.top(), eventWidth, r.height());
  painter->setPen(failed ? style::corrupted() : text);
  painter->drawText(eventRect, Qt::AlignVCenter | Qt::AlignRight, eventText);

  const int titleLeft = badge.right() + kGap;
  const int titleRight = eventRect.left() - kGap;
  if (titleRight > titleLeft) {
    const QRect titleRect(titleLeft, r.top(), titleRight - titleLeft, r.height());
    painter->setPen(text);
    painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                      fm.elidedText(title, Qt::ElideRight, titleRect.width()));
  }
  painter->restore();
}

}  // namespace zavix::app
