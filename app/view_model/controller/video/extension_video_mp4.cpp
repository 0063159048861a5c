// Loading an MP4 recording: its telemetry first, then a repaired copy where the camera's files
// need one, then the players.

#include <exception>

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

#include "app/system/dialog/blur_dialog.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/utils/global/join.h"
#include "app/utils/global/temp_video_files.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "runner/channel/method_channel.h"

namespace zavix::app {

namespace {

// Files written by this muxer version play badly unless remuxed, whatever the camera.
constexpr const char* kAlwaysRepairEncoder = "Lavf57.66.102";

// A missing reply, a missing key and a value that is not text all give an empty string, which
// never equals the encoder name and so never forces a repair.
std::string encoderOf(const std::optional<ChannelValue>& reply) {
  if (!reply) return {};
  const ChannelValue* value = findKey(*reply, "encoder");
  const std::string* text = value ? value->get<std::string>() : nullptr;
  return text ? *text : std::string();
}

}  // namespace

// Decides by device family alone; the encoder found in the file is a separate reason for repair,
// checked by initVideoMP4. Without a main controller the family is unknown and the answer is no.
bool MainVideoController::isNeedRestoreMP4() const {
  const auto* main = controllers_.find<MainController>();
  if (!main) return false;
  return main->modelType() == ModelType::TRAX || main->modelType() == ModelType::PRZ;
}

void MainVideoController::restoreMP4(const QString& source, const QString& destination,
                                     std::function<void(bool)> done) {
  auto finish = once(std::move(done));
  try {
    channel_.invokeMethod("restoreMP4",
                          ChannelMap{{"src", source.toStdString()}, {"dst", destination.toStdString()}},
                          [finish](const MethodReply& reply) {
                            if (reply.kind != MethodReply::Kind::Success) {
                              qInfo().noquote() << "restoreMP4 failed:" << QString::fromStdString(reply.errorMessage);
                              finish(false);
                              return;
                            }
                            // A reply can arrive as a success and still carry the text "failed",
                            // so the value is tested as well as the kind.
                            finish(reply.value != ChannelValue("failed"));
                          });
  } catch (const std::exception& e) {
    qInfo().noquote() << "restoreMP4:" << e.what();
    finish(false);
  }
}

void MainVideoController::initVideoMP4(QWidget* context, std::shared_ptr<FileListModel> entry,
                                       std::function<void(bool)> done) {
  auto finish = once(std::move(done));
  // Every stage below runs from a callback or timer and compares this number first. Raising it
  // here makes the stages of earlier loads stop at their next check.
  const uint64_t load = ++loadGeneration_;
  context_ = context;
  // A later load took over: this one ends quietly, its veil and alerts are the newer load's.
  auto stale = [this, load, finish]() {
    if (isCurrentLoad(load)) return false;
    qInfo().noquote() << "mp4 load replaced";
    finish(false);
    return true;
  };
  // The alert names the file it is about: with a folder of recordings, the text alone does not
  // say which one.
  const QString shownFile = QFileInfo(entry->filePath.value_or(entry->filePathRear.value_or(QString()))).fileName();
  auto fail = [this, finish, shownFile](const QString& message) {
    closeVeil();
    alert(message, shownFile);
    finish(false);
  };

  // The veil is only decoration: if it cannot be shown, the load goes on without it.
  try {
    BlurDialog::createBlurLoading(context);
  } catch (...) {
  }
  const QString frontPath = entry->filePath.value_or(QString());
  const QString rearPath = entry->filePathRear.value_or(QString());

  // Runs whether or not telemetry was found. The reply is used only for the encoder name, so a
  // recording without telemetry still plays.
  auto afterSubtitle = [=, this](std::optional<ChannelValue> reply) {
    if (stale()) return;
    emit loadStep(QStringLiteral("telemetry"));
    const bool forceRepair = encoderOf(reply) == kAlwaysRepairEncoder;
    // Another load can start during this wait, so the check is made again inside.
    QTimer::singleShot(100, this, [=, this]() {
      if (stale()) return;
      // Two channels need a rear path whose file exists. With a path to a missing file the count
      // is 1, and the repair below then skips the rear file.
      entry->channel = rearPath.isEmpty() ? 1 : (QFileInfo::exists(rearPath) ? 2 : 1);

      setIsVideoLoaded(false);
      // Must be read before dropPlayers: it tells whether there were players to let go of, and so
      // whether to wait before touching files.
      const bool hadPlayers = frontPlayer() != nullptr;
      dropPlayers();

      auto checkAndPlay = [=, this]() {
        if (stale()) return;
        // The recording before this one is gone from the players: its copies are not needed.
        releaseTempVideos();
        const QFileInfo front(frontPath);
        // A missing front file and an empty one get different messages. Both are caught here,
        // before any repair or player is started.
        if (frontPath.isEmpty() || !front.exists()) return fail(QStringLiteral("Video Not Exist"));
        if (front.size() == 0) return fail(QStringLiteral("Video is Corrupted"));

        // Shared because the lambdas capture by copy: the repair callbacks replace the path and
        // startPlayers, running later, must see the new one. A plain string would still hold the
        // original path.
        auto frontFile = std::make_shared<QString>(frontPath);
        auto rearFile = std::make_shared<QString>(rearPath);
        auto startPlayers = [=, this]() {
          if (stale()) return;
          emit loadStep(QStringLiteral("repair"));
          // Clears the duration of the previous recording before setVideo starts on the new one.
          if (auto* info = controllers_.find<InfoDataController>()) info->setVideoDurationSec(0);
          setVideo(entry, *frontFile, *rearFile, [=, this](bool ok) {
            if (stale()) return;
            if (!ok) {
              // Remembered so that the list can offer to recover it.
              if (auto* side = controllers_.find<SideBarController>()) side->markCorruptedMP4(*entry);
              return fail(QStringLiteral("MP4 File is Corrupted"));
            }
            // The flag from the map is ignored, so playback starts whatever initMap reports. Only
            // here is the video marked as loaded and the veil taken away.
            auto started = [=, this](bool) {
              if (stale()) return;
              setIsVideoLoaded(true);
              emit loadStep(QStringLiteral("loaded"));
              closeVeil();
              // The caller hears of success only when playVideo calls back, not when the players
              // are made.
              playVideo([finish]() { finish(true); });
            };
            if (auto* map = controllers_.find<UserGoogleMapController>()) {
              map->initMap(started);
            } else {
              started(true);
            }
          });
        };

        // Either reason is enough. A file from another family is still repaired when its encoder
        // matches, and a TRAX or PRZ file is repaired whatever its encoder.
        if (!isNeedRestoreMP4() && !forceRepair) return startPlayers();
        // A failed repair is no error: the file as it is gets played.
        TempVideoFiles::noteWriting(frontTempVideoPath());
        if (entry->channel == 2) TempVideoFiles::noteWriting(rearTempVideoPath());
        // The repairs run one after the other: the rear one starts from the front one's callback,
        // and the players start after the last. Each path is switched to its copy only when its
        // own repair succeeded, so a repaired front can play beside an original rear.
        restoreMP4(frontPath, frontTempVideoPath(), [=, this](bool frontRepaired) {
          if (frontRepaired) *frontFile = frontTempVideoPath();
          auto repaired = [=, this]() { QTimer::singleShot(100, this, startPlayers); };
          if (entry->channel != 2) return repaired();
          restoreMP4(rearPath, rearTempVideoPath(), [=](bool rearRepaired) {
            if (rearRepaired) *rearFile = rearTempVideoPath();
            repaired();
          });
        });
      };
      // After dropping players the next stage waits 100 ms before it deletes the old copies and
      // opens files; with none dropped it runs at once.
      if (hadPlayers) {
        QTimer::singleShot(100, this, checkAndPlay);
      } else {
        checkAndPlay();
      }
    });
  };

  // Telemetry comes first because its reply names the encoder, which the repair decision needs.
  // Without an info controller the load continues with no reply, leaving the device family as the
  // only reason to repair.
  if (auto* info = controllers_.find<InfoDataController>()) {
    info->initSubtitleDataFromMP4(frontPath.toStdString(), afterSubtitle);
  } else {
    afterSubtitle(std::nullopt);
  }
}

}  // namespace zavix::app
