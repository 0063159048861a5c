// Loading an RCV recording: the native side converts the container into temporary MP4 files
// and reports back with "rcvResult"; only then are the players made.

#include <exception>

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "app/system/dialog/blur_dialog.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/utils/global/join.h"
#include "app/utils/global/temp_video_files.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "runner/channel/method_channel.h"

namespace zavix::app {

namespace {

// The number may arrive in either integer width. A missing key or another kind of value gives 0,
// which _setRCVParam treats as a failed conversion.
int intOf(const ChannelValue& map, const char* key) {
  const ChannelValue* value = findKey(map, key);
  if (!value) return 0;
  if (const auto* i = value->get<int32_t>()) return *i;
  if (const auto* wide = value->get<int64_t>()) return static_cast<int>(*wide);
  return 0;
}

QString textOf(const ChannelValue& map, const char* key) {
  const ChannelValue* value = findKey(map, key);
  const std::string* text = value ? value->get<std::string>() : nullptr;
  return text ? QString::fromStdString(*text) : QString();
}

// Backslashes are turned round first because QFileInfo splits on them only on Windows:
// "D:\rec\a.rcv" gives "a.rcv" everywhere. The replacement works on a copy, so the entry keeps its
// path.
QString rcvFileName(const FileListModel& entry) {
  return QFileInfo(QString(entry.rcvPath).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
}

}  // namespace

// Here done(true) means that the conversion request was answered, not that the video plays.
// Players are made later, when the result message reaches _setRCVParam, and failures from then on
// are reported through markPlayFailed and an alert.
void MainVideoController::initVideoRCV(std::shared_ptr<FileListModel> entry, bool initChannel,
                                       std::function<void(bool)> done) {
  auto finish = once(std::move(done));
  const uint64_t load = ++loadGeneration_;
  try {
    try {
      BlurDialog::createBlurLoading(context_.data());
    } catch (...) {
    }
    setIsVideoLoaded(false);
    // Each load binds the handler to its own entry; the handler installed last gets the result.
    QPointer<MainVideoController> self(this);
    // Installed before the conversion is requested, so that its result finds a handler. The
    // channel may keep the handler longer than this controller lives, hence the guarded pointer,
    // tested before any use.
    channel_.setAppHandler([self, load, entry, initChannel](const std::string& method, const ChannelValue& arguments) {
      if (method != "rcvResult" || !self) return;
      qInfo().noquote() << "rcvResult" << QString::fromStdString(toJson(arguments));
      // The result of a replaced load is dropped before it can change its entry or the players.
      if (!self->isCurrentLoad(load)) return;
      try {
        self->_setRCVParam(entry, arguments, initChannel);
      } catch (const std::exception& e) {
        qInfo().noquote() << "rcvResult:" << e.what();
      }
    });
    // Taken before dropPlayers, as it decides whether the request waits 100 ms.
    const bool hadPlayers = frontPlayer() != nullptr;
    dropPlayers();
    auto request = [this, load, entry, finish]() {
      // A newer load may have started during the wait; going on would delete temporary files that
      // load is using.
      if (!isCurrentLoad(load)) return finish(false);
      releaseTempVideos();
      _loadRCV(entry, [finish]() { finish(true); });
    };
    if (hadPlayers) {
      QTimer::singleShot(100, this, request);
    } else {
      request();
    }
  } catch (const std::exception& e) {
    // Reached only by what is thrown before this function returns; the timer and the message
    // handler catch their own exceptions.
    qInfo().noquote() << "initVideoRCV:" << e.what();
    closeVeil();
    alert(QStringLiteral("RCV File is Corrupted"), rcvFileName(*entry));
    finish(false);
  }
}

void MainVideoController::_loadRCV(std::shared_ptr<FileListModel> entry, std::function<void()> done) {
  auto finish = once(std::move(done));
  // The timer fires after initVideoRCV has returned, out of reach of its catch, so the body needs
  // one of its own.
  QTimer::singleShot(10, this, [this, entry, finish]() {
    try {
      LoadRCVStruct load;
      load.source = QString(entry->rcvPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
      load.frontDestination = frontTempVideoPath();
      load.rearDestination = rearTempVideoPath();
      // Both names are noted before the request, because which of the two gets written is known
      // only from the type in the result.
      TempVideoFiles::noteWriting(load.frontDestination);
      TempVideoFiles::noteWriting(load.rearDestination);
      load.channel = &channel_;
      // The answer only says the conversion started; playback waits for its result message.
      startLoadNativeRCV(load, [finish](const ChannelValue&) { finish(); });
    } catch (const std::exception& e) {
      qInfo().noquote() << "_loadRCV:" << e.what();
      finish();
    }
  });
}

void MainVideoController::startLoadNativeRCV(const LoadRCVStruct& load, std::function<void(ChannelValue)> done) {
  auto finish = once(std::move(done));
  // Without a channel nothing can be converted; done still runs, with an empty value.
  if (!load.channel) return finish(ChannelValue());
  load.channel->invokeMethod("rcv2mp4",
                             ChannelMap{{"src", load.source.toStdString()},
                                        {"dst", load.frontDestination.toStdString()},
                                        {"dst_rear", load.rearDestination.toStdString()},
                                        {"osd", load.osd},
                                        {"type", load.channels}},
                             [finish](const MethodReply& reply) {
                               // An error reply is logged and passed on like any other, so the
                               // caller's done always follows an answer.
                               if (reply.kind != MethodReply::Kind::Success) {
                                 qInfo().noquote() << "rcv2mp4 failed:" << QString::fromStdString(reply.errorMessage);
                               }
                               finish(reply.value);
                             });
}

void MainVideoController::_setRCVParam(std::shared_ptr<FileListModel> entry, const ChannelValue& arguments,
                                       bool initChannel) {
  // The message handler has just checked that its load is the current one, so this is that load's
  // number. The callbacks below compare against it.
  const uint64_t load = loadGeneration_;
  // The load answered "started" long ago, so the list learns of the failure here.
  auto corrupted = [this, entry]() {
    closeVeil();
    markPlayFailed(entry);
    alert(QStringLiteral("RCV File is Corrupted"), rcvFileName(*entry));
  };
  // The failure form carries no type: nothing playable.
  const int code = intOf(arguments, "type");
  const QString dst = textOf(arguments, "dst");
  const QString dstRear = textOf(arguments, "dst_rear");
  // Zero stands for a missing or non-integer type as well as a real 0.
  if (code == 0) return corrupted();
  // Only the files that were written are named: a rear-only recording has no front path.
  if ((code == 1 && dst.isEmpty()) || (code == 2 && dstRear.isEmpty())) return corrupted();

  std::optional<VideoScreenType> layout;
  // The path that was not written is reset, not left alone: an entry played before may still hold
  // it, and play below tests whether each path is present. Other codes leave the entry and the
  // layout as they were.
  switch (code) {
    case 1:
      entry->filePath = dst;
      entry->filePathRear.reset();
      entry->channel = 1;
      entry->cameraType = CameraChannelType::CH_1;
      layout = VideoScreenType::FRONT;
      break;
    case 2:
      // With the front path absent, play skips the front file check and setVideo receives an empty
      // front path.
      entry->filePath.reset();
      entry->filePathRear = dstRear;
      entry->channel = 1;
      entry->cameraType = CameraChannelType::CH_2;
      layout = VideoScreenType::REAR;
      break;
    case 3:
      entry->filePath = dst;
      entry->filePathRear = dstRear;
      entry->channel = 2;
      entry->cameraType = CameraChannelType::ALL;
      layout = VideoScreenType::DUAL;
      break;
    default: break;
  }
  // The layout follows the recording only when the caller asked for it; otherwise the current one
  // stays.
  if (initChannel && layout) setVideoScreenType(*layout);

  auto play = [this, load, entry](bool telemetryLoaded) {
    if (!isCurrentLoad(load)) return;
    // Missing telemetry is only logged; the video plays without it.
    if (!telemetryLoaded) qInfo().noquote() << "subtitle read failed";
    // This also catches a result of type 3 with an empty front path, which passed the checks
    // above: the path is present but names no file.
    if (entry->filePath && !QFileInfo::exists(*entry->filePath)) {
      closeVeil();
      markPlayFailed(entry);
      alert(QStringLiteral("Video2 Not Exist"), rcvFileName(*entry));
      return;
    }
    // A missing rear file is no failure: a type 3 recording drops from two channels to one and
    // plays its front video.
    if (!entry->filePathRear || !QFileInfo::exists(*entry->filePathRear)) entry->channel = 1;
    if (auto* info = controllers_.find<InfoDataController>()) info->setVideoDurationSec(0);
    setVideo(entry, entry->filePath.value_or(QString()), entry->filePathRear.value_or(QString()),
             [this, load, entry](bool ok) {
               if (!isCurrentLoad(load)) return;
               if (!ok) {
                 closeVeil();
                 markPlayFailed(entry);
                 alert(QStringLiteral("Video1 Not Exist"), rcvFileName(*entry));
                 return;
               }
               auto started = [this, load](bool) {
                 if (!isCurrentLoad(load)) return;
                 // Set only after the players are ready and the map has answered, whatever the
                 // answer was.
                 setIsVideoLoaded(true);
                 emit loadStep(QStringLiteral("loaded"));
                 closeVeil();
                 // No callback is given, since the load's done has already been called when the
                 // conversion was started.
                 playVideo();
               };
               if (auto* map = controllers_.find<UserGoogleMapController>()) {
                 map->initMap(started);
               } else {
                 started(true);
               }
             });
  };
  // Called after the entry has its new paths, because play reads them. Telemetry comes from the
  // original RCV file, not from the converted copies; without an info controller playback goes
  // straight on.
  if (auto* info = controllers_.find<InfoDataController>()) {
    info->initSubtitleDataFromRCV(entry->rcvPath.toStdString(), play);
  } else {
    play(false);
  }
}

}  // namespace zavix::app
