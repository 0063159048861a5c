#include "app/view/file_list/file_list_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include "app/view/file_list/file_list_row_delegate.h"
#include "app/view/file_list/file_list_style.h"
#include "app/view_model/controller/backup/backup_controller.h"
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
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    playing_.reset();
    followPlayingRow();
  });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { followPlayingRow(); });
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
  if (!entry) return nullptr;
  if (entry->playFailed) {
    // A recording cut short can be rebuilt; nothing else is offered for one that failed.
    if (!sideBar_ || !sideBar_->isCorruptedMP4(*entry)) return nullptr;
    auto* menu = new QMenu;
    auto* recover = menu->addAction(QStringLiteral("Recover…"));
    QPointer<SideBarController> sideBar(sideBar_);
    QPointer<FileListView> self(this);
    connect(recover, &QAction::triggered, menu, [entry, sideBar, self] {
      if (sideBar && self) sideBar->showRecoverDialog(self, entry);
    });
    return menu;
  }
  auto* menu = new QMenu;
  auto* backup = menu->addAction(QIcon(QStringLiteral(":/assets/file_list/backup.png")), QStringLiteral("Backup"));
  // The panel that holds the list knows the backup controller; a list on its own has none.
  QPointer<QObject> controller;
  for (const QObject* holder = this; holder && !controller; holder = holder->parent())
    controller = holder->property("zavixBackupController").value<QPointer<QObject>>();
  QPointer<FileListView> self(this);
  connect(backup, &QAction::triggered, menu, [entry, controller, self] {
    if (auto* backupController = qobject_cast<BackupController*>(controller.data()); backupController && self)
      backupController->showSaveDialog(self, entry);
  });
  auto* track = menu->addAction(qtTrId("track_export.menu"));
  track->setObjectName(QStringLiteral("trackExportAction"));
  QPointer<SideBarController> sideBar(sideBar_);
  connect(track, &QAction::triggered, menu, [entry, sideBar, self] {
    if (sideBar && self) sideBar->showTrackExportDialog(self, entry);
  });
  return menu;
}

void FileListView::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() == QContextMenuEvent::Keyboard) {
    // The menu key: the menu of the selected row, at the row.
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    const QRect row = QListView::visualRect(current);
    showContextMenu(current.row(), viewport()->mapToGlobal(row.bottomLeft()));
    event->accept();
    return;
  }
  // Mouse context menus reach us through the viewport, so the position is the viewport's.
  const QModelIndex index = indexAt(event->pos());
  if (!index.isValid()) return;
  showContextMenu(index.row(), event->globalPos());
  event->accept();
}

void FileListView::showContextMenu(int row, QPoint globalPosition) {
  QMenu* menu = createContextMenu(row);
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // popup, not exec: no nested event loop, and tests can find the open menu.
  menu->popup(globalPosition);
}

QRect FileListView::visualRect(const QModelIndex& index) const {
  if (!isVisible()) return {};
  return QListView::visualRect(index);
}

void FileListView::playRow(int row) {
  const auto entry = model_->entryAt(row);
  if (entry && sideBar_) sideBar_->listDoubleTap(this, entry);
}

void FileListView::followPlayingRow() {
  std::shared_ptr<FileListModel> playing;
  int row = -1;
  for (int i = 0; i < model_->rowCount(); ++i) {
    if (auto entry = model_->entryAt(i); entry && entry->isSelected) {
      playing = std::move(entry);
      row = i;
      break;
    }
  }
  if (playing == playing_) return;
  playing_ = playing;
  if (row < 0) return;
  const QModelIndex index = model_->index(row);
  selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  // With the keyboard here the arrows go on from the one playing.
  if (hasFocus()) setCurrentRowQuietly(index);
}

void FileListView::setCurrentRowQuietly(const QModelIndex& index) {
  // The list keeps its scroll place: the side bar decides where the playing row is shown.
  const bool scrolls = hasAutoScroll();
  setAutoScroll(false);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  setAutoScroll(scrolls);
}

void FileListView::focusInEvent(QFocusEvent* event) {
  // The keyboard starts at the selected row (the playing one, or where it was left).
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (!currentIndex().isValid() && !selected.isEmpty()) setCurrentRowQuietly(selected.front());
  QListView::focusInEvent(event);
}

void FileListView::focusOutEvent(QFocusEvent* event) {
  QListView::focusOutEvent(event);
  // Tools take the current row for the focused object; without the keyboard here there is none.
  // A menu opened from the list gives it back.
  if (event->reason() != Qt::PopupFocusReason) setCurrentRowQuietly(QModelIndex());
}

void FileListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
      playRow(current.row());
      event->accept();
      return;
    }
  }
  QListView::keyPressEvent(event);
}

void FileListView::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  // The rows paint the playing one; the keyboard's row gets a ring while the list has the focus.
  const QModelIndex current = currentIndex();
  if (!hasFocus() || !current.isValid()) return;
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x30, 0xB0, 0xC7), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(QListView::visualRect(current)).adjusted(1, 1, -1, -1), 3, 3);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  const auto entry = index.isValid() ? model_->entryAt(index.row()) : nullptr;
  if (entry && sideBar_ && event->button() == Qt::LeftButton) {
    playRow(index.row());
    event->accept();
    return;
  }
  QListView::mouseDoubleClickEvent(event);
}

}  // namespace zavix::app
