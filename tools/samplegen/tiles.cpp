/*
 * Draws a made-up street map around the given drive paths and saves it as PNG tiles.
 * writeStreetTiles lists the tiles through tileRange and creates their directories, then worker
 * threads take tiles from the shared list, draw each in memory with renderTile and store it with
 * writeAtomically. TilePainter does the drawing by turning degrees into world pixels and
 * subtracting the tile's corner. Grid lines, parks and the river are computed from fixed constants
 * and global block numbers, not from the tile, which is why they meet at tile edges. The first
 * failure stops the workers and supplies the error text.
 */
#include "tools/samplegen/tiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <cairo.h>

#include "tools/samplegen/rng.h"

namespace zavix::samplegen {
namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
// Latitudes are clamped to this before projection, which keeps the tangent finite and puts the row
// at 0 or at the world size.
constexpr double kMaxLat = 85.0511287798066;  // where the square Mercator world ends

// The city grid is anchored at the drives' start so the streets sit in the
// same place whatever the drives are.
constexpr double kOriginLat = 37.5052;
constexpr double kOriginLon = 127.0505;
constexpr double kMetresPerDegree = 111320.0;
constexpr double kBlockMetres = 200.0;
constexpr int kMainEvery = 4;  // a main road every few blocks

struct Rgb {
    double r, g, b;
};
constexpr Rgb rgb(unsigned v) {
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}
constexpr Rgb kLand = rgb(0xF2EFE9);
constexpr Rgb kPark = rgb(0xC8E6C9);
constexpr Rgb kWater = rgb(0xAAD3DF);
constexpr Rgb kStreet = rgb(0xFFFFFF);
constexpr Rgb kStreetCasing = rgb(0xD3CEC6);
constexpr Rgb kMain = rgb(0xFCE9A8);
constexpr Rgb kMainCasing = rgb(0xD9BD6A);

// Line widths in pixels for zooms 12..17: a street map's roads widen faster
// than the scale, and minor streets only appear from zoom 13.
constexpr double kStreetWidth[] = {0, 0.8, 1.6, 3.2, 6.0, 11.0};
// A zero width skips that pass, so zoom 13 has 0.8 px streets without a casing. Only the part
// wider than the fill stays visible: at zoom 17 that is (13.4 - 11.0) / 2 = 1.2 px on each side.
constexpr double kStreetCasingWidth[] = {0, 0, 2.4, 4.4, 7.6, 13.4};
constexpr double kMainWidth[] = {1.4, 2.4, 4.0, 6.5, 10.0, 16.0};
constexpr double kMainCasingWidth[] = {2.2, 3.4, 5.4, 8.4, 12.2, 19.0};
constexpr double kRiverMetres = 70.0;

double worldSize(int zoom) { return std::ldexp(1.0, zoom); }

double mercatorX(double lon, int zoom) { return (lon + 180.0) / 360.0 * worldSize(zoom); }

// Rows grow southward: the northern limit gives 0, and the equator gives half the world, 2048 at
// zoom 12.
double mercatorY(double lat, int zoom) {
    const double phi = std::clamp(lat, -kMaxLat, kMaxLat) * kPi / 180.0;
    return (1.0 - std::asinh(std::tan(phi)) / kPi) / 2.0 * worldSize(zoom);
}

// Inverse of mercatorY within the clamped latitudes; y may be a whole tile edge, up to and
// including the world size.
double latOfY(double y, int zoom) {
    return std::atan(std::sinh(kPi * (1.0 - 2.0 * y / worldSize(zoom)))) * 180.0 / kPi;
}

double lonOfX(double x, int zoom) { return x / worldSize(zoom) * 360.0 - 180.0; }

// Longitude 180 projects to exactly the world size, one past the last tile: 4096 at zoom 12
// becomes 4095 here.
int clampIndex(double v, int zoom) {
    const int last = (1 << zoom) - 1;
    if (!(v >= 0)) return 0;  // also NaN
    return std::min(last, static_cast<int>(std::floor(v)));
}

const double kBlockLat = kBlockMetres / kMetresPerDegree;
const double kBlockLon = kBlockMetres / (kMetresPerDegree * std::cos(kOriginLat * kPi / 180.0));

// The river's centre line: a meander running west to east south of the start.
double riverLat(double lon) {
    // u counts blocks east of the origin. The two sines add at most 1.7 blocks either way, so the
    // centre line stays between 3.8 and 7.2 blocks south of the origin.
    const double u = (lon - kOriginLon) / kBlockLon;
    return kOriginLat - 5.5 * kBlockLat + 1.2 * kBlockLat * std::sin(u * 0.45) + 0.5 * kBlockLat * std::sin(u * 1.3 + 1.0);
}

// About one block in nine, none on the river banks.
bool isPark(long i, long j) {
    // Hashing the block's own column and row gives the same answer in every tile that shows it.
    // Negative numbers wrap to large unsigned ones, which is well defined.
    if (hashOf(0xC17Eull, static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j)) % 9 != 0) return false;
    const double south = kOriginLat + static_cast<double>(j) * kBlockLat;
    // Samples the river at five points from the block's west edge to its east edge. The block is
    // refused if the centre line comes within half a block (100 m) of it to the north or south;
    // the river reaches only 35 m from its centre.
    for (int k = 0; k <= 4; ++k) {
        const double river = riverLat(kOriginLon + (static_cast<double>(i) + k / 4.0) * kBlockLon);
        if (river > south - kBlockLat / 2 && river < south + 1.5 * kBlockLat) return false;
    }
    return true;
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using CairoPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Draws one tile in its own pixel frame; positions go through to() so that
// Cairo only ever sees small coordinates.
class TilePainter {
public:
    // level_ indexes the width tables, so zoom 12 is entry 0 and zoom 17 is entry 5; the clamp
    // keeps other zooms inside the arrays.
    TilePainter(cairo_t* cr, int zoom, int x, int y)
        : cr_(cr), zoom_(zoom), level_(std::clamp(zoom - kTileMinZoom, 0, kTileMaxZoom - kTileMinZoom)),
          ox_(static_cast<double>(x) * kTileSize), oy_(static_cast<double>(y) * kTileSize),
          bounds_(tileBounds(zoom, x, y)) {}

    void paint(const std::vector<std::vector<LatLon>>& paths) {
        fill(kLand);
        cairo_paint(cr_);
        parks();
        river();
        // Casings first, then fills, so that crossings join cleanly.
        if (kStreetWidth[level_] > 0) {
            grid(false, kStreetCasingWidth[level_], kStreetCasing);
            drives(paths, kStreetCasingWidth[level_], kStreetCasing);
            grid(false, kStreetWidth[level_], kStreet);
            drives(paths, kStreetWidth[level_], kStreet);
        }
        // Main roads come last and therefore run over the streets and drives they cross. At zoom
        // 12 they are the only roads drawn, since the street width there is 0.
        grid(true, kMainCasingWidth[level_], kMainCasing);
        grid(true, kMainWidth[level_], kMain);
    }

private:
    double px(double lon) const { return mercatorX(lon, zoom_) * kTileSize - ox_; }
    double py(double lat) const { return mercatorY(lat, zoom_) * kTileSize - oy_; }
    void fill(Rgb c) { cairo_set_source_rgb(cr_, c.r, c.g, c.b); }

    // Grid line numbers whose lines can touch the tile (one block of slack for the widths).
    void latLines(long& first, long& last) const {
        // Lines are numbered northward from the origin, so the south edge gives the lowest number.
        // Both ends are inclusive.
        first = static_cast<long>(std::floor((bounds_.south - kOriginLat) / kBlockLat)) - 1;
        last = static_cast<long>(std::ceil((bounds_.north - kOriginLat) / kBlockLat)) + 1;
    }
    void lonLines(long& first, long& last) const {
        first = static_cast<long>(std::floor((bounds_.west - kOriginLon) / kBlockLon)) - 1;
        last = static_cast<long>(std::ceil((bounds_.east - kOriginLon) / kBlockLon)) + 1;
    }

    void parks() {
        long j0, j1, i0, i1;
        latLines(j0, j1);
        lonLines(i0, i1);
        fill(kPark);
        // Block j lies between lines j and j + 1, so the last line starts no block and the loops
        // stop before it.
        for (long j = j0; j < j1; ++j) {
            for (long i = i0; i < i1; ++i) {
                if (!isPark(i, j)) continue;
                const double x0 = px(kOriginLon + static_cast<double>(i) * kBlockLon);
                const double x1 = px(kOriginLon + static_cast<double>(i + 1) * kBlockLon);
                // Pixel rows grow downward, so the block's north edge, line j + 1, is the top of
                // the rectangle.
                const double y0 = py(kOriginLat + static_cast<double>(j + 1) * kBlockLat);
                const double y1 = py(kOriginLat + static_cast<double>(j) * kBlockLat);
                cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
            }
        }
        cairo_fill(cr_);
    }

    void river() {
        // Vertices on a fixed step of longitude, so neighbouring tiles draw the same curve.
        const double step = kBlockLon / 4;
        // Eight extra steps are two blocks, which puts the flat ends of the stroke outside the
        // tile.
        const long k0 = static_cast<long>(std::floor((bounds_.west - kOriginLon) / step)) - 8;
        const long k1 = static_cast<long>(std::ceil((bounds_.east - kOriginLon) / step)) + 8;
        for (long k = k0; k <= k1; ++k) {
            const double lon = kOriginLon + static_cast<double>(k) * step;
            const double lat = riverLat(lon);
            if (k == k0) cairo_move_to(cr_, px(lon), py(lat));
            else cairo_line_to(cr_, px(lon), py(lat));
        }
        // Uses the origin's latitude for every tile, so the width cannot jump between rows. The
        // river comes out about 2.3 px wide at zoom 12 and 74 px at zoom 17; the 1.5 px floor
        // would only matter at lower zooms.
        const double metresPerPixel = 156543.03392804097 * std::cos(kOriginLat * kPi / 180.0) / worldSize(zoom_);
        cairo_set_line_width(cr_, std::max(1.5, kRiverMetres / metresPerPixel));
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
        fill(kWater);
        cairo_stroke(cr_);
    }

    void grid(bool main, double width, Rgb colour) {
        if (width <= 0) return;
        long j0, j1, i0, i1;
        latLines(j0, j1);
        lonLines(i0, i1);
        auto wanted = [main](long n) { return (n % kMainEvery == 0) == main; };
        const double lo = -2.0 * kTileSize, hi = 3.0 * kTileSize;  // past the edges, clipped by Cairo
        for (long j = j0; j <= j1; ++j) {
            if (!wanted(j)) continue;
            const double y = py(kOriginLat + static_cast<double>(j) * kBlockLat);
            cairo_move_to(cr_, lo, y);
            cairo_line_to(cr_, hi, y);
        }
        for (long i = i0; i <= i1; ++i) {
            if (!wanted(i)) continue;
            const double x = px(kOriginLon + static_cast<double>(i) * kBlockLon);
            cairo_move_to(cr_, x, lo);
            cairo_line_to(cr_, x, hi);
        }
        cairo_set_line_width(cr_, width);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
        fill(colour);
        cairo_stroke(cr_);
    }

    void drives(const std::vector<std::vector<LatLon>>& paths, double width, Rgb colour) {
        if (width <= 0) return;
        for (const std::vector<LatLon>& path : paths) {
            for (std::size_t k = 0; k < path.size(); ++k) {
                const double x = px(path[k].lon), y = py(path[k].lat);
                // Starting each path with a move keeps separate drives from being joined by a
                // line.
                if (k == 0) cairo_move_to(cr_, x, y);
                else cairo_line_to(cr_, x, y);
            }
        }
        cairo_set_line_width(cr_, width);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        fill(colour);
        cairo_stroke(cr_);
    }

    cairo_t* cr_;
    int zoom_, level_;
    double ox_, oy_;
    TileBounds bounds_;
};

// Cairo hands over the PNG in successive pieces, so each is appended to the string passed as
// closure.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

bool renderTile(int zoom, int x, int y, const std::vector<std::vector<LatLon>>& paths, std::string& png,
                std::string& error) {
    // RGB24 makes Cairo write an RGB PNG without an alpha channel.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kTileSize, kTileSize), cairo_surface_destroy);
    CairoPtr cr(cairo_create(surface.get()), cairo_destroy);
    TilePainter(cr.get(), zoom, x, y).paint(paths);
    cairo_surface_flush(surface.get());
    // A Cairo context keeps its first error and ignores later drawing, so one check after painting
    // covers all the calls before it.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        error = std::string("drawing a tile: ") + cairo_status_to_string(cairo_status(cr.get()));
        return false;
    }
    // The worker reuses this string for its next tile, and appendPng only adds to it.
    png.clear();
    const cairo_status_t st = cairo_surface_write_to_png_stream(surface.get(), appendPng, &png);
    if (st != CAIRO_STATUS_SUCCESS) {
        error = std::string("encoding a tile: ") + cairo_status_to_string(st);
        return false;
    }
    return true;
}

// A hidden temporary file beside the destination, renamed onto it once complete.
bool writeAtomically(const fs::path& path, const std::string& bytes, std::string& error) {
    std::string name = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkstemp replaces the X's inside name, so the rename and unlink below use the real file name.
    // Staying in the destination's directory keeps the rename within one file system.
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a file beside " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp creates the file readable by its owner only.
    bool ok = fchmod(fd, 0644) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        // A write may take fewer bytes than asked, so the loop continues from done; an interrupted
        // call is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // Saved before close, which may overwrite the reason a write or fchmod failed.
    const int savedErrno = errno;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(name.c_str(), path.c_str()) == 0) return true;
    error = "cannot write " + path.string() + ": " + std::strerror(ok ? errno : savedErrno);
    ::unlink(name.c_str());
    return false;
}

}  // namespace

TileIndex tileOf(LatLon p, int zoom) {
    return {clampIndex(mercatorX(p.lon, zoom), zoom), clampIndex(mercatorY(p.lat, zoom), zoom)};
}

// Rows count from the north, so y + 1 is the south edge and equals the north edge of the tile
// below.
TileBounds tileBounds(int zoom, int x, int y) {
    return {latOfY(y, zoom), latOfY(y + 1, zoom), lonOfX(x, zoom), lonOfX(x + 1, zoom)};
}

TileRange tileRange(const std::vector<std::vector<LatLon>>& paths, int zoom, int margin) {
    TileRange r;
    bool any = false;
    for (const std::vector<LatLon>& path : paths) {
        for (const LatLon& p : path) {
            const TileIndex t = tileOf(p, zoom);
            // The first position seeds the range; starting from the default zeros would stretch it
            // to tile 0.
            if (!any) r = {t.x, t.y, t.x, t.y};
            r = {std::min(r.x0, t.x), std::min(r.y0, t.y), std::max(r.x1, t.x), std::max(r.y1, t.y)};
            any = true;
        }
    }
    // Returns before the margin is applied: widening the empty range by 1 would turn its end from
    // -1 to 0 and yield a tile.
    if (!any) return {};
    const int last = (1 << zoom) - 1;
    // The range stops at the world's edge and does not wrap around at 180 degrees. Away from the
    // edges, a single position with margin 1 gives 3 x 3 tiles.
    return {std::max(0, r.x0 - margin), std::max(0, r.y0 - margin), std::min(last, r.x1 + margin),
            std::min(last, r.y1 + margin)};
}

bool writeStreetTiles(const std::string& dir, const std::vector<std::vector<LatLon>>& paths, std::string& error) {
    struct Tile {
        int z, x, y;
    };
    std::vector<Tile> tiles;
    std::error_code ec;
    for (int z = kTileMinZoom; z <= kTileMaxZoom; ++z) {
        const TileRange r = tileRange(paths, z, 1);
        for (int x = r.x0; x <= r.x1; ++x) {
            const fs::path column = fs::path(dir) / std::to_string(z) / std::to_string(x);
            // Directories are made here, before any thread starts, so the workers only create
            // files. One that already exists is not an error.
            fs::create_directories(column, ec);
            if (ec) {
                error = "cannot create " + column.string() + ": " + ec.message();
                return false;
            }
            for (int y = r.y0; y <= r.y1; ++y) tiles.push_back({z, x, y});
        }
    }

    // Tiles are independent, so any number of threads gives the same files.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    auto work = [&] {
        std::string png, message;
        // The atomic increment gives each index to one worker, and the list no longer changes, so
        // it is read without a lock. After a failure, workers finish their current tile and take
        // no more.
        for (std::size_t i; !failed && (i = next++) < tiles.size();) {
            const Tile& t = tiles[i];
            const fs::path path =
                fs::path(dir) / std::to_string(t.z) / std::to_string(t.x) / (std::to_string(t.y) + ".png");
            if (!renderTile(t.z, t.x, t.y, paths, png, message) || !writeAtomically(path, png, message)) {
                const std::lock_guard<std::mutex> lock(errorMutex);
                // Only the first worker to set the flag stores its message; later failures leave
                // it alone.
                if (!failed.exchange(true)) error = message;
            }
        }
    };
    // hardware_concurrency may return 0, hence the minimum of 1. With no tiles, workers is 0, no
    // thread starts, and the direct call to work finds nothing to do, so the result is true.
    const unsigned workers =
        static_cast<unsigned>(std::min<std::size_t>(tiles.size(), std::max(1u, std::thread::hardware_concurrency())));
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread is a worker too.
    for (unsigned w = 1; w < workers; ++w) pool.emplace_back(work);
    work();
    // The threads use this function's locals by reference, so all must end before it returns.
    // Tiles finished before a failure stay on disk.
    for (std::thread& t : pool) t.join();
    return !failed;
}

}  // namespace zavix::samplegen
