#pragma once
// The modal veil that blocks the screen while something slow runs. Lives on the UI thread.

class QWidget;

namespace zavix::app {

class BlurDialog {
 public:
  // Opens the veil unless a dialog is already open; never fails towards the caller.
  static void createBlurLoading(QWidget* context);
  // Closes the topmost open dialog, if any.
  static void closeBlurLoadingDialog();
};

}  // namespace zavix::app
