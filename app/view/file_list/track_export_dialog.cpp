/*
 * Asks for a track's file format and, unless the recording is RCV, an offset from UTC, and lets
 * the owner read both back. Each edit of the offset runs refresh(), which sets the OK button and
 * the hint with the same parser that utcOffsetMinutes() uses, so the two agree on what is
 * readable. For RCV the constructor disables the field, and both methods test that state later.
 */
#include "app/view/file_list/track_export_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "telemetry/track_builder.h"

namespace zavix::app {

namespace {

using telemetry::TrackFormat;

struct FormatChoice {
  TrackFormat format;
  const char* label;
};
// The order here is the order in the box; a new format needs a row to be offered.
constexpr FormatChoice kFormats[] = {
    {TrackFormat::gpx, "GPX"}, {TrackFormat::kml, "KML"}, {TrackFormat::geojson, "GeoJSON"}, {TrackFormat::csv, "CSV"}};

}  // namespace

TrackExportDialog::TrackExportDialog(bool rcv, TrackFormat format, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("trackExportDialog"));
  setWindowTitle(qtTrId("track_export.title"));
  setAccessibleName(windowTitle());

  format_ = new QComboBox(this);
  format_->setObjectName(QStringLiteral("trackFormatBox"));
  format_->setAccessibleName(qtTrId("track_export.format"));
  for (const FormatChoice& choice : kFormats) {
    format_->addItem(QString::fromLatin1(choice.label), static_cast<int>(choice.format));
    // The item just added is the last one, at count() - 1. With no match the box keeps its first
    // entry.
    if (choice.format == format) format_->setCurrentIndex(format_->count() - 1);
  }

  offset_ = new QLineEdit(this);
  offset_->setObjectName(QStringLiteral("utcOffsetEdit"));
  offset_->setAccessibleName(qtTrId("track_export.utc_offset"));
  offset_->setPlaceholderText(QStringLiteral("+09:00"));
  hint_ = new QLabel(this);
  hint_->setObjectName(QStringLiteral("utcOffsetHint"));
  hint_->setWordWrap(true);
  // The hint set here stays, since refresh() returns early on a disabled field and so leaves the
  // OK button enabled too.
  if (rcv) {
    offset_->setEnabled(false);
    hint_->setText(qtTrId("track_export.rcv_zone"));
  }
  hint_->setAccessibleName(hint_->text());

  auto* form = new QFormLayout;
  auto* formatLabel = new QLabel(qtTrId("track_export.format"), this);
  formatLabel->setBuddy(format_);
  auto* offsetLabel = new QLabel(qtTrId("track_export.utc_offset"), this);
  offsetLabel->setBuddy(offset_);
  form->addRow(formatLabel, format_);
  form->addRow(offsetLabel, offset_);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(qtTrId("track_export.ok"), QDialogButtonBox::AcceptRole);
  ok_->setObjectName(QStringLiteral("trackExportOk"));
  ok_->setAccessibleName(ok_->text());
  ok_->setDefault(true);
  cancel_ = buttons->addButton(qtTrId("track_export.cancel"), QDialogButtonBox::RejectRole);
  cancel_->setObjectName(QStringLiteral("trackExportCancel"));
  cancel_->setAccessibleName(cancel_->text());
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addWidget(hint_);
  column->addWidget(buttons);

  connect(offset_, &QLineEdit::textChanged, this, [this] { refresh(); });
  // Gives an MP4 recording its first hint, while the field is still empty.
  refresh();
}

// The item data holds the enum as an int, so the cast undoes the one made in the constructor.
TrackFormat TrackExportDialog::format() const { return static_cast<TrackFormat>(format_->currentData().toInt()); }

std::optional<int> TrackExportDialog::utcOffsetMinutes() const {
  const QString text = offset_->text().trimmed();
  if (!offset_->isEnabled() || text.isEmpty()) return std::nullopt;
  return telemetry::parseUtcOffset(text.toStdString());
}

void TrackExportDialog::refresh() {
  if (!offset_->isEnabled()) return;
  const QString text = offset_->text().trimmed();
  // Empty counts as readable because the offset is optional; blanks alone are trimmed away and
  // keep the OK button enabled.
  const bool readable = text.isEmpty() || telemetry::parseUtcOffset(text.toStdString()).has_value();
  ok_->setEnabled(readable);
  hint_->setText(readable ? qtTrId("track_export.utc_offset_note") : qtTrId("track_export.utc_offset_invalid"));
  hint_->setAccessibleName(hint_->text());
}

}  // namespace zavix::app
