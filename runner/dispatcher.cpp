/*
 * Answers the method calls that arrive on a channel, doing short work inside the call and long
 * conversions on detached threads. A call is matched by name, its arguments are checked, and the
 * reply goes out through its MethodResult. Workers hold a shared Link rather than the dispatcher
 * and send their messages through MainThreadQueue, so they may outlive it. startWorker runs a
 * conversion, then a finish step that sends the last message, then the worker-end notice. The
 * exports share the backupRunning flag, while each recovery has its own cancel flag in a locked
 * map.
 */
#include "runner/dispatcher.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <QMetaObject>
#include <QPointer>

#include "media/diagnostics.h"
#include "media/drv_file.h"
#include "media/mp4_recover.h"
#include "media/rcv.h"
#include "media/remux.h"
#include "media/subtitle_extract.h"
#include "runner/removable_drives.h"

namespace zavix {

// Held by shared_ptr from the dispatcher and from each worker, so it stays valid after the
// dispatcher is gone. Workers only pass the pointer along; the fields are read in tasks on the UI
// thread, which is why they need no lock.
struct Dispatcher::Link {
  // Becomes null when the channel is destroyed or when the dispatcher's destructor clears it;
  // queued messages are then dropped.
  QPointer<MethodChannel> channel;
  WorkerEndHandler onWorkerEnd;
};

namespace {

constexpr size_t kMaxPathBytes = 255;

// Raised before a thread is created and lowered as the worker's last step, so a worker is counted
// for its whole life.
std::atomic<int> gRunningWorkers{0};

using LinkPtr = std::shared_ptr<Dispatcher::Link>;

// Every message goes through the queue, from the UI thread too, so that the messages of
// one worker keep their order whoever sends them.
void postToApp(const LinkPtr& link, std::string method, ChannelMap arguments) {
  // The lambda is mutable so that its captured method and arguments can be moved out when it runs.
  MainThreadQueue::post([link, method = std::move(method), arguments = std::move(arguments)]() mutable {
    // Runs once; what it carries goes on without a copy.
    if (MethodChannel* channel = link->channel.data()) channel->sendToApp(std::move(method), std::move(arguments));
  });
}

void postBackupProgress(const LinkPtr& link, int32_t progress, int32_t max, int32_t error) {
  postToApp(link, "backupUpdateProgress", ChannelMap{{"progress", progress}, {"max", max}, {"error", error}});
}

void postRcvResult(const LinkPtr& link, const RcvResultRecord& record, int status) {
  // A failed conversion sends the result alone, since the fields of the record mean nothing then.
  if (status < 0) {
    postToApp(link, "rcvResult", ChannelMap{{"result", int32_t{-1}}});
    return;
  }
  postToApp(link, "rcvResult",
            ChannelMap{{"result", int32_t{0}},
                       {"type", record.type},
                       {"dst", cutUtf8(record.dst, kMaxPathBytes)},
                       {"dst_rear", cutUtf8(record.dstRear, kMaxPathBytes)},
                       {"time", localTimeText(record.startTime)}});
}

// Queued behind the final message: that one is posted to the channel by the task before
// this one, so it has reached the app handler by the time this runs.
void postWorkerEnd(const LinkPtr& link, std::string method, bool succeeded) {
  MainThreadQueue::post([link, method = std::move(method), succeeded]() {
    MethodChannel* channel = link->channel.data();
    if (channel == nullptr) return;
    // A second trip through the event loop puts this behind what sendToApp queued. With the
    // channel as context, Qt drops the call if the channel is destroyed first.
    QMetaObject::invokeMethod(
        channel,
        [link, method, succeeded]() {
          // The handler is looked up only now, so one cleared by the destructor in the meantime is
          // not called.
          if (link->onWorkerEnd) link->onWorkerEnd(method, succeeded);
        },
        Qt::QueuedConnection);
  });
}

// Runs conversion on a detached thread, then finish(result) which posts the final
// message. conversion and finish own copies of everything they use.
void startWorker(const LinkPtr& link, std::string method, std::function<int()> conversion,
                 std::function<void(int)> finish) {
  ++gRunningWorkers;
  try {
    // Copies, not moves: if the thread cannot start, finish is still needed here.
    std::thread([link = LinkPtr(link), method, conversion, finish]() mutable {
      // Stays -1 when the conversion throws, so finish sees an exception as an ordinary failure.
      int rc = -1;
      try {
        rc = conversion();
      } catch (const std::exception& e) {
        media::diagf("%s: conversion failed: %s", method.c_str(), e.what());
      } catch (...) {
        media::diagf("%s: conversion failed", method.c_str());
      }
      // An exception leaving a thread function would end the process. If finish throws, the
      // worker-end notice is skipped, but the count below still goes down.
      try {
        finish(rc);
        postWorkerEnd(link, method, rc >= 0);
      } catch (...) {
      }
      // Release the copies before counting out, so a count of zero means nothing of ours runs.
      conversion = nullptr;
      finish = nullptr;
      link.reset();
      --gRunningWorkers;
    }).detach();
  } catch (const std::system_error& e) {
    // The lambda never ran, so its own decrement will not happen and the count is taken back here.
    --gRunningWorkers;
    media::diagf("%s: cannot start a worker thread: %s", method.c_str(), e.what());
    // Runs on the calling thread, so the app gets its final message even though no worker exists.
    finish(-1);
    postWorkerEnd(link, method, false);
  }
}

// The last message of an export: {done, done, 0} on success, {0, 0, -1} on failure.
std::function<void(int)> backupFinalMessage(const LinkPtr& link, int32_t done) {
  // done is the step count of the export: 2 for mp4BackupWithOSD gives {2, 2, 0}, 3 for
  // rcv2mp4Backup gives {3, 3, 0}.
  return [link, done](int rc) {
    if (rc >= 0) {
      postBackupProgress(link, done, done, 0);
    } else {
      postBackupProgress(link, 0, 0, -1);
    }
  };
}

// The cancel flags of the recoveries running now, by source; touched under the lock only.
std::mutex gRecoveriesLock;
// A multimap, because the same source may be under recovery more than once at a time; the flag's
// pointer tells such entries apart.
std::multimap<std::string, std::shared_ptr<std::atomic<bool>>> gRecoveries;

// On false the error reply has already been sent, so the caller must return without answering
// again. out is written only on success, and an empty string is accepted.
bool readString(const ChannelValue& arguments, const char* key, std::string& out, MethodResult& result) {
  const ChannelValue* value = findKey(arguments, key);
  if (value == nullptr) {
    result.error("bad-arguments", std::string("missing argument \"") + key + "\"");
    return false;
  }
  const auto* text = value->get<std::string>();
  if (text == nullptr) {
    result.error("bad-arguments", std::string("argument \"") + key + "\" must be a string");
    return false;
  }
  out = *text;
  return true;
}

// Follows the same contract as readString. A 64-bit value is taken only within the int32 range:
// 2147483647 passes, 2147483648 is answered with an error.
bool readInt32(const ChannelValue& arguments, const char* key, int32_t& out, MethodResult& result) {
  const ChannelValue* value = findKey(arguments, key);
  if (value == nullptr) {
    result.error("bad-arguments", std::string("missing argument \"") + key + "\"");
    return false;
  }
  if (const auto* i = value->get<int32_t>()) {
    out = *i;
    return true;
  }
  // A codec may widen small integers; take them when they fit.
  if (const auto* wide = value->get<int64_t>();
      wide != nullptr && *wide >= std::numeric_limits<int32_t>::min() && *wide <= std::numeric_limits<int32_t>::max()) {
    out = static_cast<int32_t>(*wide);
    return true;
  }
  result.error("bad-arguments", std::string("argument \"") + key + "\" must be an int32");
  return false;
}

}  // namespace

std::string cutUtf8(std::string text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // The early return guarantees that text[maxBytes] exists. Example: the bytes 61 C3 A9 cut to 2
  // start at n = 2, where A9 is a continuation byte; n = 1 finds the lead byte C3 and stops, so
  // only 61 is kept.
  size_t n = maxBytes;
  // text[n] is the first byte dropped; while it continues a character, that character
  // began inside the kept part and goes too.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

std::string localTimeText(int64_t secondsSinceEpoch) {
  const auto t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm tm{};
  // The reentrant form is needed because postRcvResult calls this on worker threads, where
  // localtime's shared buffer could be overwritten. A time that cannot be converted gives an empty
  // string.
  if (localtime_r(&t, &tm) == nullptr) return {};
  char buf[128];
  // A four-digit year gives 19 characters, well inside the buffer. strftime returns 0 when the
  // text does not fit, which would also give an empty string.
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

Dispatcher::Dispatcher(MethodChannel& channel, NativeServices services)
    : channel_(channel), services_(std::move(services)), link_(std::make_shared<Link>()) {
  link_->channel = &channel_;
}

Dispatcher::~Dispatcher() {
  // Workers may outlive us; what they still hold then leads nowhere.
  link_->channel = nullptr;
  link_->onWorkerEnd = nullptr;
  // The installed handler captures this, so it must not stay behind on the channel. Without
  // install() the channel's handler is not ours to remove.
  if (installed_) channel_.setMethodCallHandler(nullptr);
}

void Dispatcher::install() {
  channel_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    handleMethodCall(call, std::move(result));
  });
  installed_ = true;
}

// Also applies to workers already running, because the handler is read from the link when a
// worker's end is delivered.
void Dispatcher::setWorkerEndHandler(WorkerEndHandler handler) { link_->onWorkerEnd = std::move(handler); }

int Dispatcher::runningWorkers() { return gRunningWorkers.load(); }

// recoverMP4 also uses a worker but is left out, because its reply comes at the end and not at
// once. The names are written out here, so a new export method must be added by hand.
bool Dispatcher::isWorkerMethod(const std::string& method) {
  return method == "mp4BackupWithOSD" || method == "rcv2mp4Backup" || method == "rcv2mp4";
}

// The array is static, so the returned span stays valid after the call.
std::span<const Dispatcher::Method> Dispatcher::methodTable() {
  static constexpr Method kMethods[] = {
      {"setWindowTitle", &Dispatcher::setWindowTitle},
      {"getSubtitle", &Dispatcher::getSubtitle},
      {"getRCVStartInfo", &Dispatcher::getRCVStartInfo},
      {"rcv2Json", &Dispatcher::rcv2Json},
      {"drv2json", &Dispatcher::drv2json},
      {"mp4BackupWithOSD", &Dispatcher::mp4BackupWithOSD},
      {"backupCancel", &Dispatcher::backupCancel},
      {"rcv2mp4Backup", &Dispatcher::rcv2mp4Backup},
      {"rcv2mp4", &Dispatcher::rcv2mp4},
      {"restoreMP4", &Dispatcher::restoreMP4},
      {"getDrives", &Dispatcher::getDrives},
      {"getMonitorSize", &Dispatcher::getMonitorSize},
  };
  return kMethods;
}

std::vector<std::string> Dispatcher::methodNames() {
  std::vector<std::string> names;
  for (const Method& m : methodTable()) names.emplace_back(m.name);
  return names;
}

// These names are compared directly in handleMethodCall, not read from the table, so both places
// must change together.
std::vector<std::string> Dispatcher::recoveryMethodNames() { return {"recoverMP4", "recoverCancel"}; }

void Dispatcher::handleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  if (call.method == "recoverMP4") return recoverMP4(call.arguments, std::move(result));
  if (call.method == "recoverCancel") return recoverCancel(call.arguments, std::move(result));
  for (const Method& m : methodTable()) {
    // The match is exact and case matters: the table holds "rcv2Json" but "drv2json".
    if (call.method == m.name) {
      (this->*m.handler)(call.arguments, std::move(result));
      return;
    }
  }
  result->notImplemented();
}

void Dispatcher::sendBackupProgress(int32_t progress, int32_t max, int32_t error) {
  postBackupProgress(link_, progress, max, error);
}

void Dispatcher::sendRcvResult(const RcvResultRecord& record, int status) { postRcvResult(link_, record, status); }

void Dispatcher::setWindowTitle(const ChannelValue& arguments, std::unique_ptr<MethodResult> result) {
  // The window services are optional functions. An unset one answers not-implemented, even before
  // the arguments are checked.
  if (!services_.setWindowTitle) {
    result->notImplemented();
    return;
  }
  std::string title;
  if (!readString(arguments, "title", title, *result)) return;
  services_.setWindowTitle(title);
  result->success();
}

void Dispatcher::getMonitorSize(const ChannelValue&, std::unique_ptr<MethodResult> result) {
  double width = 0, height = 0;
  if (!services_.monitorSize) {
    result->notImplemented();
    return;
  }
  // width and height are used only when the service returns true.
  if (!services_.monitorSize(width, height)) {
    result->error("no-screen", "no screen to measure");
    return;
  }
  result->success(ChannelMap{{"width", width}, {"height", height}});
}

void Dispatcher::getDrives(const ChannelValue&, std::unique_ptr<MethodResult> result) {
  // The root is read at each call: the drives come and go, and tests point it elsewhere.
  result->success(listRemovableDrives(systemRoot()));
}

void Dispatcher::getSubtitle(const ChannelValue& arguments, std::unique_ptr<MethodResult> result) {
  std::string src;
  if (!readString(arguments, "src", src, *result)) return;
  const media::SubtitleTrackText track = media::decodeSubtitleTrack(src);
  // A failed decode is still a successful call: the app has to look at the "result" field, and
  // "encoder" is sent either way.
  if (track.status < 0 || !track.hasRecords) {
    media::diag("Decode failed");
    result->success(ChannelMap{{"result", "failed"}, {"encoder", track.encoder}});
    return;
  }
  media::diag("Decode Success");
  media::diag(track.records);
  result->success(ChannelMap{{"result", "success"}, {"stringlist", track.records}, {"encoder", track.encoder}});
}

void Dispatcher::getRCVStartInfo(const ChannelValue& arguments, std::unique_ptr<MethodResult> result) {
  std::string src;
  if (!readString(arguments, "src", src, *result)) return;
  std::fprintf(stderr, "%s\n", src.c_str());
  const media::RcvStartInfo info = media::readRcvStartInfo(src);
  result->success(ChannelMap{{"type", info.channelMask},
                             {"channel", info.channelCount},
                             {"time", localTimeText(info.startTime)}});
}

void Dispatcher::rcv2Json(const ChannelValue& arguments, std::unique_ptr<MethodResult> result) {
  std::string src;
  if (!readString(arguments, "src", src, *result)) return;
  result->success(media::buildRcvDrvDocument(src));
}

void Dispatcher::drv2json(const ChannelValue& arguments, std::unique_ptr<MethodResult> result) {
  std::string src;
  if (!readString(arguments, "src", src, *result)) return;
  result->success(media::buildDrvFileDocument(src));
}

void Dispatcher::restoreMP4(const ChannelValue& arguments, std::unique_ptr<MethodResult> result) {
  std::string src, dst;
  // The || stops at the first bad argument, so the result is answered with one error even if both
  // are missing. The remux then runs inside the call, and the reply waits for it.
  if (!readString(arguments, "src", src, *result) || !readString(arguments, "dst", dst, *result)) return;
  result->success(media::remuxFastStart(src, dst) < 0 ? "failed" : "success");
}

// One flag serves all three export methods, so no source is named, unlike in recoverCancel. The
// reply does not wait for a worker to end.
void Dispatcher::backupCancel(const ChannelValue&, std::unique_ptr<MethodResult> result) {
  backupRunning = false;
  result->success();
}

void Dispatcher::mp4BackupWithOSD(const ChannelValue& arguments, std::unique_ptr<MethodResult> result) {
  if (!services_.mp4BackupWithOSD) {
    result->notImplemented();
    return;
  }
  std::string src, dst;
  int32_t osd = 0;
  if (!readString(arguments, "src", src, *result) || !readString(arguments, "dst", dst, *result) ||
      !readInt32(arguments, "osd", osd, *result)) {
    return;
  }
  // Set only once the arguments are good, and before the worker starts, so that a false left by an
  // earlier cancel is not what the new export begins with.
  backupRunning = true;
  // Means only that the job was accepted. The outcome follows in the last backupUpdateProgress
  // message, also when no thread could be started.
  result->success("success");
  // The lambdas capture this copy and not this, because the dispatcher may be destroyed while the
  // worker runs.
  LinkPtr link = link_;
  startWorker(
      link, "mp4BackupWithOSD",
      [convert = services_.mp4BackupWithOSD, src, dst, osd, link]() {
        // Called during the conversion on the worker thread, so it posts instead of using the
        // channel directly.
        const ProgressCallback progress = [link](int32_t p, int32_t m, int32_t e) { postBackupProgress(link, p, m, e); };
        return convert(src, dst, osd, progress);
      },
      backupFinalMessage(link, 2));
}

void Dispatcher::rcv2mp4Backup(const ChannelValue& arguments, std::unique_ptr<MethodResult> result) {
  if (!services_.rcv2mp4Backup) {
    result->notImplemented();
    return;
  }
  std::string src, dst;
  int32_t osd = 0, channel = 0;
  if (!readString(arguments, "src", src, *result) || !readString(arguments, "dst", dst, *result) ||
      !readInt32(arguments, "osd", osd, *result) || !readInt32(arguments, "channel", channel, *result)) {
    return;
  }
  backupRunning = true;
  result->success("success");
  LinkPtr link = link_;
  startWorker(
      link, "rcv2mp4Backup",
      [convert = services_.rcv2mp4Backup, src, dst, channel, osd, link]() {
        const ProgressCallback progress = [link](int32_t p, int32_t m, int32_t e) { postBackupProgress(link, p, m, e); };
        // channel comes before osd here. Both are int32_t, so swapping them would compile without
        // a warning.
        return convert(src, dst, channel, osd, progress);
      },
      backupFinalMessage(link, 3));
}

// Progress goes out as backupUpdateProgress like the other exports, but the last message is
// rcvResult, built from the record that the conversion fills in.
void Dispatcher::rcv2mp4(const ChannelValue& arguments, std::unique_ptr<MethodResult> result) {
  if (!services_.rcv2mp4) {
    result->notImplemented();
    return;
  }
  std::string src, dst, dstRear;
  int32_t osd = 0;
  if (!readString(arguments, "src", src, *result) || !readString(arguments, "dst", dst, *result) ||
      !readString(arguments, "dst_rear", dstRear, *result) || !readInt32(arguments, "osd", osd, *result)) {
    return;
  }
  backupRunning = true;
  result->success("success");
  LinkPtr link = link_;
  // Written by the conversion and read by finish, which run one after the other on the same
  // thread, so no lock is needed.
  auto record = std::make_shared<RcvResultRecord>();
  // The worker keeps the answered result until it ends, as the caller's end of the call.
  std::shared_ptr<MethodResult> held = std::move(result);
  startWorker(
      link, "rcv2mp4",
      [convert = services_.rcv2mp4, src, dst, dstRear, osd, record, link]() {
        const ProgressCallback progress = [link](int32_t p, int32_t m, int32_t e) { postBackupProgress(link, p, m, e); };
        return convert(src, dst, dstRear, osd, progress, *record);
      },
      [link, record, dst, dstRear, held](int rc) {
        // A path is named only when its file was written: a caller must never be sent to a
        // file that is missing or left over from an earlier conversion.
        record->dst = (record->type & 1) != 0 ? cutUtf8(dst, kMaxPathBytes) : std::string();
        // Bit 1 of type stands for dst and bit 2 for dstRear: type 3 names both, type 1 leaves
        // dst_rear empty.
        record->dstRear = (record->type & 2) != 0 ? cutUtf8(dstRear, kMaxPathBytes) : std::string();
        postRcvResult(link, *record, rc);
      });
}

}  // namespace zavix

namespace zavix {

void Dispatcher::recoverMP4(const ChannelValue& arguments, std::unique_ptr<MethodResult> result) {
  std::string src, ref, dst;
  if (!readString(arguments, "src", src, *result) || !readString(arguments, "ref", ref, *result) ||
      !readString(arguments, "dst", dst, *result)) {
    return;
  }
  // One flag per recovery, shared by the map, where recoverCancel finds it, and by the worker that
  // runs the recovery.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  {
    // Registered before the worker starts, so a cancel sent right after this call already finds
    // the flag.
    std::lock_guard lock(gRecoveriesLock);
    gRecoveries.emplace(src, cancelled);
  }
  auto outcome = std::make_shared<media::RecoverResult>();
  // Answered when the work ends, from the UI thread's queue, so that it arrives after the
  // progress messages posted before it.
  std::shared_ptr<MethodResult> held = std::move(result);
  LinkPtr link = link_;
  startWorker(
      link, "recoverMP4",
      [src, ref, dst, cancelled, outcome, link]() {
        // recoverMp4 reports at most about ten times a second.
        const media::RecoverProgress progress = [&](int64_t walked, int64_t max) {
          // src goes with each message so that the app can tell apart recoveries running side by
          // side.
          postToApp(link, "recoverProgress", ChannelMap{{"src", src}, {"progress", walked}, {"max", max}});
        };
        *outcome = media::recoverMp4(src, ref, dst, progress, *cancelled);
        return outcome->result;
      },
      [src, dst, cancelled, outcome, held](int rc) {
        {
          // The inner block releases the lock before the reply is built and posted.
          std::lock_guard lock(gRecoveriesLock);
          for (auto it = gRecoveries.begin(); it != gRecoveries.end(); ++it) {
            // Compared by flag and not by src, since another recovery of the same source may still
            // need its own entry.
            if (it->second == cancelled) {
              gRecoveries.erase(it);
              break;
            }
          }
        }
        // If the conversion threw or no thread started, outcome was never filled in and may look
        // like success; rc = -1 with result 0 is therefore reported as -1. A negative code from
        // recoverMp4 passes through unchanged.
        const int32_t code = rc < 0 && outcome->result >= 0 ? int32_t{-1} : static_cast<int32_t>(outcome->result);
        ChannelMap reply{{"result", code},
                         {"video", outcome->video},
                         {"audio", outcome->audio},
                         {"telemetry", outcome->telemetry},
                         {"duration_ms", outcome->durationMs},
                         {"dst", code == 0 ? dst : std::string()}};
        // By the time post returns false, reply has been moved into the lambda, so a new map with
        // the result alone answers the call.
        if (!MainThreadQueue::post([held, reply = std::move(reply)]() mutable { held->success(std::move(reply)); })) {
          held->success(ChannelMap{{"result", int32_t{media::kRecoverCancelled}}});
        }
      });
}

void Dispatcher::recoverCancel(const ChannelValue& arguments, std::unique_ptr<MethodResult> result) {
  std::string src;
  if (!readString(arguments, "src", src, *result)) return;
  {
    // Keeps a worker that is just finishing from erasing its entry during the loop.
    std::lock_guard lock(gRecoveriesLock);
    auto [first, last] = gRecoveries.equal_range(src);
    // Only raises the flags. Each recovery still ends by itself, sends its own reply and removes
    // its own entry.
    for (auto it = first; it != last; ++it) it->second->store(true);
  }
  // Also the answer when no recovery of src is running.
  result->success("success");
}

}  // namespace zavix
