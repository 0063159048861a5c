#pragma once
// The question before a track export: the file format and, for MP4 recordings, the camera's
// offset from UTC (RCV recordings carry their own zone, so the field is off for them). An offset
// that does not read keeps "Export" disabled and says how to write it. Lives on the UI thread.

#include <optional>

#include <QDialog>

#include "telemetry/track_document.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zavix::app {

class TrackExportDialog : public QDialog {
  Q_OBJECT
 public:
  TrackExportDialog(bool rcv, telemetry::TrackFormat format, QWidget* parent);

  telemetry::TrackFormat format() const;
  // Minutes east of UTC; none when the field is empty (the camera's clock is written as it is),
  // disabled or unreadable.
  std::optional<int> utcOffsetMinutes() const;

  QComboBox* formatBox() const { return format_; }
  QLineEdit* offsetEdit() const { return offset_; }
  QLabel* offsetHint() const { return hint_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void refresh();

  QComboBox* format_ = nullptr;
  QLineEdit* offset_ = nullptr;
  QLabel* hint_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace zavix::app
