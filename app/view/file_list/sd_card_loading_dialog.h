#pragma once
// "LOADING..." while the drives are searched for a card: a dark card with a turning indicator.
// Modal, and the user cannot dismiss it; the search closes it. Lives on the UI thread.

#include <QDialog>

namespace zavix::app {

class SDCardLoadingDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SDCardLoadingDialog(QWidget* parent);

  // Opens it over the context's window and returns it; close it with finish().
  static SDCardLoadingDialog* show(QWidget* context);
  // Closes and deletes the dialog.
  void finish();
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool finishing_ = false;
};

}  // namespace zavix::app
