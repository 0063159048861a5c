#pragma once
// The two dialogs of recovering a recording cut short: the question of the reference recording
// (shown with "Choose…" to pick another, then "Recover" or "Cancel"), and the progress with its
// "Cancel". Both have the look of the backup dialogs. Live on the UI thread.

#include <cstdint>
#include <vector>

#include "app/view/backup/backup_dialog_frame.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"

class QProgressBar;
class QPushButton;

namespace zavix::app {

class RecoverDialog : public BackupDialogFrame {
  Q_OBJECT
 public:
  RecoverDialog(std::vector<SideBarController::RecoverJob> jobs, QWidget* parent);

  // The jobs with the references as the dialog shows them now.
  const std::vector<SideBarController::RecoverJob>& jobs() const { return jobs_; }
  void setReference(std::size_t index, const QString& path);
  ElidedPathBox* referenceBox(std::size_t index) const { return boxes_.at(index); }
  QPushButton* chooseButton(std::size_t index) const { return chooseButtons_.at(index); }
  QPushButton* recoverButton() const { return recover_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  // Opens the MP4 picker (object name "recoverReferenceDialog") over the dialog.
  void choose(std::size_t index);
  void refresh();

  std::vector<SideBarController::RecoverJob> jobs_;
  std::vector<ElidedPathBox*> boxes_;
  std::vector<QPushButton*> chooseButtons_;
  QLabel* missing_ = nullptr;
  QPushButton* recover_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

class RecoverProgressDialog : public BackupDialogFrame {
  Q_OBJECT
 public:
  explicit RecoverProgressDialog(QWidget* parent);

  // The file being recovered: its name and place among the run's files.
  void setFile(const QString& name, int index, int count);
  void setProgress(int64_t progress, int64_t max);
  QProgressBar* bar() const { return bar_; }
  QPushButton* button() const { return button_; }
  QLabel* fileLabel() const { return file_; }

  // Escape, the close button and "Cancel" ask once for the cancel; the owner closes the dialog
  // when the work has stopped.
  void reject() override;

 signals:
  void cancelRequested();

 private:
  QLabel* file_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* button_ = nullptr;
  bool cancelling_ = false;
};

}  // namespace zavix::app
