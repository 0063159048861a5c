#pragma once
// Paints one row of a tab: number badge, title, and the event name (or "corrupted") at the right.
// Stateless and cheap, so a list of any length costs only the rows on screen.

#include <QStyledItemDelegate>

namespace zavix::app {

class FileListRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace zavix::app
