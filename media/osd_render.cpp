/*
 * Turns one display record into a column of positioned text lines and burns that column into a
 * video frame. The osdLines functions build plain OsdLine data, which drawOsdLines sends through
 * an OsdCanvas to Pango and cairo. For video, overlay first copies or converts the decoded frame
 * to YUV 4:2:0. Then paint records the text off-screen to learn its extent, converts that
 * rectangle to RGB, draws over it, converts it back and copies it into the frame. The painter
 * keeps its conversion contexts and scratch buffers between calls, while the recording canvas is
 * made anew for each paint.
 */
#include "media/osd_render.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/text_util.h"

namespace zavix::media {

// The header merely forward-declares these C types, so the deleters are defined here, where the
// library headers are included. A PangoLayout is a GObject and is released by unref; a font
// description is a plain allocation with its own free function.
void CairoDeleter::operator()(cairo_t* cr) const { cairo_destroy(cr); }
void CairoSurfaceDeleter::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
void PangoLayoutDeleter::operator()(PangoLayout* layout) const { g_object_unref(layout); }
void PangoFontDescriptionDeleter::operator()(PangoFontDescription* desc) const { pango_font_description_free(desc); }

namespace {

// PangoFont is a GObject too, while PangoFontMetrics below has its own reference count and needs
// its own unref call.
struct PangoFontDeleter {
  void operator()(PangoFont* font) const { g_object_unref(font); }
};
struct PangoMetricsDeleter {
  void operator()(PangoFontMetrics* metrics) const { pango_font_metrics_unref(metrics); }
};
struct FontOptionsDeleter {
  void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};

const char* onOff(bool on) { return on ? "DETECT" : "-"; }

OsdLine header(int line, const char* text) { return OsdLine{line, kOsdLabelX, false, kOsdWhite, text}; }

// Emits two entries with the same line number: the label starting at kOsdLabelX in white, and the
// value ending at kOsdValueX. The colour applies to the value alone.
void labelled(std::vector<OsdLine>& out, int line, const char* label, std::string value, uint32_t colour = kOsdWhite) {
  out.push_back(OsdLine{line, kOsdLabelX, false, kOsdWhite, label});
  out.push_back(OsdLine{line, kOsdValueX, true, colour, std::move(value)});
}

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output longer than the buffer is cut to 1023 bytes, and a formatting error gives an empty
// string. The format attribute sits on the separate declaration because GCC does not accept it on
// a definition.
std::string printed(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(buf);
}

// The sign moves into the hemisphere letter, so -33.5 prints as " 33.500000S". Zero counts as
// north, and as east for the longitude.
std::string latitudeText(double lat) { return printed("%10.6f%c", std::fabs(lat), lat >= 0 ? 'N' : 'S'); }
std::string longitudeText(double lon) { return printed("%10.6f%c", std::fabs(lon), lon >= 0 ? 'E' : 'W'); }

void detectLine(std::vector<OsdLine>& out, int line, const char* label, bool on) {
  labelled(out, line, label, onOff(on), on ? kOsdRed : kOsdWhite);
}

// Takes two rows, line and line + 1, whether or not the position is valid, so the rows below stay
// put when the fix is lost.
void gpsLines(std::vector<OsdLine>& out, int line, bool valid, double lat, double lon) {
  labelled(out, line, "LAT :", valid ? latitudeText(lat) : "-");
  labelled(out, line + 1, "LON :", valid ? longitudeText(lon) : "-");
}

// Takes three rows. The values are long long so that both the 32-bit and the 64-bit record fields
// fit one format. The sign is printed for positive values too: 12 gives "  +12 mG".
void gsensorLines(std::vector<OsdLine>& out, int line, long long x, long long y, long long z) {
  labelled(out, line, "X :", printed("%+5lld mG", x));
  labelled(out, line + 1, "Y :", printed("%+5lld mG", y));
  labelled(out, line + 2, "Z :", printed("%+5lld mG", z));
}

// The first three lines of the MP4 layouts.
void timeAndInfoHeader(std::vector<OsdLine>& out, int64_t startTime, double x) {
  out.push_back(header(0, "\t\t[TIME]"));
  out.push_back(OsdLine{1, kOsdValueX, true, kOsdWhite, osdTimeText(startTime, x)});
  out.push_back(header(2, "\t\t[INFO]"));
}

// The flag picks the unit label; the number is printed as it comes, without conversion.
std::string speedText(bool mph, long long speed) { return printed(mph ? "%lld MPH" : "%lld KM/H", speed); }

}  // namespace

// Valid text is copied unchanged. The repaired string belongs to GLib's allocator, so it is copied
// into a std::string and released with g_free.
std::string validUtf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

std::string osdTimeText(int64_t startTime, double x) {
  // Through whole microseconds: 2.3 s must show .300, not the .299 that 2.2999… truncates to.
  const long long micros = x > 0 ? std::llround(x * 1e6) : 0;
  // Milliseconds and whole seconds come from the same rounded count, so they cannot disagree:
  // 1.9999996 s rounds to 2000000 microseconds and shows second 2 with .000, not second 1 with
  // .000.
  const long long ms = micros / 1000 % 1000;
  const time_t t = static_cast<time_t>(startTime + micros / 1000000);
  struct tm parts {};
  std::string text;
  if (startTime != 0) {
    localtime_r(&t, &parts);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &parts);
    text = buf;
  } else {
    // No start time: elapsed time since the first frame, whatever the local time zone.
    gmtime_r(&t, &parts);
    text = printed("%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
  }
  return printed("%s.%03lld", text.c_str(), ms);
}

// Fields are compared with exact codes, so an unlisted value adds nothing. The trailing space
// stays in the result; drawText strips it when the list is right-aligned.
std::string ktlEventList(const KtlDisplayItem& item) {
  std::string list;
  if (item.fcw == 1) list += "FCW ";
  else if (item.fcw == 2) list += "FCW2 ";
  if (item.fpw == 1) list += "FPW ";
  if (item.hmw == 1) list += "HMW ";
  else if (item.hmw == 2) list += "HMW2 ";
  if (item.pcw == 1) list += "PCW ";
  if (item.fvsa == 1) list += "FVSA ";
  // Here 1 is right and 2 is left, the other way round from ldwStatus in osdLinesTraxPrz, so the
  // two mappings cannot be shared.
  switch (item.ldw) {
    case 1: list += "LDW-RIGHT "; break;
    case 2: list += "LDW-LEFT "; break;
    case 4: list += "LDW-RLC "; break;
    case 5: list += "LDW-FLC "; break;
    default: break;
  }
  if (item.panic == 1) list += "PANIC ";
  // The table order is the priority, because the loop stops at the first bit found. A value of 18
  // (16 + 2) lists "E-CALL " and leaves out "HARSH RUN ".
  static constexpr struct {
    uint8_t bit;
    const char* name;
  } kGsensorEvents[] = {{16, "E-CALL "}, {1, "IMPACT "}, {2, "HARSH RUN "}, {4, "HARSH BRAKE "}, {8, "HARSH TURN "}};
  for (const auto& event : kGsensorEvents) {
    if (item.gsensorEvents & event.bit) {
      list += event.name;
      break;
    }
  }
  if (item.overSpeed == 1) list += "OVER-SPEED ";
  return list;
}

// Rows are numbered by hand from 0 to 20, and the G-sensor block fills the last three. Inserting a
// row means renumbering everything after it.
std::vector<OsdLine> osdLinesTraxPrz(const TraxPrzDisplayRecord& r, int64_t startTime, double x,
                                     std::string_view modelName) {
  std::vector<OsdLine> out;
  timeAndInfoHeader(out, startTime, x);
  labelled(out, 3, "MODEL :", validUtf8(modelName));
  labelled(out, 4, "SPEED :", speedText(r.isMph != 0, r.canSpeed));
  labelled(out, 5, "RPM :", printed("%d", r.rpm));
  out.push_back(header(6, "\t\t[EVENT]"));

  const bool left = r.signalL != 0, right = r.signalR != 0;
  labelled(out, 7, "SIGNAL :", left && right ? "<< >>" : left ? "<<" : right ? ">>" : "-",
           left || right ? kOsdGreen : kOsdWhite);
  labelled(out, 8, "BRAKE :", r.signalBrake == 1 ? "DETECT" : "-", r.signalBrake == 1 ? kOsdRed : kOsdWhite);
  // The limit is shown when the result is something other than 3 and the limit is at least 1;
  // otherwise the row holds a white dash.
  const bool slr = r.slrResult != 3 && r.slrSpeedLimit >= 1;
  labelled(out, 9, "SLR :", slr ? printed("%d KM/H", r.slrSpeedLimit) : "-", slr ? kOsdRed : kOsdWhite);

  std::string fcw = "-", sda = "-";
  uint32_t fcwColour = kOsdWhite, sdaColour = kOsdWhite;
  // One status code feeds two rows: 1 raises SDA, 2 and 3 raise FCW, and 4 shows FCW as NEAR. A
  // negative forwardTtc leaves both rows at "-" whatever the status is.
  if (r.forwardTtc >= 0) {
    switch (r.fcwStatus) {
      case 1: sda = "ALERT", sdaColour = kOsdRed; break;
      case 2:
      case 3: fcw = "ALERT", fcwColour = kOsdRed; break;
      case 4: fcw = "NEAR", fcwColour = kOsdOrange; break;
      default: break;
    }
  }
  labelled(out, 10, "FCW :", fcw, fcwColour);
  labelled(out, 11, "SDA :", sda, sdaColour);
  // Codes 1 and 3 have a text and a colour. Any other value, 2 included, falls through to a white
  // dash, so the text and colour chains must be changed together.
  labelled(out, 12, "PCW :", r.pcwStatus == 1 ? "DETECT" : r.pcwStatus == 3 ? "DANGER" : "-",
           r.pcwStatus == 1 ? kOsdGreen : r.pcwStatus == 3 ? kOsdRed : kOsdWhite);
  labelled(out, 13, "LDW :", r.ldwStatus == 1 ? "LEFT" : r.ldwStatus == 2 ? "RIGHT" : "-",
           r.ldwStatus == 1 || r.ldwStatus == 2 ? kOsdRed : kOsdWhite);

  out.push_back(header(14, "\t\t[GPS]"));
  // Both conditions must hold: a signal of 1 with a fix of 1 still shows dashes.
  gpsLines(out, 15, r.gpsSignal >= 1 && r.gpsFix >= 2, r.gpsLat, r.gpsLon);
  out.push_back(header(17, "\t\t[G-SENSOR]"));
  gsensorLines(out, 18, r.gsensorX, r.gsensorY, r.gsensorZ);
  return out;
}

std::vector<OsdLine> osdLinesVigl(const ViglDisplayRecord& r, int64_t startTime, double x, std::string_view modelName,
                                  int familyCode) {
  std::vector<OsdLine> out;
  timeAndInfoHeader(out, startTime, x);
  int line = 3;
  labelled(out, line++, "MODEL :", validUtf8(modelName));
  labelled(out, line++, "VERSION :", validUtf8(r.version));
  if (familyCode != 3) labelled(out, line++, "DRIVER :", validUtf8(r.driver));
  labelled(out, line++, "SPEED :", speedText(r.speedUnit != 0, r.speed));
  out.push_back(header(line++, "\t\t[EVENT]"));
  // Each mask groups several bits and one set bit is enough: a pfid of 0x8 already shows
  // DISTRACTION. The first three rows test pfid, the next three psr.
  detectLine(out, line++, "DISTRACTION :", (r.pfid & 0x30000C) != 0);
  detectLine(out, line++, "DROWSINESS :", (r.pfid & 0x1000060) != 0);
  detectLine(out, line++, "YAWNING :", (r.pfid & 0x400) != 0);
  detectLine(out, line++, "USE PHONE :", (r.psr & 2) != 0);
  detectLine(out, line++, "SMOKING :", (r.psr & 4) != 0);
  detectLine(out, line++, "NO SEATBELT :", (r.psr & 8) != 0);
  out.push_back(header(line++, "\t\t[GPS]"));
  gpsLines(out, line, r.gpsFix >= 1, r.latitude, r.longitude);
  // gpsLines receives the line number by value, so the two rows it wrote have to be skipped here.
  line += 2;
  out.push_back(header(line++, "\t\t[G-SENSOR]"));
  gsensorLines(out, line, r.gsensorX, r.gsensorY, r.gsensorZ);
  return out;
}

// Rows are fixed from 0 to 27. The time text is shown as the caller made it, without passing
// through osdTimeText.
std::vector<OsdLine> osdLinesKtl(const KtlDisplayItem& item, const KtlOsdTexts& texts) {
  std::vector<OsdLine> out;
  out.push_back(header(0, "\t\t[TIME]"));
  out.push_back(OsdLine{1, kOsdValueX, true, kOsdWhite, validUtf8(texts.timeText)});
  out.push_back(header(2, "\t\t[INFO]"));
  labelled(out, 3, "SERIAL :", validUtf8(texts.serial));
  labelled(out, 4, "VERSION :", validUtf8(texts.firmwareVersion));
  labelled(out, 5, "DRIVER :", validUtf8(texts.driver));
  labelled(out, 6, "SPEED :", printed("%d KM/H", item.speed));
  labelled(out, 7, "RPM :", printed("%d", item.engineSpeed));
  out.push_back(header(8, "\t\t[ADAS EVENT]"));
  const std::string events = ktlEventList(item);
  // An empty list becomes a white dash, so the row stays in place when nothing is on.
  labelled(out, 9, "EVENT :", events.empty() ? "-" : events, events.empty() ? kOsdWhite : kOsdOrange);
  out.push_back(header(10, "\t\t[DSM EVENT]"));
  detectLine(out, 11, "DISTRACTION :", item.distraction == 1);
  detectLine(out, 12, "DROWSINESS :", item.drowsiness == 1);
  detectLine(out, 13, "YAWNING :", item.yawning == 1);
  detectLine(out, 14, "USE PHONE :", item.phone == 1);
  detectLine(out, 15, "SMOKING :", item.smoking == 1);
  detectLine(out, 16, "NO SEATBELT :", item.noSeatBelt == 1);
  out.push_back(header(17, "\t\t[GPS]"));
  gpsLines(out, 18, item.gpsValid != 0, item.latitude, item.longitude);
  out.push_back(header(20, "\t\t[G-SENSOR]"));
  gsensorLines(out, 21, item.gsensorX, item.gsensorY, item.gsensorZ);
  out.push_back(header(24, "\t\t[GYRO SENSOR]"));
  // Dividing by 1000.0 rather than 1000 keeps the fraction: a raw 2500 prints "2.50 mG".
  labelled(out, 25, "X :", printed("%.2f mG", item.gyroX / 1000.0));
  labelled(out, 26, "Y :", printed("%.2f mG", item.gyroY / 1000.0));
  // Z has 1000 taken off after scaling, so a raw 1002500 prints "2.50 mG" and a raw 0 prints
  // "-1000.00 mG".
  labelled(out, 27, "Z :", printed("%.2f mG", item.gyroZ / 1000.0 - 1000));
  return out;
}

// Heights are matched exactly, not by range: 720 and 1080 both get 14.
int osdFontPixelSize(int frameHeight) {
  if (frameHeight == 480) return 8;
  if (frameHeight == 960) return 12;
  return 14;
}

// ---- canvas ----

OsdCanvas::OsdCanvas(uint8_t* pixels, int width, int height, int stride) {
  // Cairo does not return null on failure but an object in an error state, and a context made on a
  // failed surface carries that error. Checking the context once therefore covers both calls.
  surface_.reset(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride));
  cr_.reset(cairo_create(surface_.get()));
  ok_ = cairo_status(cr_.get()) == CAIRO_STATUS_SUCCESS;
}

OsdCanvas::OsdCanvas() {
  // Null extents make the recording unbounded, so text beyond the frame edge is recorded too;
  // paint does the clipping afterwards.
  surface_.reset(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
  cr_.reset(cairo_create(surface_.get()));
  ok_ = cairo_status(cr_.get()) == CAIRO_STATUS_SUCCESS;
}

OsdCanvas::~OsdCanvas() = default;

// Builds the layout once per canvas and the font again when the pixel size changes. fontPixelSize_
// starts at 0, which matches none of the sizes in use, so the first call loads the font. The
// returned layout stays owned by the canvas.
PangoLayout* OsdCanvas::layoutFor(int pixelSize, int& lineHeight) {
  if (!layout_) {
    layout_.reset(pango_cairo_create_layout(cr_.get()));
    // Unhinted metrics keep the line height the font's own (Arial's 2355/2048 em), and grey
    // antialiasing keeps colour fringes out of the video.
    std::unique_ptr<cairo_font_options_t, FontOptionsDeleter> options(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout_.get()), options.get());
    // Pango does not notice changes made to a context after its layout was created; without this
    // call the layout could keep state computed with the old options.
    pango_layout_context_changed(layout_.get());
  }
  if (pixelSize != fontPixelSize_) {
    font_.reset(pango_font_description_new());
    pango_font_description_set_family(font_.get(), "Arial");
    pango_font_description_set_style(font_.get(), PANGO_STYLE_NORMAL);
    pango_font_description_set_weight(font_.get(), PANGO_WEIGHT_NORMAL);
    // An absolute size is in device units, so the screen resolution does not scale the text. Pango
    // counts in 1/PANGO_SCALE of a pixel.
    pango_font_description_set_absolute_size(font_.get(), pixelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout_.get(), font_.get());
    fontPixelSize_ = pixelSize;

    // The line height is the primary font's, so a fallback glyph (a Korean name) never
    // moves the lines.
    PangoContext* context = pango_layout_get_context(layout_.get());
    std::unique_ptr<PangoFont, PangoFontDeleter> font(pango_context_load_font(context, font_.get()));
    // The pixel size stands in as line height when the font does not load or reports no usable
    // metrics.
    lineHeight_ = pixelSize;
    if (font) {
      std::unique_ptr<PangoFontMetrics, PangoMetricsDeleter> metrics(pango_font_get_metrics(font.get(), nullptr));
      int height = pango_font_metrics_get_height(metrics.get());
      if (height <= 0) height = pango_font_metrics_get_ascent(metrics.get()) + pango_font_metrics_get_descent(metrics.get());
      // The integer division truncates: at 12 pixels Arial's height of about 13.8 becomes 13.
      if (height > 0) lineHeight_ = height / PANGO_SCALE;
    }
  }
  lineHeight = lineHeight_;
  return layout_.get();
}

// Here y is the top of the text, not its baseline. A canvas that failed to set up draws nothing
// and returns 0.
int OsdCanvas::drawText(int frameHeight, int x, int y, bool rightAligned, uint32_t colour, std::string_view utf8) {
  if (!ok_) return 0;
  int lineHeight = 0;
  PangoLayout* layout = layoutFor(osdFontPixelSize(frameHeight), lineHeight);
  std::string text = validUtf8(utf8);
  // Trailing spaces do not count when a text is aligned to its end ("FCW " ends at x).
  if (rightAligned) text.erase(text.find_last_not_of(' ') + 1);
  // This replaces the text of the shared layout, so the extents and the unknown glyph count must
  // be read after it.
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  missingGlyphs_ += pango_layout_get_unknown_glyphs_count(layout);

  double left = x;
  if (rightAligned) {
    PangoRectangle logical;
    // The logical rectangle is used rather than the ink, so the end position follows the glyph
    // advances. It is in Pango units: a width of 51200 is 50 pixels, and text ending at 225 starts
    // at 175.
    pango_layout_get_extents(layout, nullptr, &logical);
    left = x - static_cast<double>(logical.x + logical.width) / PANGO_SCALE;
  }
  cairo_t* cr = cr_.get();
  // The outline is the same text in opaque black, shifted one pixel in eight directions. It has to
  // come before the coloured pass, or it would cover it.
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      cairo_move_to(cr, left + dx, y + dy);
      pango_cairo_show_layout(cr, layout);
    }
  }
  // Unpacks ARGB into cairo's 0 to 1 range: 0xFFFF9A00 gives alpha 1, red 1, green 154/255 and
  // blue 0.
  cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0,
                        ((colour >> 24) & 0xFF) / 255.0);
  cairo_move_to(cr, left, y);
  pango_cairo_show_layout(cr, layout);
  return lineHeight;
}

int OsdCanvas::lineHeight(int frameHeight) {
  if (!ok_) return 0;
  int lineHeight = 0;
  layoutFor(osdFontPixelSize(frameHeight), lineHeight);
  return lineHeight;
}

// The far edge is rounded up, not the width. Ink from 10.6 with width 5 ends at 15.6, so it covers
// pixels 10 to 15 and the width is 6; rounding the width alone would lose the last column.
OsdRect OsdCanvas::inkBounds() const {
  if (!ok_ || cairo_surface_get_type(surface_.get()) != CAIRO_SURFACE_TYPE_RECORDING) return {};
  double x = 0, y = 0, w = 0, h = 0;
  cairo_recording_surface_ink_extents(surface_.get(), &x, &y, &w, &h);
  if (w <= 0 || h <= 0) return {};
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const int x1 = static_cast<int>(std::ceil(x + w)), y1 = static_cast<int>(std::ceil(y + h));
  return OsdRect{x0, y0, x1 - x0, y1 - y0};
}

void OsdCanvas::replay(uint8_t* pixels, int width, int height, int stride, int originX, int originY) const {
  if (!ok_) return;
  CairoSurfacePtr target(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride));
  CairoPtr cr(cairo_create(target.get()));
  // The negative offset brings frame position (originX, originY) to pixel (0, 0): with an origin
  // of 12, text at x = 15 lands in column 3. Painting blends over what the bitmap already holds.
  cairo_set_source_surface(cr.get(), surface_.get(), -originX, -originY);
  cairo_paint(cr.get());
  // Cairo may hold back drawing, so the flush comes before the caller reads the pixel memory
  // directly.
  cairo_surface_flush(target.get());
}

// A cut at 1023 bytes can split a multi-byte character; drawText then turns the broken remainder
// into U+FFFD.
int drawOsdText(OsdCanvas& canvas, int frameHeight, int x, int y, bool rightAligned, uint32_t colour,
                const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) buf[0] = '\0';
  return canvas.drawText(frameHeight, x, y, rightAligned, colour, buf);
}

void drawOsdLines(OsdCanvas& canvas, int frameHeight, const std::vector<OsdLine>& lines) {
  const int lineHeight = canvas.lineHeight(frameHeight);
  for (const OsdLine& line : lines) {
    drawOsdText(canvas, frameHeight, line.x, kOsdTopY + line.line * lineHeight, line.rightAligned, line.colour, "%s",
                line.text.c_str());
  }
}

// ---- frames ----

OsdFramePainter::OsdFramePainter() = default;

// sws_freeContext accepts null, so contexts that were never created need no check.
OsdFramePainter::~OsdFramePainter() {
  sws_freeContext(toRgb_);
  sws_freeContext(toYuv_);
  sws_freeContext(toYuv420_);
}

int OsdFramePainter::paint(AVFrame* frame, const std::vector<OsdLine>& lines) {
  // Cleared first, so an early return leaves lastRect() empty rather than showing the previous
  // frame's rectangle.
  lastRect_ = {};
  if (!frame || (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)) return -1;
  if (frame->width <= 0 || frame->height <= 0) return -1;
  if (lines.empty()) return 0;

  OsdCanvas recording;
  if (!recording.ok()) return -1;
  drawOsdLines(recording, frame->height, lines);

  // The ink extents already hold the outline; one more pixel for antialiasing rounding, then
  // out to even coordinates so that every chroma sample of the rectangle lies wholly in it.
  OsdRect ink = recording.inkBounds();
  if (ink.empty()) return 0;
  // Clearing the lowest bit rounds down to even: ink starting at 14 gives 13, then 12. The right
  // and bottom edges add one for the margin and one to round up, so ink ending at 100 gives 102.
  int x0 = std::max(0, ink.x - 1) & ~1, y0 = std::max(0, ink.y - 1) & ~1;
  int x1 = std::min(frame->width, (ink.x + ink.width + 1 + 1) & ~1);
  int y1 = std::min(frame->height, (ink.y + ink.height + 1 + 1) & ~1);
  // An odd frame edge cannot be split from its chroma neighbour; take it whole.
  if (x1 == (frame->width & ~1)) x1 = frame->width;
  if (y1 == (frame->height & ~1)) y1 = frame->height;
  // Text lying wholly outside the frame ends here as success, with nothing drawn.
  if (x1 <= x0 || y1 <= y0) return 0;
  const OsdRect rect{x0, y0, x1 - x0, y1 - y0};

  const auto format = static_cast<AVPixelFormat>(frame->format);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, rect.width);
  if (stride <= 0) return -1;
  // Padded for the same reason as the scratch copy below.
  rgb_.resize(static_cast<size_t>(stride) * static_cast<size_t>(rect.height) + 64);

  // Cairo's ARGB32 is a native-endian 32-bit word, which is FFmpeg's RGB32.
  toRgb_ = sws_getCachedContext(toRgb_, rect.width, rect.height, format, rect.width, rect.height, AV_PIX_FMT_RGB32,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
  // Both contexts are reused while the rectangle and format stay the same. A change makes the call
  // free the old context, so its result must be stored back in the member.
  toYuv_ = sws_getCachedContext(toYuv_, rect.width, rect.height, AV_PIX_FMT_RGB32, rect.width, rect.height, format,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!toRgb_ || !toYuv_) return -1;

  // These point into the frame itself, as source of the first conversion and as target of the
  // final copy. Even offsets make the halving exact: x = 12, y = 8 is chroma column 6, row 4.
  uint8_t* planes[4] = {frame->data[0] + static_cast<ptrdiff_t>(rect.y) * frame->linesize[0] + rect.x,
                        frame->data[1] + static_cast<ptrdiff_t>(rect.y / 2) * frame->linesize[1] + rect.x / 2,
                        frame->data[2] + static_cast<ptrdiff_t>(rect.y / 2) * frame->linesize[2] + rect.x / 2, nullptr};
  const int planeStrides[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], 0};
  uint8_t* rgbPlanes[4] = {rgb_.data(), nullptr, nullptr, nullptr};
  const int rgbStrides[4] = {stride, 0, 0, 0};

  // libswscale may write whole vector widths past the last pixel of a row, so it converts
  // back into a padded scratch copy of the rectangle, and only the rectangle is copied
  // into the frame: the bytes beside it stay those of the decoder.
  const int cw = (rect.width + 1) / 2, ch = (rect.height + 1) / 2;
  // Row strides are rounded up to multiples of 64: a width of 102 gets 128 bytes, and its 51
  // chroma samples get 64.
  const int yStride = (rect.width + 63) & ~63, cStride = (cw + 63) & ~63;
  const size_t ySize = static_cast<size_t>(yStride) * rect.height, cSize = static_cast<size_t>(cStride) * ch;
  yuv_.resize(ySize + 2 * cSize + 64);
  uint8_t* scratch[4] = {yuv_.data(), yuv_.data() + ySize, yuv_.data() + ySize + cSize, nullptr};
  const int scratchStrides[4] = {yStride, cStride, cStride, 0};

  // The order matters: the replay needs the picture already in the RGB buffer, and the frame is
  // not written until the second conversion has succeeded. A failure up to that point leaves the
  // frame unchanged.
  if (sws_scale(toRgb_, planes, planeStrides, 0, rect.height, rgbPlanes, rgbStrides) != rect.height) return -1;
  recording.replay(rgb_.data(), rect.width, rect.height, stride, rect.x, rect.y);
  if (sws_scale(toYuv_, rgbPlanes, rgbStrides, 0, rect.height, scratch, scratchStrides) <= 0) return -1;
  // Copied row by row because the frame and the scratch buffer have different strides, and just
  // the rectangle's width is taken.
  for (int row = 0; row < rect.height; ++row)
    std::memcpy(planes[0] + static_cast<ptrdiff_t>(row) * planeStrides[0], scratch[0] + static_cast<ptrdiff_t>(row) * yStride,
                static_cast<size_t>(rect.width));
  for (int plane = 1; plane <= 2; ++plane)
    for (int row = 0; row < ch; ++row)
      std::memcpy(planes[plane] + static_cast<ptrdiff_t>(row) * planeStrides[plane],
                  scratch[plane] + static_cast<ptrdiff_t>(row) * cStride, static_cast<size_t>(cw));
  lastRect_ = rect;
  return 0;
}

int OsdFramePainter::overlay(const AVFrame* decoded, AVFrame* out, const std::vector<OsdLine>& lines) {
  if (!decoded || !out || decoded->width <= 0 || decoded->height <= 0) return -1;
  const bool sameLayout = decoded->format == AV_PIX_FMT_YUV420P || decoded->format == AV_PIX_FMT_YUVJ420P;
  const int outFormat = sameLayout ? decoded->format : AV_PIX_FMT_YUV420P;
  // Buffers from an earlier call are kept while size and format match. Full-range yuvj420p input
  // keeps its format, since paint accepts it as well.
  if (!out->data[0] || out->width != decoded->width || out->height != decoded->height || out->format != outFormat) {
    // Unref resets the frame's fields, so the size and format are set after it;
    // av_frame_get_buffer needs them to know how much to allocate.
    av_frame_unref(out);
    out->width = decoded->width;
    out->height = decoded->height;
    out->format = outFormat;
    if (av_frame_get_buffer(out, 0) < 0) return -1;
  }
  // If something else still holds a reference to these buffers, such as an encoder with the
  // previous picture, out gets new ones instead of overwriting that picture.
  if (av_frame_make_writable(out) < 0) return -1;
  if (sameLayout) {
    if (av_frame_copy(out, decoded) < 0) return -1;
  } else {
    // Width and height are the same on both sides, so this converts the pixel format without
    // resizing.
    toYuv420_ = sws_getCachedContext(toYuv420_, decoded->width, decoded->height,
                                     static_cast<AVPixelFormat>(decoded->format), out->width, out->height,
                                     AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!toYuv420_) return -1;
    if (sws_scale(toYuv420_, decoded->data, decoded->linesize, 0, decoded->height, out->data, out->linesize) <= 0)
      return -1;
  }
  // Brings over time stamps and other metadata; size, format and pixels are not part of it, which
  // is why they are handled above.
  if (av_frame_copy_props(out, decoded) < 0) return -1;
  return paint(out, lines);
}

// Like the two functions below, this builds the layout and returns overlay's result, so the
// painter can be shared between layouts.
int overlayTraxPrz(OsdFramePainter& painter, const AVFrame* decoded, AVFrame* out, const TraxPrzDisplayRecord& record,
                   int64_t startTime, double x, std::string_view modelName) {
  return painter.overlay(decoded, out, osdLinesTraxPrz(record, startTime, x, modelName));
}

int overlayVigl(OsdFramePainter& painter, const AVFrame* decoded, AVFrame* out, const ViglDisplayRecord& record,
                int64_t startTime, double x, std::string_view modelName, int familyCode) {
  return painter.overlay(decoded, out, osdLinesVigl(record, startTime, x, modelName, familyCode));
}

int overlayKtl(OsdFramePainter& painter, const AVFrame* decoded, AVFrame* out, const KtlDisplayItem& item,
               const KtlOsdTexts& texts) {
  return painter.overlay(decoded, out, osdLinesKtl(item, texts));
}

}  // namespace zavix::media
