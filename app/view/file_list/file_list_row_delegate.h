#pragma once
// Paints one row of a tab: number badge, title, and the event name (or "corrupted") at the right.
// Stateless and cheap, so a list of any length costs only the rows on screen.

#include <QFont>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

namespace zavix::app {

// Where one row's parts go and in which font. The title is what tells recordings apart, so it is
// shown whole whenever the row can hold it: the row's text is first drawn a little tighter and
// smaller, and only then does the event name give way (elided).
struct FileListRowLayout {
  QRect badge;
  QFont badgeFont;
  QFont textFont;  // the title's and the event name's
  QRect title;
  QString titleText;  // elided only when the row cannot hold the title in the smallest font
  QRect event;
  QString eventText;

  static FileListRowLayout compute(const QRect& row, const QFont& base, const QString& number, const QString& title,
                                   const QString& event);
};

class FileListRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace zavix::app
