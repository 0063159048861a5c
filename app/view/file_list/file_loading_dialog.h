#pragma once
// "File Loading..." while a load groups its files: a bar with "n/100" beside it, or a running
// indicator. Modal, and the user cannot dismiss it; the loader closes it. Lives on the UI thread.

#include <QDialog>

class QLabel;
class QProgressBar;

namespace zavix::app {

// A dialog only its owner closes: Escape and the window's close button do nothing.
class OwnerClosedDialog : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;
  // Closes and deletes the dialog.
  void finish();
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool finishing_ = false;
};

class FileLoadingDialog : public OwnerClosedDialog {
  Q_OBJECT
 public:
  FileLoadingDialog(QWidget* parent, bool withBar);

  // Opens it over the context's window and returns it; close it with finish().
  static FileLoadingDialog* show(QWidget* context, bool withBar);

  void setValue(int value);
  int value() const { return value_; }
  QString valueText() const;

 private:
  QProgressBar* bar_ = nullptr;
  QLabel* valueLabel_ = nullptr;
  int value_ = 0;
};

}  // namespace zavix::app
