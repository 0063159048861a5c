/*
 * Builds a TrackDocument from either kind of recording. Both builders walk the records once,
 * turning them into text rows while collecting position samples and a motion lookup under the same
 * times. The samples then become segments, and event occurrences are placed at the valid fix
 * nearest in time. Samples and lookup must share their time keys, because a track point finds its
 * speed and heading only through them. The MP4 path works in video time and shifts each time as it
 * is written out, whereas the driving-record path uses the frames' own instants throughout. The
 * text parsers produce the kind of start time and UTC offset that TrackSource carries.
 */
#include "telemetry/track_builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include <QDateTime>

#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "telemetry/event_occurrences.h"
#include "telemetry/track_segments.h"

namespace zavix::telemetry {

using app::ModelType;

namespace {

constexpr double kKmhPerMph = 1.609344;

// A value stays empty when the record has none that can be used, which lets a writer leave it out
// instead of printing a false zero.
struct Motion {
  std::optional<double> speedKmh;
  std::optional<double> headingDeg;
};

// Gives the shortest text that reads back as the same double, free of the locale. NaN and infinity
// become an empty cell. The buffer suffices, since the shortest form of a double takes at most 24
// characters.
std::string number(double v) {
  if (!std::isfinite(v)) return {};
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}
std::string number(int64_t v) { return std::to_string(v); }
std::string boolean(bool v) { return v ? "true" : "false"; }

// Fields of one record in the model's order; the names come from the same calls as the values,
// so the header cannot drift from the rows.
struct Fields {
  // Not owned: it points at the document's columns while the header is collected and is null for
  // the rows after that.
  std::vector<std::string>* names = nullptr;  // filled once, for the header
  std::vector<std::string> cells;
  void add(const char* name, std::string value) {
    if (names) names->push_back(name);
    cells.push_back(std::move(value));
  }
};

void viglFields(const app::VIGLDataStruct& r, Fields& f) {
  f.add("model", r.model);
  f.add("version", r.version);
  f.add("serial", r.serial);
  f.add("speedUnit", number(r.speedUnit));
  f.add("speedSource", number(r.speedSource));
  f.add("speed", number(r.speed));
  f.add("gSensorX", number(r.gSensorX));
  f.add("gSensorY", number(r.gSensorY));
  f.add("gSensorZ", number(r.gSensorZ));
  f.add("gpsFix", number(r.gpsFix));
  f.add("gpsLat", number(r.gpsLat));
  f.add("gpsLon", number(r.gpsLon));
  f.add("driver", r.driver);
  f.add("psr", number(r.psr));
  f.add("pfid", number(r.pfid));
  f.add("yaw", number(r.yaw));
  f.add("pitch", number(r.pitch));
  f.add("lyaw", number(r.lyaw));
  f.add("lpitch", number(r.lpitch));
  f.add("cyaw", number(r.cyaw));
  f.add("cpitch", number(r.cpitch));
  f.add("croll", number(r.croll));
}

void tlgxFields(const app::TLGXDataStruct& r, Fields& f) {
  f.add("model", r.model);
  f.add("canSpeed", number(r.canSpeed));
  f.add("rpm", number(r.rpm));
  f.add("signalL", boolean(r.signalL));
  f.add("signalR", boolean(r.signalR));
  f.add("signalBrake", boolean(r.signalBrake));
  f.add("gpsSignal", number(r.gpsSignal));
  f.add("gpsFix", number(r.gpsFix));
  f.add("gpsLat", number(r.gpsLat));
  f.add("gpsLon", number(r.gpsLon));
  f.add("gpsSpeed", number(r.gpsSpeed));
  f.add("gpsDirection", number(r.gpsDirection));
  f.add("gSensorX", number(r.gSensorX));
  f.add("gSensorY", number(r.gSensorY));
  f.add("gSensorZ", number(r.gSensorZ));
  f.add("LDWStatus", number(r.LDWStatus));
  f.add("leftDistance", number(r.leftDistance));
  f.add("rightDistance", number(r.rightDistance));
  f.add("FCWStatus", number(r.FCWStatus));
  f.add("forwardTTC", number(r.forwardTTC));
  f.add("PCWStatus", number(r.PCWStatus));
  f.add("product", number(r.product));
  f.add("isInch", number(r.isInch));
  f.add("SLRActive", number(r.SLRActive));
  f.add("SLRResult", number(r.SLRResult));
  f.add("SLRSpeedLimit", number(r.SLRSpeedLimit));
}

const char* gpsStateName(app::GpsState s) { return s == app::GpsState::connected ? "connected" : "noSignal"; }

void ktlFields(const app::KTLDrvFrame& r, Fields& f) {
  f.add("timeString", r.timeString);
  f.add("speed.unit", r.speed.unit);
  f.add("speed.speed", number(r.speed.speed));
  f.add("speed.rpm", number(r.speed.rpm));
  f.add("speed.limit", number(r.speed.limit));
  f.add("gps.state", gpsStateName(r.gps.state));
  f.add("gps.latitude", number(r.gps.latitude));
  f.add("gps.longitude", number(r.gps.longitude));
  f.add("gps.head", number(r.gps.head));
  f.add("gSensor.x", number(r.gSensor.x));
  f.add("gSensor.y", number(r.gSensor.y));
  f.add("gSensor.z", number(r.gSensor.z));
  f.add("error.adasCameraError", boolean(r.error.adasCameraError));
  f.add("error.adasCameraBlock", boolean(r.error.adasCameraBlock));
  f.add("error.adasCameraLowVisibility", boolean(r.error.adasCameraLowVisibility));
  f.add("error.adasCameraAngle", boolean(r.error.adasCameraAngle));
  f.add("error.dsmCameraError", boolean(r.error.dsmCameraError));
  f.add("error.dsmCameraBlock", boolean(r.error.dsmCameraBlock));
  f.add("error.gpsError", boolean(r.error.gpsError));
  f.add("error.simExist", boolean(r.error.simExist));
  f.add("error.simEnable", boolean(r.error.simEnable));
  f.add("error.network", boolean(r.error.network));
  // Each event member gives two columns, so names and cells are pushed by hand. Both must keep the
  // order active, then value, or the header would no longer match the cells under it.
  for (const auto& m : app::FrameEvent::members()) {
    const app::EventValue& v = r.event.*(m.field);
    const std::string name = std::string("event.") + m.name;
    if (f.names) {
      f.names->push_back(name + ".active");
      f.names->push_back(name + ".value");
    }
    f.cells.push_back(boolean(v.active));
    f.cells.push_back(number(v.value));
  }
  f.add("adas.hmw.distance", number(r.adas.hmw.distance));
  f.add("adas.hmw.hmwttc", number(r.adas.hmw.hmwttc));
  f.add("adas.hmw.hmwState", app::hmwStateName(r.adas.hmw.hmwState));
  f.add("adas.ldw.rightLine.state", app::lineStateName(r.adas.ldw.rightLine.state));
  f.add("adas.ldw.leftLine.state", app::lineStateName(r.adas.ldw.leftLine.state));
  f.add("adas.accelhline", number(r.adas.accelhline));
  f.add("can.signal.brake", boolean(r.can.signal.brake));
  f.add("can.signal.signalLeft", boolean(r.can.signal.signalLeft));
  f.add("can.signal.signalRight", boolean(r.can.signal.signalRight));
  f.add("gyroSensor.x", number(r.gyroSensor.x));
  f.add("gyroSensor.y", number(r.gyroSensor.y));
  f.add("gyroSensor.z", number(r.gyroSensor.z));
  f.add("totals.duration", number(r.totals.duration));
  f.add("totals.distance", number(r.totals.distance));
}

std::optional<double> finite(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

// Reads speed and heading by family. A null record or one of another type fails the cast and gives
// an empty Motion. Speeds flagged as miles are converted: 60 becomes 60 * 1.609344 = 96.56 km/h.
// The VIGL branch leaves the heading empty.
Motion motionOf(ModelType family, const app::DataStructAbstract* record) {
  if (family == ModelType::VIGL) {
    if (const auto* r = dynamic_cast<const app::VIGLDataStruct*>(record))
      return {static_cast<double>(r->speed) * (r->speedUnit == 1 ? kKmhPerMph : 1.0), std::nullopt};
  } else if (family == ModelType::TRAX || family == ModelType::PRZ) {
    if (const auto* r = dynamic_cast<const app::TLGXDataStruct*>(record))
      return {static_cast<double>(r->gpsSpeed) * (r->isInch == 1 ? kKmhPerMph : 1.0),
              static_cast<double>(r->gpsDirection)};
  }
  return {};
}

Motion motionOf(const app::KTLDrvFrame& f) {
  // The stored speed counts hundredths of its unit: 5000 with "mph" is 50 * 1.609344 = 80.47 km/h.
  // A result that is not finite becomes empty, so it cannot reach the track.
  const double perUnit = f.speed.unit == "mph" ? kKmhPerMph : 1.0;
  return {finite(f.speed.speed / 100.0 * perUnit), finite(f.gps.head)};
}

// Keeps what counts for the track: a position off the globe is no position at all.
app::TrackSample sanitised(bool valid, app::LatLng position, int64_t timeMs) {
  // The time is kept so that the sample still marks a gap at its place in the order. The zero
  // position keeps buildTrackSegments from adding a point for it.
  if (!app::plausiblePosition(position.lat, position.lon)) return {false, {}, timeMs};
  return {valid, position, timeMs};
}

// The segments of the map, with each point's time and motion looked up by its sample time. The
// map ends a gap at the first fix after it and starts the next line after that fix; here that fix
// also starts the line, so every fix is a track point.
std::vector<TrackSegment> segmentsOf(const std::vector<app::TrackSample>& samples,
                                     const std::map<int64_t, Motion>& motion, auto&& documentTime) {
  std::vector<TrackSegment> out;
  std::vector<app::PolyLineData> lines = app::buildTrackSegments(samples);
  // Written as n + 1 < size because size() - 1 would wrap around for an empty list.
  for (size_t n = 0; n + 1 < lines.size(); ++n) {
    app::PolyLineData& gap = lines[n];
    app::PolyLineData& next = lines[n + 1];
    if (gap.gpsState != app::GpsState::noSignal || next.gpsState != app::GpsState::connected || gap.list.empty()) continue;
    // Copies the gap's closing fix, and below it its time, to the head of the next connected line.
    // Fixes A, B, a gap without positions, then C, D arrive as connected [A, B], noSignal [C],
    // connected [D]; the last one becomes [C, D].
    next.list.insert(next.list.begin(), gap.list.back());
    if (!gap.timesMs.empty()) next.timesMs.insert(next.timesMs.begin(), gap.timesMs.back());
  }
  for (const app::PolyLineData& line : lines) {
    TrackSegment segment;
    segment.fix = line.gpsState == app::GpsState::connected;
    for (size_t i = 0; i < line.list.size(); ++i) {
      TrackPoint p;
      p.lat = line.list[i].lat;
      p.lon = line.list[i].lon;
      const int64_t t = i < line.timesMs.size() ? line.timesMs[i] : 0;
      p.timeMs = documentTime(t);
      // The lookup needs the raw sample time, since the builders stored the motion under it;
      // documentTime(t) would miss after a shift.
      if (const auto m = motion.find(t); m != motion.end()) {
        p.speedKmh = m->second.speedKmh;
        p.headingDeg = m->second.headingDeg;
      }
      segment.points.push_back(p);
    }
    out.push_back(std::move(segment));
  }
  return out;
}

// The valid fix closest in time to t (sample times), for an event's place.
std::optional<app::LatLng> positionNear(const std::vector<app::TrackSample>& samples, int64_t t) {
  std::optional<app::LatLng> best;
  int64_t bestDistance = 0;
  for (const app::TrackSample& s : samples) {
    if (!s.valid) continue;
    // Distance in time without a sign. The strict comparison below keeps the earlier sample on a
    // tie: for t = 2000, fixes at 1000 and 3000 give the one at 1000.
    const int64_t d = s.timeMs > t ? s.timeMs - t : t - s.timeMs;
    if (!best || d < bestDistance) best = s.position, bestDistance = d;
  }
  return best;
}

// An occurrence can start several pictures at once. Their identifiers are joined by a bare comma
// in the order of images, and one picture gives its identifier alone.
std::string typeOf(const EventOccurrence& o) {
  std::string type;
  for (const app::InfoImageNumber image : o.images) {
    if (!type.empty()) type += ",";
    type += app::infoImageName(image);
  }
  return type;
}

}  // namespace

// Years are counted from 1 March, which puts the leap day at the very end; January and February
// therefore belong to the year before. Years are grouped into 400-year eras of 146097 days, and
// 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01, y becomes 1969, era
// 4, yoe 369, doy 306 and doe 135080, so 4 * 146097 + 135080 - 719468 = 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates towards zero, so negative years are moved down first: -1 gives -400 / 400 =
  // -1, and yoe stays within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // (153 * k + 2) / 5 is the number of days before the k-th month after March: April has k = 1 and
  // gives 155 / 5 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads the 15 characters behind the last slash or backslash and ignores what follows them.
// "20240315_142530_F.mp4" gives day 19797 and 14:25:30, that is 1710512730000. A shorter name, a
// character that is no digit or a field out of range gives nothing.
std::optional<int64_t> startFromFileName(std::string_view name) {
  if (const size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() < 15 || name[8] != '_') return std::nullopt;
  int digits[14];
  // i walks the characters and at the digits; they drift apart by one after the underscore at
  // index 8.
  for (int i = 0, at = 0; i < 15; ++i) {
    if (i == 8) continue;
    if (name[static_cast<size_t>(i)] < '0' || name[static_cast<size_t>(i)] > '9') return std::nullopt;
    digits[at++] = name[static_cast<size_t>(i)] - '0';
  }
  auto value = [&](int from, int count) {
    int v = 0;
    for (int i = 0; i < count; ++i) v = v * 10 + digits[from + i];
    return v;
  };
  const int year = value(0, 4), month = value(4, 2), day = value(6, 2);
  const int hour = value(8, 2), minute = value(10, 2), second = value(12, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return ((days * 24 + hour) * 60 + minute) * 60000LL + second * 1000LL;
}

// "-05:30" gives -1 * (5 * 60 + 30) = -330: the sign applies to the total, so the minutes follow
// the hours' direction.
std::optional<int> parseUtcOffset(std::string_view text) {
  if (text == "Z" || text == "z") return 0;
  if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const int sign = text[0] == '-' ? -1 : 1;
  std::string digits;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    // A colon is accepted only right after the two hour digits; at another index it fails the
    // digit test below.
    if (c == ':' && i == 3) continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits.push_back(c);
  }
  // Two digits are hours alone, as in "+09". Three, as in "+530", could be split in two ways and
  // are refused.
  if (digits.size() != 2 && digits.size() != 4) return std::nullopt;
  // Only ASCII digits got past the loop and two are taken at a time, so stoi can neither throw nor
  // overflow.
  const int hours = std::stoi(digits.substr(0, 2));
  const int minutes = digits.size() == 4 ? std::stoi(digits.substr(2, 2)) : 0;
  if (minutes > 59 || hours * 60 + minutes > 18 * 60) return std::nullopt;
  return sign * (hours * 60 + minutes);
}

TrackDocument buildMp4Track(const Mp4Records& records, const TrackSource& source) {
  TrackDocument doc;
  const ModelType family = records.family.value_or(ModelType::UNKNOWN);
  doc.recordingName = source.recordingName;
  doc.camera = source.camera;
  doc.family = familyName(family);
  doc.model = records.modelName.value_or("");
  doc.timeMode = source.utcOffsetMinutes ? TimeMode::utc : TimeMode::deviceLocal;
  doc.utcOffsetMinutes = source.utcOffsetMinutes;
  // A clock east of UTC runs ahead, so its offset is subtracted: 09:00 at +540 minutes becomes
  // 00:00 UTC. Without an offset the shift is 0 and the times stay on the device's clock.
  const int64_t shift = source.utcOffsetMinutes ? int64_t{*source.utcOffsetMinutes} * 60000 : 0;
  auto documentTime = [&](int64_t videoMs) { return source.startLocalMs + videoMs - shift; };

  // The samples as the map takes them: a record whose key is no number keeps the time before it.
  std::vector<app::TrackSample> samples;
  std::map<int64_t, Motion> motion;
  int64_t timeMs = 0;
  bool named = false;
  for (const app::SubtitleMap::Entry& e : records.map.entries()) {
    if (e.ms) timeMs = *e.ms;
    Fields fields;
    // The header comes from the first record that yields cells. A record of another type adds
    // neither names nor a row, so the next one still gets its chance.
    if (!named) fields.names = &doc.columns;
    if (family == ModelType::VIGL) {
      if (const auto* r = dynamic_cast<const app::VIGLDataStruct*>(e.record.get())) viglFields(*r, fields);
    } else if (family == ModelType::TRAX || family == ModelType::PRZ) {
      if (const auto* r = dynamic_cast<const app::TLGXDataStruct*>(e.record.get())) tlgxFields(*r, fields);
    }
    if (!fields.cells.empty()) {
      named = true;
      doc.rows.push_back({documentTime(timeMs), std::move(fields.cells)});
    }
    const auto s = app::mp4PositionSample(family, e.record.get());
    if (!s) continue;
    samples.push_back(sanitised(s->valid, s->position, timeMs));
    // emplace keeps the first entry, so when several records share a time the motion of the first
    // applies.
    motion.emplace(timeMs, motionOf(family, e.record.get()));
  }
  // With no row written, a default record supplies the column names, so an empty recording still
  // has its header. A family other than these three leaves the columns empty.
  if (!named) {
    Fields fields{&doc.columns, {}};
    if (family == ModelType::VIGL) viglFields(app::VIGLDataStruct{}, fields);
    if (family == ModelType::TRAX || family == ModelType::PRZ) tlgxFields(app::TLGXDataStruct{}, fields);
  }
  doc.segments = segmentsOf(samples, motion, documentTime);

  for (const EventOccurrence& o : eventOccurrences(mp4EventImages(family, records.map))) {
    TrackEvent event{o.name, typeOf(o), documentTime(o.at.count()), {}, {}};
    // The search runs in video time, the scale of the samples; only the event's own time was
    // shifted. With no valid fix at all, lat and lon both stay empty.
    if (const auto at = positionNear(samples, o.at.count())) event.lat = at->lat, event.lon = at->lon;
    doc.events.push_back(std::move(event));
  }
  return doc;
}

TrackDocument buildDrvTrack(const app::DrvDataStruct& drv, const TrackSource& source) {
  TrackDocument doc;
  doc.recordingName = source.recordingName;
  doc.camera = source.camera;
  doc.family = familyName(ModelType::KTL);
  doc.model = "KTL-4";
  // The frames carry UTC instants and the device's offset: the user's offset is not needed.
  doc.timeMode = TimeMode::utc;
  const auto& frames = drv.drvFrameList;
  if (!frames.empty()) {
    const QDateTime first = QDateTime::fromString(QString::fromStdString(frames.front().timeString), Qt::ISODateWithMs);
    // offsetFromUtc() is in seconds. The offset is taken from the first frame's text and only
    // recorded in the document; it shifts no time here.
    if (first.isValid()) doc.utcOffsetMinutes = first.offsetFromUtc() / 60;
  }

  // Sample times are the frames' own instants; events are found at video times (second i).
  std::vector<app::TrackSample> samples;
  std::map<int64_t, Motion> motion;
  // One entry per frame, so that the second of an occurrence can be used as an index to the
  // frame's instant.
  std::vector<int64_t> instants;
  for (size_t i = 0; i < frames.size(); ++i) {
    const app::KTLDrvFrame& f = frames[i];
    // A frame without a valid time still takes a slot, with 0, which keeps instants in step with
    // frames.
    const int64_t t = f.time.isValid() ? f.time.toMSecsSinceEpoch() : 0;
    instants.push_back(t);
    Fields fields;
    if (i == 0) fields.names = &doc.columns;
    ktlFields(f, fields);
    doc.rows.push_back({t, std::move(fields.cells)});
    samples.push_back(sanitised(f.gps.state == app::GpsState::connected, {f.gps.latitude, f.gps.longitude}, t));
    motion.emplace(t, motionOf(f));
  }
  if (frames.empty()) {
    Fields fields{&doc.columns, {}};
    ktlFields(app::KTLDrvFrame{}, fields);
  }
  // The sample times are document times already, so they pass through unchanged.
  doc.segments = segmentsOf(samples, motion, [](int64_t t) { return t; });

  for (const EventOccurrence& o : eventOccurrences(ktlEventImages(frames))) {
    // Back from video time to the frame: 7000 ms is frame 7. Negative times go to frame 0, and an
    // occurrence behind the last frame is dropped, as it has no instant.
    const auto index = static_cast<size_t>(std::max<int64_t>(0, o.at.count()) / 1000);
    if (index >= instants.size()) continue;
    TrackEvent event{o.name, typeOf(o), instants[index], {}, {}};
    if (const auto at = positionNear(samples, instants[index])) event.lat = at->lat, event.lon = at->lon;
    doc.events.push_back(std::move(event));
  }
  return doc;
}

}  // namespace zavix::telemetry
