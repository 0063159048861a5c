/*
 * Builds timed telemetry packets in three payload formats, either from a scripted drive or from a
 * text file of hex bytes. For a scripted track, scriptedTrack turns a packet index into a time
 * stamp, samples the drive at that moment and hands the sample to the builder for the chosen
 * family. The builder returns the encoded bytes together with the field values they carry, so a
 * reader's output can be compared with them; stamps and durations are filled in afterwards by the
 * caller. Decoy tracks take the same path with values far from the real drive. No state is kept
 * here between calls, so a packet depends on its arguments alone.
 */
#include "tools/samplegen/telemetry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tools/samplegen/rng.h"

namespace zavix::samplegen {
namespace {

// Values land on six decimals before they are written, so the text, the
// binary double and what a reader prints back with "%f" all agree.
RealText real6(double v) {
    // Rounding first and printing second keeps the number and its text in step. For example
    // 12.34567891 becomes 12.345679 in both. A tiny negative such as -0.0000004 rounds to negative
    // zero, which the next line replaces.
    double q = std::round(v * 1e6) / 1e6;
    if (q == 0) q = 0;  // no "-0.000000"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", q);
    return {q, buf};
}

// The one-decimal counterpart of real6, used for the G values that viglPacket scales by 1000:
// 0.0123456 g becomes 12.3456 and is written as 12.3.
RealText real1(double v) {
    double q = std::round(v * 10) / 10;
    if (q == 0) q = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", q);
    return {q, buf};
}

std::int64_t asInt(bool b) { return b ? 1 : 0; }

// The values that the Trax text and the Prz record have in common, before either encodes them. The
// G readings are left out because the two formats scale them differently.
struct TlgxValues {
    std::int64_t canSpeed, rpm, signalL, signalR, brake, gpsSignal, gpsFix, gpsSpeed;
    RealText lat, lon;
    std::int64_t direction;
    std::int64_t ldw, fcw, pcw, leftDistance, rightDistance, ttc, product, isMph, slrActive, slrResult, slrLimit;
};

// Rounds one drive sample to the units both formats store. The packet speed of a decoy is left to
// the callers, since Trax can carry 999 but Prz has to stay within one ASCII byte.
TlgxValues tlgxValues(const DriveSample& s, bool decoy, std::int64_t product) {
    TlgxValues v{};
    v.canSpeed = std::lround(s.speedKmh);
    v.rpm = s.rpm;
    v.signalL = asInt(s.signalL);
    v.signalR = asInt(s.signalR);
    v.brake = asInt(s.brake);
    v.gpsSignal = 1;
    v.gpsFix = 3;
    v.gpsSpeed = s.gpsSpeedKmh;
    v.lat = real6(s.lat);
    v.lon = real6(s.lon);
    // The remainder is taken after rounding, so a heading of 359.6 becomes 0 and not 360.
    v.direction = static_cast<std::int64_t>(std::lround(s.heading)) % 360;
    v.ldw = s.ldw;
    v.fcw = s.fcwStatus;
    v.pcw = s.pcw;
    v.leftDistance = s.leftDistanceCm;
    v.rightDistance = s.rightDistanceCm;
    v.ttc = s.forwardTtc;
    v.product = product;
    v.isMph = 0;
    v.slrActive = s.slrActive;
    v.slrResult = s.slrResult;
    v.slrLimit = s.slrLimit;
    if (decoy) {
        // Far from the real drive in every value a reader shows.
        v.rpm = 9999;
        v.lat = real6(-33.8688);
        v.lon = real6(151.2093);
        v.slrResult = 1;
        v.slrLimit = 999;
    }
    return v;
}

// The put helpers write at a fixed offset and do not check it, so the buffer must already reach
// past the last byte written. Values too wide for the field lose their high bits.
void putU8(std::vector<std::uint8_t>& b, std::size_t off, std::int64_t v) {
    b[off] = static_cast<std::uint8_t>(v);
}
// Little-endian whatever the host's byte order: 300, or 0x012C, is stored as 2C 01. Going through
// the unsigned type keeps the shifts well defined for negative values.
void putI16(std::vector<std::uint8_t>& b, std::size_t off, std::int64_t v) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    b[off] = static_cast<std::uint8_t>(u);
    b[off + 1] = static_cast<std::uint8_t>(u >> 8);
}
void putI32(std::vector<std::uint8_t>& b, std::size_t off, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(u >> (8 * i));
}
// Stores the exact bit pattern of the double, lowest byte first, so a value already rounded by
// real6 comes back unchanged.
void putF64(std::vector<std::uint8_t>& b, std::size_t off, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[off + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Makes a payload of exactly the given size that resembles the family's real data. The final
// resize cuts longer text and would fill shorter text with NUL bytes.
std::string shortPayload(Family family, std::size_t size) {
    std::string text;
    switch (family) {
    case Family::Trax:
        // The start of a line that would parse, so a reader that does not skip short packets shows it.
        text = "555,5555,1,1,1/1,3,555,12.345678,98.765432,123/0.500000,0.500000,0.500000,1,2,3,4,5,6/5.5.5,5,0,1,1,55";
        break;
    case Family::Vigl: {
        const std::string whole = "{\"MODEL\":\"SHORT\",\"VERSION\":\"5.5.5\",\"SPEED\":555}";
        const std::string padded = "{\"MODEL\":\"SHORT\",\"VERSION\":\"5.5.5\",\"SPEED\":555,\"PAD\":\"\"}";
        // The padded JSON is 56 characters and the plain one 47. From 56 up, the surplus goes into
        // PAD as x characters, inserted before the closing quote and brace. From 47 to 55,
        // trailing spaces keep the object valid. Below 47 the resize cuts it off, so it no longer
        // parses.
        if (size >= padded.size()) {
            text = padded;
            text.insert(text.size() - 2, size - padded.size(), 'x');
        } else if (size >= whole.size()) {
            text = whole + std::string(size - whole.size(), ' ');
        } else {
            text = whole;
        }
        break;
    }
    case Family::Prz:
        while (text.size() < size) text += "PRZ1-short-";
        break;
    }
    text.resize(size);
    return text;
}

}  // namespace

// For the three families these names equal the kind that the matching packet builder sets. The
// question mark is reached only by a value outside the enumerators.
const char* familyName(Family f) {
    switch (f) {
    case Family::Trax: return "trax";
    case Family::Prz: return "prz";
    case Family::Vigl: return "vigl";
    }
    return "?";
}

std::string jsonQuote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Writes one text line of four groups split by slashes: vehicle, GPS, G-sensor with driver
// assistance, then version with product and speed limit. The fields are filled from the same
// rounded values as the line, so a change to the order or format of one must be matched in the
// other.
TelemetryPacket traxPacket(const DriveSample& s, bool decoy) {
    TlgxValues v = tlgxValues(s, decoy, 4);
    if (decoy) v.canSpeed = 999;
    const int major = decoy ? 9 : 1, minor = decoy ? 9 : 4, patch = decoy ? 9 : 2;
    const RealText gx = real6(s.gX), gy = real6(s.gY), gz = real6(s.gZ);

    char line[512];
    std::snprintf(line, sizeof line,
                  "%lld,%lld,%lld,%lld,%lld/%lld,%lld,%lld,%s,%s,%lld/%s,%s,%s,%lld,%lld,%lld,%lld,%lld,%lld/"
                  "%d.%d.%d,%lld,%lld,%lld,%lld,%lld",
                  (long long)v.canSpeed, (long long)v.rpm, (long long)v.signalL, (long long)v.signalR,
                  (long long)v.brake, (long long)v.gpsSignal, (long long)v.gpsFix, (long long)v.gpsSpeed,
                  v.lat.text.c_str(), v.lon.text.c_str(), (long long)v.direction, gx.text.c_str(), gy.text.c_str(),
                  gz.text.c_str(), (long long)v.ldw, (long long)v.fcw, (long long)v.pcw, (long long)v.leftDistance,
                  (long long)v.rightDistance, (long long)v.ttc, major, minor, patch, (long long)v.product,
                  (long long)v.isMph, (long long)v.slrActive, (long long)v.slrResult, (long long)v.slrLimit);

    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", major, minor, patch);
    TelemetryPacket p;
    p.kind = "trax";
    p.data = bytesOf(line);
    p.fields = {{"CAN_SPEED", v.canSpeed},     {"RPM", v.rpm},
                {"SIGNAL_L", v.signalL},       {"SIGNAL_R", v.signalR},
                {"SIGNAL_BRAKE", v.brake},     {"GPS_SIGNAL", v.gpsSignal},
                {"GPS_FIX", v.gpsFix},         {"GPS_SPEED", v.gpsSpeed},
                {"GPS_LAT", v.lat},            {"GPS_LON", v.lon},
                {"GPS_DIRECTION", v.direction}, {"GSENSOR_X", gx},
                {"GSENSOR_Y", gy},             {"GSENSOR_Z", gz},
                {"LDW_STATUS", v.ldw},         {"FCW_STATUS", v.fcw},
                {"PCW_STATUS", v.pcw},         {"LEFT_DISTANCE", v.leftDistance},
                {"RIGHT_DISTANCE", v.rightDistance}, {"FORWARD_TTC", v.ttc},
                {"VERSION", std::string(version)}, {"PRODUCT", v.product},
                {"IS_MPH", v.isMph},           {"SLR_ACTIVE", v.slrActive},
                {"SLR_RESULT", v.slrResult},   {"SLR_SPEED_LIMIT", v.slrLimit}};
    return p;
}

// Fills a fixed binary record by offset. The bytes that no put call touches, such as 15, 61, 67
// and 73, stay zero from the initial fill. The last field ends at byte 79, so kPrzRecordSize must
// be at least 80.
TelemetryPacket przPacket(const DriveSample& s, bool decoy, bool brace) {
    TlgxValues v = tlgxValues(s, decoy, 60);
    // Readers pass every packet through a text decoder first, which drops the
    // packet unless the bytes before the first NUL are valid UTF-8: the speed's
    // low byte follows the marker, so it has to stay ASCII.
    v.canSpeed = decoy ? 111 : std::clamp<std::int64_t>(v.canSpeed, 0, 127);
    // G values are stored as whole hundredths, so 0.25 g is written as 25, and the fields list the
    // same integers.
    const std::int64_t gx = std::lround(s.gX * 100), gy = std::lround(s.gY * 100), gz = std::lround(s.gZ * 100);

    std::vector<std::uint8_t> r(kPrzRecordSize, 0);
    const char* marker = decoy ? "DCOY" : (brace ? "{PRZ" : "PRZ1");
    std::memcpy(r.data(), marker, 4);
    // The clamp makes the upper three bytes zero, so the text a decoder sees ends right after the
    // low byte. A speed of 143 is stored, and also listed in the fields, as 127.
    putI32(r, 4, v.canSpeed);
    putI32(r, 8, v.rpm);
    putU8(r, 12, v.signalL);
    putU8(r, 13, v.signalR);
    putU8(r, 14, v.brake);
    putI32(r, 16, v.gpsSignal);
    putI32(r, 20, v.gpsFix);
    putF64(r, 24, v.lat.value);
    putF64(r, 32, v.lon.value);
    putI32(r, 40, v.gpsSpeed);
    putI32(r, 44, v.direction);
    putI32(r, 48, gx);
    putI32(r, 52, gy);
    putI32(r, 56, gz);
    putU8(r, 60, v.ldw);
    putI16(r, 62, v.leftDistance);
    putI16(r, 64, v.rightDistance);
    putU8(r, 66, v.fcw);
    putI16(r, 68, v.ttc);
    putU8(r, 70, v.pcw);
    putU8(r, 71, v.product);
    putU8(r, 72, v.isMph);
    putI16(r, 74, v.slrActive);
    putI16(r, 76, v.slrResult);
    putI16(r, 78, v.slrLimit);

    TelemetryPacket p;
    p.kind = "prz";
    p.data = std::move(r);
    p.fields = {{"CAN_SPEED", v.canSpeed},     {"RPM", v.rpm},
                {"SIGNAL_L", v.signalL},       {"SIGNAL_R", v.signalR},
                {"SIGNAL_BRAKE", v.brake},     {"GPS_SIGNAL", v.gpsSignal},
                {"GPS_FIX", v.gpsFix},         {"GPS_LAT", v.lat},
                {"GPS_LON", v.lon},            {"GPS_SPEED", v.gpsSpeed},
                {"GPS_DIRECTION", v.direction}, {"GSENSOR_X", gx},
                {"GSENSOR_Y", gy},             {"GSENSOR_Z", gz},
                {"LDW_STATUS", v.ldw},         {"LEFT_DISTANCE", v.leftDistance},
                {"RIGHT_DISTANCE", v.rightDistance}, {"FCW_STATUS", v.fcw},
                {"FORWARD_TTC", v.ttc},        {"PCW_STATUS", v.pcw},
                {"PRODUCT", v.product},        {"IS_MPH", v.isMph},
                {"SLR_ACTIVE", v.slrActive},   {"SLR_RESULT", v.slrResult},
                {"SLR_SPEED_LIMIT", v.slrLimit}};
    return p;
}

// Writes the packet as one JSON object. Speed, position, model, version and serial differ in a
// decoy, while the G values, the driver and the ALGO numbers stay those of the sample.
TelemetryPacket viglPacket(const DriveSample& s, bool decoy, const PayloadStyle& style) {
    std::string model = style.model;
    if (decoy) {
        // A model of another family code, so picking the wrong track shows in detection too.
        model = model.find("VIGL40") != std::string::npos ? "DECOY-VIGL3" : "DECOY-VIGL40LT";
    }
    // Derived from the seed alone, so every packet of a track carries the same serial. The
    // remainder keeps it to eight digits.
    char serial[32];
    std::snprintf(serial, sizeof serial, "VG%08llu",
                  static_cast<unsigned long long>(hashOf(style.seed, 0x5E71A1) % 100000000ull));
    const long speed = decoy ? 999 : std::lround(s.speedKmh);
    const RealText gx = real1(s.gX * 1000), gy = real1(s.gY * 1000), gz = real1(s.gZ * 1000);
    const RealText la = real6(decoy ? -33.8688 : s.lat), lo = real6(decoy ? 151.2093 : s.lon);

    // The object is assembled from pieces: this one ends just before the driver's value, and algo
    // continues after it and closes both open braces. Model and driver have no fixed length and
    // may need escaping, so they are quoted and joined outside the fixed buffers.
    char tail[1024];
    std::snprintf(tail, sizeof tail,
                  ",\"SPEEDUNIT\":0,\"SPEEDSOURCE\":1,\"SPEED\":%ld,"
                  "\"GSENSOR\":{\"X\":%s,\"Y\":%s,\"Z\":%s},"
                  "\"GPS\":{\"FIX\":1,\"LA\":%s,\"LO\":%s},\"ALGO\":{\"DRIVER\":",
                  speed, gx.text.c_str(), gy.text.c_str(), gz.text.c_str(), la.text.c_str(), lo.text.c_str());
    char algo[512];
    std::snprintf(algo, sizeof algo,
                  ",\"PSR\":%lld,\"PFID\":%lld,\"YAW\":%d,\"PITCH\":%d,\"LYAW\":%d,\"LPITCH\":%d,"
                  "\"CYAW\":%d,\"CPITCH\":%d,\"CROLL\":%d}}",
                  (long long)s.psr, (long long)s.pfid, s.yaw, s.pitch, s.lyaw, s.lpitch, s.cyaw, s.cpitch, s.croll);

    const std::string text = "{\"MODEL\":" + jsonQuote(model) + ",\"VERSION\":\"" + (decoy ? "9.9.9" : "2.4.1") +
                             "\",\"SERIAL\":\"" + (decoy ? std::string("DECOY") : std::string(serial)) + "\"" +
                             tail + jsonQuote(style.driver) + algo;
    TelemetryPacket p;
    p.kind = "vigl";
    p.data = bytesOf(text);
    p.fields = {{"payload", text}};
    return p;
}

// Produces the packets of one track in rising time order. The rate must be positive, because the
// stamps are divided by it and the loop ends only when they pass the track's duration.
std::vector<TelemetryPacket> scriptedTrack(const Drive& drive, const TrackTiming& timing,
                                           const PayloadStyle& style, bool decoy, bool shortPackets) {
    const auto den = static_cast<long double>(timing.timebaseDen);
    const std::int64_t startPts = std::llround(static_cast<long double>(timing.startMs) * den / 1000.0L);
    const std::int64_t nominal = std::max<std::int64_t>(1, std::llround(den / timing.hz));
    // Each stamp is computed from the index and not by adding a rounded step, so errors do not
    // pile up. With 1000 ticks per second at 15 Hz the stamps are 0, 67, 133 and 200, while adding
    // 67 each time would reach 201.
    auto ptsOf = [&](std::int64_t i) {
        return startPts + std::llround(static_cast<long double>(i) * den / static_cast<long double>(timing.hz));
    };
    // The end is exclusive: a packet stamped exactly at the duration is dropped, and a start at or
    // past it gives an empty track.
    auto inside = [&](std::int64_t pts) {
        return static_cast<long double>(pts) < static_cast<long double>(timing.durationSec) * den;
    };

    std::vector<TelemetryPacket> out;
    for (std::int64_t i = 0; inside(ptsOf(i)); ++i) {
        const std::int64_t pts = ptsOf(i), next = ptsOf(i + 1);
        const double t = timing.driveOffsetSec + static_cast<double>(pts) / timing.timebaseDen;
        // Real and decoy packets with the same index pass different numbers here, for example 12
        // and 13 at index 3, and no number repeats within a track.
        const DriveSample s = drive.at(t, static_cast<std::uint64_t>(i) * 4 + (decoy ? 1 : 0));
        TelemetryPacket p;
        switch (style.family) {
        case Family::Trax: p = traxPacket(s, decoy); break;
        case Family::Prz: p = przPacket(s, decoy, style.przBrace); break;
        case Family::Vigl: p = viglPacket(s, decoy, style); break;
        }
        p.pts = pts;
        // Provisional: the loop at the end replaces it for every packet but the last.
        p.duration = nominal;
        out.push_back(std::move(p));

        const std::int64_t mid = pts + (next - pts) / 2;
        // With a gap of one tick the midpoint equals the packet's own stamp, so no short packet is
        // added and the stamps keep rising.
        if (shortPackets && mid > pts && inside(mid)) {
            TelemetryPacket q;
            q.kind = "short";
            // Sizes run from 2 to 79 bytes. Since 37 and 78 share no factor, all 78 sizes occur
            // before one repeats: 2, 39, 76, 35 and so on.
            const auto size = static_cast<std::size_t>(2 + (i * 37) % 78);
            q.data = bytesOf(shortPayload(style.family, size));
            q.pts = mid;
            q.duration = next - mid;
            out.push_back(std::move(q));
        }
    }
    // Each packet lasts until the next one. A packet that reached past its
    // successor would make the muxer put an empty end sample after that successor.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) out[i].duration = out[i + 1].pts - out[i].pts;
    return out;
}

// Reads one packet per line: a decimal PTS, then hex bytes. If the file cannot be opened, out is
// left as it was; if a line is rejected, out holds the packets before it. A file with no packets
// succeeds with an empty list.
bool readPacketsFile(const std::string& path, const TrackTiming& timing,
                     std::vector<TelemetryPacket>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open packets file " + path;
        return false;
    }
    const std::int64_t nominal =
        std::max<std::int64_t>(1, std::llround(static_cast<double>(timing.timebaseDen) / timing.hz));
    std::string line;
    int lineNo = 0;
    out.clear();
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the number in an error message matches an
        // editor's.
        ++lineNo;
        const auto fail = [&](const std::string& why) {
            error = path + ":" + std::to_string(lineNo) + ": " + why;
            return false;
        };
        // The file is opened in binary mode, so the carriage return of a CRLF line ending can
        // still be there and would be rejected as a non-hex character.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;

        std::size_t pos = first;
        if (line[pos] < '0' || line[pos] > '9') return fail("expected a PTS (a non-negative integer)");
        std::int64_t pts = 0;
        while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
            // Checked before multiplying: up to this limit, ten times the value plus a digit of 9
            // still fits in 64 bits.
            if (pts > (INT64_MAX - 9) / 10) return fail("PTS out of range");
            pts = pts * 10 + (line[pos++] - '0');
        }

        // Without this, a line like 12ab would be read as PTS 12 with the byte AB. A line that
        // ends right after the PTS passes here and fails later for having no bytes.
        if (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') return fail("expected a space after the PTS");

        TelemetryPacket p;
        p.kind = "raw";
        p.pts = pts;
        // Holds the first digit of a byte until its partner arrives, with -1 meaning none is
        // waiting. Blanks are skipped even between the two, so "a b" gives the single byte AB.
        int high = -1;
        for (; pos < line.size(); ++pos) {
            const char c = line[pos];
            if (c == ' ' || c == '\t') continue;
            const int h = hexValue(c);
            if (h < 0) return fail(std::string("not a hex digit: '") + c + "'");
            if (high < 0) {
                high = h;
            } else {
                p.data.push_back(static_cast<std::uint8_t>(high * 16 + h));
                high = -1;
            }
        }
        if (high >= 0) return fail("odd number of hex digits");
        if (p.data.empty()) return fail("a packet needs at least one byte");
        // Strictly rising stamps ensure that the differences taken below are positive durations.
        if (!out.empty() && pts <= out.back().pts) return fail("PTS must increase");
        out.push_back(std::move(p));
    }
    // The last packet has no successor to measure against, so it gets one period of the nominal
    // rate, at least one tick.
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].duration = i + 1 < out.size() ? out[i + 1].pts - out[i].pts : nominal;
    }
    return true;
}

}  // namespace zavix::samplegen
