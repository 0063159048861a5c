// The track files as other programs read them: xmllint, gpsbabel and Python's json, csv and
// ElementTree, on a small drive whose device texts carry every character the formats must escape.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "telemetry/track_document.h"
#include "tests/support/test_support.h"

namespace zavix::telemetry {
namespace {

// The readers are found on PATH, as ZAVIX_REQUIRE_PROGRAMS looks for them.
test::CommandResult tool(std::vector<std::string> argv) {
  // The list is a copy, so adding env changes nothing for the caller.
  argv.insert(argv.begin(), "/usr/bin/env");
  return test::run(argv);
}

constexpr int64_t kStart = 1700000000000;  // 2023-11-14T22:13:20.000Z

// Two fixes with a gap between. The first also holds points no file may show.
const std::vector<TrackPoint> kFixA = {
    {35.12345678, 139.87654321, kStart, 36.0, 90.0},
    {35.12355671, 139.87664329, kStart + 1000, {}, 359.999},
    {35.12365674, 139.87674336, kStart + 2000, 18.0, {}},
};
// Starts on the last point of kFixA and ends on the first of kFixB, in place and time, so the
// gap's line joins the two fix lines without a break.
const std::vector<TrackPoint> kGap = {
    {35.12365674, 139.87674336, kStart + 2000, {}, {}},
    {35.20000003, 139.90000007, kStart + 60000, {}, {}},
};
// The first point has speed and course 0, the second has neither: a zero must be written and a
// missing value left out. The jump to negative coordinates checks the signs, and 61500 ms checks
// that half a second survives.
const std::vector<TrackPoint> kFixB = {
    {35.20000003, 139.90000007, kStart + 60000, 0.0, 0.0},
    {-35.00000001, -139.00000009, kStart + 61500, {}, {}},
};

// The literal is split before "ber" because a \x escape takes in every hex digit that follows;
// joined, 'b' and 'e' would become part of \x9C. kLane is split for the same reason.
const std::string kRecording = "Trip <A> & \"B\", 'C'\n\xC3\x9C" "ber \xE6\x9D\xB1\xE4\xBA\xAC.MP4";
const std::string kBrake = "Harsh <brake> & \"stop\"";
const std::string kLane = "\xC3\x9C" "berholen, 'links'";
// U+FFFD, the replacement character, in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// The document most tests below write. Their expected counts, times and texts are worked out from
// these values, so a change here has to be carried into each of them.
TrackDocument sampleDocument() {
  TrackDocument d;
  d.recordingName = kRecording;
  d.camera = "Front & Rear";
  d.family = "VIGL";
  d.model = "M\xFF<2>";  // a byte that is no UTF-8
  d.timeMode = TimeMode::utc;
  // The point times are already UTC and are written without any shift; kStart stays 22:13:20Z. The
  // offset of 540 minutes shows up only in the GPX description, as UTC+09:00, and in the GeoJSON
  // properties.
  d.utcOffsetMinutes = 540;
  TrackSegment a{true, kFixA};
  // A latitude that is no number, one beyond 90 and a longitude beyond -180. The readers must
  // still see three points in this segment, and its KML time span must end at the last good point,
  // not at one of these later times.
  a.points.push_back({NAN, 139.0, kStart + 2500, {}, {}});
  a.points.push_back({91.0, 10.0, kStart + 2600, {}, {}});
  a.points.push_back({10.0, -180.5, kStart + 2700, {}, {}});
  // The segment is copied into the list here, so the bad points have to be added before this line.
  d.segments = {a, {false, kGap}, {true, kFixB}};
  // The second type ends in a control character and the third event has no position. GPX and KML
  // are expected to leave the third out, GeoJSON to keep it with a null geometry.
  d.events = {
      {kBrake, "HARSH_BRAKE", kStart + 1000, 35.12355671, 139.87664329},
      {kLane, "LANE\x01", kStart + 60000, -35.00000001, -139.00000009},
      {"No position", "BUTTON", kStart + 90000, std::nullopt, std::nullopt},
  };
  // The time column is not named here because the writer puts it in front. The cells hold commas,
  // quotes and line breaks, and the last row has fewer cells than there are columns.
  d.columns = {"speed,km/h", "note \"n\"", "lat"};
  d.rows = {
      {kStart, {"36.0", "a, \"b\"\r\nc", "35.12345678"}},
      {kStart + 1000, {"0", "\xC3\xBC\xE6\x9D\xB1", "two\nlines"}},
      {kStart + 2000, {"1"}},
  };
  return d;
}

// The path depends on the format alone, so two documents written to one folder in the same format
// share it. Read the first before writing the second.
std::string writeTo(const test::TempDir& dir, const TrackDocument& d, TrackFormat format) {
  const std::string path = dir.file(std::string("track.") + trackFormatExtension(format));
  test::writeFile(path, writeTrack(d, format));
  return path;
}

// The lines of a reader's output, split on spaces.
std::vector<std::vector<std::string>> words(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts, and a text that ends in one adds no empty line
    // after it.
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> line;
    for (size_t p = start;;) {  // keeps empty words: an empty text prints as no hex digits
      size_t q = text.find(' ', p);
      // The search for a space can run on into a later line, so it is cut back to the end of this
      // one. An empty line still gives one empty word, which means l[0] exists for every line.
      if (q == std::string::npos || q > end) q = end;
      line.push_back(text.substr(p, q - p));
      if (q == end) break;
      p = q + 1;
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The Python scripts print texts as the hex of their UTF-8, so nothing in them is lost on the way.
std::string unhex(const std::string& hex) {
  // Takes two digits at a time, so "c39c" gives the bytes C3 9C and an empty text stays empty. A
  // lone digit at the end is ignored; std::stoi throws when a pair does not begin with a hex
  // digit.
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// RFC 4180 records, for what gpsbabel prints.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one, and the extra step skips its second half: "a
      // ""b""" in quotes reads as a "b". This test has to come before the one for a closing quote,
      // or the field would end at the first of the pair.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field), field.clear();
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as one line break; without the extra step it would add an empty row after
      // every record.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(field), field.clear();
      rows.push_back(row), row.clear();
    } else {
      field += c;
    }
  }
  // Keeps a last record that has no line break. After a final line break both are empty, so no
  // blank row is added.
  if (!field.empty() || !row.empty()) row.push_back(field), rows.push_back(row);
  return rows;
}

// gpsbabel's unicsv rows keyed by its header.
std::vector<std::map<std::string, std::string>> gpsbabelRows(const std::string& format, const std::string& path,
                                                              bool tracks) {
  std::vector<std::string> argv{"gpsbabel"};
  if (tracks) argv.push_back("-t");
  // "-t" asks gpsbabel for tracks; without it waypoints are read. utc=0 prints the times in UTC,
  // so the expected values do not depend on the time zone of the machine.
  for (const char* a : {"-i", format.c_str(), "-f", path.c_str(), "-o", "unicsv,utc=0", "-F", "-"}) argv.push_back(a);
  const auto r = tool(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::map<std::string, std::string>> out;
  const auto rows = parseCsv(r.out);
  // The first row is the header. When gpsbabel prints nothing there are no rows, the loop does not
  // run and rows[0] is never touched.
  for (size_t i = 1; i < rows.size(); ++i) {
    std::map<std::string, std::string> named;
    // Stops at the shorter of row and header. A column that is missing is then missing from the
    // map, and at() in the tests throws, which fails the test instead of comparing an empty text.
    for (size_t c = 0; c < rows[i].size() && c < rows[0].size(); ++c) named[rows[0][c]] = rows[i][c];
    out.push_back(named);
  }
  return out;
}

TEST(TrackTime, FormatsProlepticGregorianInEitherMode) {
  // Times before 1970 need division that rounds down: -1 ms is the last millisecond of the day
  // before, not a negative fraction of 1970-01-01. The century years check the leap rule, with a
  // 29 February in 2000 but none in 1900 or 2100. Device-local times carry no Z, since their zone
  // is not claimed to be UTC.
  struct Case {
    int64_t ms;
    TimeMode mode;
    const char* text;
  } cases[] = {
      {0, TimeMode::utc, "1970-01-01T00:00:00.000Z"},
      {0, TimeMode::deviceLocal, "1970-01-01T00:00:00.000"},
      {-1, TimeMode::utc, "1969-12-31T23:59:59.999Z"},
      {-86'400'000, TimeMode::deviceLocal, "1969-12-31T00:00:00.000"},
      {1709210096789, TimeMode::utc, "2024-02-29T12:34:56.789Z"},
      {951868799999, TimeMode::utc, "2000-02-29T23:59:59.999Z"},
      {4107542400000, TimeMode::utc, "2100-03-01T00:00:00.000Z"},  // no 2100-02-29
      {4107542400000 - 1, TimeMode::deviceLocal, "2100-02-28T23:59:59.999"},
      {-2203891200000, TimeMode::utc, "1900-03-01T00:00:00.000Z"},
      {-62135596800000, TimeMode::utc, "0001-01-01T00:00:00.000Z"},
      {kStart, TimeMode::utc, "2023-11-14T22:13:20.000Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatTrackTime(c.ms, c.mode), c.text) << c.ms;
}

TEST(TrackFormat, NamesAndExtensions) {
  const std::pair<const char*, std::optional<TrackFormat>> cases[] = {
      {"gpx", TrackFormat::gpx}, {"GPX", TrackFormat::gpx},     {"Kml", TrackFormat::kml},
      {"geoJSON", TrackFormat::geojson}, {"csv", TrackFormat::csv}, {"", std::nullopt},
      {"json", std::nullopt},    {".gpx", std::nullopt},        {"gpx ", std::nullopt},
      {"gpxx", std::nullopt},    {"kmz", std::nullopt},
  };
  // Letter case does not matter, but the whole text must match: a leading dot, a trailing space or
  // an extra letter gives no format.
  for (const auto& [name, format] : cases) EXPECT_EQ(trackFormatOf(name), format) << '"' << name << '"';
  // Each extension must also be a name that leads back to its own format.
  for (TrackFormat f : {TrackFormat::gpx, TrackFormat::kml, TrackFormat::geojson, TrackFormat::csv})
    EXPECT_EQ(trackFormatOf(trackFormatExtension(f)), f);
}

TEST(TrackWriters, XmlFilesAreWellFormedEvenWhenEmpty) {
  ZAVIX_REQUIRE_PROGRAMS("xmllint");
  test::TempDir dir;
  // No segments and no events, but a name that still needs escaping.
  TrackDocument empty;
  empty.recordingName = "empty & <quiet>";
  for (const TrackDocument& d : {sampleDocument(), empty}) {
    for (TrackFormat f : {TrackFormat::gpx, TrackFormat::kml}) {
      const std::string path = writeTo(dir, d, f);
      const auto r = tool({"xmllint", "--noout", path});
      EXPECT_EQ(r.exitCode, 0) << trackFormatExtension(f) << ": " << r.err;
      // xmllint can exit with 0 and still print a warning, so its error output has to be empty as
      // well.
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(TrackWriters, GpsbabelReadsTrackAndWaypoints) {
  ZAVIX_REQUIRE_PROGRAMS("gpsbabel");
  test::TempDir dir;
  const TrackDocument d = sampleDocument();
  std::vector<TrackPoint> fixPoints = kFixA;
  fixPoints.insert(fixPoints.end(), kFixB.begin(), kFixB.end());
  // KML has no track segments apart from its lines: gpsbabel takes the gap's line as a track too.
  std::vector<TrackPoint> kmlPoints = kFixA;
  kmlPoints.insert(kmlPoints.end(), kGap.begin(), kGap.end());
  kmlPoints.insert(kmlPoints.end(), kFixB.begin(), kFixB.end());
  // The sample gives 5 points in GPX, 3 and 2 from the fix segments, and 7 in KML, where the gap's
  // two ends are counted too.
  const struct {
    TrackFormat format;
    const char* reader;
    std::vector<TrackPoint> points;
  } cases[] = {{TrackFormat::gpx, "gpx", fixPoints}, {TrackFormat::kml, "kml", kmlPoints}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    const std::string path = writeTo(dir, d, c.format);
    // unicsv prints six decimals, so that is as close as it can show; ElementTree checks the rest.
    const auto track = gpsbabelRows(c.reader, path, true);
    ASSERT_EQ(track.size(), c.points.size());
    for (size_t i = 0; i < track.size(); ++i) {
      // Rounding to six decimals moves a value by up to 5e-7, and the limit leaves a little room
      // above that. 35.12345678 is printed as 35.123457, which is 2.2e-7 away.
      EXPECT_NEAR(std::stod(track[i].at("Latitude")), c.points[i].lat, 5.1e-7) << i;
      EXPECT_NEAR(std::stod(track[i].at("Longitude")), c.points[i].lon, 5.1e-7) << i;
    }
    if (c.format == TrackFormat::gpx) {
      EXPECT_EQ(track[0].at("Date"), "2023/11/14");
      EXPECT_EQ(track[0].at("Time"), "22:13:20");
      EXPECT_EQ(track.back().at("Time"), "22:14:21.500");
    }
    const auto waypoints = gpsbabelRows(c.reader, path, false);
    // Two of the three events: the one without a position cannot be a waypoint. The names must
    // come back with their markup characters and umlaut intact.
    ASSERT_EQ(waypoints.size(), 2u);
    EXPECT_EQ(waypoints[0].at("Name"), kBrake);
    EXPECT_EQ(waypoints[1].at("Name"), kLane);
    EXPECT_NEAR(std::stod(waypoints[1].at("Latitude")), -35.00000001, 5.1e-7);
    EXPECT_NEAR(std::stod(waypoints[1].at("Longitude")), -139.00000009, 5.1e-7);
    EXPECT_EQ(waypoints[0].at("Time"), "22:13:21");
  }
}

// Prints one line per item, its first word telling the kind. A trkpt line holds segment number,
// latitude, longitude, time, speed and course, with "-" where the extension element is absent; the
// tests pick words by these positions.
constexpr const char* kGpxDump = R"(
import sys, xml.etree.ElementTree as ET
ns = {'g': 'http://www.topografix.com/GPX/1/1', 't': 'http://www.garmin.com/xmlschemas/TrackPointExtension/v2'}
h = lambda s: (s or '').encode().hex()
r = ET.parse(sys.argv[1]).getroot()
print('order', *[c.tag.split('}')[1] for c in r])
print('gpx', r.tag == '{%s}gpx' % ns['g'], r.get('version'), h(r.get('creator')))
print('meta', h(r.findtext('g:metadata/g:name', namespaces=ns)), h(r.findtext('g:metadata/g:desc', namespaces=ns)))
for w in r.findall('g:wpt', ns):
    print('wpt', w.get('lat'), w.get('lon'), w.findtext('g:time', namespaces=ns),
          h(w.findtext('g:name', namespaces=ns)), h(w.findtext('g:type', namespaces=ns)))
for i, s in enumerate(r.findall('g:trk/g:trkseg', ns)):
    for p in s.findall('g:trkpt', ns):
        e = 'g:extensions/t:TrackPointExtension/t:'
        print('trkpt', i, p.get('lat'), p.get('lon'), p.findtext('g:time', namespaces=ns),
              p.findtext(e + 'speed', '-', ns), p.findtext(e + 'course', '-', ns))
)";

TEST(TrackWriters, GpxHoldsExactPointsExtensionsAndEscapedTexts) {
  ZAVIX_REQUIRE_PROGRAMS("python3");
  test::TempDir dir;
  const auto r = tool({"python3", "-c", kGpxDump, writeTo(dir, sampleDocument(), TrackFormat::gpx)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = words(r.out);
  ASSERT_GE(lines.size(), 3u);
  // GPX 1.1 fixes the order of the elements under its root: metadata, then waypoints, then tracks.
  // A file in another order is still well-formed XML, so xmllint --noout would not notice.
  EXPECT_EQ(lines[0], (std::vector<std::string>{"order", "metadata", "wpt", "wpt", "trk"}));
  EXPECT_EQ(lines[1][1], "True");
  EXPECT_EQ(lines[1][2], "1.1");
  EXPECT_EQ(unhex(lines[1][3]), "Zavix Viewer");
  EXPECT_EQ(unhex(lines[2][1]), kRecording);
  EXPECT_EQ(unhex(lines[2][2]), "Camera Front & Rear, family VIGL, model M" + kReplacement +
                                    "<2>; times in UTC, converted from the device's clock at UTC+09:00");
  std::vector<std::vector<std::string>> wpts, trkpts;
  for (const auto& l : lines) {
    if (l[0] == "wpt") wpts.push_back(l);
    if (l[0] == "trkpt") trkpts.push_back(l);
  }
  ASSERT_EQ(wpts.size(), 2u);
  EXPECT_EQ(unhex(wpts[0][4]), kBrake);
  EXPECT_EQ(unhex(wpts[0][5]), "HARSH_BRAKE");
  EXPECT_EQ(wpts[0][3], "2023-11-14T22:13:21.000Z");
  EXPECT_EQ(unhex(wpts[1][5]), "LANE" + kReplacement);  // a control character XML cannot hold

  // segment, lat, lon, time, speed in m/s, course
  const struct {
    int segment;
    TrackPoint point;
    const char* time;
    const char* speed;
    const char* course;
  } expected[] = {
      {0, kFixA[0], "2023-11-14T22:13:20.000Z", "10.000", "90.00"},
      {0, kFixA[1], "2023-11-14T22:13:21.000Z", "-", "0.00"},
      {0, kFixA[2], "2023-11-14T22:13:22.000Z", "5.000", "-"},
      {1, kFixB[0], "2023-11-14T22:14:20.000Z", "0.000", "0.00"},
      {1, kFixB[1], "2023-11-14T22:14:21.500Z", "-", "-"},
  };
  // Five points also show that the three bad ones in the first segment were dropped. The check is
  // fatal because the loop indexes both lists together.
  ASSERT_EQ(trkpts.size(), std::size(expected));
  for (size_t i = 0; i < trkpts.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& l = trkpts[i];
    EXPECT_EQ(std::stoi(l[1]), expected[i].segment);
    EXPECT_NEAR(std::stod(l[2]), expected[i].point.lat, 1e-7);
    EXPECT_NEAR(std::stod(l[3]), expected[i].point.lon, 1e-7);
    EXPECT_EQ(l[4], expected[i].time);
    EXPECT_EQ(l[5], expected[i].speed);
    EXPECT_EQ(l[6], expected[i].course);
  }
}

TEST(TrackWriters, GpxDescriptionSaysHowTimesRead) {
  ZAVIX_REQUIRE_PROGRAMS("python3");
  test::TempDir dir;
  const struct {
    TimeMode mode;
    std::optional<int> offset;
    const char* desc;
  } cases[] = {
      {TimeMode::deviceLocal, std::nullopt, "Camera Rear, family KTL; times in the device's local time, zone unknown"},
      {TimeMode::utc, std::nullopt, "Camera Rear, family KTL; times in UTC"},
      {TimeMode::utc, -210, "Camera Rear, family KTL; times in UTC, converted from the device's clock at UTC-03:30"},
  };
  for (const auto& c : cases) {
    TrackDocument d;
    d.camera = "Rear";
    d.family = "KTL";
    d.timeMode = c.mode;
    d.utcOffsetMinutes = c.offset;
    const auto r = tool({"python3", "-c", kGpxDump, writeTo(dir, d, TrackFormat::gpx)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(unhex(words(r.out).at(2).at(2)), c.desc);
  }
}

// Styles and placemarks are printed in file order. A line's coordinates come last as separate
// words, so their number shows how many points it has.
constexpr const char* kKmlDump = R"(
import sys, xml.etree.ElementTree as ET
k = '{http://www.opengis.net/kml/2.2}'
h = lambda s: (s or '').encode().hex()
d = ET.parse(sys.argv[1]).getroot().find(k + 'Document')
print('name', h(d.findtext(k + 'name')))
for s in d.findall(k + 'Style'):
    print('style', s.get('id'), s.findtext(k + 'LineStyle/' + k + 'color'), s.findtext(k + 'LineStyle/' + k + 'width'))
for p in d.findall(k + 'Placemark'):
    line = p.find(k + 'LineString')
    if line is not None:
        print('line', p.findtext(k + 'styleUrl'), p.findtext(k + 'TimeSpan/' + k + 'begin'),
              p.findtext(k + 'TimeSpan/' + k + 'end'), *line.findtext(k + 'coordinates').split())
    else:
        print('point', h(p.findtext(k + 'name')), p.findtext(k + 'TimeStamp/' + k + 'when'),
              p.findtext(k + 'Point/' + k + 'coordinates'))
)";

TEST(TrackWriters, KmlHoldsStyledLinesAndEventPoints) {
  ZAVIX_REQUIRE_PROGRAMS("python3");
  test::TempDir dir;
  const auto r = tool({"python3", "-c", kKmlDump, writeTo(dir, sampleDocument(), TrackFormat::kml)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = words(r.out);
  // One name, two styles, three lines and two event points. The indexes below rest on this order:
  // the lines start at 3, the points at 6.
  ASSERT_EQ(lines.size(), 1u + 2 + 3 + 2);
  EXPECT_EQ(unhex(lines[0][1]), kRecording);
  // KML writes colours as alpha, blue, green, red. ff50af4c is therefore opaque with red 4c, green
  // af and blue 50, a green; the gap's ff3643f4 is a red.
  EXPECT_EQ(lines[1], (std::vector<std::string>{"style", "fix", "ff50af4c", "4"}));
  EXPECT_EQ(lines[2], (std::vector<std::string>{"style", "gap", "ff3643f4", "3"}));
  const struct {
    const char* style;
    const char* begin;
    const char* end;
    const std::vector<TrackPoint>& points;
  } segments[] = {
      {"#fix", "2023-11-14T22:13:20.000Z", "2023-11-14T22:13:22.000Z", kFixA},
      {"#gap", "2023-11-14T22:13:22.000Z", "2023-11-14T22:14:20.000Z", kGap},
      {"#fix", "2023-11-14T22:14:20.000Z", "2023-11-14T22:14:21.500Z", kFixB},
  };
  for (size_t s = 0; s < std::size(segments); ++s) {
    SCOPED_TRACE(s);
    const auto& l = lines[3 + s];
    // Four words come before the coordinates: the kind, the style, the begin and the end.
    ASSERT_EQ(l.size(), 4 + segments[s].points.size());
    EXPECT_EQ(l[0], "line");
    EXPECT_EQ(l[1], segments[s].style);
    EXPECT_EQ(l[2], segments[s].begin);
    EXPECT_EQ(l[3], segments[s].end);
    for (size_t i = 0; i < segments[s].points.size(); ++i) {
      const std::string& lonLat = l[4 + i];
      // KML puts longitude first, the reverse of TrackPoint, so the part before the comma is
      // compared with lon.
      const size_t comma = lonLat.find(',');
      EXPECT_NEAR(std::stod(lonLat.substr(0, comma)), segments[s].points[i].lon, 1e-7) << lonLat;
      EXPECT_NEAR(std::stod(lonLat.substr(comma + 1)), segments[s].points[i].lat, 1e-7) << lonLat;
    }
  }
  // The name word is compared with itself here, because its hex is decoded and checked just below.
  // The position is compared as text, so all eight decimals and the absence of an altitude count.
  EXPECT_EQ(lines[6], (std::vector<std::string>{"point", lines[6][1], "2023-11-14T22:13:21.000Z",
                                                "139.87664329,35.12355671"}));
  EXPECT_EQ(unhex(lines[6][1]), kBrake);
  EXPECT_EQ(unhex(lines[7][1]), kLane);
  EXPECT_EQ(lines[7][3], "-139.00000009,-35.00000001");
}

// Refuses NaN and Infinity, which Python's json takes by default.
constexpr const char* kGeoJsonDump = R"(
import sys, json
def bad(c): raise ValueError('not a finite number: ' + c)
h = lambda s: s.encode().hex()
c = json.load(open(sys.argv[1], encoding='utf-8'), parse_constant=bad)
f = c['features']
print(c['type'], len(f))
t, g, p = f[0]['type'], f[0]['geometry'], f[0]['properties']
print(t, g['type'], len(g['coordinates']), *[len(l) for l in g['coordinates']])
for i, line in enumerate(g['coordinates']):
    for j, (lon, lat) in enumerate(line):
        print('pos', i, repr(lon), repr(lat), p['times'][i][j])
print('props', h(p['name']), h(p['camera']), h(p['family']), h(p['model']), p['timeMode'], p['utcOffsetMinutes'],
      *[len(t) for t in p['times']])
for e in f[1:]:
    g = e['geometry']
    where = [g['type'], repr(g['coordinates'][0]), repr(g['coordinates'][1])] if g else ['null']
    print('event', e['type'], h(e['properties']['name']), h(e['properties']['type']), e['properties']['time'], *where)
)";

TEST(TrackWriters, GeoJsonReadsAsFeaturesLonFirst) {
  ZAVIX_REQUIRE_PROGRAMS("python3");
  test::TempDir dir;
  const auto r = tool({"python3", "-c", kGeoJsonDump, writeTo(dir, sampleDocument(), TrackFormat::geojson)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = words(r.out);
  // The collection line, the track line, five positions, one line of properties and three events.
  // Later indexes are counted from the number of fix points.
  ASSERT_EQ(lines.size(), 2u + kFixA.size() + kFixB.size() + 1 + 3);
  EXPECT_EQ(lines[0], (std::vector<std::string>{"FeatureCollection", "4"}));
  // One feature with two lines of 3 and 2 positions: the gap is not part of the geometry, and the
  // bad points are gone.
  EXPECT_EQ(lines[1], (std::vector<std::string>{"Feature", "MultiLineString", "2", "3", "2"}));
  std::vector<TrackPoint> fixPoints = kFixA;
  fixPoints.insert(fixPoints.end(), kFixB.begin(), kFixB.end());
  for (size_t i = 0; i < fixPoints.size(); ++i) {
    const auto& l = lines[2 + i];
    EXPECT_NEAR(std::stod(l[2]), fixPoints[i].lon, 1e-7) << i;
    EXPECT_NEAR(std::stod(l[3]), fixPoints[i].lat, 1e-7) << i;
    // The script takes each time from the same line and place in the nested times property as its
    // position, so this also proves that dropped points were dropped from both lists.
    EXPECT_EQ(l[4], formatTrackTime(fixPoints[i].timeMs, TimeMode::utc)) << i;
  }
  const auto& props = lines[2 + fixPoints.size()];
  EXPECT_EQ(unhex(props[1]), kRecording);
  EXPECT_EQ(unhex(props[2]), "Front & Rear");
  EXPECT_EQ(unhex(props[3]), "VIGL");
  EXPECT_EQ(unhex(props[4]), "M" + kReplacement + "<2>");
  EXPECT_EQ(std::vector<std::string>(props.begin() + 5, props.end()),
            (std::vector<std::string>{"utc", "540", "3", "2"}));
  // Points at the first of the three event lines, which follow the properties. It stays valid
  // because lines is not changed afterwards.
  const auto* events = &lines[3 + fixPoints.size()];
  EXPECT_EQ(unhex(events[0][2]), kBrake);
  EXPECT_EQ(std::vector<std::string>(events[0].begin() + 5, events[0].end()),
            (std::vector<std::string>{"Point", "139.87664329", "35.12355671"}));
  EXPECT_EQ(unhex(events[1][2]), kLane);
  // JSON can carry the control character as an escape, so it comes back unchanged, unlike in the
  // XML formats, where it is replaced.
  EXPECT_EQ(unhex(events[1][3]), "LANE\x01");
  EXPECT_EQ(events[1][5], "Point");
  EXPECT_EQ(unhex(events[2][2]), "No position");
  EXPECT_EQ(events[2][4], "2023-11-14T22:14:50.000Z");
  EXPECT_EQ(events[2][5], "null");
}

TEST(TrackWriters, GeoJsonOfDeviceTimesWithoutOffset) {
  ZAVIX_REQUIRE_PROGRAMS("python3");
  test::TempDir dir;
  TrackDocument d;
  d.timeMode = TimeMode::deviceLocal;
  d.segments = {{true, {kFixB[0]}}};  // a lone fix still reaches the reader, as a line of no length
  const auto r = tool({"python3", "-c", kGeoJsonDump, writeTo(dir, d, TrackFormat::geojson)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = words(r.out);
  // Two heading lines, two positions and the properties. The single fix is written twice because a
  // GeoJSON line needs at least two positions, and its time is doubled along with it.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], (std::vector<std::string>{"Feature", "MultiLineString", "1", "2"}));
  EXPECT_EQ(lines[2][4], "2023-11-14T22:14:20.000");
  // Word 5 is the time mode even though the four texts before it are empty, since words() keeps
  // empty words. A missing offset is null in the file, which Python prints as None.
  EXPECT_EQ(std::vector<std::string>(lines[4].begin() + 5, lines[4].end()),
            (std::vector<std::string>{"deviceLocal", "None", "2"}));
}

// Opening with newline='' leaves the line breaks inside quoted cells as they are; otherwise the CR
// LF in the first note would reach the reader as a bare LF. Strict decoding fails on bytes that
// are not UTF-8.
constexpr const char* kCsvDump = R"(
import sys, csv
for row in csv.reader(open(sys.argv[1], newline='', encoding='utf-8', errors='strict')):
    print(len(row), *[c.encode().hex() for c in row])
)";

TEST(TrackWriters, CsvRoundTripsEveryCell) {
  ZAVIX_REQUIRE_PROGRAMS("python3");
  test::TempDir dir;
  const TrackDocument d = sampleDocument();
  const std::string path = writeTo(dir, d, TrackFormat::csv);
  const std::string bytes = test::readFile(path);
  // Fatal, because the substr below would throw on a file shorter than two bytes.
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes.substr(0, 5), "time,");  // no byte-order mark
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  const auto r = tool({"python3", "-c", kCsvDump, path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::vector<std::string>> expected = {
      {"time", "speed,km/h", "note \"n\"", "lat"},
      {"2023-11-14T22:13:20.000Z", "36.0", "a, \"b\"\r\nc", "35.12345678"},
      {"2023-11-14T22:13:21.000Z", "0", "\xC3\xBC\xE6\x9D\xB1", "two\nlines"},
      {"2023-11-14T22:13:22.000Z", "1", "", ""},  // padded to the header
  };
  const auto lines = words(r.out);
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> cells;
    for (size_t c = 1; c < lines[i].size(); ++c) cells.push_back(unhex(lines[i][c]));
    // The cell count is printed first, so a row's width is checked apart from its contents; empty
    // cells come through as empty words.
    EXPECT_EQ(lines[i][0], std::to_string(expected[i].size()));
    EXPECT_EQ(cells, expected[i]) << i;
  }

  TrackDocument noRows;
  // Columns without rows still give the header line, with its line break.
  noRows.columns = {"a"};
  EXPECT_EQ(writeTrack(noRows, TrackFormat::csv), "time,a\r\n");
}

// Each ill-formed sequence gives U+FFFD per maximal subpart, as Unicode recommends; good ones pass.
TEST(TrackWriters, DeviceBytesThatAreNoUtf8BecomeReplacements) {
  const std::string R = kReplacement;
  // A sequence is replaced once for as long as it could still have become valid. E2 82 is a proper
  // start, so cutting it short gives one replacement. 80 can never follow E0, so E0 stands alone
  // and each of the two bytes after it is replaced separately, three in all.
  const std::pair<std::string, std::string> cases[] = {
      {"ok \xF0\x9F\x98\x80 \xE6\x9D\xB1", "ok \xF0\x9F\x98\x80 \xE6\x9D\xB1"},
      {"\xFF" "a", R + "a"},
      {"\xC0\xAF", R + R},                           // overlong
      {"\xE0\x80\xAF", R + R + R},
      {"\xED\xA0\x80", R + R + R},                   // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},           // past U+10FFFF
      {"\xE2\x82" "A", R + "A"},                     // cut short
      {"end \xE2\x82", "end " + R},
  };
  for (const auto& [cell, expected] : cases) {
    TrackDocument d;
    d.timeMode = TimeMode::utc;
    d.columns = {"c"};
    // Time 0 gives every case the same known beginning. None of the cells holds a comma, quote or
    // line break, so the expected text has no quoting.
    d.rows = {{0, {cell}}};
    EXPECT_EQ(writeTrack(d, TrackFormat::csv), "time,c\r\n1970-01-01T00:00:00.000Z," + expected + "\r\n") << expected;
  }
}

TEST(TrackWriters, EmptyDocumentReadsAsEmptyTrack) {
  ZAVIX_REQUIRE_PROGRAMS("gpsbabel", "python3");
  test::TempDir dir;
  const TrackDocument empty;
  for (const char* reader : {"gpx", "kml"}) {
    const std::string path = writeTo(dir, empty, *trackFormatOf(reader));
    // No rows alone could also mean that gpsbabel refused the file; gpsbabelRows() checks its exit
    // code, so here it means a file that was read and found empty.
    EXPECT_TRUE(gpsbabelRows(reader, path, true).empty()) << reader;
    EXPECT_TRUE(gpsbabelRows(reader, path, false).empty()) << reader;
  }
  const auto r = tool({"python3", "-c", kGeoJsonDump, writeTo(dir, empty, TrackFormat::geojson)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The track feature is written even without any line, so a reader still finds it, with zero
  // lines.
  EXPECT_EQ(words(r.out)[1], (std::vector<std::string>{"Feature", "MultiLineString", "0"}));
}

}  // namespace
}  // namespace zavix::telemetry
