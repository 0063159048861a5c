// Exporting a recording's track from the file list: the format question, the save dialog with a
// name that never replaces a file, the records read through the channel as the info panel reads
// them, and the file written whole or not at all.

#include <exception>
#include <string>

#include <QByteArray>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "app/system/dialog/user_dialog.h"
#include "app/system/shared_preferences/preferences.h"
#include "app/utils/global/key_temp_video_path.h"
#include "app/utils/global/new_file.h"
#include "app/utils/global/utils.h"
#include "app/view/file_list/track_export_dialog.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "runner/channel/method_channel.h"
#include "telemetry/drv_records.h"
#include "telemetry/mp4_records.h"
#include "telemetry/track_builder.h"
#include "telemetry/track_document.h"

namespace zavix::app {

namespace {

using telemetry::TrackFormat;

// The file the track is read from: the RCV file, else the front MP4 (a rear-only recording has
// its file in the front slot).
QString sourceOf(const FileListModel& entry) {
  // A missing front path becomes an empty string, which showTrackExportDialog takes to mean there
  // is nothing to export.
  return entry.exType == ExType::RCV ? entry.rcvPath : entry.filePath.value_or(QString());
}

// The label has to match the file sourceOf picks. A paired MP4 entry (ALL) therefore falls to the
// default and reads "Front", and a CH_2 entry reads "Rear" although its path sits in the front
// slot. An unknown camera leaves the label empty.
QString cameraOf(const FileListModel& entry) {
  if (entry.exType == ExType::RCV) return entry.channel >= 2 ? QStringLiteral("Front and rear") : QStringLiteral("Front");
  switch (entry.cameraType) {
    case CameraChannelType::CH_2:
      return QStringLiteral("Rear");
    case CameraChannelType::UNKNOWN:
      return {};
    default:
      return QStringLiteral("Front");
  }
}

// The start on the camera's clock: the name's date and time, else the entry's, both read as a
// wall clock whatever zone this computer is in.
int64_t startLocalMsOf(const FileListModel& entry, const QString& source) {
  // The file name wins over the entry's time; the entry is used only when the name yields no
  // start.
  if (const auto fromName = telemetry::startFromFileName(QFileInfo(source).fileName().toStdString())) return *fromName;
  const QDate date = entry.dateTime.date();
  if (!date.isValid()) return 0;
  // Built from calendar fields instead of a QDateTime conversion, which would shift the result by
  // this computer's zone. With a day number of 2 and a time of 00:00:01 it gives 2 * 86400000 +
  // 1000 = 172801000.
  return telemetry::daysFromCivil(date.year(), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())) *
             86400000LL +
         entry.dateTime.time().msecsSinceStartOfDay();
}

// A segment flagged as a fix but without points does not count, because it would draw nothing.
bool hasFix(const telemetry::TrackDocument& document) {
  for (const auto& segment : document.segments)
    if (segment.fix && !segment.points.empty()) return true;
  return false;
}

// exists() follows links, so a link whose target is gone reports false. The second test keeps such
// a name from being treated as free.
bool taken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// The stored text is the extension showTrackExportDialog saved. Text that names no known format,
// as before a first choice, falls back to GPX.
TrackFormat rememberedFormat() {
  return telemetry::trackFormatOf(UserPreferences::getTrackFormat().toStdString()).value_or(TrackFormat::gpx);
}

}  // namespace

// Only the last suffix is dropped here, unlike stemOf in the controller, which cuts at the first
// dot: "a.b.mp4" proposes "a.b" plus the format's extension.
QString SideBarController::trackExportPath(const FileListModel& entry, TrackFormat format) {
  const QFileInfo source(sourceOf(entry));
  const QString wanted = source.absolutePath() + QLatin1Char('/') + source.completeBaseName() + QLatin1Char('.') +
                         QLatin1String(telemetry::trackFormatExtension(format));
  try {
    return KeyTempVideoPath::getUniqueFilePath(wanted, trackNames_);
  } catch (const std::exception& e) {
    // The reason goes to the log only; the empty result tells showTrackExportDialog to show its
    // write error.
    qInfo().noquote() << "track export:" << e.what();
    return {};
  }
}

void SideBarController::showTrackExportDialog(QWidget* context, std::shared_ptr<FileListModel> entry,
                                              std::function<void(bool)> done) {
  // This is the only null check on the entry: the handlers below and exportTrack dereference it
  // freely.
  if (!entry || sourceOf(*entry).isEmpty()) {
    if (done) done(false);
    return;
  }
  auto* dialog = new TrackExportDialog(entry->exType == ExType::RCV, rememberedFormat(), context ? context->window() : nullptr);
  // Closing schedules the deletion for a later turn of the event loop, so the finished handler can
  // still read the chosen format and offset from the dialog.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Both dialogs are opened without blocking, so the controller or the widget may be destroyed
  // before an answer arrives. These pointers then turn null instead of dangling.
  QPointer<SideBarController> self(this);
  QPointer<QWidget> where(context);
  connect(dialog, &QDialog::finished, this, [self, where, dialog, entry, done](int result) {
    if (!self || result != QDialog::Accepted) {
      if (done) done(false);
      return;
    }
    const TrackFormat format = dialog->format();
    const std::optional<int> offset = dialog->utcOffsetMinutes();
    // Remembered as soon as the format question is accepted, even if the save dialog is cancelled
    // afterwards.
    UserPreferences::setTrackFormat(QLatin1String(telemetry::trackFormatExtension(format)));
    const QString proposed = self->trackExportPath(*entry, format);
    if (proposed.isEmpty()) {
      UserCustomDialog::instance().alertOkDialog(where.data(), qtTrId("track_export.write_error"), {},
                                                 QFileInfo(sourceOf(*entry)).absolutePath());
      if (done) done(false);
      return;
    }
    const QString extension = QLatin1String(telemetry::trackFormatExtension(format));
    auto* save = new QFileDialog(where ? where->window() : nullptr, qtTrId("track_export.save_title"));
    save->setObjectName(QStringLiteral("trackSaveDialog"));
    save->setAttribute(Qt::WA_DeleteOnClose);
    save->setOption(QFileDialog::DontUseNativeDialog);
    // Replacing is never offered: a chosen file that exists is refused below.
    save->setOption(QFileDialog::DontConfirmOverwrite);
    save->setAcceptMode(QFileDialog::AcceptSave);
    save->setFileMode(QFileDialog::AnyFile);
    save->setNameFilter(extension.toUpper() + QStringLiteral(" (*.") + extension + QLatin1Char(')'));
    // Appended when the user types a name without a suffix, before fileSelected is emitted, so the
    // check for an existing file sees the final path.
    save->setDefaultSuffix(extension);
    save->setDirectory(QFileInfo(proposed).absolutePath());
    save->selectFile(QFileInfo(proposed).fileName());
    // An accepted dialog emits fileSelected and then finished, a cancelled one only finished. The
    // shared flag lets the second handler tell the two apart, so that done is not called twice.
    auto answered = std::make_shared<bool>(false);
    connect(save, &QFileDialog::fileSelected, self, [self, where, entry, format, offset, done, answered](const QString& path) {
      *answered = true;
      if (!self || path.isEmpty()) {
        if (done) done(false);
        return;
      }
      // This check gives an early answer; a file that appears after it is still caught by the
      // status of writeNewFile.
      if (taken(path)) {
        UserCustomDialog::instance().alertOkDialog(where.data(), qtTrId("track_export.exists"), {},
                                                   QDir::toNativeSeparators(path));
        if (done) done(false);
        return;
      }
      self->exportTrack(where.data(), entry, format, offset, path, done);
    });
    connect(save, &QDialog::finished, self, [done, answered](int) {
      if (!*answered && done) done(false);
    });
    save->open();
  });
  dialog->open();
}

// Works in two stages: replied turns the channel's answer into a document or nothing, and finish
// writes the document and reports to the user. Neither captures the controller, so a late reply
// does not depend on it. The entry must not be null.
void SideBarController::exportTrack(QWidget* context, std::shared_ptr<FileListModel> entry, TrackFormat format,
                                    std::optional<int> utcOffsetMinutes, QString destination,
                                    std::function<void(bool)> done) {
  const QString source = sourceOf(*entry);
  telemetry::TrackSource trackSource{QFileInfo(source).fileName().toStdString(), cameraOf(*entry).toStdString(),
                                     startLocalMsOf(*entry, source), utcOffsetMinutes};
  const bool rcv = entry->exType == ExType::RCV;
  QPointer<QWidget> where(context);
  // Every outcome of the reading ends here. No document means no telemetry was found or the read
  // failed, and the user sees the same message for both.
  auto finish = [where, format, destination, done](std::optional<telemetry::TrackDocument> document) {
    if (!document) {
      UserCustomDialog::instance().alertOkDialog(where.data(), qtTrId("track_export.no_telemetry"));
      if (done) done(false);
      return;
    }
    const std::string text = telemetry::writeTrack(*document, format);
    QString error;
    const NewFileStatus status =
        writeNewFile(destination, QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
    // Replaces whatever text came back, since the name was free when the save dialog checked it.
    if (status == NewFileStatus::taken) error = QStringLiteral("a file of that name appeared meanwhile");
    if (status != NewFileStatus::written) {
      UserCustomDialog::instance().alertOkDialog(where.data(), qtTrId("track_export.write_error"), {},
                                                 QDir::toNativeSeparators(destination) + QLatin1Char('\n') + error);
      if (done) done(false);
      return;
    }
    // The CSV holds the records whether or not there was a fix; the other formats are the track.
    const bool empty = format != TrackFormat::csv && !hasFix(*document);
    const QString folder = QFileInfo(destination).absolutePath();
    // A track without a fix is still a written file, so only the message differs and done receives
    // true.
    Util::snackBarWithAction(qtTrId(empty ? "track_export.no_fix" : "track_export.saved"),
                             QDir::toNativeSeparators(destination), qtTrId("track_export.open_folder"),
                             [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }, where.data());
    if (done) done(true);
  };
  auto replied = [rcv, trackSource, finish](const MethodReply& reply) {
    std::optional<telemetry::TrackDocument> document;
    try {
      // A failed call only leaves the document empty; the details go to the log and finish shows
      // the message.
      if (reply.kind != MethodReply::Kind::Success) {
        qInfo().noquote() << (rcv ? "rcv2Json" : "getSubtitle") << "failed:" << QString::fromStdString(reply.errorMessage);
      } else if (rcv) {
        if (const std::string* text = reply.value.get<std::string>()) {
          const telemetry::DrvRecords records = telemetry::parseRcvDrvReply(*text);
          if (records.status == telemetry::DrvRecords::Status::loaded && records.data)
            document = telemetry::buildDrvTrack(*records.data, trackSource);
        }
      } else {
        // The MP4 reply is a map: "result" must be the string "success" and "stringlist" a single
        // string holding the records. Any other shape leaves the document empty.
        const ChannelValue* status = findKey(reply.value, "result");
        const ChannelValue* list = findKey(reply.value, "stringlist");
        if (status && status->is<std::string>() && *status->get<std::string>() == "success" && list &&
            list->is<std::string>()) {
          const telemetry::Mp4Records records = telemetry::parseMp4Records(*list->get<std::string>());
          if (!records.map.empty()) document = telemetry::buildMp4Track(records, trackSource);
        }
      }
    } catch (const std::exception& e) {
      // A parser or builder that throws is treated like a recording without telemetry.
      qInfo().noquote() << "track export:" << e.what();
      document.reset();
    }
    finish(std::move(document));
  };
  try {
    channel_.invokeMethod(rcv ? "rcv2Json" : "getSubtitle", ChannelMap{{"src", source.toStdString()}}, replied);
  } catch (const std::exception& e) {
    qInfo().noquote() << "track export:" << e.what();
    // A call that throws is turned into an error reply and sent down the same path, so the user
    // still gets a message and done still runs.
    MethodReply refused;
    refused.kind = MethodReply::Kind::Error;
    refused.errorMessage = e.what();
    replied(refused);
  }
}

}  // namespace zavix::app
