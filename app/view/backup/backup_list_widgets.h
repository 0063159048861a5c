#pragma once
// Pieces the two list dialogs share: the bordered, scrolling list and its row separators.
// Lives on the UI thread.

#include <QString>

class QFrame;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace zavix::app::backup_list {

// A bordered scroll area whose scroll bar always shows; rows go into the returned layout.
QScrollArea* scrollingList(QWidget* parent, QVBoxLayout** rows);
// The thin black line under the header, or the thin default line between entries.
QFrame* separator(bool header, QWidget* parent);
// A column of the title and, under it or beside it, the event name.
QWidget* entryTexts(const QString& title, const QString& eventName, bool eventBelow, QWidget* parent);

}  // namespace zavix::app::backup_list
