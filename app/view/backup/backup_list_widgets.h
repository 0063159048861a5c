#pragma once
// Pieces the backup dialogs share: the list half with its caption and bordered, scrolling list,
// the row separators, and setting a box without it reporting a click.
// Lives on the UI thread.

#include <QString>

class QCheckBox;
class QFrame;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace zavix::app::backup_list {

// A bordered scroll area whose scroll bar always shows; rows go into the returned layout.
QScrollArea* scrollingList(QWidget* parent, QVBoxLayout** rows);
// The left half of a list dialog: the caption "FILE LIST (tab)" over the scrolling list.
QWidget* listHalf(QWidget* parent, const QString& tabTitle, QScrollArea** area, QVBoxLayout** rows);
// Shows a value in a box (if there is one) without it reporting a change.
void showTicked(QCheckBox* box, bool on);
// The thin black line under the header, or the thin default line between entries.
QFrame* separator(bool header, QWidget* parent);
// A column of the title and, under it or beside it, the event name.
QWidget* entryTexts(const QString& title, const QString& eventName, bool eventBelow, QWidget* parent);

}  // namespace zavix::app::backup_list
