#pragma once
// The modal veil that blocks the screen while something slow runs. Lives on the UI thread.
//
// The veil is a QDialog with the object name "blurLoadingDialog" covering its window.

class QWidget;

namespace zavix::app {

class BlurDialog {
 public:
  // Opens the veil unless a dialog is already open; never fails towards the caller.
  static void createBlurLoading(QWidget* context);
  // Closes the topmost open dialog, if any: the application's own dialogs first, else the
  // modal QDialog on top (which then closes as rejected).
  static void closeBlurLoadingDialog();
};

}  // namespace zavix::app
