/*
 * Builds the widgets common to the backup list dialogs and sets check boxes silently. listHalf()
 * wraps scrollingList() under a caption and passes its row layout back through rows, where the
 * dialog then adds its lines. Parents passed in own the widgets made here, so callers delete
 * nothing.
 */
#include "app/view/backup/backup_list_widgets.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QWidget>

namespace zavix::app::backup_list {

QScrollArea* scrollingList(QWidget* parent, QVBoxLayout** rows) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(QStringLiteral("backupFileList"));
  area->setAccessibleName(QStringLiteral("file list"));
  area->setFrameShape(QFrame::Box);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lets the content follow the viewport's width; with the horizontal bar off there is no way to
  // scroll sideways.
  area->setWidgetResizable(true);
  // The boxes inside take the keyboard, not the area.
  area->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget(area);
  content->setObjectName(QStringLiteral("backupFileListContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(0);
  // The content gets its layout before this call, as QScrollArea requires, and the area takes
  // ownership of it.
  area->setWidget(content);
  *rows = column;
  return area;
}

QWidget* listHalf(QWidget* parent, const QString& tabTitle, QScrollArea** area, QVBoxLayout** rows) {
  auto* half = new QWidget(parent);
  auto* column = new QVBoxLayout(half);
  column->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("FILE LIST (") + tabTitle + u')', half);
  // Keeps markup characters in a tab title literal instead of letting QLabel detect rich text.
  caption->setTextFormat(Qt::PlainText);
  column->addWidget(caption);
  *area = scrollingList(half, rows);
  column->addWidget(*area, 1);
  return half;
}

void showTicked(QCheckBox* box, bool on) {
  if (!box) return;
  // The blocker lasts until the function returns and then restores the box's earlier signal state.
  const QSignalBlocker quiet(box);
  box->setChecked(on);
}

QFrame* separator(bool header, QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(header ? QStringLiteral("background: #000000;") : QStringLiteral("background: #D0D0D0;"));
  return line;
}

QWidget* entryTexts(const QString& title, const QString& eventName, bool eventBelow, QWidget* parent) {
  auto* box = new QWidget(parent);
  // The cast gives both branches of the conditional a common pointer type; without it the two
  // layout classes do not match.
  QBoxLayout* layout = eventBelow ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(eventBelow ? 0 : 12);
  auto* titleLabel = new QLabel(title, box);
  titleLabel->setTextFormat(Qt::PlainText);
  titleLabel->setAccessibleName(title);
  auto* eventLabel = new QLabel(eventName, box);
  eventLabel->setTextFormat(Qt::PlainText);
  eventLabel->setAccessibleName(eventName);
  eventLabel->setStyleSheet(QStringLiteral("color: #555555;"));
  layout->addWidget(titleLabel);
  // Side by side, the stretch pushes the event name to the right edge.
  if (!eventBelow) layout->addStretch(1);
  layout->addWidget(eventLabel);
  return box;
}

}  // namespace zavix::app::backup_list
