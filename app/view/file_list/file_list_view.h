#pragma once
// The row list of one tab. A double click plays the row's recording; a right click offers
// "Backup" and "Export track…" unless the recording failed to play, and "Recover…" when it
// failed as a damaged MP4.
// From the keyboard the arrows, Home/End and the page keys move the selection and Return plays
// it; the playing row becomes the selected one.
// Lives on the UI thread.

#include <QPointer>
#include <memory>

#include <QListView>

#include "app/view/file_list/file_list_row_model.h"

class QMenu;

#include "app/view_model/controller/file_list/side_bar_controller.h"

namespace zavix::app {


class FileListView : public QListView {
  Q_OBJECT
 public:
  // The controller may be null (nothing happens on clicks then).
  FileListView(SideBarController* sideBar, QWidget* parent = nullptr);

  FileListRowModel* rowModel() const { return model_; }
  // The context menu of a row, without a parent; null when the row has no action to offer.
  QMenu* createContextMenu(int row);
  // Lays the rows out now rather than at the next event-loop turn, so the scroll range is right.
  void ensureLaidOut() { executeDelayedItemsLayout(); }
  // While the list is not on screen (the other tab's), its rows have no place either: tools
  // reading the screen must not meet them as showing.
  QRect visualRect(const QModelIndex& index) const override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Plays the row as a double click does.
  void playRow(int row);
  // Selects the playing row when it changed.
  void followPlayingRow();
  // Makes row the current one without scrolling; an invalid index clears it.
  void setCurrentRowQuietly(const QModelIndex& index);
  void showContextMenu(int row, QPoint globalPosition);

  std::shared_ptr<FileListModel> playing_;
  // Guarded: the registry may let the controller go before the widgets.
  QPointer<SideBarController> sideBar_;
  FileListRowModel* model_;
};

}  // namespace zavix::app
