// zavix_cli track on recordings written by zavix_samplegen, every file read back by other tools:
// gpsbabel, xmllint and Python's json, csv and ElementTree.

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace zavix {
namespace {

// Puts env in front because run() starts programs without a shell: env looks the name up on PATH.
// The vector is taken by value, so the caller's list stays as it was.
test::CommandResult tool(std::vector<std::string> argv) {
  argv.insert(argv.begin(), "/usr/bin/env");
  return test::run(argv);
}

// Puts the CLI and its subcommand before the arguments and hands the result back unchecked, so the
// same helper serves the runs that must succeed and those that must exit with 1 or 2.
test::CommandResult track(std::vector<std::string> args) {
  args.insert(args.begin(), {ZAVIX_CLI, "track"});
  return test::run(args);
}

// Reads the four files of one recording against the samplegen manifest and prints one line per
// fault (nothing when all agree). Expected fixes: MP4 records at 1 Hz whose family fix test passes;
// RCV frames are the first record of each second.
constexpr const char* kCheck = R"(
import csv, json, sys, xml.etree.ElementTree as ET
family, manifest, gpx, kml, geo, csvfile = sys.argv[1:7]
m = json.load(open(manifest))
fixes, records = [], 0
if family == 'rcv':
    seen = set()
    for r in m['drv']:
        f = r['fields']
        if f['time'] in seen: continue
        seen.add(f['time']); records += 1
        if f['gps_valid'] and (f['lat'] or f['lon']): fixes.append((f['lat'], f['lon']))
else:
    for s in m['samples']:
        f = s['fields']
        records += 1
        if family == 'vigl':
            p = json.loads(f['payload']); g = p['GPS']
            ok, lat, lon = g['FIX'] >= 1, g['LA'], g['LO']
        else:
            ok, lat, lon = f['GPS_SIGNAL'] >= 1 and f['GPS_FIX'] >= 2, f['GPS_LAT'], f['GPS_LON']
        if ok and lat != 0 and lon != 0: fixes.append((lat, lon))
def near(got, want, what):
    if len(got) != len(want):
        print(what, 'has', len(got), 'points, the recording', len(want), 'fixes'); return
    for i, (a, b) in enumerate(zip(got, want)):
        if abs(a[0] - b[0]) > 1e-7 or abs(a[1] - b[1]) > 1e-7: print(what, 'point', i, a, 'is not', b); return
g = {'g': 'http://www.topografix.com/GPX/1/1'}
root = ET.parse(gpx).getroot()
near([(float(p.get('lat')), float(p.get('lon'))) for p in root.iter('{%s}trkpt' % g['g'])], fixes, 'GPX')
k = '{http://www.opengis.net/kml/2.2}'
pts = []
for pm in ET.parse(kml).getroot().iter(k + 'Placemark'):
    if pm.findtext(k + 'styleUrl') != '#fix': continue
    for c in pm.find(k + 'LineString').findtext(k + 'coordinates').split():
        lon, lat = map(float, c.split(',')[:2]); pts.append((lat, lon))
# A one-point line is drawn as two equal points.
dedup = [p for i, p in enumerate(pts) if i == 0 or p != pts[i - 1]]
near(dedup, [p for i, p in enumerate(fixes) if i == 0 or p != fixes[i - 1]], 'KML')
d = json.load(open(geo))
lines = [f for f in d['features'] if f['geometry'] and f['geometry']['type'] == 'MultiLineString']
if len(lines) != 1: print('GeoJSON has', len(lines), 'tracks')
else:
    gp = [(c[1], c[0]) for line in lines[0]['geometry']['coordinates'] for c in line]
    gp = [p for i, p in enumerate(gp) if i == 0 or p != gp[i - 1]]
    near(gp, [p for i, p in enumerate(fixes) if i == 0 or p != fixes[i - 1]], 'GeoJSON')
rows = list(csv.reader(open(csvfile, newline='', encoding='utf-8')))
if rows[0][0] != 'time': print('CSV header starts with', rows[0][0])
if len(rows) - 1 != records: print('CSV has', len(rows) - 1, 'rows, the recording', records, 'records')
if any(len(r) != len(rows[0]) for r in rows): print('CSV rows of unequal length')
)";

// With -c, Python's sys.argv[0] is "-c", so the six arguments land in argv[1:7] and must come in
// the order kCheck unpacks them: family, manifest, GPX, KML, GeoJSON, CSV. The returned text is
// empty when all agree. An exception in the script leaves stdout empty too, which is why the exit
// code is checked here.
std::string python(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"python3", "-c", kCheck};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = tool(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// Has gpsbabel convert the track to unicsv on stdout and counts its lines less the header: 13
// lines mean 12 points. With no output at all it returns 0, since subtracting 1 from an unsigned 0
// would wrap to a huge count.
size_t gpsbabelPoints(const std::string& format, const std::string& path) {
  const auto r = tool({"gpsbabel", "-t", "-i", format, "-f", path, "-o", "unicsv", "-F", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  return lines == 0 ? 0 : lines - 1;
}

TEST(TrackExport, EveryFamilyInEveryFormatReadsBackAsRecorded) {
  ZAVIX_REQUIRE_PROGRAMS("gpsbabel", "xmllint", "python3");
  struct Row {
    const char* family;
    std::vector<std::string> make;
    const char* name;
  };
  // The make lists begin with the samplegen mode and leave out the output path, the duration and
  // the manifest, which the loop adds. The part of each name before its extension reappears in the
  // names of the exported files.
  const Row rows[] = {
      {"vigl", {"mp4", "--family", "vigl", "--telemetry-hz", "1"}, "20240315_142530_N_CH0.mp4"},
      {"trax", {"mp4", "--family", "trax"}, "20240315_143000F_E.mp4"},
      {"prz", {"mp4", "--family", "prz", "--telemetry-hz", "1", "--telemetry-first"}, "20240316_080000_N_CH1.mp4"},
      {"rcv", {"rcv", "--channels", "2"}, "20240501_173000_N.rcv"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    test::TempDir dir;
    const std::string src = dir.file(row.name);
    std::vector<std::string> args = row.make;
    // The output path goes right after the mode word and before the options, giving for example:
    // mp4 <src> --family trax --duration 12 --manifest <dir>/manifest.json. "--manifest" has to
    // stay last in the list below, because its value is pushed straight after the loop.
    args.insert(args.begin() + 1, src);
    for (const char* a : {"--duration", "12", "--manifest"}) args.push_back(a);
    args.push_back(dir.file("manifest.json"));
    test::samplegen(args);

    // Cuts at the last dot, so dots in the folder's path do no harm: 20240501_173000_N.rcv gives
    // 20240501_173000_N. The format names double as the file extensions from here on.
    const std::string stem = src.substr(0, src.rfind('.'));
    for (const char* format : {"gpx", "kml", "geojson", "csv"}) {
      const auto r = track({src, "--format", format});
      // Fatal because everything below reads these files. It ends the whole test, so later
      // families are not tried either.
      ASSERT_EQ(r.exitCode, 0) << format << ": " << r.err;
      EXPECT_EQ(r.out, stem + "." + format + "\n");
    }
    for (const char* format : {"gpx", "kml"}) {
      const auto lint = tool({"xmllint", "--noout", stem + "." + format});
      EXPECT_EQ(lint.exitCode, 0) << format << ": " << lint.err;
    }
    // Compared with the empty text instead of a flag, so a failure prints the fault lines from the
    // script.
    EXPECT_EQ(python({row.family, dir.file("manifest.json"), stem + ".gpx", stem + ".kml", stem + ".geojson",
                      stem + ".csv"}),
              "");
    // gpsbabel sees every fix of the GPX; the KML's dotted gap lines are tracks to it as well.
    const std::string gpxPoints =
        tool({"python3", "-c",
              "import sys,xml.etree.ElementTree as E;print(sum(1 for _ in E.parse(sys.argv[1]).getroot().iter("
              "'{http://www.topografix.com/GPX/1/1}trkpt')))",
              stem + ".gpx"})
            .out;
    // The count from Python still carries the newline of print, so one is added to gpsbabel's
    // number before comparing texts. Two independent readers must agree on the number of points.
    EXPECT_EQ(std::to_string(gpsbabelPoints("gpx", stem + ".gpx")) + "\n", gpxPoints);
    EXPECT_GE(gpsbabelPoints("kml", stem + ".kml"), gpsbabelPoints("gpx", stem + ".gpx"));
  }
}

// VIGL records at 1 Hz written as given: fix (V), no fix and no position (N), a position without a
// fix (P); phone (PSR 0x2), smoking (0x4) and no seat belt (0x8) alerts.
std::string viglPacket(int second, char fix, int psr) {
  // Each second moves 0.0001 degrees, so a latitude read back tells which record it came from:
  // 37.5005 is record 5, as (37.5005 - 37.5) / 0.0001 rounds to 5. Changing the base or the step
  // means changing index() in the dump script as well.
  const double lat = fix == 'N' ? 0 : 37.5 + second * 0.0001, lon = fix == 'N' ? 0 : 127.0 + second * 0.0001;
  char payload[512];
  // In these raw strings \" stays two characters, which is the JSON escape for a quote. Model and
  // driver hold a comma, quotes and an angle bracket, so both the CSV quoting and the XML escaping
  // have work to do.
  std::snprintf(payload, sizeof payload,
                R"({"MODEL":"VIGL<40 \"x\", y","VERSION":"2.4.1","SERIAL":"S1","SPEEDUNIT":0,"SPEEDSOURCE":1,)"
                R"("SPEED":%d,"GSENSOR":{"X":0,"Y":0,"Z":0},"GPS":{"FIX":%d,"LA":%.6f,"LO":%.6f},)"
                R"("ALGO":{"DRIVER":"Kim, \"J\" <3>","PSR":%d,"PFID":0,"YAW":0,"PITCH":0,"LYAW":0,"LPITCH":0,)"
                R"("CYAW":0,"CPITCH":0,"CROLL":0}})",
                40 + second, fix == 'V' ? 1 : 0, lat, lon, psr);
  std::string hex;
  char byte[3];
  for (const char* p = payload; *p != '\0'; ++p) {
    // Two hex digits and the terminator fill the three bytes; '{' becomes 7b. The cast keeps a
    // byte above 0x7f from being sign-extended into eight digits.
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(*p));
    hex += byte;
  }
  // One line of the packet file is the time in milliseconds, a space and the payload in hex, so
  // second 5 begins with "5000 7b22".
  return std::to_string(second * 1000) + " " + hex + "\n";
}

TEST(TrackExport, GapsSplitTheTrackAsTheMapDoesAndEventsComeOncePerOccurrence) {
  ZAVIX_REQUIRE_PROGRAMS("xmllint", "python3");
  test::TempDir dir;
  // V V N N N V V V P P V V: the map draws fix {0,1}, gap {5}, fix {6,7}, gap {8,9,10}, fix {11}.
  const std::string pattern = "VVNNNVVVPPVVVVVVVVVVVVVV";
  std::string packets;
  for (size_t i = 0; i < pattern.size(); ++i) {
    int psr = 0;
    // The alert begins at record 2, which has no position, and a waypoint is expected for it all
    // the same. It lasts three records but must give one waypoint, at the time of the first.
    if (i >= 2 && i <= 4) psr = 0x2;  // one lasting phone alert
    if (i == 10) psr = 0x4 | 0x8;     // two alerts at one moment
    if (i == 20) psr = 0x2;           // the phone again, a new occurrence
    packets += viglPacket(static_cast<int>(i), pattern[i], psr);
  }
  test::writeFile(dir.file("packets.txt"), packets);
  const std::string src = dir.file("20240315_142530_N_CH0.mp4");
  // The pattern has 24 letters, one record per second, so the duration has to change along with
  // it.
  test::samplegen({"mp4", src, "--family", "vigl", "--duration", "24", "--packets", dir.file("packets.txt")});
  for (const char* format : {"gpx", "kml", "csv"}) {
    const auto r = track({src, "--format", format, "--utc-offset", "+09:00", "-o", dir.file(std::string("out.") + format)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  for (const char* f : {"out.gpx", "out.kml"}) EXPECT_EQ(tool({"xmllint", "--noout", dir.file(f)}).exitCode, 0) << f;

  const auto dump = tool({"python3", "-c", R"(
import csv, sys, xml.etree.ElementTree as ET
g = '{http://www.topografix.com/GPX/1/1}'; k = '{http://www.opengis.net/kml/2.2}'
index = lambda lat: round((lat - 37.5) / 0.0001)
r = ET.parse(sys.argv[1]).getroot()
print('gpx', ' '.join(','.join(str(index(float(p.get('lat')))) for p in s.iter(g + 'trkpt')) for s in r.iter(g + 'trkseg')))
for w in r.findall(g + 'wpt'): print('wpt', w.findtext(g + 'time'), w.findtext(g + 'name'), w.findtext(g + 'type'))
print('desc', r.findtext(g + 'metadata/' + g + 'desc'))
for pm in ET.parse(sys.argv[2]).getroot().iter(k + 'Placemark'):
    ls = pm.find(k + 'LineString')
    if ls is None: continue
    pts = [str(index(float(c.split(',')[1]))) for c in ls.findtext(k + 'coordinates').split()]
    print('kml', pm.findtext(k + 'styleUrl'), ','.join(p for i, p in enumerate(pts) if i == 0 or p != pts[i - 1]))
rows = list(csv.DictReader(open(sys.argv[3], newline='', encoding='utf-8')))
print('csv', len(rows), rows[0]['time'], rows[0]['driver'], rows[0]['model'])
)",
                          dir.file("out.gpx"), dir.file("out.kml"), dir.file("out.csv")});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  // The device clock reads 14:25:30 in the file name, which at UTC+09:00 is 05:25:30Z; records 2,
  // 10 and 20 therefore give :32, :40 and :50. GPX holds only fix runs, so 8 and 9 are absent
  // there, while the KML gap line shows them and runs on to 10, where the next fix line starts.
  // The CSV keeps all 24 records, with or without a fix.
  EXPECT_EQ(dump.out,
            "gpx 0,1 5,6,7 10,11,12,13,14,15,16,17,18,19,20,21,22,23\n"
            "wpt 2024-03-15T05:25:32.000Z Phone alert PHONE_ALERT\n"
            "wpt 2024-03-15T05:25:40.000Z Smoking alert, Seat belt alert SMOKING_ALERT,NO_SEATBELT_ALERT\n"
            "wpt 2024-03-15T05:25:50.000Z Phone alert PHONE_ALERT\n"
            "desc Camera Front, family VIGL, model VIGL<40 \"x\", y; times in UTC, converted from the device's clock "
            "at UTC+09:00\n"
            "kml #fix 0,1\n"
            "kml #gap 5\n"
            "kml #fix 5,6,7\n"
            "kml #gap 8,9,10\n"
            "kml #fix 10,11,12,13,14,15,16,17,18,19,20,21,22,23\n"
            "csv 24 2024-03-15T05:25:30.000Z Kim, \"J\" <3> VIGL<40 \"x\", y\n");
}

TEST(TrackExport, BadSourcesFailAloneAndNothingIsReplaced) {
  test::TempDir dir;
  const std::string good = dir.file("20240315_142530_N_CH0.mp4");
  test::samplegen({"mp4", good, "--family", "vigl", "--duration", "3"});
  const std::string bare = dir.file("20240315_150000_N_CH0.mp4");
  test::samplegen({"mp4", bare, "--family", "vigl", "--duration", "3", "--no-subtitle"});
  test::writeFile(dir.file("taken.gpx"), "mine");

  // One without telemetry and one missing: both reported, the good one still written.
  const auto r = track({bare, dir.file("missing.mp4"), good, "--format", "gpx", "-o", dir.file("out")});
  EXPECT_EQ(r.exitCode, 1);
  // Only the end of each message is searched for, since the paths begin with a temporary folder
  // that differs from run to run.
  EXPECT_NE(r.err.find("150000_N_CH0.mp4: no telemetry track"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("missing.mp4: no such file"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, dir.file("out/20240315_142530_N_CH0.gpx") + "\n");

  // A given file that exists is left alone; next to the source a taken name gets a number.
  EXPECT_EQ(track({good, "--format", "gpx", "-o", dir.file("taken.gpx")}).exitCode, 1);
  EXPECT_EQ(test::readFile(dir.file("taken.gpx")), "mine");
  // Takes the plain name next to the source, which the second run then finds in use. Without this
  // file the "(1)" below could not appear, hence the fatal check.
  ASSERT_EQ(track({good, "--format", "gpx"}).exitCode, 0);
  const auto again = track({good, "--format", "gpx"});
  EXPECT_EQ(again.out, dir.file("20240315_142530_N_CH0(1).gpx") + "\n");

  // Usage errors exit with 2, apart from the 1 of a source that fails. In turn: no format, no
  // source, an unknown format, an offset not written like +09:00, and two sources sent to one
  // standard output. The recording itself is good, so only the usage can be at fault.
  for (const std::vector<std::string>& usage : std::vector<std::vector<std::string>>{
           {good},
           {"--format", "gpx"},
           {good, "--format", "kmz"},
           {good, "--format", "gpx", "--utc-offset", "9"},
           {good, good, "--format", "gpx", "-o", "-"},
       }) {
    EXPECT_EQ(track(usage).exitCode, 2) << usage.back();
  }
  // No temporary file is left anywhere.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

}  // namespace
}  // namespace zavix
