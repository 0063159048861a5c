#pragma once
// "LOADING..." while the drives are searched for a card: a dark card with a turning indicator.
// Modal, and the user cannot dismiss it; the search closes it. Lives on the UI thread.

#include "app/view/file_list/file_loading_dialog.h"

namespace zavix::app {

class SDCardLoadingDialog : public OwnerClosedDialog {
  Q_OBJECT
 public:
  explicit SDCardLoadingDialog(QWidget* parent);

  // Opens it over the context's window and returns it; close it with finish().
  static SDCardLoadingDialog* show(QWidget* context);
};

}  // namespace zavix::app
