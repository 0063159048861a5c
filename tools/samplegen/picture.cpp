/*
 * Paints one synthetic 4:2:0 camera picture per call into planes the caller owns. The constructor
 * fixes the palette from the style and its seed; render then paints sky, skyline and road row by
 * row in each plane, and lays the car ahead, the ball, the captions and finally luma noise on top.
 * Later steps overwrite earlier ones, so their order is the stacking order. Shapes and text go
 * through fillRect, which does the clipping and keeps the chroma planes in step with luma. Nothing
 * is kept between frames: the same style, frame index, time and drive sample give the same
 * picture.
 */
#include "tools/samplegen/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/samplegen/rng.h"

namespace zavix::samplegen {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Glyph {
    char c;
    // Seven rows from top to bottom, five characters each; drawText paints a cell where it finds
    // '#', so a new glyph must keep these dimensions.
    const char* rows[7];
};

// A 5x7 block font, enough for labels, numbers and times.
constexpr Glyph kFont[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {':', {"     ", "  #  ", "  #  ", "     ", "  #  ", "  #  ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
};

// Lower case is folded to upper case before the linear search. A character outside the font gives
// nullptr, which drawText turns into a solid block.
const Glyph* glyphOf(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kFont) {
        if (g.c == c) return &g;
    }
    return nullptr;
}

// Limits luma to 16..235 and drops the fraction. The margin at both ends matters to the noise step
// in render, which adds up to 16 either way without a check.
std::uint8_t clampByte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 16.0, 235.0)); }

}  // namespace

PictureMaker::PictureMaker(PictureStyle style) : style_(std::move(style)) {
    // The seed tints the scene so that two cameras of one moment look different.
    const auto tint = static_cast<int>(hashOf(style_.seed, 0x7147) % 24) - 12;
    if (style_.rear) {
        // The luma given here is only a placeholder: render replaces it row by row with a
        // gradient. The same goes for the 0 in roadTint_.
        sky_ = {150, static_cast<std::uint8_t>(110 + tint / 2), static_cast<std::uint8_t>(160 + tint)};
        ball_ = {120, 200, 110};
    } else {
        sky_ = {160, static_cast<std::uint8_t>(160 + tint), static_cast<std::uint8_t>(112 - tint / 2)};
        ball_ = {200, 60, 150};
    }
    building_ = {64, 128, 128};
    grass_ = {96, 104, static_cast<std::uint8_t>(112 + tint / 3)};
    roadTint_ = {0, 126, 130};
}

// The rectangle is half-open: x1 and y1 are the first column and row not painted. Callers may pass
// coordinates outside the picture, since clipping happens here.
void PictureMaker::fillRect(const Planes& out, int x0, int y0, int x1, int y1, Colour c) const {
    const int w = style_.width, h = style_.height;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w);
    y1 = std::min(y1, h);
    // Must come before the memset calls: a negative width would turn into a huge unsigned length.
    if (x0 >= x1 || y0 >= y1) return;
    for (int y = y0; y < y1; ++y) std::memset(out.data[0] + y * out.stride[0] + x0, c.y, x1 - x0);
    // Chroma bounds round outwards, so a rectangle one pixel wide still gets its colour. Columns
    // 3..5 (x0 = 3, x1 = 6) cover chroma samples 1 and 2, which also tints the neighbouring luma
    // column 2.
    const int cx0 = x0 / 2, cx1 = (x1 + 1) / 2;
    for (int y = y0 / 2; y < (y1 + 1) / 2; ++y) {
        std::memset(out.data[1] + y * out.stride[1] + cx0, c.u, cx1 - cx0);
        std::memset(out.data[2] + y * out.stride[2] + cx0, c.v, cx1 - cx0);
    }
}

// A character takes six columns, five for the glyph and one as a gap, including after the last
// one. Twelve characters at scale 3 are 216 pixels. Bytes are counted, just as drawText advances
// by byte.
int PictureMaker::textWidth(const std::string& text, int scale) const {
    return static_cast<int>(text.size()) * 6 * scale;
}

void PictureMaker::drawText(const Planes& out, int x, int y, int scale, const std::string& text, Colour c) const {
    for (char ch : text) {
        if (const Glyph* g = glyphOf(ch)) {
            for (int r = 0; r < 7; ++r) {
                for (int col = 0; col < 5; ++col) {
                    if (g->rows[r][col] == '#') {
                        fillRect(out, x + col * scale, y + r * scale, x + (col + 1) * scale, y + (r + 1) * scale, c);
                    }
                }
            }
        } else {
            // An unknown character shows as a filled cell of normal size, so it stays visible and
            // the text after it keeps its place.
            fillRect(out, x, y, x + 5 * scale, y + 7 * scale, c);
        }
        x += 6 * scale;
    }
}

void PictureMaker::drawCaptions(const Planes& out, std::int64_t frameIndex, double seconds, const DriveSample& s) const {
    const int w = style_.width, h = style_.height;
    // Text grows with the picture: scale 3 at a height of 360, 1 at 180, and never 0 for tiny
    // pictures.
    const int scale = std::max(1, h / 120);
    const int pad = scale * 2;
    char lines[3][64];
    // Rounding to whole milliseconds once, before the split, lets carries through: 59.9996 s
    // becomes 60000 ms and prints as 01:00.000.
    const auto ms = static_cast<long long>(std::llround(seconds * 1000.0));
    std::snprintf(lines[0], sizeof lines[0], "FRAME %06lld", static_cast<long long>(frameIndex));
    std::snprintf(lines[1], sizeof lines[1], "T %02lld:%02lld.%03lld", ms / 60000, (ms / 1000) % 60, ms % 1000);
    std::snprintf(lines[2], sizeof lines[2], "%03d KM/H", static_cast<int>(std::lround(s.speedKmh)));
    const int lineH = 9 * scale;
    // The first line sets the box width. It has at least 12 characters, against 11 for a time
    // below 100 minutes and 8 for a three-digit speed.
    const int boxW = textWidth(lines[0], scale) + 2 * pad;
    fillRect(out, 0, h - 3 * lineH - 2 * pad, boxW, h, {24, 128, 128});
    for (int i = 0; i < 3; ++i) {
        drawText(out, pad, h - (3 - i) * lineH - pad + scale, scale, lines[i], {230, 128, 128});
    }
    const int labelW = textWidth(style_.label, scale) + 2 * pad;
    fillRect(out, w - labelW, 0, w, lineH + 2 * pad, {24, 128, 128});
    drawText(out, w - labelW + pad, pad + scale, scale, style_.label, {230, 128, 128});
}

void PictureMaker::render(const Planes& out, std::int64_t frameIndex, double seconds, const DriveSample& s) const {
    const int w = style_.width, h = style_.height;
    // The forward camera has its horizon at 42 percent of the height, row 151 of 360; the rear
    // camera has it halfway down.
    const int horizon = static_cast<int>(h * (style_.rear ? 0.5 : 0.42));
    // Turning pans the skyline; a rear camera sees it move the other way.
    const double pan = (style_.rear ? -1.0 : 1.0) * s.heading / 60.0 * w;
    // Offset as a fraction of a lane, taking 350 cm as one lane: 35 cm gives 0.1. It is multiplied
    // by the lane width of the row, so near rows shift more than far ones.
    const double laneShift = (style_.rear ? -1.0 : 1.0) * s.laneOffsetCm / 350.0;
    const int block = std::max(4, w / 40);

    for (int plane = 0; plane < 3; ++plane) {
        const int sub = plane ? 2 : 1;
        // Chroma sizes round up, so an odd width or height keeps its last half-covered sample.
        const int pw = (w + sub - 1) / sub, ph = (h + sub - 1) / sub;
        std::uint8_t* base = out.data[plane];
        const int stride = out.stride[plane];
        auto pick = [plane](Colour c) { return plane == 0 ? c.y : plane == 1 ? c.u : c.v; };

        for (int pr = 0; pr < ph; ++pr) {
            const int y = pr * sub;
            std::uint8_t* row = base + pr * stride;
            if (y < horizon) {
                Colour sky = sky_;
                sky.y = clampByte(120 + 70.0 * y / std::max(1, horizon));
                std::memset(row, pick(sky), pw);
                // Blocky skyline: the height of each block from a hash of its world position.
                const auto shift = static_cast<long long>(std::floor(pan));
                // Division rounds towards zero, so a negative shift needs this bias to round down.
                // With block 16 and shift -5 it gives block -1, which covers columns 0 to 4; plain
                // division would start at block 0 and leave them bare.
                const long long firstBlock = (shift >= 0 ? shift : shift - block + 1) / block;
                for (long long j = firstBlock; j * block - shift < w; ++j) {
                    // Heights run from 3 to just under 15 percent of the picture. The hash takes
                    // the block's world index, not its screen position, so a building keeps its
                    // height while the skyline pans.
                    const auto height = h * (0.03 + 0.12 * static_cast<double>(hashOf(style_.seed, 0xB10C, static_cast<std::uint64_t>(j)) % 1000) / 1000.0);
                    if (y < horizon - height) continue;
                    const long long bx = j * block - shift;
                    const long long x0 = std::max(0LL, bx) / sub;
                    // The last eighth of a block stays sky as a gap between buildings: 14 of 16
                    // pixels are painted.
                    const long long x1 = std::min<long long>(w, bx + block - std::max(1, block / 8)) / sub;
                    if (x1 > x0) std::memset(row + x0, pick(building_), static_cast<std::size_t>(x1 - x0));
                }
                continue;
            }
            // Road in perspective: r is 0 at the horizon and 1 at the bottom edge.
            const double r = static_cast<double>(y - horizon + 1) / std::max(1, h - horizon);
            const double laneW = r * w * 0.55;
            const double centre = w / 2.0 - laneShift * laneW;
            std::memset(row, pick(grass_), pw);
            Colour road = roadTint_;
            road.y = clampByte(70 + 40 * r);
            // The road is three lanes wide, one and a half on either side of the centre, clipped
            // to the picture.
            const int rx0 = static_cast<int>(std::max(0.0, centre - 1.5 * laneW));
            const int rx1 = static_cast<int>(std::min<double>(w, centre + 1.5 * laneW));
            if (rx1 > rx0) std::memset(row + rx0 / sub, pick(road), (rx1 - rx0) / sub);
            // Dashes are painted on the road: their phase moves with the distance driven.
            const double depth = 1.0 / r;
            // The pattern repeats every 4 units and is painted for the first 2. On the bottom row
            // (depth 1) a distance of 0 gives phase 0, a dash; a distance of 6 adds 2 and gives a
            // gap.
            const bool dashOn = std::fmod(depth * 4.0 + s.distance / 3.0, 4.0) < 2.0;
            const double lineW = std::max(1.0, r * w * 0.012);
            const Colour paint{225, 128, 128};
            for (int k = -1; k <= 2; ++k) {
                const bool edge = k == -1 || k == 2;
                if (!edge && !dashOn) continue;
                // k = -1..2 puts lines at -1.5, -0.5, 0.5 and 1.5 lanes from the centre; the outer
                // two are solid edges.
                const double lx = centre + (k - 0.5) * laneW;
                const int x0 = static_cast<int>(std::max(0.0, lx - lineW / 2));
                const int x1 = static_cast<int>(std::min<double>(w, lx + lineW / 2 + 1));
                // A thin line can halve to zero chroma samples, hence at least one. It stays
                // inside the row because x0 is below the picture width here.
                if (x1 > x0) std::memset(row + x0 / sub, pick(paint), std::max(1, (x1 - x0) / sub));
            }
        }
    }

    // The car ahead, when the forward camera has a target.
    if (!style_.rear && s.targetDistanceM > 0) {
        // Uses the same r as the road rows, so the car stands on the road at its own scale. At 12
        // m r is 0.5, halfway from horizon to bottom edge; from 6 m down it stays at 1.
        const double r = std::min(1.0, 6.0 / s.targetDistanceM);
        const double laneW = r * w * 0.55;
        const int bottom = horizon + static_cast<int>(r * (h - horizon));
        const int cw = static_cast<int>(laneW * 0.7), ch = static_cast<int>(laneW * 0.5);
        const int cx = static_cast<int>(w / 2.0 - laneShift * laneW);
        fillRect(out, cx - cw / 2, bottom - ch, cx + cw / 2, bottom, {60, 110, 170});
        fillRect(out, cx - cw / 2 + cw / 8, bottom - ch + ch / 6, cx + cw / 2 - cw / 8, bottom - ch / 2, {40, 140, 120});
    }

    // A ball bouncing across the sky.
    {
        const double phase = static_cast<double>(hashOf(style_.seed, 0xBA11) % 628) / 100.0;
        const int radius = std::max(2, h / 16);
        const int bx = static_cast<int>(w * (0.5 + 0.4 * std::sin(seconds * 0.9 + phase)));
        // The centre moves between 0.25 and 0.7 of the horizon height. The absolute sine has its
        // sharp turn at the low end, which makes the motion look like a bounce.
        const int by = static_cast<int>(horizon * 0.25 + horizon * 0.45 * (1 - std::fabs(std::sin(seconds * 2.2 + phase))));
        for (int dy = -radius; dy <= radius; ++dy) {
            // Half the width of the disc on this row, by Pythagoras; the top and bottom rows are
            // one pixel wide.
            const int dx = static_cast<int>(std::sqrt(static_cast<double>(radius * radius - dy * dy)));
            fillRect(out, bx - dx, by + dy, bx + dx + 1, by + dy + 1, ball_);
        }
    }

    if (style_.text) drawCaptions(out, frameIndex, seconds, s);

    // Fresh noise every frame; a still pattern would cost the encoder nothing.
    if (style_.noise > 0) {
        // The cap of 16 keeps 16 - 16 = 0 and 235 + 16 = 251 inside a byte, so the unchecked
        // addition below can't wrap.
        const int amp = std::min(style_.noise, 16);
        std::int8_t offset[256];
        // Maps a random byte to -amp..amp without a division per pixel. With amp 4 bytes 0, 8 and
        // 9 give -4, 4 and -4.
        for (int b = 0; b < 256; ++b) offset[b] = static_cast<std::int8_t>(b % (2 * amp + 1) - amp);
        std::uint64_t state = hashOf(style_.seed, 0x401, static_cast<std::uint64_t>(frameIndex));
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = out.data[0] + y * out.stride[0];
            for (int x = 0; x < w; x += 8) {
                state = splitmix64(state);
                std::uint64_t bits = state;
                // One 64-bit state supplies eight pixels, a byte each; n trims the last group so
                // that nothing is written past the right edge.
                const int n = std::min(8, w - x);
                for (int i = 0; i < n; ++i, bits >>= 8) {
                    row[x + i] = static_cast<std::uint8_t>(row[x + i] + offset[bits & 0xFF]);  // all colours stay inside 16..235
                }
            }
        }
    }
}

}  // namespace zavix::samplegen
