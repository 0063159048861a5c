/*
 * Blocks a window with a shade during slow work and later takes it away. No pointer to the veil is
 * kept: closing finds the open dialog again through OverlayDialog's list, then through Qt's active
 * modal widget.
 */
#include "app/system/dialog/blur_dialog.h"

#include <exception>

#include <QApplication>
#include <QDialog>

#include "app/system/dialog/overlay_dialog.h"

namespace zavix::app {

namespace {

QDialog* foreignModalDialog() {
  // The cast gives null both when nothing is modal and when the modal widget is not a QDialog.
  QWidget* modal = QApplication::activeModalWidget();
  return qobject_cast<QDialog*>(modal);
}

}  // namespace

void BlurDialog::createBlurLoading(QWidget* context) {
  try {
    if (OverlayDialog::topmost() != nullptr || foreignModalDialog() != nullptr) return;
    QWidget* host = dialogContext(context);
    if (host == nullptr) return;
    auto* veil = new OverlayDialog(host->window(), OverlayDialog::Backdrop::Shade);
    veil->setObjectName("blurLoadingDialog");
    veil->setAccessibleName("Loading");
    veil->openOverWindow();
  } catch (const std::exception&) {
    // The veil is a courtesy; the slow work goes on without it.
  }
}

void BlurDialog::closeBlurLoadingDialog() {
  if (OverlayDialog* top = OverlayDialog::topmost()) {
    top->finishWith(std::nullopt);
    return;
  }
  if (QDialog* modal = foreignModalDialog()) modal->reject();
}

}  // namespace zavix::app
