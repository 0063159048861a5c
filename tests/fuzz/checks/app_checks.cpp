/*
 * Turns arbitrary bytes into input for the app's file list, telemetry and driving record models,
 * and checks rules that must hold for whatever comes out. Each check returns an empty string when
 * the rules hold and otherwise a text naming the broken one; input that does not parse counts as
 * passed. Results cast to void are not judged: those calls are made just to run the code on odd
 * values. The telemetry check fills two maps first and then compares their lookups with a plain
 * scan of the entries.
 */
#include "tests/fuzz/checks/app_checks.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QtGlobal>
#include <QStringList>

#include "app/model/json_fields.h"
#include "app/model/report/drv/drv_data_struct.h"
#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_common.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_ktl.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_vigl.h"
#include "app/view_model/controller/info/subtitle_map.h"
#include "tests/fuzz/checks/json_check.h"

namespace zavix::fuzz {

// The handler is process-wide. Qt still aborts after a fatal message, but its text is lost too.
void silenceQtMessages() {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

namespace {

using namespace zavix::app;

// Keeps a failure text short: at most the first 300 bytes, so a multi-byte character may be cut.
std::string head(std::string_view text) { return std::string(text.substr(0, 300)); }

// A window holds exactly the entries within its radius of the position, in map order; or nothing
// when a key is not a number.
std::string checkWindow(SubtitleMap& map, int64_t ms, int64_t radius) {
  std::vector<const SubtitleMap::Entry*> near;
  bool allNumbers = true;
  for (const SubtitleMap::Entry& e : map.entries()) {
    if (!e.ms) {
      allNumbers = false;
      continue;
    }
    const uint64_t k = static_cast<uint64_t>(*e.ms), at = static_cast<uint64_t>(ms);
    // Subtracting the smaller from the larger as unsigned keeps the distance exact where a signed
    // difference would overflow, as between INT64_MIN and INT64_MAX. The radius is inclusive: at
    // 2300 with radius 300, key 2000 is near and 1999 is not.
    if ((*e.ms > ms ? k - at : at - k) <= static_cast<uint64_t>(radius)) near.push_back(&e);
  }
  const auto found = map.window(ms, radius);
  if (!found) return allNumbers ? "no window although every key is a number" : std::string();
  const std::vector<const SubtitleMap::Entry*> got(found->begin(), found->end());
  // Addresses are compared, so the window has to refer to the map's own entries, in the same
  // order.
  if (got != near) return "the window at " + std::to_string(ms) + " holds other entries than those near it";
  return {};
}

}  // namespace

// The lowest bit of the first byte picks the file type, so 'a' (0x61) means RCV and 'b' (0x62)
// MP4. The rest is a list of paths, one to a line.
std::string checkFileNames(std::string_view bytes) {
  if (bytes.empty()) return {};
  const ExType type = (static_cast<uint8_t>(bytes[0]) & 1) ? ExType::RCV : ExType::MP4;
  const QStringList paths = QString::fromUtf8(bytes.data() + 1, static_cast<qsizetype>(bytes.size() - 1))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  FileGroupMap map;
  for (const QString& path : paths) SideBarController::getFileToMap(path, map, type);
  // Paths may share an entry, as a front and rear file do, but one path must not create two.
  if (map.size() > static_cast<size_t>(paths.size())) return "more entries than paths";
  for (const auto& [key, entry] : map.entries()) {
    const std::string name = key.toStdString();
    if (entry.title.isEmpty()) return "an entry without a title: " + name;
    if (!entry.dateTime.isValid()) return "an entry without a valid time: " + name;
    if (!entry.filePath && !entry.filePathRear) return "an entry without a file: " + name;
    if (type == ExType::RCV && !entry.filePath) return "an RCV entry without its file: " + name;
    if (entry.cameraType == CameraChannelType::ALL && (!entry.filePath || !entry.filePathRear)) {
      return "a pair without both files: " + name;
    }
  }
  return {};
}

std::string checkTelemetryRecords(std::string_view text) {
  SubtitleMap trax, vigl;
  std::unique_ptr<TLGXDataStruct> traxMerged;
  std::unique_ptr<VIGLDataStruct> viglMerged;
  while (!text.empty()) {
    // Without a further separator the piece is the whole remaining text, and the text is then
    // emptied, which ends the loop.
    const size_t end = text.find("\r\n");
    const std::string_view piece = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
    const auto line = parseJson(piece);
    if (!line || !line->is_object()) continue;
    for (const auto& [key, sample] : line->items()) {
      // A key that is no integer gives time 0 here, but is still stored unchanged in the maps,
      // which is how window comes to meet keys without a number.
      const double t = static_cast<double>(parseInteger(key).value_or(0));
      if (auto r = TLGXDataStruct::fromJson(sample)) {
        (void)ViewModelSubtitleInfoCommon::getCommonEventString(*r);
        (void)ViewModelSubtitleInfoCommon::commonEventImageData(*r, t);
        (void)ViewModelSubtitleInfoCommon::getCommonCarStateData(*r);
        (void)r->toString();
        // Merging has to come before the put below, which moves the sample's contents away. The
        // first sample is copied to start the merged one.
        if (traxMerged) traxMerged->updateWithLargerValues(*r);
        else traxMerged = std::make_unique<TLGXDataStruct>(*r);
        trax.put(key, std::make_unique<TLGXDataStruct>(std::move(*r)));
      }
      // Tried whether or not the first format accepted the sample, so one sample can land in both
      // maps.
      if (auto r = VIGLDataStruct::fromJson(sample)) {
        (void)ViewModelSubtitleInfoVIGL::getVIGLEventString(*r);
        (void)ViewSubtitleInfoVIGL::viglEventImageData(*r, t);
        (void)r->toString();
        if (viglMerged) viglMerged->updateWithLargerValues(*r);
        else viglMerged = std::make_unique<VIGLDataStruct>(*r);
        vigl.put(key, std::make_unique<VIGLDataStruct>(std::move(*r)));
      }
    }
  }
  if (traxMerged) (void)ViewModelSubtitleInfoCommon::getCommonEventString(*traxMerged);
  if (viglMerged) (void)ViewModelSubtitleInfoVIGL::getVIGLEventString(*viglMerged);
  for (SubtitleMap* map : {&trax, &vigl}) {
    for (const auto& e : map->entries()) {
      // Also catches duplicate keys: of two entries with the same key, find can return the record
      // of just one.
      if (map->find(e.key) != e.record.get()) return "a record is not found under its own key: " + head(e.key);
    }
    // At the two extremes, the position minus or plus the radius leaves the range of int64_t.
    for (int64_t at : {int64_t{0}, int64_t{1000}, int64_t{2300}, INT64_MIN, INT64_MAX}) {
      if (std::string failed = checkWindow(*map, at, 300); !failed.empty()) return failed;
    }
    if (!map->entries().empty() && map->entries().front().ms) {
      // Centred on an existing entry, the window must hold at least that one, so a result that is
      // always empty cannot pass.
      if (std::string failed = checkWindow(*map, *map->entries().front().ms, 500); !failed.empty()) return failed;
    }
  }
  return {};
}

std::string checkDrvDocument(std::string_view text) {
  const auto document = parseJson(text);
  if (!document) return {};
  const auto data = DrvDataStruct::fromJson(DrvHeaderInfo{}, *document);
  if (!data) return {};
  (void)data->toString();
  // Stands for the frame's position, 1000 further for each frame: the third gets 2000. Whole steps
  // stay exact in a double, so the occurrences below can be compared with !=.
  double t = 0;
  for (const KTLDrvFrame& frame : data->drvFrameList) {
    if (!frame.time.isValid()) return "a frame without a valid time: " + frame.timeString;
    (void)ViewModelSubtitleInfoKTL::getKTLEventStringADAS(frame);
    (void)ViewModelSubtitleInfoKTL::getKTLEventStringDSM(frame);
    for (const EventImageData& e : ViewModelSubtitleInfoKTL::ktlEventImageData(frame, t)) {
      (void)ViewModelSubtitleInfoKTL::getInfoImage(e);
    }
    for (const EventImageData& e : ViewModelSubtitleInfoKTL::ktlPreLoadEventImageData(frame, t)) {
      if (e.time != t) return "an occurrence away from its frame's time";
    }
    (void)frame.toString();
    t += 1000;
  }
  return {};
}

}  // namespace zavix::fuzz
