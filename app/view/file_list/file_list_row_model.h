#pragma once
// The rows of one tab: a read-only view of a recording list for QListView. The entries stay owned
// by the side bar controller's lists; this model only keeps a copy of the list of pointers, so a
// flag set on an entry shows after refresh(). Lives on the UI thread.

#include <memory>

#include <QAbstractListModel>

#include "app/view_model/controller/file_list/side_bar_controller.h"

namespace zavix::app {

class FileListRowModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    NumberRole = Qt::UserRole + 1,  // "001", counted in this list
    TitleRole,                      // the whole title
    EventTextRole,                  // the event name, or "corrupted" after a failed play
    SelectedRole,                   // bool
    PlayFailedRole,                 // bool
  };

  explicit FileListRowModel(QObject* parent = nullptr);

  void setEntries(FileList entries);
  const FileList& entries() const { return entries_; }
  std::shared_ptr<FileListModel> entryAt(int row) const;
  // Entry flags changed behind our back: repaint every row.
  void refresh();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The badge text of a row: its position in the list from 1, at least three digits.
  static QString numberText(int row);

 private:
  FileList entries_;
};

}  // namespace zavix::app
