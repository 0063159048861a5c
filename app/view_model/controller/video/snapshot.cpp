/*
 * Saves frames as PNG files and gathers the text that goes into them. writeSnapshots checks its
 * input, builds one name per frame from cleaned parts and the position, and leaves encoding and
 * the search for a free name to writeOne. snapshotTextOf reads the panel's current record
 * according to its family and leaves out values it does not have. The caller passes the folder and
 * the text from one side to the other.
 */
#include "app/view_model/controller/video/snapshot.h"

#include <algorithm>
#include <string>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTimeZone>

#include "app/model/report/drv/frame_data.h"
#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/system/shared_preferences/preferences.h"
#include "app/utils/global/new_file.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "telemetry/track_builder.h"

namespace zavix::app {

namespace {

// A name part that came from elsewhere never leaves the folder nor hides the file.
QString namePart(const QString& text, const QString& fallback) {
  // The order matters: null characters go before the leading dots, because one in front of a dot
  // would shield it. "../clip" becomes ".._clip" and then "_clip"; "..." ends up empty and gives
  // the fallback.
  QString part = text;
  part.replace(QLatin1Char('/'), QLatin1Char('_'));
  part.remove(QChar(0));
  while (part.startsWith(QLatin1Char('.'))) part.remove(0, 1);
  return part.isEmpty() ? fallback : part;
}

QString clockText(std::chrono::milliseconds position) {
  // A negative position counts as zero. 3,723,045 ms gives "01-02-03.045"; the hours are not
  // wrapped at 24.
  const long long ms = std::max<long long>(0, position.count());
  return QString::asprintf("%02lld-%02lld-%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

// Writes one PNG into folder under stem.png, or the first free "stem (n).png"; the path or an error.
bool writeOne(const QString& folder, const QString& stem, const QImage& frame, const std::vector<SnapshotText>& text,
              QString& written, QString& error) {
  // The text chunks are set on this copy, so the caller's frame stays without them.
  QImage image = frame;
  for (const auto& chunk : text) {
    if (!chunk.key.isEmpty()) image.setText(chunk.key, chunk.value);
  }
  // Encoding into memory first means that a picture that cannot be encoded leaves no file behind,
  // and that each name tried below gets the same bytes without encoding again.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) {
    error = QStringLiteral("cannot write the picture: ") + writer.errorString();
    return false;
  }
  // The first try is the bare stem, then " (2)" up to " (9999)". Only a taken name moves on to the
  // next number; any other failure ends the search with the error from writeNewFile.
  for (int n = 1; n < 10000; ++n) {
    const QString name = stem + (n > 1 ? QStringLiteral(" (%1)").arg(n) : QString()) + QStringLiteral(".png");
    const QString destination = QDir(folder).filePath(name);
    switch (writeNewFile(destination, png, &error)) {
      case NewFileStatus::taken: continue;
      case NewFileStatus::failed: return false;
      case NewFileStatus::written: written = destination; return true;
    }
  }
  error = QStringLiteral("no free name for ") + stem + QStringLiteral(".png in ") + folder;
  return false;
}

QString speedText(double value, bool miles) {
  // Whole values lose the decimal: 60 gives "60 km/h", 60.5 gives "60.5 km/h".
  return QString::number(value, 'f', value == static_cast<long long>(value) ? 0 : 1) +
         (miles ? QStringLiteral(" mph") : QStringLiteral(" km/h"));
}

QString positionText(double latitude, double longitude) {
  return QString::number(latitude, 'f', 6) + QStringLiteral(", ") + QString::number(longitude, 'f', 6);
}

// The time in the video of an MP4 record: its key.
QString recordVideoTime(const InfoDataController& info, const DataStructAbstract* record, const QString& recordingPath) {
  const std::optional<int64_t> start = telemetry::startFromFileName(QFileInfo(recordingPath).fileName().toStdString());
  for (const auto& entry : info.subtitleMap().entries()) {
    // Matches by address, so the record must be the very object the map holds; an equal copy is
    // not found. No match gives an empty text, and the caller then leaves out the "Time" chunk.
    if (entry.record.get() != record || !entry.ms) continue;
    // The wall clock as a calendar without a zone: the camera's clock has none.
    if (start)
      return QDateTime::fromMSecsSinceEpoch(*start + *entry.ms, QTimeZone::utc())
          .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Turns the file name form into a clock: "00-00-05.250" becomes "00:00:05.250".
    return clockText(std::chrono::milliseconds(*entry.ms)).replace(QLatin1Char('-'), QLatin1Char(':'));
  }
  return {};
}

}  // namespace

SnapshotResult writeSnapshots(const QString& folder, const QString& recordingBaseName, std::chrono::milliseconds position,
                              const std::vector<std::pair<QString, QImage>>& frames,
                              const std::vector<SnapshotText>& text) {
  SnapshotResult result;
  if (frames.empty()) {
    result.error = QStringLiteral("no picture to save");
    return result;
  }
  // The folder must already exist here; creating it is the work of snapshotFolder.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    result.error = QStringLiteral("no such folder: ") + folder;
    return result;
  }
  const QString base = namePart(recordingBaseName, QStringLiteral("snapshot"));
  for (const auto& [label, image] : frames) {
    if (image.isNull()) {
      result.error = QStringLiteral("no picture of ") + label;
      return result;
    }
    // Base "20240501_083000", label "CH_1" and 5,250 ms give "20240501_083000_CH_1_00-00-05.250".
    const QString stem = base + QLatin1Char('_') + namePart(label, QStringLiteral("CH")) + QLatin1Char('_') + clockText(position);
    QString written;
    if (!writeOne(folder, stem, image, text, written, result.error)) return result;
    result.written.push_back(written);
  }
  return result;
}

QString snapshotFolder() {
  QString folder = UserPreferences::getSnapshotFolderPath();
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  // The result of mkpath is not looked at: a folder that could not be made fails the directory
  // check in writeSnapshots, which puts it into the error.
  QDir().mkpath(folder);
  return folder;
}

void setSnapshotFolder(const QString& folder) { UserPreferences::setSnapshotFolderPath(folder); }

std::vector<SnapshotText> snapshotTextOf(const InfoDataController& info, const QString& recordingPath) {
  const DataStructAbstract* record = info.currentData();
  if (!record) return {};
  std::vector<SnapshotText> text;
  // Empty values are dropped here, so the branches below can add a value without testing it first.
  auto add = [&text](const char* key, const QString& value) {
    if (!value.isEmpty()) text.push_back({QString::fromLatin1(key), value});
  };
  // The family decides the record's type; the cast only guards against a family changed under us.
  switch (info.infoFamily()) {
    case ModelType::KTL:
      if (const auto* frame = dynamic_cast<const KTLDrvFrame*>(record)) {
        add("Time", frame->time.isValid() ? frame->time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                          : QString::fromStdString(frame->timeString));
        if (frame->gps.state == GpsState::connected) add("Position", positionText(frame->gps.latitude, frame->gps.longitude));
        // The stored speed is in hundredths: 6050 becomes 60.5. Any unit other than "kmh" is
        // written as mph.
        add("Speed", speedText(frame->speed.speed / 100.0, frame->speed.unit != "kmh"));
      }
      break;
    case ModelType::VIGL:
      if (const auto* sample = dynamic_cast<const VIGLDataStruct*>(record)) {
        add("Time", recordVideoTime(info, record, recordingPath));
        if (sample->gpsFix != 0) add("Position", positionText(sample->gpsLat, sample->gpsLon));
        add("Speed", speedText(static_cast<double>(sample->speed), sample->speedUnit == 1));
      }
      break;
    case ModelType::TRAX:
    case ModelType::PRZ:
      if (const auto* sample = dynamic_cast<const TLGXDataStruct*>(record)) {
        add("Time", recordVideoTime(info, record, recordingPath));
        if (sample->gpsFix != 0) add("Position", positionText(sample->gpsLat, sample->gpsLon));
        // The vehicle bus when it reports, else the receiver's speed.
        const int64_t speed = sample->canSpeed >= 0 ? sample->canSpeed : sample->gpsSpeed;
        // A bus speed of 0 counts as a reading, so it is written as 0 whatever the receiver says;
        // only a negative one falls back to the receiver.
        add("Speed", speedText(static_cast<double>(speed), sample->isInch == 1));
      }
      break;
    case ModelType::UNKNOWN:
      return {};
  }
  // Every branch whose cast succeeds adds a speed, so an empty list means that no branch accepted
  // the record, and the events are then left out too.
  if (text.empty()) return {};
  add("Events", QString::fromStdString(info.eventInfoStateToString(*record)));
  return text;
}

}  // namespace zavix::app
