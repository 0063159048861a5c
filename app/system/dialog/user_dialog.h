#pragma once
// The message dialog and the close confirmation. Lives on the UI thread.
//
// Both are real QDialogs over their window, opened with open(): a caller waits through the
// callback, never in a nested event loop. Their buttons carry their texts as accessible names
// (qtTrId("common_dialog.ok"), qtTrId("common_dialog.cancel")); the dialogs have the object name
// "userCustomDialog".

#include <functional>
#include <optional>

#include <QString>

class QWidget;

namespace zavix::app {

class UserCustomDialog {
 public:
  static UserCustomDialog& instance();

  // done gets "ok" when the dialog closes, or nothing when there was no window to show it over
  // (then it is called at once and nothing is shown).
  using Done = std::function<void(std::optional<QString> result)>;
  // detail, when given, is shown under the message in smaller type (the file a message is about;
  // object name "dialogDetail").
  void alertOkDialog(QWidget* context, const QString& message, Done done = {}, const QString& detail = {});
  // done gets "ok" or "cancel"; nothing when there was no window, or when the dialog was closed
  // from outside (BlurDialog::closeBlurLoadingDialog) without a button.
  void alertOkCancelDialog(QWidget* context, Done done);

  // The widget the dialogs are shown over: context while it is alive, else the application's
  // active window, else its first visible top-level window, else null.
  static QWidget* _safeContext(QWidget* context);
};

}  // namespace zavix::app
