#pragma once
// The message dialog and the close confirmation. Lives on the UI thread.

#include <functional>
#include <optional>

#include <QString>

class QWidget;

namespace zavix::app {

class UserCustomDialog {
 public:
  static UserCustomDialog& instance();

  // done gets "ok" when the dialog closes, or nothing when there was no window to show it over.
  using Done = std::function<void(std::optional<QString> result)>;
  void alertOkDialog(QWidget* context, const QString& message, Done done = {});
  // done gets "ok" or "cancel".
  void alertOkCancelDialog(QWidget* context, Done done);
};

}  // namespace zavix::app
