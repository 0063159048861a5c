// The on-screen display: the layouts' texts and colours, where they land on rendered
// bitmaps (line pitch, label start, value end, outline, sizes), and the frame round trip
// on a real decoded picture. Positions are checked from the pixels, not against golden
// images, so font updates do not break them.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "media/osd_render.h"
#include "tests/support/test_support.h"

using namespace zavix::media;
using zavix::test::TempDir;

namespace {

// ---- layout data ----

const OsdLine* textAt(const std::vector<OsdLine>& lines, int line, bool value) {
  // The returned pointer points into the vector passed in, so the caller must keep that vector
  // alive while using it. A label must also sit at kOsdLabelX to be found, while a value is found
  // wherever it is anchored; expectValues checks that x itself.
  for (const OsdLine& l : lines)
    if (l.line == line && l.rightAligned == value && (value || l.x == kOsdLabelX)) return &l;
  return nullptr;
}

struct ValueCase {
  int line;
  std::string label;
  std::string value;
  uint32_t colour;
};

// A failed ASSERT returns from this helper alone: the remaining cases are skipped, but the calling
// test goes on. Lines not listed in cases are not checked.
void expectValues(const std::vector<OsdLine>& lines, const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line));
    const OsdLine* label = textAt(lines, c.line, false);
    const OsdLine* value = textAt(lines, c.line, true);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text, c.value);
    EXPECT_EQ(value->colour, c.colour);
    EXPECT_EQ(value->x, kOsdValueX);
    if (c.label.empty()) {
      EXPECT_EQ(label, nullptr);
    } else {
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text, c.label);
      EXPECT_EQ(label->colour, kOsdWhite);
    }
  }
}

// Section headings are left-aligned too, so they appear in the result with their tabs. Line number
// and text are joined, as in "3 MODEL :", so one vector comparison checks numbering, order and
// wording together.
std::vector<std::string> labelsInOrder(const std::vector<OsdLine>& lines) {
  std::vector<std::string> out;
  for (const OsdLine& l : lines)
    if (!l.rightAligned) out.push_back(std::to_string(l.line) + " " + l.text);
  return out;
}

// The starting record for the Trax layout tests. The state table changes a few fields of a copy,
// so a new value here shifts the expected texts in several tests.
TraxPrzDisplayRecord busyTraxRecord() {
  TraxPrzDisplayRecord r;
  r.canSpeed = 57;
  r.rpm = 2100;
  r.signalL = 1;
  r.signalR = 1;
  r.signalBrake = 1;
  r.gpsSignal = 1;
  r.gpsFix = 2;
  r.gpsLat = -33.5;
  r.gpsLon = 151.25;
  r.gsensorX = 20;
  r.gsensorY = -1000;
  r.gsensorZ = 0;
  // Status 4 with a forwardTtc that is not negative gives the orange NEAR; the state table sets
  // forwardTtc to -1 to make the same status disappear.
  r.fcwStatus = 4;
  r.forwardTtc = 12;
  r.pcwStatus = 1;
  r.ldwStatus = 1;
  r.slrSpeedLimit = 60;
  r.slrResult = 1;
  return r;
}

// The KTL counterpart, with positive coordinates for the N and E suffixes and signs mixed across
// the sensor axes.
KtlDisplayItem busyKtlItem() {
  KtlDisplayItem item;
  item.speed = 88;
  item.engineSpeed = 1750;
  item.fcw = 2;
  item.ldw = 2;
  item.gsensorEvents = 1 | 4;  // impact wins over harsh brake
  item.drowsiness = 1;
  item.gpsValid = 1;
  item.latitude = 37.5665;
  item.longitude = 126.978;
  item.gsensorX = -12;
  item.gsensorY = 340;
  item.gsensorZ = 1003;
  // The gyro values are shown divided by 1000 with two decimals, 1500 as 1.50 and -250 as -0.25,
  // but the layout test expects 0.00 for 1000000.
  item.gyroX = 1500;
  item.gyroY = -250;
  item.gyroZ = 1000000;
  return item;
}

KtlOsdTexts ktlTexts() { return {"2024/05/01 08:30:05", "KT2400123", "1.2.3", "김철수"}; }

// ---- rendered bitmaps ----

constexpr uint32_t kBackground = 0xFF285AA0;  // matches no text colour at any coverage

struct Rgb {
  int r, g, b;
};

// Alpha is dropped. The shifts bind tighter than the masks, so 0xFF285AA0 becomes 40, 90, 160.
Rgb rgbOf(uint32_t argb) { return {int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)}; }

// Text colour c drawn over its black outline at some coverage k gives k·c.
bool isColour(uint32_t pixel, uint32_t colour, double minCoverage = 0.6) {
  // The brightest channel gives the coverage k, then every channel must lie within 20 of k times
  // the colour. Against pure white the background 40, 90, 160 gives k = 160/255 = 0.63, which
  // would need about 160 in red, so it is rejected. The colour needs at least one channel above
  // zero, since k divides by its largest one.
  const Rgb p = rgbOf(pixel), c = rgbOf(colour);
  const int maxC = std::max({c.r, c.g, c.b});
  const double k = std::max({p.r, p.g, p.b}) / double(maxC);
  // Near black, every colour over its outline looks alike, so weakly covered edge pixels are not
  // counted. Callers lower the limit where strokes are thin.
  if (k < minCoverage) return false;
  return std::abs(p.r - k * c.r) <= 20 && std::abs(p.g - k * c.g) <= 20 && std::abs(p.b - k * c.b) <= 20;
}

// Rows are packed without padding, which is what lets at() index by width instead of stride. A
// canvas built on bytes() draws straight into pixels, so the vector must not be resized while that
// canvas is in use. at() does no bounds check.
struct Bitmap {
  int width, height, stride;
  std::vector<uint32_t> pixels;
  Bitmap(int w, int h, uint32_t fill = kBackground)
      : width(w), height(h), stride(w * 4), pixels(static_cast<size_t>(w) * h, fill) {}
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(pixels.data()); }
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The corners start inverted, so the first add() sets all four. Testing x alone is enough for
// empty() because add() always moves x and y together. As the corners are inclusive, a size is x1
// - x0 + 1.
struct Box {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;  // inclusive
  bool empty() const { return x0 > x1; }
  void add(int x, int y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
};

// The ranges exclude xTo and yTo and are clamped to the bitmap, so callers may pass a band that
// runs over an edge. The box returned has inclusive corners.
template <typename Pred>
Box boxOf(const Bitmap& bmp, int xFrom, int xTo, int yFrom, int yTo, Pred pred) {
  Box box;
  for (int y = std::max(0, yFrom); y < std::min(bmp.height, yTo); ++y)
    for (int x = std::max(0, xFrom); x < std::min(bmp.width, xTo); ++x)
      if (pred(bmp.at(x, y))) box.add(x, y);
  return box;
}

Bitmap render(const std::vector<OsdLine>& lines, int frameHeight, int& lineHeight, int* missing = nullptr) {
  Bitmap bmp(400, std::min(frameHeight, 600));
  OsdCanvas canvas(bmp.bytes(), bmp.width, bmp.height, bmp.stride);
  EXPECT_TRUE(canvas.ok());
  lineHeight = canvas.lineHeight(frameHeight);
  drawOsdLines(canvas, frameHeight, lines);
  // Read after the drawing, when the texts have been through the canvas.
  if (missing) *missing = canvas.missingGlyphs();
  return bmp;
}

// A coloured value of line n: every pixel of that colour in the value column lies in the
// line's band, the text ends at x = 225, and its outer ring is the black outline.
void expectValueDrawn(const Bitmap& bmp, int lineHeight, int line, uint32_t colour) {
  SCOPED_TRACE("value of line " + std::to_string(line));
  const int top = kOsdTopY + line * lineHeight;
  // The search runs a few columns past kOsdValueX so that text reaching too far right is seen by
  // the EXPECT_LE below instead of being cut off by the search range.
  const Box inBand = boxOf(bmp, 0, kOsdValueX + 4, top, top + lineHeight, [&](uint32_t p) { return isColour(p, colour); });
  ASSERT_FALSE(inBand.empty());
  // The last glyph may leave some empty columns before its anchor, hence the slack of 4 pixels on
  // the left and none on the right.
  EXPECT_GE(inBand.x1, kOsdValueX - 4);
  EXPECT_LE(inBand.x1, kOsdValueX);
  // Nothing of this colour above or below the band (a wrong line pitch would put it there),
  // except other lines that carry the same colour.
  for (int y = 0; y < bmp.height; ++y) {
    if (y >= top && y < top + lineHeight) continue;
    for (int x = inBand.x0; x <= inBand.x1; ++x)
      if (isColour(bmp.at(x, y), colour)) {
        const int otherLine = (y - kOsdTopY) / lineHeight;
        ASSERT_NE(otherLine, line) << "pixel at " << x << "," << y;
      }
  }
  // The last pixel that is not background on each row of the text is outline: darker than
  // the background in every channel, never the text colour. (The left end can run into a
  // long value's label, so only the right end is looked at.)
  const Rgb bg = rgbOf(kBackground);
  // One nearly black pixel anywhere in the scanned area is enough; rows that only touch blended
  // outline need not have one.
  bool sawBlack = false;
  for (int y = inBand.y0; y <= inBand.y1; ++y) {
    int last = -1;
    // Three extra columns take in the outline to the right of the last coloured pixel.
    for (int x = inBand.x0; x <= inBand.x1 + 3; ++x) {
      if (bmp.at(x, y) == kBackground) continue;
      last = x;
      const Rgb p = rgbOf(bmp.at(x, y));
      sawBlack |= std::max({p.r, p.g, p.b}) <= 8;
    }
    // A row between y0 and y1 may hold nothing but background, and then there is no last pixel to
    // judge.
    if (last < 0) continue;
    const Rgb p = rgbOf(bmp.at(last, y));
    // Black blended over the background can only lower its channels: at half coverage 40, 90, 160
    // becomes 20, 45, 80. A bright text pixel at the end would exceed at least one of them, for
    // example pure red with 255 against 40.
    EXPECT_TRUE(p.r <= bg.r && p.g <= bg.g && p.b <= bg.b) << "row " << y << " x " << last;
  }
  EXPECT_TRUE(sawBlack);
}

// The label of line n starts at x = 15 (its outline one pixel before).
void expectLabelDrawn(const Bitmap& bmp, int lineHeight, int line) {
  SCOPED_TRACE("label of line " + std::to_string(line));
  const int top = kOsdTopY + line * lineHeight;
  // Two rows are left out at the top and bottom of the band, where ink of the neighbouring lines
  // may reach in. The right limit of 120 keeps the search away from the value column.
  const Box white = boxOf(bmp, 0, 120, top + 2, top + lineHeight - 2, [](uint32_t p) { return isColour(p, kOsdWhite, 0.5); });
  ASSERT_FALSE(white.empty());
  EXPECT_GE(white.x0, kOsdLabelX);
  EXPECT_LE(white.x0, kOsdLabelX + 2);
  // This box counts outline as well as text, so it may begin one pixel further left than the white
  // one, but no more.
  const Box any = boxOf(bmp, 0, 120, top + 2, top + lineHeight - 2, [](uint32_t p) { return p != kBackground; });
  EXPECT_GE(any.x0, kOsdLabelX - 1);
}

// An existing directory is fine for create_directories; a real failure throws and fails the test.
// The images are written for viewing and are not compared with anything.
std::string pngDir() {
  std::filesystem::create_directories(ZAVIX_OSD_PNG_DIR);
  return ZAVIX_OSD_PNG_DIR;
}

// ---- frames ----

FramePtr firstVideoFrame(const std::string& path) {
  // avformat_open_input frees the context itself when it fails, so the smart pointer takes
  // ownership only after success. Failures come back as nullptr, which the tests assert on.
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  InputContextPtr input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return nullptr;
  const AVCodec* codec = avcodec_find_decoder(input->streams[index]->codecpar->codec_id);
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), input->streams[index]->codecpar);
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    // Remembered before av_packet_unref, which resets the packet's fields including stream_index.
    const bool video = packet->stream_index == index;
    if (video) avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    // A decoder may need several packets before it gives a picture. A nonzero result is therefore
    // no reason to stop, and the loop feeds the next packet.
    if (video && avcodec_receive_frame(decoder.get(), frame.get()) == 0) return frame;
  }
  // A null packet starts draining. In a very short clip the decoder can still hold its first
  // picture when the file ends.
  avcodec_send_packet(decoder.get(), nullptr);
  if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) return frame;
  return nullptr;
}

void writeFramePng(const AVFrame* frame, const std::string& path) {
  // Cairo chooses the row length, and the same stride goes to the scaler and to the surface, so
  // both agree on where a row starts. AV_PIX_FMT_RGB32 and CAIRO_FORMAT_ARGB32 are both 32-bit
  // words in native byte order, so no channel swap is needed.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, frame->width);
  std::vector<uint8_t> rgb(static_cast<size_t>(stride) * frame->height);
  SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
  ASSERT_NE(sws, nullptr);
  // sws_scale takes arrays with one entry per plane; packed RGB uses the first alone.
  uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {stride, 0, 0, 0};
  sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
  sws_freeContext(sws);
  // The surface borrows rgb without copying it, so the vector has to outlive it. The pixels are
  // complete before the surface is created, so cairo needs no notice of a change.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(rgb.data(), CAIRO_FORMAT_ARGB32, frame->width, frame->height, stride);
  EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

}  // namespace

TEST(OsdText, InvalidUtf8IsReplaced) {
  // The literal is split because a hex escape takes every hex digit that follows, and "\xffb"
  // would swallow the b. The bytes EF BF BD are U+FFFD, the replacement character.
  EXPECT_EQ(validUtf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(validUtf8("김철수"), "김철수");
  // C0 AF is a two-byte form of a one-byte character, and E2 82 is the start of a three-byte
  // sequence. The test leaves open how many replacement characters come out.
  const std::string fixed = validUtf8("x\xC0\xAF\xE2\x82");  // overlong, then cut short
  EXPECT_EQ(fixed.substr(0, 1), "x");
  EXPECT_NE(fixed.find("\xEF\xBF\xBD"), std::string::npos);
  // Output that has been through the function once must pass a second time unchanged.
  EXPECT_TRUE(validUtf8(fixed) == fixed);
}

TEST(OsdText, TimeLine) {
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards oldTz
  // serves only to tell an unset TZ from an empty one.
  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "Asia/Seoul", 1);
  tzset();
  // A start of 0 means no known clock time, so the text is the elapsed time without a date. With a
  // start, the fraction can carry into the minutes: 08:30:05 plus 59.999 s is 08:31:04.999.
  // Truncation keeps 4.9 ms at .004.
  struct Case {
    int64_t start;
    double x;
    std::string text;
  } cases[] = {
      {0, 2.3, "00:00:02.300"},          // elapsed time, not shifted by the time zone
      {0, 3725.0049, "01:02:05.004"},    // milliseconds truncated
      {1714519805, 0.25, "2024/05/01 08:30:05.250"},  // 2024-04-30 23:30:05 UTC in Seoul
      {1714519805, 59.999, "2024/05/01 08:31:04.999"},
  };
  // EXPECT and not ASSERT, so that a failing case still reaches the lines that restore the time
  // zone for later tests.
  for (const Case& c : cases) EXPECT_EQ(osdTimeText(c.start, c.x), c.text) << c.start << " + " << c.x;
  if (oldTz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(OsdLayout, TraxPrzValuesAndColours) {
  const auto lines = osdLinesTraxPrz(busyTraxRecord(), 0, 1.5, "PRZ60");
  EXPECT_EQ(labelsInOrder(lines),
            (std::vector<std::string>{"0 \t\t[TIME]", "2 \t\t[INFO]", "3 MODEL :", "4 SPEED :", "5 RPM :",
                                      "6 \t\t[EVENT]", "7 SIGNAL :", "8 BRAKE :", "9 SLR :", "10 FCW :", "11 SDA :",
                                      "12 PCW :", "13 LDW :", "14 \t\t[GPS]", "15 LAT :", "16 LON :",
                                      "17 \t\t[G-SENSOR]", "18 X :", "19 Y :", "20 Z :"}));
  // Numbers are padded to a fixed width so that columns line up: latitude and longitude take 10
  // characters before the hemisphere letter, and the G values take 5 including the sign, as in "
  // +20" and "-1000".
  expectValues(lines, {{1, "", "00:00:01.500", kOsdWhite},
                       {3, "MODEL :", "PRZ60", kOsdWhite},
                       {4, "SPEED :", "57 KM/H", kOsdWhite},
                       {5, "RPM :", "2100", kOsdWhite},
                       {7, "SIGNAL :", "<< >>", kOsdGreen},
                       {8, "BRAKE :", "DETECT", kOsdRed},
                       {9, "SLR :", "60 KM/H", kOsdRed},
                       {10, "FCW :", "NEAR", kOsdOrange},
                       {11, "SDA :", "-", kOsdWhite},
                       {12, "PCW :", "DETECT", kOsdGreen},
                       {13, "LDW :", "LEFT", kOsdRed},
                       {15, "LAT :", " 33.500000S", kOsdWhite},
                       {16, "LON :", "151.250000E", kOsdWhite},
                       {18, "X :", "  +20 mG", kOsdWhite},
                       {19, "Y :", "-1000 mG", kOsdWhite},
                       {20, "Z :", "   +0 mG", kOsdWhite}});
}

TEST(OsdLayout, TraxPrzStateTable) {
  // The changes are lambdas without captures, which convert to plain function pointers. The rows
  // show which comparisons matter: any nonzero turn signal lights up (200 does), while the brake
  // needs exactly 1. A latitude of 0 counts as north.
  struct Case {
    const char* what;
    void (*change)(TraxPrzDisplayRecord&);
    std::vector<ValueCase> expect;
  } cases[] = {
      {"no forward target hides FCW and SDA", [](TraxPrzDisplayRecord& r) { r.fcwStatus = 4, r.forwardTtc = -1; },
       {{10, "FCW :", "-", kOsdWhite}, {11, "SDA :", "-", kOsdWhite}}},
      {"FCW 1 is an SDA alert", [](TraxPrzDisplayRecord& r) { r.fcwStatus = 1; },
       {{10, "FCW :", "-", kOsdWhite}, {11, "SDA :", "ALERT", kOsdRed}}},
      {"FCW 3 is an FCW alert", [](TraxPrzDisplayRecord& r) { r.fcwStatus = 3; },
       {{10, "FCW :", "ALERT", kOsdRed}, {11, "SDA :", "-", kOsdWhite}}},
      {"FCW 5 shows nothing", [](TraxPrzDisplayRecord& r) { r.fcwStatus = 5; },
       {{10, "FCW :", "-", kOsdWhite}, {11, "SDA :", "-", kOsdWhite}}},
      {"left signal only", [](TraxPrzDisplayRecord& r) { r.signalR = 0; }, {{7, "SIGNAL :", "<<", kOsdGreen}}},
      {"right signal only", [](TraxPrzDisplayRecord& r) { r.signalL = 0, r.signalR = 200; },
       {{7, "SIGNAL :", ">>", kOsdGreen}}},
      {"no signal, brake not 1", [](TraxPrzDisplayRecord& r) { r.signalL = r.signalR = 0, r.signalBrake = 2; },
       {{7, "SIGNAL :", "-", kOsdWhite}, {8, "BRAKE :", "-", kOsdWhite}}},
      {"SLR result 3", [](TraxPrzDisplayRecord& r) { r.slrResult = 3; }, {{9, "SLR :", "-", kOsdWhite}}},
      {"SLR limit 0", [](TraxPrzDisplayRecord& r) { r.slrSpeedLimit = 0; }, {{9, "SLR :", "-", kOsdWhite}}},
      {"PCW danger, LDW right", [](TraxPrzDisplayRecord& r) { r.pcwStatus = 3, r.ldwStatus = 2; },
       {{12, "PCW :", "DANGER", kOsdRed}, {13, "LDW :", "RIGHT", kOsdRed}}},
      {"PCW 2, LDW 3", [](TraxPrzDisplayRecord& r) { r.pcwStatus = 2, r.ldwStatus = 3; },
       {{12, "PCW :", "-", kOsdWhite}, {13, "LDW :", "-", kOsdWhite}}},
      {"miles per hour", [](TraxPrzDisplayRecord& r) { r.isMph = 1; }, {{4, "SPEED :", "57 MPH", kOsdWhite}}},
      {"GPS fix below 2", [](TraxPrzDisplayRecord& r) { r.gpsFix = 1; },
       {{15, "LAT :", "-", kOsdWhite}, {16, "LON :", "-", kOsdWhite}}},
      {"no GPS signal", [](TraxPrzDisplayRecord& r) { r.gpsSignal = 0; }, {{15, "LAT :", "-", kOsdWhite}}},
      {"north and west", [](TraxPrzDisplayRecord& r) { r.gpsLat = 0, r.gpsLon = -0.000001; },
       {{15, "LAT :", "  0.000000N", kOsdWhite}, {16, "LON :", "  0.000001W", kOsdWhite}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each row, so changes do not add up from one case to the next.
    TraxPrzDisplayRecord r = busyTraxRecord();
    c.change(r);
    expectValues(osdLinesTraxPrz(r, 0, 0, "TRAX4"), c.expect);
  }
}

TEST(OsdLayout, ViglDriverLineByFamily) {
  ViglDisplayRecord r;
  r.version = "2.0.14";
  r.driver = "DRIVER-01";
  r.speed = 44;
  r.speedUnit = 1;
  r.pfid = 0x1000000;  // drowsiness
  r.psr = 8;           // no seat belt
  // Without a fix both coordinates must show "-", whatever the latitude and longitude fields hold.
  r.gpsFix = 0;
  r.gsensorZ = 987;
  const auto withDriver = osdLinesVigl(r, 0, 0, "VIGL40", 4);
  EXPECT_EQ(labelsInOrder(withDriver),
            (std::vector<std::string>{"0 \t\t[TIME]", "2 \t\t[INFO]", "3 MODEL :", "4 VERSION :", "5 DRIVER :",
                                      "6 SPEED :", "7 \t\t[EVENT]", "8 DISTRACTION :", "9 DROWSINESS :",
                                      "10 YAWNING :", "11 USE PHONE :", "12 SMOKING :", "13 NO SEATBELT :",
                                      "14 \t\t[GPS]", "15 LAT :", "16 LON :", "17 \t\t[G-SENSOR]", "18 X :", "19 Y :",
                                      "20 Z :"}));
  expectValues(withDriver, {{4, "VERSION :", "2.0.14", kOsdWhite},
                            {5, "DRIVER :", "DRIVER-01", kOsdWhite},
                            {6, "SPEED :", "44 MPH", kOsdWhite},
                            {8, "DISTRACTION :", "-", kOsdWhite},
                            {9, "DROWSINESS :", "DETECT", kOsdRed},
                            {13, "NO SEATBELT :", "DETECT", kOsdRed},
                            {15, "LAT :", "-", kOsdWhite},
                            {20, "Z :", " +987 mG", kOsdWhite}});

  // Family 3 has no DRIVER line: everything below moves up by one.
  const auto family3 = osdLinesVigl(r, 0, 0, "VIGL3", 3);
  expectValues(family3, {{3, "MODEL :", "VIGL3", kOsdWhite},
                         {5, "SPEED :", "44 MPH", kOsdWhite},
                         {8, "DROWSINESS :", "DETECT", kOsdRed},
                         {19, "Z :", " +987 mG", kOsdWhite}});
  for (const OsdLine& l : family3) EXPECT_NE(l.text, "DRIVER :");
  EXPECT_EQ(textAt(family3, 20, true), nullptr);

  struct Bits {
    int64_t pfid, psr;
    int detectLine;
  } bits[] = {{0x4, 0, 8}, {0x200000, 0, 8}, {0x40, 0, 9}, {0x400, 0, 10}, {0, 2, 11}, {0, 4, 12}, {0, 8, 13}};
  for (const Bits& b : bits) {
    ViglDisplayRecord one;
    one.pfid = b.pfid, one.psr = b.psr;
    const auto lines = osdLinesVigl(one, 0, 0, "VIGL40", 4);
    for (int line = 8; line <= 13; ++line) {
      const OsdLine* v = textAt(lines, line, true);
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->text, line == b.detectLine ? "DETECT" : "-") << "pfid " << b.pfid << " psr " << b.psr;
    }
  }
}

TEST(OsdLayout, KtlLinesAndEventList) {
  const auto lines = osdLinesKtl(busyKtlItem(), ktlTexts());
  expectValues(lines, {{1, "", "2024/05/01 08:30:05", kOsdWhite},
                       {3, "SERIAL :", "KT2400123", kOsdWhite},
                       {4, "VERSION :", "1.2.3", kOsdWhite},
                       {5, "DRIVER :", "김철수", kOsdWhite},
                       {6, "SPEED :", "88 KM/H", kOsdWhite},
                       {7, "RPM :", "1750", kOsdWhite},
                       {9, "EVENT :", "FCW2 LDW-LEFT IMPACT ", kOsdOrange},
                       {11, "DISTRACTION :", "-", kOsdWhite},
                       {12, "DROWSINESS :", "DETECT", kOsdRed},
                       {18, "LAT :", " 37.566500N", kOsdWhite},
                       {19, "LON :", "126.978000E", kOsdWhite},
                       {21, "X :", "  -12 mG", kOsdWhite},
                       {23, "Z :", "+1003 mG", kOsdWhite},
                       {25, "X :", "1.50 mG", kOsdWhite},
                       {26, "Y :", "-0.25 mG", kOsdWhite},
                       {27, "Z :", "0.00 mG", kOsdWhite}});
  EXPECT_EQ(textAt(lines, 24, false)->text, "\t\t[GYRO SENSOR]");

  // Every change first resets the item, so only the fields named in it can add a tag. Level 2 of
  // fcw or hmw adds the digit and level 1 does not. One G-sensor event is shown at a time: 16 | 1
  // gives E-CALL alone and 8 | 2 gives HARSH RUN. An fcw or ldw of 3 adds nothing.
  struct Case {
    void (*change)(KtlDisplayItem&);
    std::string list;
  } cases[] = {
      {[](KtlDisplayItem& i) { i = {}; }, ""},
      {[](KtlDisplayItem& i) { i = {}, i.fcw = 1, i.fpw = 1, i.hmw = 2, i.pcw = 1, i.fvsa = 1, i.ldw = 1; },
       "FCW FPW HMW2 PCW FVSA LDW-RIGHT "},
      {[](KtlDisplayItem& i) { i = {}, i.hmw = 1, i.ldw = 4, i.panic = 1, i.gsensorEvents = 16 | 1, i.overSpeed = 1; },
       "HMW LDW-RLC PANIC E-CALL OVER-SPEED "},
      {[](KtlDisplayItem& i) { i = {}, i.ldw = 5, i.gsensorEvents = 8 | 2; }, "LDW-FLC HARSH RUN "},
      {[](KtlDisplayItem& i) { i = {}, i.fcw = 3, i.ldw = 3, i.gsensorEvents = 8; }, "HARSH TURN "},
  };
  for (const Case& c : cases) {
    KtlDisplayItem item = busyKtlItem();
    c.change(item);
    EXPECT_EQ(ktlEventList(item), c.list);
    // Kept in a named variable because textAt returns a pointer into it; a temporary would be gone
    // by the next statement.
    const auto itemLines = osdLinesKtl(item, ktlTexts());
    const OsdLine* v = textAt(itemLines, 9, true);
    ASSERT_NE(v, nullptr);
    // The layout replaces an empty list with a white "-", while ktlEventList itself returns the
    // empty string.
    EXPECT_EQ(v->text, c.list.empty() ? "-" : c.list);
    EXPECT_EQ(v->colour, c.list.empty() ? kOsdWhite : kOsdOrange);
  }
  KtlDisplayItem noGps = busyKtlItem();
  noGps.gpsValid = 0;
  expectValues(osdLinesKtl(noGps, ktlTexts()), {{18, "LAT :", "-", kOsdWhite}, {19, "LON :", "-", kOsdWhite}});
}

TEST(OsdRender, TraxPrzLayoutOnTheBitmap) {
  int h = 0;
  const Bitmap bmp = render(osdLinesTraxPrz(busyTraxRecord(), 0, 1.5, "PRZ60"), 1080, h);
  // Fatal, because every band checked below is computed from h.
  ASSERT_EQ(h, 16);
  // Only coloured values go through this check. White ones cannot be told from the labels by
  // colour and get a narrower search, as for the latitude below.
  expectValueDrawn(bmp, h, 7, kOsdGreen);
  expectValueDrawn(bmp, h, 8, kOsdRed);
  expectValueDrawn(bmp, h, 9, kOsdRed);
  expectValueDrawn(bmp, h, 10, kOsdOrange);
  expectValueDrawn(bmp, h, 12, kOsdGreen);
  expectValueDrawn(bmp, h, 13, kOsdRed);
  for (int line : {3, 4, 8, 15, 20}) expectLabelDrawn(bmp, h, line);

  // The latitude " 33.500000S" ends at x = 225 too; only white text on that line.
  const int top = kOsdTopY + 15 * h;
  // Starting at x = 120 leaves out the label, which is white as well.
  const Box lat = boxOf(bmp, 120, 240, top, top + h, [](uint32_t p) { return isColour(p, kOsdWhite); });
  ASSERT_FALSE(lat.empty());
  EXPECT_GE(lat.x1, kOsdValueX - 3);
  EXPECT_LE(lat.x1, kOsdValueX);
}

TEST(OsdRender, ViglFamily3MovesTheEventsUp) {
  ViglDisplayRecord r;
  r.pfid = 0x8;  // distraction
  r.driver = "DRIVER-01";
  for (int family : {3, 4}) {
    SCOPED_TRACE("family " + std::to_string(family));
    int h = 0;
    const Bitmap bmp = render(osdLinesVigl(r, 0, 0, "VIGL", family), 1080, h);
    const int distractionLine = family == 3 ? 7 : 8;
    expectValueDrawn(bmp, h, distractionLine, kOsdRed);
    expectLabelDrawn(bmp, h, distractionLine);
  }
}

TEST(OsdRender, KtlLayoutWithKoreanDriver) {
  // Starting missing at -1 makes the check for 0 fail if render never stores a count.
  int h = 0, missing = -1;
  const Bitmap bmp = render(osdLinesKtl(busyKtlItem(), ktlTexts()), 1080, h, &missing);
  EXPECT_EQ(missing, 0);  // the Korean name came from a fallback font, not as boxes
  EXPECT_EQ(h, 16);       // and the lines keep Arial's pitch
  expectValueDrawn(bmp, h, 9, kOsdOrange);
  expectValueDrawn(bmp, h, 12, kOsdRed);
  for (int line : {3, 9, 16, 27}) expectLabelDrawn(bmp, h, line);

  // The driver name is drawn, ending at the value column, within its line.
  const int top = kOsdTopY + 5 * h;
  // One more row above and below than the line's band, since glyphs from another font may be
  // slightly taller.
  const Box name = boxOf(bmp, 120, 240, top - 1, top + h + 1, [](uint32_t p) { return isColour(p, kOsdWhite, 0.5); });
  ASSERT_FALSE(name.empty());
  EXPECT_LE(name.x1, kOsdValueX);
  EXPECT_GE(name.x1, kOsdValueX - 4);
  // At the 14-pixel size used for 1080 lines, three full-width glyphs advance about 42 pixels. The
  // limit of 30 leaves room for side bearings but fails if a syllable is lost.
  EXPECT_GE(name.x1 - name.x0, 30);  // three full-width syllables
}

TEST(OsdRender, FontSizeAndPitchByFrameHeight) {
  // The size does not simply grow with the frame: 720 gets the same 14 pixels as 1080, while 960
  // gets 12.
  struct Case {
    int frameHeight, pixelSize, lineHeight;
  } cases[] = {{480, 8, 9}, {960, 12, 13}, {1080, 14, 16}, {720, 14, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE("height " + std::to_string(c.frameHeight));
    EXPECT_EQ(osdFontPixelSize(c.frameHeight), c.pixelSize);
    int h = 0;
    const Bitmap bmp = render(osdLinesTraxPrz(busyTraxRecord(), 0, 0, "TRAX4"), c.frameHeight, h);
    EXPECT_EQ(h, c.lineHeight);
    // "DETECT" (line 8) is all capitals: its ink height is the cap height, about 0.72 em.
    const int top = kOsdTopY + 8 * h;
    // The coverage limit is low because at 8 pixels a stroke is often thinner than a pixel and
    // never reaches full colour.
    const Box red = boxOf(bmp, 100, 240, top, top + h, [](uint32_t p) { return isColour(p, kOsdRed, 0.4); });
    ASSERT_FALSE(red.empty());
    const int capHeight = red.y1 - red.y0 + 1;
    // At 14 pixels this allows a height from 8.4 to 12.9, at 8 pixels from 4.8 to 7.8. The extra
    // pixel at the top allows for a blended edge row.
    EXPECT_GE(capHeight, c.pixelSize * 0.6);
    EXPECT_LE(capHeight, c.pixelSize * 0.85 + 1);
    EXPECT_GE(red.x1, kOsdValueX - 3);
    EXPECT_LE(red.x1, kOsdValueX);
  }
}

TEST(OsdFrame, RoundTripChangesOnlyTheTextRectangle) {
  TempDir dir;
  const std::string src = dir.file("20240501_083005.mp4");
  zavix::test::samplegen({"mp4", src, "--family", "trax", "--duration", "0.2", "--size", "1920x1080"});
  FramePtr decoded = firstVideoFrame(src);
  ASSERT_NE(decoded, nullptr);
  // The comparison below assumes three planes of 8-bit samples with chroma halved in both
  // directions.
  ASSERT_EQ(decoded->format, AV_PIX_FMT_YUV420P);
  // An arbitrary mark, to see that overlay carries the timestamp over to the output frame.
  decoded->pts = 4242;

  ViglDisplayRecord vigl;
  vigl.driver = "김철수";
  vigl.pfid = 0x400;
  struct Case {
    const char* name;
    std::vector<OsdLine> lines;
  } cases[] = {
      {"trax_prz", osdLinesTraxPrz(busyTraxRecord(), 1714519805, 12.345, "PRZ60")},
      {"vigl", osdLinesVigl(vigl, 0, 3.5, "VIGL40", 4)},
      {"ktl", osdLinesKtl(busyKtlItem(), ktlTexts())},
  };
  // Painter and output frame are shared by all cases on purpose: text left over from the previous
  // layout would show up as a difference outside the new rectangle.
  OsdFramePainter painter;
  FramePtr out(av_frame_alloc());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(painter.overlay(decoded.get(), out.get(), c.lines), 0);
    EXPECT_EQ(out->width, decoded->width);
    EXPECT_EQ(out->height, decoded->height);
    EXPECT_EQ(out->format, decoded->format);
    EXPECT_EQ(out->pts, 4242);
    const OsdRect rect = painter.lastRect();
    ASSERT_FALSE(rect.empty());
    // One chroma sample covers 2x2 luma samples, so with an odd edge the text would also tint
    // pixels outside the rectangle.
    EXPECT_EQ(rect.x % 2, 0);
    EXPECT_EQ(rect.y % 2, 0);
    EXPECT_EQ(rect.width % 2, 0);
    EXPECT_EQ(rect.height % 2, 0);

    // Every byte outside the rectangle is the decoded one; inside, the text changed some.
    int changedInside = 0;
    for (int plane = 0; plane < 3; ++plane) {
      const int shift = plane == 0 ? 0 : 1;
      // Chroma sizes round up, so an odd width would still have its last column compared; 1920
      // gives 960.
      const int w = (decoded->width + shift) >> shift, hgt = (decoded->height + shift) >> shift;
      for (int y = 0; y < hgt; ++y) {
        // Rows are addressed through each frame's own linesize, because padding can differ between
        // the two frames and must not be compared.
        const uint8_t* a = decoded->data[plane] + static_cast<ptrdiff_t>(y) * decoded->linesize[plane];
        const uint8_t* b = out->data[plane] + static_cast<ptrdiff_t>(y) * out->linesize[plane];
        for (int x = 0; x < w; ++x) {
          // The shifts bind tighter than the comparisons, so the rectangle is scaled to the plane
          // first: a left edge of 14 is 7 in chroma.
          const bool inside = x >= rect.x >> shift && x < (rect.x + rect.width) >> shift && y >= rect.y >> shift &&
                              y < (rect.y + rect.height) >> shift;
          if (inside) changedInside += a[x] != b[x];
          else ASSERT_EQ(a[x], b[x]) << "plane " << plane << " at " << x << "," << y;
        }
      }
    }
    // Guards against an overlay that passes the outside check by drawing next to nothing.
    EXPECT_GT(changedInside, 1000);

    // The rectangle holds all the ink the same lines leave on a full-size bitmap.
    Bitmap full(decoded->width, decoded->height, 0);
    OsdCanvas canvas(full.bytes(), full.width, full.height, full.stride);
    drawOsdLines(canvas, decoded->height, c.lines);
    const Box ink = boxOf(full, 0, full.width, 0, full.height, [](uint32_t p) { return p != 0; });
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.x0, rect.x);
    EXPECT_GE(ink.y0, rect.y);
    // Strictly less, because the ink box is inclusive while x + width is the first column past the
    // rectangle.
    EXPECT_LT(ink.x1, rect.x + rect.width);
    EXPECT_LT(ink.y1, rect.y + rect.height);

    writeFramePng(out.get(), pngDir() + "/" + c.name + "_1080.png");
  }

  // The small layout, for a look at 8 pixels.
  TempDir small;
  const std::string src480 = small.file("clip.mp4");
  zavix::test::samplegen({"mp4", src480, "--family", "trax", "--duration", "0.2", "--size", "640x480"});
  FramePtr decoded480 = firstVideoFrame(src480);
  ASSERT_NE(decoded480, nullptr);
  // The painter and output frame last used at 1920x1080 now get a smaller picture, so both have to
  // adapt to the new size.
  ASSERT_EQ(painter.overlay(decoded480.get(), out.get(), osdLinesTraxPrz(busyTraxRecord(), 0, 61.25, "TRAX4")), 0);
  EXPECT_EQ(out->width, 640);
  writeFramePng(out.get(), pngDir() + "/trax_prz_480.png");
}

TEST(OsdFrame, RefusesFramesItCannotDrawInto) {
  OsdFramePainter painter;
  FramePtr rgb(av_frame_alloc());
  rgb->width = 64, rgb->height = 64, rgb->format = AV_PIX_FMT_RGB24;
  // The frame gets real buffers, so the refusal must come from its pixel format and not from
  // missing data.
  ASSERT_EQ(av_frame_get_buffer(rgb.get(), 0), 0);
  EXPECT_LT(painter.paint(rgb.get(), osdLinesKtl({}, {})), 0);
  EXPECT_LT(painter.paint(nullptr, osdLinesKtl({}, {})), 0);
}
