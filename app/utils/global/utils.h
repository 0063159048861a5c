#pragma once
// Formatting helpers and the transient notification. Lives on the UI thread.

#include <chrono>
#include <functional>

#include <QString>

class QDateTime;
class QWidget;

namespace zavix::app {

class Util {
 public:
  // "mm:ss", or "hh:mm:ss" from one hour on, after rounding up to a tenth of a second (59.95 s
  // reads 01:00). Negative durations read as zero.
  static QString formatDuration(std::chrono::microseconds duration);
  // Whole miles per hour, halves rounded away from zero.
  static double kmToMph(double kmh);
  // "yyyy-MM-dd HH:mm:ss".
  static QString dateTimeToString(const QDateTime& dateTime);
  // Shows title and message in a banner over the window (context's, else the active one) for a
  // few seconds. While a banner is showing, another one is dropped. Returns whether it showed.
  static bool snackBar(const QString& title, const QString& message, QWidget* context = nullptr);
  // A banner with one button (object name "snackBarAction") that runs action and closes it. An
  // offer the user may act on must not be lost, so it replaces a banner already showing, and it
  // stays longer.
  static bool snackBarWithAction(const QString& title, const QString& message, const QString& actionText,
                                 std::function<void()> action, QWidget* context = nullptr);
  // Removes one trailing separator, "\" or "/" (folders are stored with a trailing "/" here).
  static QString removeTrailingBackslash(const QString& text);

  static constexpr int kSnackBarMilliseconds = 3000;
  static constexpr int kActionSnackBarMilliseconds = 10000;
};

}  // namespace zavix::app
