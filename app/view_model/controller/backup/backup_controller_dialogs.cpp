// The dialog openers, apart from the rest so the controller builds and is tested without the
// dialogs.

#include <QDialog>

#include "app/view/backup/backup_list_dialog.h"
#include "app/view/backup/backup_single_dialog.h"
#include "app/view/backup/rcv_backup_list_dialog.h"
#include "app/view/backup/start_backup_progress_dialog.h"
#include "app/view_model/controller/backup/backup_controller.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"

namespace zavix::app {

// Shows the choice dialog, then the progress dialog. No result means there is nothing to export,
// and the method just returns.
void BackupController::showSaveDialog(QWidget* context, std::shared_ptr<FileListModel> entry) {
  if (!entry) return;
  pauseVideo();
  std::optional<PreparedBackup> result;
  {
    // The inner block destroys the choice dialog before the progress dialog opens, so the result
    // has to be taken out first.
    SaveSingleDialog dialog(*this, entry, context);
    dialog.setModal(true);
    dialog.exec();
    result = dialog.result();
  }
  if (result) createBackupProgress(context, result->type, std::move(result->data));
}

void BackupController::_showSaveListDialog(QWidget* context) {
  pauseVideo();
  auto* sideBar = controllers_.find<SideBarController>();
  if (sideBar == nullptr) return;
  // Tab 1 is the event list; any other index exports the normal list.
  const bool event = sideBar->tabIndex() == 1;
  const FileList& tab = event ? sideBar->eventFileList() : sideBar->normalFileList();
  if (tab.isEmpty()) return;
  // A copy of the pointers keeps the set of entries fixed while exec runs its own event loop and
  // the side bar may change.
  std::vector<std::shared_ptr<FileListModel>> list(tab.begin(), tab.end());
  const QString title = event ? QStringLiteral("EVENT") : QStringLiteral("NORMAL");
  std::optional<PreparedBackup> result;
  // The first entry decides for the whole tab which dialog opens; a null first entry leads to the
  // MP4 one.
  if (list.front() && list.front()->exType == ExType::RCV) {
    RCVBackupListDialog dialog(*this, list, title, context);
    dialog.setModal(true);
    dialog.exec();
    result = dialog.result();
  } else {
    BackupListDialog dialog(*this, title, list, context);
    dialog.setModal(true);
    dialog.exec();
    result = dialog.result();
  }
  if (result) createBackupProgress(context, result->type, std::move(result->data));
}

// Returns only after the progress dialog has closed, so the controller and context must stay alive
// that long.
void BackupController::createBackupProgress(QWidget* context, BackupType type, std::vector<BackupRequest> data) {
  StartBackupProgressDialog dialog(*this, type, std::move(data), context);
  dialog.setModal(true);
  dialog.exec();
}

}  // namespace zavix::app
