#pragma once
// The on-screen display burnt into exported frames: a column of labelled telemetry values
// in the upper-left corner, drawn with Pango/Cairo. Text is laid out as plain data first
// (osdLines*), then drawn onto an ARGB32 bitmap or into a YUV 4:2:0 frame, where only the
// rectangle the text covers is converted to RGB and back.
//
// Threading: an OsdCanvas or OsdFramePainter belongs to the thread that made it; separate
// exports use separate instances.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media/ffmpeg_util.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;
struct SwsContext;

namespace zavix::media {

// Colours as ARGB.
inline constexpr uint32_t kOsdWhite = 0xFFFFFFFF;
inline constexpr uint32_t kOsdGreen = 0xFF0EFF00;
inline constexpr uint32_t kOsdRed = 0xFFFF0F0F;
inline constexpr uint32_t kOsdOrange = 0xFFFF9A00;
inline constexpr uint32_t kOsdBlack = 0xFF000000;

inline constexpr int kOsdLabelX = 15;   // labels and section headers start here
inline constexpr int kOsdValueX = 225;  // values end here
inline constexpr int kOsdTopY = 10;     // line n sits at kOsdTopY + n * line height

// The merged TRAX/PRZ display record: the fields of the 2488-byte PRZ record, G-sensor in mG.
struct TraxPrzDisplayRecord {
  int32_t canSpeed = 0;
  int32_t rpm = 0;
  uint8_t signalL = 0, signalR = 0, signalBrake = 0;
  int32_t gpsSignal = 0, gpsFix = 0;
  double gpsLat = 0, gpsLon = 0;
  int32_t gpsSpeed = 0, gpsDirection = 0;
  int32_t gsensorX = 0, gsensorY = 0, gsensorZ = 0;
  uint8_t ldwStatus = 0;
  int16_t leftDistance = 0, rightDistance = 0;
  uint8_t fcwStatus = 0;
  int16_t forwardTtc = 0;
  uint8_t pcwStatus = 0;
  uint8_t product = 0;
  uint8_t isMph = 0;
  int16_t slrActive = 0, slrResult = 0, slrSpeedLimit = 0;
};

// The merged VIGL display record: the keys of the JSON payload the display reads.
struct ViglDisplayRecord {
  std::string model, version, serial, driver;
  int64_t speedUnit = 0, speedSource = 0, speed = 0;
  int64_t gsensorX = 0, gsensorY = 0, gsensorZ = 0;  // mG
  int64_t gpsFix = 0;
  double latitude = 0, longitude = 0;
  int64_t psr = 0, pfid = 0;
  int64_t yaw = 0, pitch = 0, lyaw = 0, lpitch = 0, cyaw = 0, cpitch = 0, croll = 0;
};

// One second of driving records, as the KTL display shows it.
struct KtlDisplayItem {
  uint32_t time = 0;         // seconds since 1970-01-01 UTC
  int32_t speed = 0;         // km/h
  int32_t engineSpeed = 0;   // rpm
  uint8_t panic = 0, overSpeed = 0, fvsa = 0, fpw = 0, fcw = 0, ldw = 0, hmw = 0, pcw = 0;
  uint8_t gsensorEvents = 0;  // bits: 1 impact, 2 harsh run, 4 harsh brake, 8 harsh turn, 16 e-call
  uint8_t distraction = 0, drowsiness = 0, yawning = 0, phone = 0, smoking = 0, noSeatBelt = 0;
  uint8_t gpsValid = 0;
  double latitude = 0, longitude = 0;
  int32_t gsensorX = 0, gsensorY = 0, gsensorZ = 0;  // mG
  int32_t gyroX = 0, gyroY = 0, gyroZ = 0;           // 0.001 units
};

// The header texts of a KTL recording and the frame's time text.
struct KtlOsdTexts {
  std::string timeText;  // "%Y/%m/%d %H:%M:%S", made by the caller
  std::string serial;
  std::string firmwareVersion;
  std::string driver;
};

// One text of a layout: at line `line`, left-aligned at x or right-aligned to end at x.
struct OsdLine {
  int line = 0;
  int x = kOsdLabelX;
  bool rightAligned = false;
  uint32_t colour = kOsdWhite;
  std::string text;
  bool operator==(const OsdLine&) const = default;
};

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string validUtf8(std::string_view text);

// The time line of the MP4 layouts: start + x in local time as "%Y/%m/%d %H:%M:%S", or the
// elapsed "%02d:%02d:%02d" when the start is unknown (0), then ".%03d" milliseconds of x.
std::string osdTimeText(int64_t startTime, double x);

// The KTL event list, each name followed by a space; empty when no event is on.
std::string ktlEventList(const KtlDisplayItem& item);

std::vector<OsdLine> osdLinesTraxPrz(const TraxPrzDisplayRecord& record, int64_t startTime, double x,
                                     std::string_view modelName);
std::vector<OsdLine> osdLinesVigl(const ViglDisplayRecord& record, int64_t startTime, double x,
                                  std::string_view modelName, int familyCode);
std::vector<OsdLine> osdLinesKtl(const KtlDisplayItem& item, const KtlOsdTexts& texts);

// Font pixel size for a frame height: 8 for 480, 12 for 960, 14 otherwise.
int osdFontPixelSize(int frameHeight);

struct CairoDeleter {
  void operator()(cairo_t* cr) const;
};
struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const;
};
struct PangoLayoutDeleter {
  void operator()(PangoLayout* layout) const;
};
struct PangoFontDescriptionDeleter {
  void operator()(PangoFontDescription* desc) const;
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using PangoLayoutPtr = std::unique_ptr<PangoLayout, PangoLayoutDeleter>;
using PangoFontDescriptionPtr = std::unique_ptr<PangoFontDescription, PangoFontDescriptionDeleter>;

struct OsdRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

// Where text is drawn: a 32-bit bitmap in cairo's ARGB32 layout (native-endian ARGB words,
// B,G,R,A bytes on little-endian machines), or a recording that remembers the drawing so
// that its extent is known before any pixel is touched.
class OsdCanvas {
 public:
  // Draws onto pixels the caller owns; they must outlive the canvas.
  OsdCanvas(uint8_t* pixels, int width, int height, int stride);
  // Records; see inkBounds() and replay().
  OsdCanvas();
  ~OsdCanvas();
  OsdCanvas(const OsdCanvas&) = delete;
  OsdCanvas& operator=(const OsdCanvas&) = delete;

  bool ok() const { return ok_; }
  // Draws one text with its black outline; the line height of the frame's font in pixels.
  int drawText(int frameHeight, int x, int y, bool rightAligned, uint32_t colour, std::string_view utf8);
  // Glyphs no installed font could draw, over every text drawn so far.
  int missingGlyphs() const { return missingGlyphs_; }
  // The line height of the frame's font, from the primary font's metrics, truncated.
  int lineHeight(int frameHeight);
  // The pixels a recording covers, in whole pixels (empty for a bitmap canvas or no drawing).
  OsdRect inkBounds() const;
  // Paints a recording onto a bitmap whose top-left pixel is (originX, originY) of the frame.
  void replay(uint8_t* pixels, int width, int height, int stride, int originX, int originY) const;

 private:
  PangoLayout* layoutFor(int pixelSize, int& lineHeight);

  CairoSurfacePtr surface_;
  CairoPtr cr_;
  PangoLayoutPtr layout_;
  PangoFontDescriptionPtr font_;
  int fontPixelSize_ = 0;
  int lineHeight_ = 0;
  int missingGlyphs_ = 0;
  bool ok_ = false;
};

// The text primitive: formats (1024 bytes at most, invalid UTF-8 replaced), draws the black
// outline at the eight neighbouring offsets, then the text in colour; returns the line height.
int drawOsdText(OsdCanvas& canvas, int frameHeight, int x, int y, bool rightAligned, uint32_t colour,
                const char* format, ...) __attribute__((format(printf, 7, 8)));

// Draws a layout's lines, line n at kOsdTopY + n * line height.
void drawOsdLines(OsdCanvas& canvas, int frameHeight, const std::vector<OsdLine>& lines);

// Draws text into YUV 4:2:0 frames. Only the rectangle the text covers (outline and
// chroma alignment included) goes to RGB and back; every other byte of the frame stays
// as it was. Keeps its conversion contexts and buffer from frame to frame.
class OsdFramePainter {
 public:
  OsdFramePainter();
  ~OsdFramePainter();
  OsdFramePainter(const OsdFramePainter&) = delete;
  OsdFramePainter& operator=(const OsdFramePainter&) = delete;

  // Draws the lines into a writable yuv420p (or yuvj420p) frame. 0, or negative when the
  // frame has another format or a conversion fails (the frame is then unchanged).
  int paint(AVFrame* frame, const std::vector<OsdLine>& lines);
  // The rectangle the last paint converted (empty when nothing was drawn).
  OsdRect lastRect() const { return lastRect_; }

  // Fills out (allocating its buffers when it has none) with decoded as yuv420p, with width,
  // height and every time stamp of decoded, then draws the lines into it. 0 or negative.
  int overlay(const AVFrame* decoded, AVFrame* out, const std::vector<OsdLine>& lines);

 private:
  SwsContext* toRgb_ = nullptr;
  SwsContext* toYuv_ = nullptr;
  SwsContext* toYuv420_ = nullptr;
  std::vector<uint8_t> rgb_;
  std::vector<uint8_t> yuv_;
  OsdRect lastRect_;
};

// The three layouts onto an encoder frame.
int overlayTraxPrz(OsdFramePainter& painter, const AVFrame* decoded, AVFrame* out, const TraxPrzDisplayRecord& record,
                   int64_t startTime, double x, std::string_view modelName);
int overlayVigl(OsdFramePainter& painter, const AVFrame* decoded, AVFrame* out, const ViglDisplayRecord& record,
                int64_t startTime, double x, std::string_view modelName, int familyCode);
int overlayKtl(OsdFramePainter& painter, const AVFrame* decoded, AVFrame* out, const KtlDisplayItem& item,
               const KtlOsdTexts& texts);

}  // namespace zavix::media
