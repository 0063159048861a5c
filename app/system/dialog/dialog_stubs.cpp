// Placeholder bodies until the dialogs are built: nothing is shown.
#include "app/system/dialog/blur_dialog.h"
#include "app/system/dialog/user_dialog.h"

namespace zavix::app {

UserCustomDialog& UserCustomDialog::instance() {
  static UserCustomDialog dialog;
  return dialog;
}
void UserCustomDialog::alertOkDialog(QWidget*, const QString&, Done done) {
  if (done) done(std::nullopt);
}
void UserCustomDialog::alertOkCancelDialog(QWidget*, Done done) {
  if (done) done(std::nullopt);
}
void BlurDialog::createBlurLoading(QWidget*) {}
void BlurDialog::closeBlurLoadingDialog() {}

}  // namespace zavix::app
