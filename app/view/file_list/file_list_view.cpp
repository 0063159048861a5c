#include "app/view/file_list/file_list_view.h"

#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include "app/view/file_list/file_list_row_delegate.h"
#include "app/view/file_list/file_list_style.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"

namespace zavix::app {

FileListView::FileListView(SideBarController* sideBar, QWidget* parent)
    : QListView(parent), sideBar_(sideBar), model_(new FileListRowModel(this)) {
  setModel(model_);
  setItemDelegate(new FileListRowDelegate(this));
  // Every row has the same height, so the view never measures rows it does not show.
  setUniformItemSizes(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalScrollBar()->setSingleStep(file_list_style::kRowHeight);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(QStringLiteral("file list"));
  verticalScrollBar()->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { background: #202326; width: 10px; margin: 0; }"
      "QScrollBar::handle:vertical { background: #4A5159; min-height: 24px; border-radius: 4px; margin: 1px; }"
      "QScrollBar::handle:vertical:hover { background: #5E666F; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

QMenu* FileListView::createContextMenu(int row) {
  const auto entry = model_->entryAt(row);
  if (!entry || entry->playFailed) return nullptr;
  auto* menu = new QMenu;
  auto* backup = menu->addAction(QIcon(QStringLiteral(":/assets/file_list/backup.png")), QStringLiteral("Backup"));
  connect(backup, &QAction::triggered, menu, [entry] {
    // The single-recording backup dialog is opened here (BackupController::showSaveDialog for
    // this entry) once the backup controller exists.
    (void)entry;
  });
  return menu;
}

void FileListView::contextMenuEvent(QContextMenuEvent* event) {
  // Mouse context menus reach us through the viewport, so the position is the viewport's.
  const QModelIndex index = indexAt(event->pos());
  QMenu* menu = index.isValid() ? createContextMenu(index.row()) : nullptr;
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // popup, not exec: no nested event loop, and tests can find the open menu.
  menu->popup(event->globalPos());
  event->accept();
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  const auto entry = index.isValid() ? model_->entryAt(index.row()) : nullptr;
  if (entry && sideBar_ && event->button() == Qt::LeftButton) {
    sideBar_->listDoubleTap(this, entry);
    event->accept();
    return;
  }
  QListView::mouseDoubleClickEvent(event);
}

}  // namespace zavix::app
