// The demo's street-map tiles: the tile maths against hand-checked values, and
// the folder `zavix_samplegen demo` writes as the viewer's map would load it:
// every zoom a full rectangle around the positions the recordings carry, real
// PNGs that a decoder accepts, streets under the tracks, the same bytes twice.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tools/samplegen/tiles.h"

namespace {

namespace fs = std::filesystem;
using namespace zavix::samplegen;
using zavix::test::readFile;
using zavix::test::run;
using zavix::test::TempDir;

// One hand-checked position: x is the column counted eastwards from longitude -180, y the row
// counted southwards from the projection's top edge.
struct TileCase {
    double lat, lon;
    int zoom, x, y;
};

// Worked out apart from the code (Web Mercator, 2^zoom tiles a side; London's
// 10/511/340 is the usual worked example), and at the world's edges, where the
// projection ends.
const TileCase kTileCases[] = {
    {0.0, 0.0, 0, 0, 0},
    {0.0, 0.0, 1, 1, 1},
    {-0.0001, -0.0001, 1, 0, 1},
    {37.5052, 127.0505, 12, 3493, 1587},
    {37.5052, 127.0505, 15, 27948, 12696},
    {37.5052, 127.0505, 17, 111793, 50786},
    {51.5074, -0.1278, 10, 511, 340},
    {-33.8688, 151.2093, 15, 30147, 19663},
    {85.2, -180.0, 3, 0, 0},     // past the projection's top: the top row
    {-89.0, 180.0, 3, 7, 7},     // the east edge belongs to the last column
    {85.0511, 179.9999, 17, 131071, 0},
};

// Checks both directions of the maths on each table row: position to tile first, then the tile's
// bounds around the position.
TEST(TileMaths, PositionsFallInTheirKnownTilesAndInsideTheirBounds) {
    for (const TileCase& c : kTileCases) {
        const TileIndex t = tileOf({c.lat, c.lon}, c.zoom);
        EXPECT_EQ(t, (TileIndex{c.x, c.y})) << c.lat << "," << c.lon << " z" << c.zoom << " gave " << t.x << "/" << t.y;
        // Latitudes beyond 85.05 and longitudes at 180 may have been pulled into an edge tile
        // whose bounds do not contain them, so the last three table rows check the index only.
        if (std::abs(c.lat) > 85.05 || std::abs(c.lon) >= 180) continue;
        const TileBounds b = tileBounds(c.zoom, c.x, c.y);
        // A tile owns its west edge but not its east one, so a longitude on a shared edge has
        // exactly one column.
        EXPECT_LE(b.west, c.lon);
        EXPECT_LT(c.lon, b.east);
        // Rows count southwards from their north edge.
        EXPECT_LT(b.south, c.lat);
        // The north edge belongs to the tile: at zoom 1 the equator lies in row 1, whose north
        // bound is 0, and so this comparison has to allow equality.
        EXPECT_LE(c.lat, b.north);
    }
}

// Tests bounds and index against each other, so an error in one that the other does not mirror
// shows up as a tile that fails to map back to itself.
TEST(TileMaths, BoundsRoundTripAndNeighboursShareEdges) {
    const TileBounds world = tileBounds(0, 0, 0);
    // Web Mercator is cut off where the map becomes square, at atan(sinh(pi)), which is about
    // 85.0511 degrees.
    EXPECT_NEAR(world.north, 85.0511287798, 1e-9);
    EXPECT_NEAR(world.south, -85.0511287798, 1e-9);
    EXPECT_DOUBLE_EQ(world.west, -180.0);
    EXPECT_DOUBLE_EQ(world.east, 180.0);
    const TileBounds z1 = tileBounds(1, 1, 0);  // north-east quarter
    EXPECT_NEAR(z1.south, 0.0, 1e-12);
    EXPECT_NEAR(z1.west, 0.0, 1e-12);

    // The last entry sits in the bottom row, 131071 = 2^17 - 1, so it makes the round trip but has
    // no diagonal neighbour to check.
    const struct {
        int zoom, x, y;
    } tiles[] = {{1, 0, 0}, {12, 3493, 1586}, {15, 30147, 19668}, {17, 111794, 50779}, {17, 0, 131071}};
    for (const auto& t : tiles) {
        const TileBounds b = tileBounds(t.zoom, t.x, t.y);
        ASSERT_GT(b.north, b.south);
        ASSERT_GT(b.east, b.west);
        // The step is a millionth of the tile's own size, so it shrinks with the zoom. At zoom 17
        // a tile is about 0.00275 degrees wide and dLon about 2.7e-9 degrees, small yet well above
        // double rounding.
        const double dLat = (b.north - b.south) * 1e-6, dLon = (b.east - b.west) * 1e-6;
        // The centre and points just inside each corner come back to the same tile...
        for (const LatLon p : {LatLon{(b.north + b.south) / 2, (b.east + b.west) / 2}, LatLon{b.north - dLat, b.west + dLon},
                               LatLon{b.south + dLat, b.east - dLon}}) {
            // The mean of the two latitudes is not the tile's middle in the projection, but it
            // still lies between the edges, which is all the round trip needs.
            EXPECT_EQ(tileOf(p, t.zoom), (TileIndex{t.x, t.y})) << t.zoom << "/" << t.x << "/" << t.y;
        }
        // ...and just past the south-east corner lies the diagonal neighbour.
        if (t.y + 1 < (1 << t.zoom) && t.x + 1 < (1 << t.zoom)) {
            // Stepping over both edges at once must raise the column and the row by one each,
            // since rows grow southwards.
            EXPECT_EQ(tileOf({b.south - dLat, b.east + dLon}, t.zoom), (TileIndex{t.x + 1, t.y + 1}));
            // Neighbours have to compute a shared edge to the same value, otherwise positions on
            // it could fall into a gap or into two tiles.
            const TileBounds east = tileBounds(t.zoom, t.x + 1, t.y), south = tileBounds(t.zoom, t.x, t.y + 1);
            EXPECT_DOUBLE_EQ(east.west, b.east);
            EXPECT_DOUBLE_EQ(south.north, b.south);
        }
    }
}

TEST(TileMaths, RangeCoversThePathsWithItsMarginWithinTheWorld) {
    // An empty range is expressed as x1 < x0, so a loop from x0 to x1 runs zero times; the margin
    // must not widen it into a real one.
    EXPECT_LT(tileRange({}, 12, 1).x1, tileRange({}, 12, 1).x0) << "no positions, no tiles";
    // Paths that exist but hold no positions count as no positions at all.
    EXPECT_LT(tileRange({{}, {}}, 12, 1).x1, tileRange({{}, {}}, 12, 1).x0);

    // Two paths, the second's extremes in its middle; the margin widens by one.
    const TileRange r = tileRange({{{37.5052, 127.0505}}, {{37.45, 127.10}, {37.40, 127.15}, {37.60, 127.12}}}, 12, 1);
    // The west edge comes from the first path and the other three from the second. As rows grow
    // southwards, the northernmost latitude, 37.60, gives y0 and the southernmost, 37.40, gives
    // y1.
    EXPECT_EQ(r.x0, tileOf({37.5052, 127.0505}, 12).x - 1);
    EXPECT_EQ(r.x1, tileOf({37.40, 127.15}, 12).x + 1);
    EXPECT_EQ(r.y0, tileOf({37.60, 127.12}, 12).y - 1);
    EXPECT_EQ(r.y1, tileOf({37.40, 127.15}, 12).y + 1);
    // Longitude 127.0505 is column 3493 and 127.15 is column 3494, so with the margin the range
    // runs 3492..3495. A single column with its margins would end exactly at x0 + 2.
    EXPECT_GT(r.x1, r.x0 + 2) << "the two paths lie in different columns";

    // At the world's corner the margin stops at the edge instead of wrapping or going negative.
    const TileRange corner = tileRange({{{85.0, -179.99}}}, 3, 1);
    // The position is in tile 0/0, so the margin would reach -1 to the west and north; it is cut
    // to 0 there, while the other two sides still widen to 1.
    EXPECT_EQ(corner.x0, 0);
    EXPECT_EQ(corner.y0, 0);
    EXPECT_EQ(corner.x1, 1);
    EXPECT_EQ(corner.y1, 1);
}

// --- The demo folder --------------------------------------------------------------------

struct Tiles {
    // Pairs sort by x, then y, so in a full rectangle the first element is the north-west corner
    // tile and the last the south-east one.
    std::map<int, std::set<std::pair<int, int>>> byZoom;  // zoom -> (x, y)
    std::vector<std::string> strays;                      // anything that is not z/x/y.png
};

// Sorts whatever lies below root into tiles and strays, level by level. A missing root makes
// directory_iterator throw instead of giving an empty result.
Tiles listTiles(const fs::path& root) {
    Tiles t;
    // Used with regex_match, which must match the whole name, so something like 5.png.tmp is a
    // stray and not tile 5.
    const std::regex number(R"(\d+)"), png(R"((\d+)\.png)");
    for (const auto& z : fs::directory_iterator(root)) {
        if (!z.is_directory() || !std::regex_match(z.path().filename().string(), number)) {
            t.strays.push_back(z.path().string());
            continue;
        }
        for (const auto& x : fs::directory_iterator(z.path())) {
            if (!x.is_directory() || !std::regex_match(x.path().filename().string(), number)) {
                t.strays.push_back(x.path().string());
                continue;
            }
            for (const auto& y : fs::directory_iterator(x.path())) {
                std::smatch m;
                // The match results point into this string, so it needs a name and has to outlive
                // m.
                const std::string name = y.path().filename().string();
                if (!y.is_regular_file() || !std::regex_match(name, m, png)) {
                    t.strays.push_back(y.path().string());
                    continue;
                }
                // A zoom gets its entry with its first tile. An empty zoom folder therefore leaves
                // no entry, and no set in byZoom is ever empty, which lets the tests dereference
                // begin() freely.
                t.byZoom[std::stoi(z.path().filename().string())].insert(
                    {std::stoi(x.path().filename().string()), std::stoi(m[1].str())});
            }
        }
    }
    return t;
}

// Splits at newlines and drops empty lines. Text after the last newline is not returned: "a\n\nb"
// gives just "a".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (const char c : text) {
        if (c != '\n') line += c;
        else if (!line.empty()) out.push_back(std::exchange(line, {}));
    }
    return out;
}

// Reduces paths to their file names so that runs into different folders can be compared, checking
// on the way that each file exists.
std::set<std::string> fileNames(const std::vector<std::string>& paths) {
    std::set<std::string> out;
    for (const std::string& p : paths) {
        EXPECT_TRUE(fs::exists(p)) << p;
        out.insert(fs::path(p).filename().string());
    }
    return out;
}

// The positions a recording's telemetry track carries, read back through ffmpeg
// and decoded here from the payloads (VIGL JSON, TRAX text lines, PRZ records).
std::vector<LatLon> telemetryPositions(const std::string& mp4, const fs::path& scratch) {
    // The same scratch file serves each call: -y lets ffmpeg overwrite it, and its content is in
    // memory before the function returns.
    const fs::path raw = scratch / "telemetry.bin";
    // Stream copy into the data muxer writes the packets of the first subtitle stream back to
    // back, unchanged and without framing, so the parsing below has to find the record boundaries
    // itself.
    const auto r = run({zavix::test::ffmpegPath(), "-v", "error", "-y", "-i", mp4, "-map", "0:s:0", "-c", "copy", "-f",
                        "data", raw.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string data = readFile(raw.string());
    std::vector<LatLon> out;
    // The first bytes choose the format: PRZ1 means binary records, an opening brace the JSON
    // pattern, anything else the text-line pattern.
    if (data.rfind("PRZ1", 0) == 0) {
        // Records are 2488 bytes long. The search resumes after a whole record, so the marker's
        // bytes occurring inside one are not taken for a new start, and a record cut short at the
        // end is ignored.
        for (std::size_t at = data.find("PRZ1"); at != std::string::npos && at + 2488 <= data.size();
             at = data.find("PRZ1", at + 2488)) {
            double lat, lon;
            // Latitude and longitude are doubles at offsets 24 and 32, copied out because a
            // position in a string need not be aligned for a double.
            std::memcpy(&lat, data.data() + at + 24, 8);
            std::memcpy(&lon, data.data() + at + 32, 8);
            out.push_back({lat, lon});
        }
        return out;
    }
    const std::regex vigl(R"("LA":(-?\d+\.\d+),"LO":(-?\d+\.\d+))");
    // Skips three whole-number fields after a slash and captures the next two, which must have
    // decimals.
    const std::regex trax(R"(/-?\d+,-?\d+,-?\d+,(-?\d+\.\d+),(-?\d+\.\d+),)");
    const std::regex& pattern = data.rfind("{", 0) == 0 ? vigl : trax;
    for (auto it = std::sregex_iterator(data.begin(), data.end(), pattern); it != std::sregex_iterator(); ++it) {
        // Both patterns capture latitude first and longitude second, so one loop serves either
        // format.
        out.push_back({std::stod((*it)[1].str()), std::stod((*it)[2].str())});
    }
    return out;
}

// A tile's pixels as RGB bytes, decoded by ffmpeg; empty when it will not decode.
std::string decodeTile(const fs::path& png, const fs::path& scratch) {
    const fs::path raw = scratch / "tile.rgb";
    // Raw rgb24 output has no header and no row padding: a 256 x 256 tile is exactly 196608 bytes,
    // with pixel (x, y) at (y * 256 + x) * 3.
    const auto r = run({zavix::test::ffmpegPath(), "-v", "error", "-y", "-i", png.string(), "-f", "rawvideo", "-pix_fmt",
                        "rgb24", raw.string()});
    // With -v error ffmpeg prints nothing but errors, so any text on stderr counts as a failure
    // even when the exit code is 0.
    if (r.exitCode != 0 || !r.err.empty()) {
        ADD_FAILURE() << png << ": " << r.err;
        return {};
    }
    return readFile(raw.string());
}

// Shares one demo run among all tests of the suite. They read its folder without changing it, and
// those needing another run write to a sibling folder in the same temporary directory.
class DemoTiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const auto r = run({zavix::test::samplegenPath(), "demo", (dir_->path() / "demo").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The program prints the path of each recording on its own line of stdout; these strings
        // are also the keys of positions_.
        recordings_ = lines(r.out);
        for (const std::string& rec : recordings_) positions_[rec] = telemetryPositions(rec, dir_->path());
    }
    static void TearDownTestSuite() {
        // Deleting the TempDir removes every folder the suite wrote, including the tests' own
        // runs.
        delete dir_;
        dir_ = nullptr;
        recordings_.clear();
        positions_.clear();
    }
    // Dereferences dir_, so it may be called only between the suite's set-up and tear-down.
    static fs::path tiles() { return dir_->path() / "demo" / "tiles"; }

    static TempDir* dir_;
    static std::vector<std::string> recordings_;
    static std::map<std::string, std::vector<LatLon>> positions_;  // by recording
};
TempDir* DemoTiles::dir_ = nullptr;
std::vector<std::string> DemoTiles::recordings_;
std::map<std::string, std::vector<LatLon>> DemoTiles::positions_;

TEST_F(DemoTiles, EveryZoomIsAFullRectangleAroundEveryRecordedPosition) {
    ZAVIX_REQUIRE_PROGRAMS("ffmpeg");
    ASSERT_FALSE(recordings_.empty());
    const Tiles t = listTiles(tiles());
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(t.strays.empty()) << "not a tile (a temporary left behind?): " << t.strays.front();
    // Fatal because the next lines dereference the map's ends. Six distinct zooms with 12 the
    // lowest and 17 the highest leave no room for a missing one in between.
    ASSERT_EQ(t.byZoom.size(), 6u);
    EXPECT_EQ(t.byZoom.begin()->first, 12);
    EXPECT_EQ(t.byZoom.rbegin()->first, 17);

    std::vector<LatLon> positions{{37.5052, 127.0505}};  // where the demo drives start
    for (const std::string& rec : recordings_) {
        const std::vector<LatLon>& own = positions_[rec];
        EXPECT_GE(own.size(), 60u) << rec;
        positions.insert(positions.end(), own.begin(), own.end());
    }
    std::size_t total = 0;
    for (const auto& [zoom, set] : t.byZoom) {
        total += set.size();
        // Starts the extremes from a real tile, so the range is not stretched by an arbitrary
        // starting value such as 0.
        int x0 = set.begin()->first, x1 = x0, y0 = set.begin()->second, y1 = y0;
        for (const auto& [x, y] : set) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
        // The pairs are distinct, so the rectangle is full exactly when their number equals its
        // area: columns 3..5 and rows 7..8 need 3 * 2 = 6 tiles.
        EXPECT_EQ(set.size(), static_cast<std::size_t>(x1 - x0 + 1) * static_cast<std::size_t>(y1 - y0 + 1))
            << "zoom " << zoom << " has holes";
        // Every position with a tile of margin around it, so the map can pan a little past the track.
        for (const LatLon& p : positions) {
            const TileIndex i = tileOf(p, zoom);
            // The comparisons are strict because a position in an outermost column or row would
            // have no tile beyond it on that side.
            ASSERT_TRUE(i.x > x0 && i.x < x1 && i.y > y0 && i.y < y1)
                << p.lat << "," << p.lon << " at zoom " << zoom << " is tile " << i.x << "/" << i.y << ", the tiles span "
                << x0 << ".." << x1 << " x " << y0 << ".." << y1;
        }
    }
    EXPECT_LT(total, 1000u) << "a demo folder, not a map of the city";
}

TEST_F(DemoTiles, TilesAre256SquareRgbPngsWithStreetsUnderTheTracks) {
    ZAVIX_REQUIRE_PROGRAMS("ffmpeg", "ffprobe");
    const Tiles t = listTiles(tiles());
    ASSERT_EQ(t.byZoom.size(), 6u);
    // The first and last tile of every zoom, as a real decoder sees them.
    for (const auto& [zoom, set] : t.byZoom) {
        // Two opposite corners of the rectangle stand for the whole zoom, which keeps the number
        // of decoder runs at two per level.
        for (const auto& [x, y] : {*set.begin(), *set.rbegin()}) {
            const fs::path p = tiles() / std::to_string(zoom) / std::to_string(x) / (std::to_string(y) + ".png");
            const auto r = run({zavix::test::ffprobePath(), "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,width,height,pix_fmt", "-of", "csv=p=0", p.string()});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // Compares the entire output, so a palette or an alpha channel fails as well as a
            // wrong size.
            EXPECT_EQ(r.out, "png,256,256,rgb24\n") << p;
            EXPECT_EQ(decodeTile(p, dir_->path()).size(), 256u * 256u * 3u) << p;
        }
    }

    // Under every fifth recorded position of each drive, at the closest zoom, a street's
    // white (or a main road's yellow where the drive crosses one), never bare land.
    std::map<std::pair<int, int>, std::string> decoded;
    // Counts every sample examined, hit or miss, and serves as the total in the failure message.
    int streetPixels = 0;
    std::vector<std::string> misses;
    for (const std::string& rec : recordings_) {
        const std::vector<LatLon>& own = positions_[rec];
        for (std::size_t k = 0; k < own.size(); k += 5) {
            const TileIndex i = tileOf(own[k], 17);
            // Looking up a new tile inserts an empty string, which here means not decoded yet.
            // Neighbouring samples often share a tile, so each is decoded once.
            std::string& pixels = decoded[{i.x, i.y}];
            if (pixels.empty()) {
                pixels = decodeTile(tiles() / "17" / std::to_string(i.x) / (std::to_string(i.y) + ".png"), dir_->path());
                // Fatal, since the pixel lookups below index into this buffer without a length
                // check.
                ASSERT_EQ(pixels.size(), 256u * 256u * 3u);
            }
            // Repeats the Web Mercator formula here to keep the fraction that a tile index drops.
            // Longitude 127.0505 gives fx = 111793.675, so column 111793 and px = 0.675 * 256, cut
            // to 172.
            const double n = std::ldexp(1.0, 17);
            const double fx = (own[k].lon + 180.0) / 360.0 * n;
            const double phi = own[k].lat * M_PI / 180.0;
            const double fy = (1.0 - std::asinh(std::tan(phi)) / M_PI) / 2.0 * n;
            const int px = static_cast<int>((fx - i.x) * 256), py = static_cast<int>((fy - i.y) * 256);
            ASSERT_TRUE(px >= 0 && px < 256 && py >= 0 && py < 256);
            auto rgb = [&](int x, int y) {
                // Clamping makes a probe that leaves the tile read its nearest edge pixel, so the
                // search around a sample never needs the neighbouring tile.
                const auto at = static_cast<std::size_t>((std::clamp(y, 0, 255) * 256 + std::clamp(x, 0, 255)) * 3);
                // Each byte goes through unsigned char because plain char may be signed, and a
                // value such as 0xFC would then turn negative and spoil the higher bits.
                return (static_cast<unsigned char>(pixels[at]) << 16) | (static_cast<unsigned char>(pixels[at + 1]) << 8) |
                       static_cast<unsigned char>(pixels[at + 2]);
            };
            // Where the drive crosses a main road, the casing of the road drawn above it will do.
            bool mainRoadNear = false;
            // Searches the 9 x 9 pixels centred on the sample.
            for (int dy = -4; dy <= 4; ++dy) {
                for (int dx = -4; dx <= 4; ++dx) mainRoadNear = mainRoadNear || rgb(px + dx, py + dy) == 0xFCE9A8;
            }
            if (rgb(px, py) != 0xFFFFFF && !mainRoadNear) {
                std::ostringstream miss;
                // std::hex stays in force once set, so it comes after the sample number, which is
                // printed in decimal.
                miss << rec << " sample " << k << " lies on #" << std::hex << rgb(px, py);
                misses.push_back(miss.str());
            }
            ++streetPixels;
        }
    }
    // Without a minimum, recordings with hardly any positions would pass the check below without
    // testing anything.
    EXPECT_GT(streetPixels, 100);
    EXPECT_TRUE(misses.empty()) << misses.size() << " of " << streetPixels << " positions off the streets, first "
                                << misses.front();

    // And the rest of the map is a map: land, parks and water all show somewhere near the start.
    const TileIndex start = tileOf({37.5052, 127.0505}, 15);
    std::set<std::string> seen;
    // Covers the 5 x 5 tiles around the start; those outside the written range are skipped, and
    // the colours only have to turn up somewhere in the block.
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) {
            const fs::path p = tiles() / "15" / std::to_string(start.x + dx) / (std::to_string(start.y + dy) + ".png");
            if (!fs::exists(p)) continue;
            const std::string pixels = decodeTile(p, dir_->path());
            for (std::size_t at = 0; at + 2 < pixels.size(); at += 3) {
                const auto c = (static_cast<unsigned char>(pixels[at]) << 16) | (static_cast<unsigned char>(pixels[at + 1]) << 8) |
                               static_cast<unsigned char>(pixels[at + 2]);
                // Compares exact fill colours, so blended pixels along an edge do not count as any
                // of the three.
                if (c == 0xF2EFE9) seen.insert("land");
                if (c == 0xC8E6C9) seen.insert("park");
                if (c == 0xAAD3DF) seen.insert("water");
            }
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"land", "park", "water"}));
}

TEST_F(DemoTiles, SecondRunWritesTheSameBytesAndNoTilesWritesNone) {
    const fs::path again = dir_->path() / "again";
    const auto r = run({zavix::test::samplegenPath(), "demo", again.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Tiles first = listTiles(tiles()), second = listTiles(again / "tiles");
    // Fatal, and ahead of the byte comparison, because the loop below looks up the second folder's
    // files by the first folder's names.
    ASSERT_EQ(first.byZoom, second.byZoom);
    for (const auto& [zoom, set] : first.byZoom) {
        for (const auto& [x, y] : set) {
            const fs::path rel = fs::path(std::to_string(zoom)) / std::to_string(x) / (std::to_string(y) + ".png");
            ASSERT_EQ(readFile((tiles() / rel).string()), readFile((again / "tiles" / rel).string())) << rel;
        }
    }

    const fs::path bare = dir_->path() / "bare";
    const auto none = run({zavix::test::samplegenPath(), "demo", bare.string(), "--no-tiles"});
    ASSERT_EQ(none.exitCode, 0) << none.err;
    EXPECT_FALSE(fs::exists(bare / "tiles"));
    // The two runs wrote to different folders, so only the names can be equal.
    EXPECT_EQ(fileNames(lines(none.out)), fileNames(recordings_)) << "the same recordings, only the tiles left out";

    // Exit code 2 marks a wrong command line, as distinct from the 1 of a run that fails while
    // writing.
    const auto wrong = run({zavix::test::samplegenPath(), "demo", bare.string(), "--no-tile"});
    EXPECT_EQ(wrong.exitCode, 2) << "a misspelt option is a usage error, not a folder";
}

TEST_F(DemoTiles, TilesThatCannotBeWrittenFailTheRunAndLeaveWhatWasThere) {
    const fs::path blocked = dir_->path() / "blocked";
    fs::create_directories(blocked / "tiles");
    // A regular file takes the name of the zoom 17 folder, so that folder cannot be created,
    // whatever permissions the test runs with.
    zavix::test::writeFile((blocked / "tiles" / "17").string(), "not a folder");
    const auto r = run({zavix::test::samplegenPath(), "demo", blocked.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("tiles"), std::string::npos) << r.err;
    // The run must not clear the obstacle away to make room for its own tiles.
    EXPECT_EQ(readFile((blocked / "tiles" / "17").string()), "not a folder");
}

}  // namespace
