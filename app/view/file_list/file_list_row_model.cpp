/*
 * Serves a list of recordings to a Qt view, one row for each entry, with the values read from the
 * shared entry at the time of the call. setEntries swaps the whole list inside a model reset,
 * while refresh announces that flags on the held entries changed. data looks rows up through
 * entryAt, so a bad row ends in an empty QVariant.
 */
#include "app/view/file_list/file_list_row_model.h"

#include <utility>

namespace zavix::app {

namespace {
const QString kCorrupted = QStringLiteral("corrupted");
}

FileListRowModel::FileListRowModel(QObject* parent) : QAbstractListModel(parent) {}

void FileListRowModel::setEntries(FileList entries) {
  // A reset makes attached views drop their old indexes, so the swap has to sit between these two
  // calls.
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

std::shared_ptr<FileListModel> FileListRowModel::entryAt(int row) const {
  if (row < 0 || row >= entries_.size()) return nullptr;
  return entries_.at(row);
}

void FileListRowModel::refresh() {
  // With no rows the last index below would be row -1, which is not valid.
  if (entries_.isEmpty()) return;
  emit dataChanged(index(0), index(static_cast<int>(entries_.size()) - 1));
}

int FileListRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

// Row 0 gives "001" and row 41 gives "042"; padding does not cut, so row 1233 gives "1234".
QString FileListRowModel::numberText(int row) { return QString::number(row + 1).rightJustified(3, u'0'); }

QVariant FileListRowModel::data(const QModelIndex& index, int role) const {
  const auto entry = index.isValid() ? entryAt(index.row()) : nullptr;
  if (!entry) return {};
  const QString eventText = entry->playFailed ? kCorrupted : entry->eventName;
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
    case Qt::ToolTipRole:
      return entry->title;
    case Qt::AccessibleTextRole:
      // What a screen reader says for the row: everything the row paints.
      return numberText(index.row()) + u' ' + entry->title + u' ' + eventText;
    case NumberRole:
      return numberText(index.row());
    case EventTextRole:
      return eventText;
    case SelectedRole:
      return entry->isSelected;
    case PlayFailedRole:
      return entry->playFailed;
    default:
      return {};
  }
}

QHash<int, QByteArray> FileListRowModel::roleNames() const {
  // Starting from the base names keeps Qt's standard roles available beside these.
  auto names = QAbstractListModel::roleNames();
  names.insert(NumberRole, "number");
  names.insert(TitleRole, "title");
  names.insert(EventTextRole, "eventText");
  names.insert(SelectedRole, "selected");
  names.insert(PlayFailedRole, "playFailed");
  return names;
}

}  // namespace zavix::app
