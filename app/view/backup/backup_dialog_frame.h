#pragma once
// The common look of the backup dialogs: a frameless modal QDialog with a title strip (the title
// centred, a window-style close button at its right), a light body, flat light-grey buttons and
// check boxes with a black tick. Lives on the UI thread.

#include <QDialog>
#include <QLabel>
#include <QString>

class QCheckBox;
class QHBoxLayout;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace zavix::app {

class ElidedPathBox;

class BackupDialogFrame : public QDialog {
  Q_OBJECT
 public:
  BackupDialogFrame(const QString& title, QSize size, QWidget* parent);

  QToolButton* closeButton() const { return closeButton_; }

 protected:
  // Where the dialog's own content goes, under the title strip.
  QVBoxLayout* body() const { return body_; }
  // Runs once, after the first frame: the dialogs fill their fields only then.
  virtual void afterFirstFrame() {}
  void showEvent(QShowEvent* event) override;
  // The title strip moves the frameless dialog, as a window's caption would.
  bool eventFilter(QObject* watched, QEvent* event) override;

  QCheckBox* checkBox(const QString& text);
  QPushButton* flatButton(const QString& text);
  // The dialogs' "Save" (the default) and "Cancel", to the right.
  QHBoxLayout* saveCancelRow(QPushButton*& save, QPushButton*& cancel);
  // The folder button of the "Path :" row.
  QToolButton* folderButton();
  // The "Path :" row: its label, the path box and the folder button, made in parent.
  QHBoxLayout* pathRow(QWidget* parent, ElidedPathBox*& box, QToolButton*& button);

 private:
  QWidget* strip_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QToolButton* closeButton_ = nullptr;
  bool shown_ = false;
};

// A one-line box showing a path, cut with an ellipsis in the middle when it does not fit; the
// whole path stays readable as the tooltip and the accessible description.
class ElidedPathBox : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedPathBox(const QString& accessibleName, QWidget* parent = nullptr);
  void setPath(const QString& path);
  QString path() const { return path_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  QString path_;
};

}  // namespace zavix::app
