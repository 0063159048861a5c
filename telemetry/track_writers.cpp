/*
 * Writes a TrackDocument as GPX, KML, GeoJSON or CSV, building the whole text in memory.
 * writeTrack picks the writer, and the writers append to one string through shared helpers that
 * escape device texts, print numbers independently of the locale and test positions. Device texts
 * are decoded code point by code point, so bytes that are not UTF-8 come out as U+FFFD in each
 * format. The formats differ in what they carry: GPX and GeoJSON write only the segments with a
 * fix, KML writes the gaps too, and CSV holds the telemetry rows instead of the track.
 */
#include "telemetry/track_document.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zavix::telemetry {

namespace {

// ---- text from the device ------------------------------------------------------------------

// The next code point of `text` at `i`, advancing `i`; -1 for an invalid sequence, after which `i`
// stands past its longest valid-looking prefix so that one bad sequence gives one U+FFFD.
int32_t nextCodePoint(std::string_view text, size_t& i) {
  // The cast matters where char is signed: there 0xE2 would be negative and pass the test for
  // ASCII.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  // Needs i < text.size(), which the loops of the callers ensure.
  const unsigned char lead = byte(i++);
  if (lead < 0x80) return lead;
  int length = 0;
  int32_t cp = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range, narrower where overlongs or surrogates lurk
  // C0 and C1 could only begin overlong forms and F5 upwards would exceed U+10FFFF, so they end in
  // the -1 branch together with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
    // After E0 a second byte below A0 would encode a value under U+0800, and after ED one above 9F
    // a surrogate. Likewise F0 needs 90 or more to reach U+10000, and F4 at most 8F to stay within
    // U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < length; ++k) {
    if (i >= text.size()) return -1;
    const unsigned char c = byte(i);
    // The offending byte is not consumed, so it is read next as a lead byte: E2 82 41 gives one
    // U+FFFD and then "A".
    if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return -1;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  return cp;
}

// The reverse of nextCodePoint. Callers must replace -1 beforehand, because a negative value would
// pass the first test and be written as one stray byte.
void appendUtf8(std::string& out, int32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr int32_t kReplacement = 0xFFFD;

// Device texts come in whatever bytes the firmware wrote; every output is declared UTF-8, so bytes
// that are not become U+FFFD rather than an unreadable file.
std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const int32_t cp = nextCodePoint(text, i);
    appendUtf8(out, cp < 0 ? kReplacement : cp);
  }
  return out;
}

void appendXmlText(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    int32_t cp = nextCodePoint(text, i);
    // XML 1.0 cannot carry these even as references; a reader would reject the whole file.
    if (cp < 0 || (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF)
      cp = kReplacement;
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\r': out += "&#13;"; break;  // a literal CR would be read back as a line feed
      default: appendUtf8(out, cp);
    }
  }
}

std::string xml(std::string_view text) {
  std::string out;
  appendXmlText(out, text);
  return out;
}

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    int32_t cp = nextCodePoint(text, i);
    if (cp < 0) cp = kReplacement;
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp < 0x20 || cp == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(cp));
      out += buffer;
    } else {
      appendUtf8(out, cp);
    }
  }
  out += '"';
}

// Follows the quoting of RFC 4180: a field with a comma, a quote or a line break is wrapped in
// quotes and its inner quotes are doubled, so 5" wide becomes "5"" wide". Other fields are written
// bare.
void appendCsvField(std::string& out, std::string_view raw) {
  const std::string text = validUtf8(raw);
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// ---- numbers -------------------------------------------------------------------------------

// Fixed decimals without the C locale's say: a comma decimal point would break every format here.
void appendFixed(std::string& out, double value, int decimals) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A number too long for the buffer adds nothing, rather than a cut-off value that would read as
  // a different number.
  out.append(buffer, result.ec == std::errc{} ? result.ptr : buffer);
}

void appendInt(std::string& out, long long value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// The eighth decimal of a degree is about a millimetre on the ground.
constexpr int kCoordinateDecimals = 8;

// The limits themselves are allowed, so a pole or the 180th meridian is a valid position.
bool validPosition(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

bool validPoint(const TrackPoint& p) { return validPosition(p.lat, p.lon); }

// Gives latitude first, then longitude, which is the reverse of the order KML and GeoJSON print.
// An event with only one coordinate counts as having none.
std::optional<std::pair<double, double>> eventPosition(const TrackEvent& e) {
  if (!e.lat || !e.lon || !validPosition(*e.lat, *e.lon)) return std::nullopt;
  return std::pair{*e.lat, *e.lon};
}

// The points of a segment worth writing; nothing when none is.
std::vector<TrackPoint> usablePoints(const TrackSegment& segment) {
  std::vector<TrackPoint> points;
  points.reserve(segment.points.size());
  for (const TrackPoint& p : segment.points)
    if (validPoint(p)) points.push_back(p);
  return points;
}

// KML and GeoJSON lines need two positions; a lone fix is kept as a line of no length rather than
// dropped, so its position still reaches the reader.
std::vector<TrackPoint> linePoints(const TrackSegment& segment) {
  std::vector<TrackPoint> points = usablePoints(segment);
  if (points.size() == 1) points.push_back(points.front());
  return points;
}

std::string utcOffsetText(int minutes) {
  // The sign is taken from the whole value, not from the hours: -30 has 0 hours and still prints
  // as UTC-00:30.
  const int magnitude = minutes < 0 ? -minutes : minutes;
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return buffer;
}

std::string timesDescription(const TrackDocument& d) {
  if (d.timeMode == TimeMode::deviceLocal) return "times in the device's local time, zone unknown";
  if (d.utcOffsetMinutes) return "times in UTC, converted from the device's clock at " + utcOffsetText(*d.utcOffsetMinutes);
  return "times in UTC";
}

std::string description(const TrackDocument& d) {
  // Parts the device left empty are left out rather than written as a bare label.
  std::string text;
  // With camera "Front", family "VIGL" and no model, the result is "Camera Front, family VIGL;
  // times in UTC".
  for (const auto& [label, value] : {std::pair{"camera ", &d.camera}, {"family ", &d.family}, {"model ", &d.model}}) {
    if (value->empty()) continue;
    text += (text.empty() ? "" : ", ") + (label + *value);
  }
  text += (text.empty() ? "" : "; ") + timesDescription(d);
  // text[0] exists, since timesDescription returns a text in each of its cases. Plain ASCII
  // arithmetic keeps the locale out.
  if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// ---- writers -------------------------------------------------------------------------------

void appendXmlElement(std::string& out, std::string_view indent, std::string_view name, std::string_view text) {
  // Only the text is escaped. The indent and name are written as they stand, so they have to be
  // well-formed XML already.
  out += indent;
  out += '<';
  out += name;
  out += '>';
  appendXmlText(out, text);
  out += "</";
  out += name;
  out += ">\n";
}

void appendLatLonAttributes(std::string& out, double lat, double lon) {
  out += " lat=\"";
  appendFixed(out, lat, kCoordinateDecimals);
  out += "\" lon=\"";
  appendFixed(out, lon, kCoordinateDecimals);
  out += '"';
}

// The GPX 1.1 schema fixes the order of elements: metadata, waypoints, then tracks, and within a
// waypoint time, name, type. A validating reader refuses a file where they are moved around.
std::string writeGpx(const TrackDocument& d) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"Zavix Viewer\" xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
      "     xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\"\n"
      "     xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
      "     xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd "
      "http://www.garmin.com/xmlschemas/TrackPointExtension/v2 "
      "https://www8.garmin.com/xmlschemas/TrackPointExtensionv2.xsd\">\n"
      "  <metadata>\n";
  appendXmlElement(out, "    ", "name", d.recordingName);
  appendXmlElement(out, "    ", "desc", description(d));
  out += "  </metadata>\n";
  for (const TrackEvent& e : d.events) {
    const auto position = eventPosition(e);
    // A waypoint cannot exist without lat and lon, so an event with no usable position is left out
    // here.
    if (!position) continue;
    out += "  <wpt";
    appendLatLonAttributes(out, position->first, position->second);
    out += ">\n";
    appendXmlElement(out, "    ", "time", formatTrackTime(e.timeMs, d.timeMode));
    appendXmlElement(out, "    ", "name", e.name);
    appendXmlElement(out, "    ", "type", e.type);
    out += "  </wpt>\n";
  }
  out += "  <trk>\n";
  appendXmlElement(out, "    ", "name", d.recordingName);
  for (const TrackSegment& segment : d.segments) {
    // Each stretch with a fix gets its own trkseg and gaps are not written, so a reader does not
    // join the track across lost reception.
    if (!segment.fix) continue;
    const std::vector<TrackPoint> points = usablePoints(segment);
    if (points.empty()) continue;
    out += "    <trkseg>\n";
    for (const TrackPoint& p : points) {
      out += "      <trkpt";
      appendLatLonAttributes(out, p.lat, p.lon);
      out += ">\n";
      appendXmlElement(out, "        ", "time", formatTrackTime(p.timeMs, d.timeMode));
      const bool speed = p.speedKmh && std::isfinite(*p.speedKmh) && *p.speedKmh >= 0;
      const bool course = p.headingDeg && std::isfinite(*p.headingDeg);
      // Without a usable speed or heading the extensions element is omitted as a whole instead of
      // being written empty.
      if (speed || course) {
        out += "        <extensions><gpxtpx:TrackPointExtension>";
        if (speed) {
          out += "<gpxtpx:speed>";
          // The extension wants metres per second: 90 km/h / 3.6 gives 25.000.
          appendFixed(out, *p.speedKmh / 3.6, 3);
          out += "</gpxtpx:speed>";
        }
        if (course) {
          // The schema takes 0 <= course < 360; round first so 359.999 does not print as 360.00.
          double degrees = std::fmod(std::round(*p.headingDeg * 100) / 100, 360.0);
          // fmod keeps the sign of its first operand, so a heading of -90 is still -90 at this
          // point and becomes 270.
          if (degrees < 0) degrees += 360;
          out += "<gpxtpx:course>";
          appendFixed(out, degrees, 2);
          out += "</gpxtpx:course>";
        }
        out += "</gpxtpx:TrackPointExtension></extensions>\n";
      }
      out += "      </trkpt>\n";
    }
    out += "    </trkseg>\n";
  }
  out += "  </trk>\n</gpx>\n";
  return out;
}

// KML puts the longitude first: latitude 52.5 and longitude 13.4 become 13.40000000,52.50000000.
// Swapped, the track would land elsewhere on the globe.
void appendKmlCoordinates(std::string& out, double lat, double lon) {
  appendFixed(out, lon, kCoordinateDecimals);
  out += ',';
  appendFixed(out, lat, kCoordinateDecimals);
}

std::string writeKml(const TrackDocument& d) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
      "<Document>\n";
  appendXmlElement(out, "  ", "name", d.recordingName);
  appendXmlElement(out, "  ", "description", description(d));
  // KML colours are written alpha, blue, green, red: ff50af4c is an opaque green for the fixes and
  // ff3643f4 an opaque red for the gaps. The ids must match the styleUrl values below.
  out +=
      "  <Style id=\"fix\"><LineStyle><color>ff50af4c</color><width>4</width></LineStyle></Style>\n"
      "  <Style id=\"gap\"><LineStyle><color>ff3643f4</color><width>3</width></LineStyle></Style>\n";
  for (const TrackSegment& segment : d.segments) {
    const std::vector<TrackPoint> points = linePoints(segment);
    // front() and back() below need at least one point, so a segment without a usable one has to
    // be skipped first.
    if (points.empty()) continue;
    out += "  <Placemark>\n    <TimeSpan>";
    // formatTrackTime yields only digits, punctuation, "T" and "Z", so its text can go into the
    // markup without escaping.
    out += "<begin>" + formatTrackTime(points.front().timeMs, d.timeMode) + "</begin>";
    out += "<end>" + formatTrackTime(points.back().timeMs, d.timeMode) + "</end>";
    out += "</TimeSpan>\n";
    out += segment.fix ? "    <styleUrl>#fix</styleUrl>\n" : "    <styleUrl>#gap</styleUrl>\n";
    out += "    <LineString><tessellate>1</tessellate><coordinates>";
    for (size_t i = 0; i < points.size(); ++i) {
      if (i) out += ' ';
      appendKmlCoordinates(out, points[i].lat, points[i].lon);
    }
    out += "</coordinates></LineString>\n  </Placemark>\n";
  }
  for (const TrackEvent& e : d.events) {
    const auto position = eventPosition(e);
    if (!position) continue;
    out += "  <Placemark>\n";
    appendXmlElement(out, "    ", "name", e.name);
    out += "    <TimeStamp><when>" + formatTrackTime(e.timeMs, d.timeMode) + "</when></TimeStamp>\n";
    out += "    <ExtendedData><Data name=\"type\"><value>" + xml(e.type) + "</value></Data></ExtendedData>\n";
    out += "    <Point><coordinates>";
    appendKmlCoordinates(out, position->first, position->second);
    out += "</coordinates></Point>\n  </Placemark>\n";
  }
  out += "</Document>\n</kml>\n";
  return out;
}

// GeoJSON positions are longitude first as well, against the order of the parameters.
void appendJsonPosition(std::string& out, double lat, double lon) {
  out += '[';
  appendFixed(out, lon, kCoordinateDecimals);
  out += ',';
  appendFixed(out, lat, kCoordinateDecimals);
  out += ']';
}

std::string writeGeoJson(const TrackDocument& d) {
  // The lines are collected first because they are walked twice, once for the coordinates and once
  // for the times. Readers pair the two by index, so times[l][i] must belong to coordinates[l][i];
  // a lone fix doubled by linePoints has its time doubled too.
  std::vector<std::vector<TrackPoint>> lines;
  for (const TrackSegment& segment : d.segments) {
    if (!segment.fix) continue;
    std::vector<TrackPoint> points = linePoints(segment);
    if (!points.empty()) lines.push_back(std::move(points));
  }
  std::string out = "{\"type\":\"FeatureCollection\",\"features\":[\n";
  // The track feature is written even without lines, with an empty coordinates array. The events
  // can therefore each begin with a comma.
  out += "{\"type\":\"Feature\",\"geometry\":{\"type\":\"MultiLineString\",\"coordinates\":[";
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l) out += ',';
    out += '[';
    for (size_t i = 0; i < lines[l].size(); ++i) {
      if (i) out += ',';
      appendJsonPosition(out, lines[l][i].lat, lines[l][i].lon);
    }
    out += ']';
  }
  out += "]},\"properties\":{\"name\":";
  appendJsonString(out, d.recordingName);
  out += ",\"camera\":";
  appendJsonString(out, d.camera);
  out += ",\"family\":";
  appendJsonString(out, d.family);
  out += ",\"model\":";
  appendJsonString(out, d.model);
  out += d.timeMode == TimeMode::utc ? ",\"timeMode\":\"utc\"" : ",\"timeMode\":\"deviceLocal\"";
  out += ",\"utcOffsetMinutes\":";
  // The key is present either way, with null for an unknown offset, so that 0 can only mean UTC
  // itself.
  if (d.utcOffsetMinutes)
    appendInt(out, *d.utcOffsetMinutes);
  else
    out += "null";
  out += ",\"times\":[";
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l) out += ',';
    out += '[';
    for (size_t i = 0; i < lines[l].size(); ++i) {
      if (i) out += ',';
      out += '"' + formatTrackTime(lines[l][i].timeMs, d.timeMode) + '"';
    }
    out += ']';
  }
  out += "]}}";
  for (const TrackEvent& e : d.events) {
    out += ",\n{\"type\":\"Feature\",\"geometry\":";
    // Unlike in GPX and KML, an event without a usable position is kept: GeoJSON allows a null
    // geometry, and its name, type and time still reach the reader.
    if (const auto position = eventPosition(e)) {
      out += "{\"type\":\"Point\",\"coordinates\":";
      appendJsonPosition(out, position->first, position->second);
      out += '}';
    } else {
      out += "null";
    }
    out += ",\"properties\":{\"name\":";
    appendJsonString(out, e.name);
    out += ",\"type\":";
    appendJsonString(out, e.type);
    out += ",\"time\":\"" + formatTrackTime(e.timeMs, d.timeMode) + "\"}}";
  }
  out += "\n]}\n";
  return out;
}

std::string writeCsv(const TrackDocument& d) {
  // The time is not among the document's columns, so its heading is written here and each row's
  // time in front of its cells.
  std::string out = "time";
  for (const std::string& column : d.columns) {
    out += ',';
    appendCsvField(out, column);
  }
  out += "\r\n";
  for (const TelemetryRow& row : d.rows) {
    // The time text holds no comma, quote or line break and needs no quoting.
    out += formatTrackTime(row.timeMs, d.timeMode);
    for (const std::string& cell : row.cells) {
      out += ',';
      appendCsvField(out, cell);
    }
    // Short rows are padded so every record lines up under the header.
    for (size_t i = row.cells.size(); i < d.columns.size(); ++i) out += ',';
    out += "\r\n";
  }
  return out;
}

// Days since 1970-01-01 to the proleptic Gregorian date (after Howard Hinnant's civil_from_days).
struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of daysFromCivil, using the same years from March and 400-year eras. Day 0 becomes
// 719468, era 4 and dayOfEra 135080, which gives yearOfEra 369, dayOfYear 306, shiftedMonth 10 and
// day 1; month 10 - 9 = 1 and year 369 + 1600 + 1 give 1970-01-01.
CivilDate civilFromDays(int64_t days) {
  days += 719468;  // count from 0000-03-01, so that the leap day ends each 400-year era's year
  // Moves negative counts down before the truncating division, so that dayOfEra stays within
  // 0..146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365: one for each 1460 days, less the one skipped
  // each century. The last term covers only day 146096, the era's leap day: without it 146000 /
  // 365 would give year 400 instead of 399.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  // January and February end the shifted year, so they fall in the next calendar year.
  return {static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

std::optional<TrackFormat> trackFormatOf(std::string_view name) {
  static constexpr std::pair<std::string_view, TrackFormat> kNames[] = {
      {"gpx", TrackFormat::gpx}, {"kml", TrackFormat::kml}, {"geojson", TrackFormat::geojson}, {"csv", TrackFormat::csv}};
  // Folds ASCII letters only, so the result does not depend on the locale.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& [text, format] : kNames) {
    // Comparing lengths first keeps name[i] in range and stops "gpx2" from matching by its
    // beginning.
    if (text.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < text.size() && same; ++i) same = lower(name[i]) == text[i];
    if (same) return format;
  }
  return std::nullopt;
}

const char* trackFormatExtension(TrackFormat format) {
  // With no default label, a compiler can warn when a new format is not handled here.
  switch (format) {
    case TrackFormat::gpx: return "gpx";
    case TrackFormat::kml: return "kml";
    case TrackFormat::geojson: return "geojson";
    case TrackFormat::csv: return "csv";
  }
  return "";
}

std::string formatTrackTime(int64_t timeMs, TimeMode mode) {
  constexpr int64_t kMsPerDay = 86'400'000;
  // Both operations truncate towards zero, which the next step corrects: -1 ms gives day 0 and
  // remainder -1, then day -1 and 86399999, written as 1969-12-31T23:59:59.999.
  int64_t days = timeMs / kMsPerDay;
  int64_t msOfDay = timeMs % kMsPerDay;
  if (msOfDay < 0) msOfDay += kMsPerDay, --days;  // floor, so times before 1970 count back from midnight
  const CivilDate date = civilFromDays(days);
  const int64_t seconds = msOfDay / 1000;
  char year[32];
  // Four digits as ISO 8601 wants; years beyond them keep every digit, and those before year 0 a sign.
  if (date.year < 0)
    std::snprintf(year, sizeof year, "-%04lld", static_cast<long long>(-date.year));
  else
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
  // Large enough for any int64_t of milliseconds, whose years stay within nine digits and a sign.
  char text[64];
  std::snprintf(text, sizeof text, "%s-%02u-%02uT%02d:%02d:%02d.%03d%s", year, date.month, date.day,
                static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                static_cast<int>(msOfDay % 1000), mode == TimeMode::utc ? "Z" : "");
  return text;
}

std::string writeTrack(const TrackDocument& document, TrackFormat format) {
  switch (format) {
    case TrackFormat::gpx: return writeGpx(document);
    case TrackFormat::kml: return writeKml(document);
    case TrackFormat::geojson: return writeGeoJson(document);
    case TrackFormat::csv: return writeCsv(document);
  }
  // Reached only for a value outside the enum; the caller then gets an empty text.
  return {};
}

}  // namespace zavix::telemetry
