/*
 * Converts driving records between structs, bytes and JSON, and fills them from the scripted
 * drive. For each of the two record layouts, a pair of field tables drives encoding, decoding and
 * the JSON text, so a field's offset and width are stated in one place. scriptedDrv samples the
 * Drive at one instant and derives the record's values from that sample and the segment under way;
 * compactOf then reduces such a record to the smaller layout. applyDrvEvent sets single events by
 * name through a third table. The functions share only constant tables, so records can be produced
 * in whatever order the caller likes.
 */
#include "tools/samplegen/drv_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/samplegen/rng.h"

namespace zavix::samplegen {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Describes one integer field. The struct members are all int64, so a single member-pointer type
// reaches them whatever their stored width. isSigned matters only when reading, where it decides
// whether the top stored bit is extended; putInt writes the same bytes either way.
template <class Fields>
struct IntField {
    const char* name;
    std::size_t offset;
    int width;
    bool isSigned;
    std::int64_t Fields::*member;
};

// Describes one floating-point field. There is no width because putReal and getReal always move 8
// bytes, so the next field must start at least 8 bytes further on.
template <class Fields>
struct RealField {
    const char* name;
    std::size_t offset;
    double Fields::*member;
};

// The 256-byte record, little-endian, packed.
constexpr IntField<DrvFields> kDrvInts[] = {
    {"size", 4, 2, false, &DrvFields::size},
    {"time", 6, 4, false, &DrvFields::time},
    {"tz_offset", 10, 2, false, &DrvFields::tzOffset},
    {"record", 15, 1, false, &DrvFields::record},
    {"speed", 16, 2, false, &DrvFields::speed},
    {"acc_mode", 18, 1, false, &DrvFields::accMode},
    {"ignition", 19, 1, false, &DrvFields::ignition},
    {"error", 20, 4, false, &DrvFields::error},
    {"op_mode", 24, 1, false, &DrvFields::opMode},
    {"gsensor_event", 32, 1, false, &DrvFields::gsensorEvent},
    {"panic", 33, 1, false, &DrvFields::panic},
    {"over_speed", 34, 1, false, &DrvFields::overSpeed},
    {"fvsa", 35, 1, false, &DrvFields::fvsa},
    {"fpw", 36, 1, false, &DrvFields::fpw},
    {"fcw", 37, 1, false, &DrvFields::fcw},
    {"ldw", 38, 1, false, &DrvFields::ldw},
    {"hmw", 39, 1, false, &DrvFields::hmw},
    {"pcw", 41, 1, false, &DrvFields::pcw},
    {"slr", 42, 1, false, &DrvFields::slr},
    {"lane_state", 45, 1, false, &DrvFields::laneState},
    {"headway_time", 46, 1, false, &DrvFields::headwayTime},
    {"headway_distance", 47, 1, false, &DrvFields::headwayDistance},
    {"drowsiness", 48, 1, false, &DrvFields::drowsiness},
    {"distraction", 49, 1, false, &DrvFields::distraction},
    {"yawning", 50, 1, false, &DrvFields::yawning},
    {"phone", 51, 1, false, &DrvFields::phone},
    {"smoking", 52, 1, false, &DrvFields::smoking},
    {"noseatbelt", 53, 1, false, &DrvFields::noSeatbelt},
    {"gps_valid", 64, 1, false, &DrvFields::gpsValid},
    {"heading", 88, 2, true, &DrvFields::heading},
    {"gsensor_x", 96, 2, true, &DrvFields::gsensorX},
    {"gsensor_y", 98, 2, true, &DrvFields::gsensorY},
    {"gsensor_z", 100, 2, true, &DrvFields::gsensorZ},
    {"gyro_x", 112, 4, true, &DrvFields::gyroX},
    {"gyro_y", 116, 4, true, &DrvFields::gyroY},
    {"gyro_z", 120, 4, true, &DrvFields::gyroZ},
    {"voltage", 128, 2, false, &DrvFields::voltage},
    {"rpm", 132, 2, false, &DrvFields::rpm},
    {"odometer", 138, 4, false, &DrvFields::odometer},
    {"breathalyzer", 146, 1, false, &DrvFields::breathalyzer},
    {"taxi_state", 147, 1, false, &DrvFields::taxiState},
    {"driving_service", 148, 1, false, &DrvFields::drivingService},
    {"signals", 154, 1, false, &DrvFields::signals},
};
// These occupy bytes 72 to 79 and 80 to 87, ending right where the heading of kDrvInts begins at
// 88.
constexpr RealField<DrvFields> kDrvReals[] = {
    {"lat", 72, &DrvFields::lat},
    {"lon", 80, &DrvFields::lon},
};

// The 120-byte compact record.
constexpr IntField<CompactFields> kCompactInts[] = {
    {"speed", 0, 1, false, &CompactFields::speed},
    {"rpm", 1, 2, false, &CompactFields::rpm},
    {"drowsiness", 3, 1, false, &CompactFields::drowsiness},
    {"distraction", 4, 1, false, &CompactFields::distraction},
    {"phone", 5, 1, false, &CompactFields::phone},
    {"smoking", 6, 1, false, &CompactFields::smoking},
    {"noseatbelt", 7, 1, false, &CompactFields::noSeatbelt},
    {"record", 8, 1, false, &CompactFields::record},
    {"gps_valid", 9, 1, false, &CompactFields::gpsValid},
    {"time", 43, 4, false, &CompactFields::time},
    {"tz_offset", 47, 2, false, &CompactFields::tzOffset},
    {"gsensor_event", 52, 1, false, &CompactFields::gsensorEvent},
    {"gsensor_x", 55, 2, true, &CompactFields::gsensorX},
    {"gsensor_y", 57, 2, true, &CompactFields::gsensorY},
    {"gsensor_z", 59, 2, true, &CompactFields::gsensorZ},
    {"error", 61, 1, false, &CompactFields::error},
    {"acc_mode", 62, 1, false, &CompactFields::accMode},
    {"voltage", 97, 1, false, &CompactFields::voltage},
};
// Heading is a double here, at bytes 27 to 34, whereas the 256-byte record stores it as an integer
// in tenths of a degree; compactOf converts between the two.
constexpr RealField<CompactFields> kCompactReals[] = {
    {"lat", 11, &CompactFields::lat},
    {"lon", 19, &CompactFields::lon},
    {"heading", 27, &CompactFields::heading},
};

// Writes the low `width` bytes, least significant first, by shifting, so the result does not
// depend on the host's byte order. Higher bits are dropped without an error: 300 in one byte is
// stored as 44. Callers that need saturation must clamp beforehand, as compactOf does for speed.
void putInt(std::uint8_t* out, int width, std::int64_t v) {
    // Going through unsigned gives two's complement bytes for negative values: -2 in two bytes
    // becomes FE FF.
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int64_t getInt(const std::uint8_t* in, int width, bool isSigned) {
    std::uint64_t u = 0;
    for (int i = 0; i < width; ++i) u |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    // Extends the sign of a narrow field: FE FF reads as 0xFFFE, bit 15 is set, and filling the
    // bits above 16 gives -2. The width test comes first because shifting a 64-bit value by 64 is
    // undefined.
    if (isSigned && width < 8 && (u >> (8 * width - 1)) & 1) u |= ~std::uint64_t{0} << (8 * width);
    return static_cast<std::int64_t>(u);
}

// Stores the bit pattern of the double through putInt, which makes it little-endian. memcpy is
// used because reading a double through an integer pointer would break the aliasing rules, and
// `out` need not be aligned, as with offset 11 in the compact record.
void putReal(std::uint8_t* out, double v) {
    std::uint64_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    putInt(out, 8, static_cast<std::int64_t>(u));
}

double getReal(const std::uint8_t* in) {
    const auto u = static_cast<std::uint64_t>(getInt(in, 8, false));
    double v = 0;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

std::string realText(double v) {
    // JSON has no spelling for NaN or infinity, so both become null.
    if (!std::isfinite(v)) return "null";
    char buf[40];
    // 17 significant digits are enough for a double to read back exactly, and the longest such
    // text fits well within the 40 bytes.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    std::string s = buf;
    // Keep reals recognisable as reals to JSON readers that tell them from integers.
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

// Builds one JSON object from both tables. The array sizes are deduced from the arguments, so
// adding a table row needs no change here. Names are inserted without escaping and must therefore
// stay free of quotes and backslashes. Values come from the struct, not from encoded bytes, so a
// number too large for its field appears here in full.
template <class Fields, std::size_t N, std::size_t M>
std::string fieldsJson(const Fields& f, const IntField<Fields> (&ints)[N], const RealField<Fields> (&reals)[M]) {
    // Keys in byte order, so the manifest reads like the record.
    struct Item {
        std::size_t offset;
        std::string text;
    };
    std::vector<Item> items;
    for (const auto& d : ints) items.push_back({d.offset, "\"" + std::string(d.name) + "\":" + std::to_string(f.*d.member)});
    for (const auto& d : reals) items.push_back({d.offset, "\"" + std::string(d.name) + "\":" + realText(f.*d.member)});
    // The integers and reals were appended as two groups; sorting by offset interleaves them, for
    // example lat at 72 and lon at 80 between gps_valid at 64 and heading at 88.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.offset < b.offset; });
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ",";
        out += items[i].text;
    }
    return out + "}";
}

// 1 while t lies in [t0, t0 + dur).
bool within(double t, double t0, double dur) { return t >= t0 && t < t0 + dur; }

}  // namespace

std::array<std::uint8_t, kDrvRecordSize> encodeDrv(const DrvFields& f) {
    // The braces zero the whole record, so bytes that no table row covers are written as 0 and the
    // output is the same for equal input.
    std::array<std::uint8_t, kDrvRecordSize> out{};
    for (const auto& d : kDrvInts) putInt(out.data() + d.offset, d.width, f.*d.member);
    for (const auto& d : kDrvReals) putReal(out.data() + d.offset, f.*d.member);
    return out;
}

// Reads without a length check, so the caller must supply a full record. Each struct member has a
// table row, so none keeps its default: a stored size of 255 comes back as 255, not as
// kDrvRecordSize.
DrvFields decodeDrv(const std::uint8_t* bytes) {
    DrvFields f;
    for (const auto& d : kDrvInts) f.*d.member = getInt(bytes + d.offset, d.width, d.isSigned);
    for (const auto& d : kDrvReals) f.*d.member = getReal(bytes + d.offset);
    return f;
}

std::array<std::uint8_t, kCompactRecordSize> encodeCompact(const CompactFields& f) {
    std::array<std::uint8_t, kCompactRecordSize> out{};
    for (const auto& d : kCompactInts) putInt(out.data() + d.offset, d.width, f.*d.member);
    for (const auto& d : kCompactReals) putReal(out.data() + d.offset, f.*d.member);
    return out;
}

CompactFields decodeCompact(const std::uint8_t* bytes) {
    CompactFields f;
    for (const auto& d : kCompactInts) f.*d.member = getInt(bytes + d.offset, d.width, d.isSigned);
    for (const auto& d : kCompactReals) f.*d.member = getReal(bytes + d.offset);
    return f;
}

// Reduces a full record to the compact one. Values that the compact layout stores in a narrower
// field or a different unit are converted and limited here, because putInt would otherwise cut off
// their high bytes. Fields without a compact counterpart, such as yawning or the lane state, are
// dropped.
CompactFields compactOf(const DrvFields& f) {
    CompactFields c;
    // Integer division truncates: 5999, which is 59.99 km/h, becomes 59.
    c.speed = std::clamp<std::int64_t>(f.speed / 100, 0, 255);
    c.rpm = f.rpm;
    c.drowsiness = f.drowsiness;
    c.distraction = f.distraction;
    c.phone = f.phone;
    c.smoking = f.smoking;
    c.noSeatbelt = f.noSeatbelt;
    c.record = f.record;
    c.gpsValid = f.gpsValid;
    c.lat = f.lat;
    c.lon = f.lon;
    c.heading = static_cast<double>(f.heading) / 10.0;
    c.time = f.time;
    c.tzOffset = f.tzOffset;
    c.gsensorEvent = f.gsensorEvent;
    c.gsensorX = f.gsensorX;
    c.gsensorY = f.gsensorY;
    c.gsensorZ = f.gsensorZ;
    c.error = std::min<std::int64_t>(f.error, 255);
    c.accMode = f.accMode;
    // Adding 50 before dividing rounds to the nearest 0.1 V: 13760 mV gives 138. The clamp keeps
    // the result within its single byte.
    c.voltage = std::clamp<std::int64_t>((f.voltage + 50) / 100, 0, 255);
    return c;
}

std::string drvFieldsJson(const DrvFields& f) { return fieldsJson(f, kDrvInts, kDrvReals); }
std::string compactFieldsJson(const CompactFields& f) { return fieldsJson(f, kCompactInts, kCompactReals); }

// Computes a record from t alone, without state carried over from earlier calls, so equal
// arguments give equal records. The order of the steps matters: basic values come first, a quiet
// script returns after them, events are added next, and the profile overwrites the groups the
// device does not report at the very end.
DrvFields scriptedDrv(const Drive& drive, const DrvScript& script, double t, std::int64_t time) {
    // Sensor noise of a record depends only on its instant.
    const auto key = (3ull << 40) + static_cast<std::uint64_t>(std::llround(t * 1000.0));
    const DriveSample s = drive.at(t, key);
    // Each use passes its own channel number; two uses sharing a channel would receive the same
    // noise value within a record.
    auto noise = [&](std::uint64_t channel) { return signedUnit(hashOf(0xD5ull, key, channel)); };
    Drive::SegmentInfo seg{};
    const bool inSegment = drive.segmentInfoAt(t, seg);
    // tau is the number of seconds into the segment and u the fraction of it completed. Both are 0
    // past the end of the plan, so rules tied to a segment also test its kind through segmentIs.
    const double tau = inSegment ? t - seg.t0 : 0.0;
    const double u = inSegment && seg.dur > 0 ? tau / seg.dur : 0.0;
    auto segmentIs = [&](SegmentKind k) { return inSegment && seg.kind == k; };

    DrvFields f;
    f.time = time;
    f.tzOffset = script.tzOffset;
    f.accMode = script.accMode;
    f.speed = std::lround(std::max(0.0, s.speedKmh) * 100.0);
    f.rpm = s.rpm;
    f.signals = (s.brake ? 1 : 0) | (s.signalL ? 2 : 0) | (s.signalR ? 4 : 0);

    // Position: the fix comes a second after power-up; a short tunnel every
    // minute drops it while the last position stays in the record.
    const bool noFixYet = !script.quiet && t < 1.0;
    // The signal is lost from second 45.0 up to 47.5 of every minute.
    const bool tunnel = !script.quiet && within(std::fmod(t, 60.0), 45.0, 2.5);
    f.gpsValid = noFixYet || tunnel ? 0 : 1;
    // Before the first fix, position and heading keep their zero defaults. In the tunnel only
    // gpsValid drops, and the coordinates are still filled in.
    if (!noFixYet) {
        f.lat = s.lat;
        f.lon = s.lon;
        // The modulo follows the rounding because 359.97 degrees rounds to 3600, which must be
        // stored as 0.
        f.heading = std::lround(s.heading * 10.0) % 3600;
    }

    f.gsensorX = std::lround(s.gX * 1000.0);
    f.gsensorY = std::lround(s.gY * 1000.0);
    // The sample has gravity removed while the record includes it, so a car at rest reads about
    // 1000 mG.
    f.gsensorZ = 1000 + std::lround(s.gZ * 1000.0);
    // Turn rate as a central difference over 0.1 s. Both samples use the same key, and the
    // corrections below take the short way across north: from 359 to 1 degree is a raw -358, which
    // becomes +2.
    double dh = drive.at(t + 0.05, key).heading - drive.at(std::max(0.0, t - 0.05), key).heading;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
    // Near the start the earlier sample is held at 0, so the interval shrinks accordingly: at t =
    // 0.02 it runs from 0 to 0.07 s.
    const double span = t >= 0.05 ? 0.1 : 0.05 + t;
    f.gyroX = std::lround(400.0 * noise(1));
    f.gyroY = std::lround(300.0 * noise(2) + 200.0 * s.gX);
    f.gyroZ = std::lround(dh / span * 1000.0 + 150.0 * noise(3));
    f.voltage = t < 0.5 ? 12400 : std::lround(13700.0 + 150.0 * std::sin(2 * kPi * t / 50.0) + 40.0 * noise(4));
    // The odometer counts units of 100 m and only completed ones: 1234 m driven adds 12.
    f.odometer = script.odometerStart + static_cast<std::int64_t>(std::floor(s.distance / 100.0));

    // The lane-keeping function stays off below 40 km/h.
    const bool slow = s.speedKmh < 40.0;
    f.ldw = slow ? 3 : 0;
    // The quiet exit comes after speed, position and motion but before events, errors and the
    // profile step, so those keep their defaults. Lane state 17 is the normal bit of both sides.
    if (script.quiet) {
        f.laneState = 17;
        f.fvsa = 3;
        return f;
    }

    // ADAS.
    if (!slow) {
        if (s.ldw == 1) f.ldw = 2;       // drifting over the left line
        else if (s.ldw == 2) f.ldw = 1;  // the right one
        // Comes after the drift rule so that it replaces a drift warning during its 0.6 s. Even
        // plan cycles give 4, odd ones 5.
        if (segmentIs(SegmentKind::LaneChange) && within(tau, 3.0, 0.6)) f.ldw = seg.cycle % 2 == 0 ? 4 : 5;
    }
    if (s.speedKmh > 30.0) {
        // Each side contributes one bit from its own group, so the two can simply be combined: 12
        // cm on the left gives 4, 25 cm on the right gives 32, together 36. At 30 km/h or less the
        // field stays 0.
        const int left = s.leftDistanceCm < 15 ? 4 : s.leftDistanceCm < 30 ? 2 : 1;
        const int right = s.rightDistanceCm < 15 ? 64 : s.rightDistanceCm < 30 ? 32 : 16;
        f.laneState = left | right;
    }
    if (s.fcwStatus == 2) f.fcw = 1;
    if (s.fcwStatus == 3) f.fcw = tau < 0.5 ? 1 : 2;  // the alert escalates within its second
    if (s.fcwStatus == 1) f.hmw = 1;
    if (s.fcwStatus == 4) {
        f.hmw = 2;
        f.fpw = 1;
    }
    f.pcw = s.pcw ? 1 : 0;
    f.slr = s.slrResult == 1 ? s.slrLimit : 0;
    // A negative value means there is no target and is stored as 0. Both headway fields are one
    // byte wide, hence the cap: 12.34 m is stored as 123, and anything beyond 25.5 m as 255.
    f.headwayTime = s.forwardTtc >= 0 ? std::min(255, s.forwardTtc) : 0;
    f.headwayDistance = s.targetDistanceM >= 0 ? std::min<std::int64_t>(255, std::lround(s.targetDistanceM * 10.0)) : 0;
    // Front-vehicle start alert: only while standing, so not reported once moving.
    if (segmentIs(SegmentKind::PullAway) && seg.cycle == 0 && tau < 0.8) f.fvsa = 1;
    else if (s.speedKmh > 10.0) f.fvsa = 3;
    // u is a fraction, so the alert scales with the segment: in a 20 s cruise it lasts from second
    // 4 to second 8. The panic button below uses tau and so lasts a fixed 0.4 s.
    f.overSpeed = segmentIs(SegmentKind::Cruise) && within(u, 0.2, 0.2) ? 1 : 0;
    f.panic = segmentIs(SegmentKind::Cruise) && within(tau, 2.0, 0.4) ? 1 : 0;

    // G-sensor: harsh manoeuvres from the accelerations, and a knock at the
    // start of every other braking followed by the emergency call it raises.
    if (s.gX > 0.22) f.gsensorEvent |= 2;
    if (s.gX < -0.28) f.gsensorEvent |= 4;
    if (std::abs(s.gY) > 0.18) f.gsensorEvent |= 8;
    if (segmentIs(SegmentKind::Brake) && seg.cycle % 2 == 0) {
        // The knock occupies 0.3 to 0.6 s and the call 0.6 to 1.6 s. As the windows adjoin, the
        // event recording set below runs through both without a break.
        if (within(tau, 0.3, 0.3)) f.gsensorEvent |= 1;
        if (within(tau, 0.6, 1.0)) f.gsensorEvent |= 16;
    }
    // 17 combines impact and emergency call. Harsh acceleration, braking or turning alone leaves
    // the record type at 1.
    if (f.gsensorEvent & 17 || f.panic) f.record = 2;  // event recording

    // Driver state from the driver camera's results.
    f.distraction = s.pfid & (0x4 | 0x8 | 0x100000 | 0x200000) ? 1 : 0;
    f.drowsiness = s.pfid & (0x20 | 0x40 | 0x1000000) ? 1 : 0;
    f.yawning = s.pfid & 0x400 ? 1 : 0;
    f.phone = s.psr & 0x2 ? 1 : 0;
    f.smoking = s.psr & 0x4 ? 1 : 0;
    f.noSeatbelt = s.psr & 0x8 ? 1 : 0;

    // Device errors come and go every 40 seconds, one of them two at once.
    const double p40 = std::fmod(t, 40.0);
    const struct {
        double t0;
        std::int64_t bits;
    } errors[] = {{3, 8}, {9, 9}, {15, 16}, {21, 32}, {27, 64}, {33, 128}, {37, 1}};
    // The windows are 1.5 s long and do not overlap, so plain assignment suffices. The second
    // entry, 9, is bits 8 and 1 together.
    for (const auto& e : errors) {
        if (within(p40, e.t0, 1.5)) f.error = e.bits;
    }

    // Breath test once after power-up; a taxi fare and a dispatch job every two minutes.
    f.breathalyzer = t < 2.0 ? 0 : t < 5.0 ? 1 : 2;
    const double p120 = std::fmod(t, 120.0);
    f.taxiState = p120 < 10.0 ? 0 : p120 < 90.0 ? 1 : 2;
    f.drivingService = within(p120, 30.0, 50.0) ? 1 : 0;

    // Must stay last, since it overwrites values computed above. Event bytes become 3, while the
    // lane state, speed limit and headway values are cleared to 0 because they are measurements or
    // bit sets rather than event bytes.
    if (script.profile == DrvProfile::AdasOnly) {
        f.drowsiness = f.distraction = f.yawning = f.phone = f.smoking = f.noSeatbelt = 3;
    } else if (script.profile == DrvProfile::DsmOnly) {
        f.fvsa = f.fpw = f.fcw = f.ldw = f.hmw = f.pcw = 3;
        f.slr = f.laneState = f.headwayTime = f.headwayDistance = 0;
    }
    return f;
}

namespace {

// One named event as a change to a single field. `bits` must be set for fields holding several
// flags, so that events placed on the same record add up instead of replacing each other.
// `compact` must agree with kCompactInts, because compactCarriesEvent answers from it alone.
struct EventDef {
    const char* name;
    std::int64_t DrvFields::*member;
    std::int64_t value;
    bool bits;     // OR the value in instead of setting it
    bool compact;  // the compact record has the field
};

constexpr EventDef kEvents[] = {
    {"drowsiness", &DrvFields::drowsiness, 1, false, true},
    {"distraction", &DrvFields::distraction, 1, false, true},
    {"yawning", &DrvFields::yawning, 1, false, false},
    {"phone", &DrvFields::phone, 1, false, true},
    {"smoking", &DrvFields::smoking, 1, false, true},
    {"noseatbelt", &DrvFields::noSeatbelt, 1, false, true},
    {"fcw1", &DrvFields::fcw, 1, false, false},
    {"fcw2", &DrvFields::fcw, 2, false, false},
    {"ldw1", &DrvFields::ldw, 1, false, false},
    {"ldw2", &DrvFields::ldw, 2, false, false},
    {"ldw4", &DrvFields::ldw, 4, false, false},
    {"ldw5", &DrvFields::ldw, 5, false, false},
    {"hmw1", &DrvFields::hmw, 1, false, false},
    {"hmw2", &DrvFields::hmw, 2, false, false},
    {"pcw", &DrvFields::pcw, 1, false, false},
    {"fvsa", &DrvFields::fvsa, 1, false, false},
    {"fpw", &DrvFields::fpw, 1, false, false},
    {"panic", &DrvFields::panic, 1, false, false},
    {"overspeed", &DrvFields::overSpeed, 1, false, false},
    {"impact", &DrvFields::gsensorEvent, 1, true, true},
    {"harsh-accel", &DrvFields::gsensorEvent, 2, true, true},
    {"harsh-brake", &DrvFields::gsensorEvent, 4, true, true},
    {"harsh-turn", &DrvFields::gsensorEvent, 8, true, true},
    {"ecall", &DrvFields::gsensorEvent, 16, true, true},
    {"error1", &DrvFields::error, 1, true, true},
    {"error8", &DrvFields::error, 8, true, true},
    {"error16", &DrvFields::error, 16, true, true},
    {"error32", &DrvFields::error, 32, true, true},
    {"error64", &DrvFields::error, 64, true, true},
    {"error128", &DrvFields::error, 128, true, true},
    {"lane-warning", &DrvFields::laneState, 2, true, false},
    {"breathalyzer", &DrvFields::breathalyzer, 1, false, false},
    {"taxi", &DrvFields::taxiState, 1, false, false},
    {"driving-service", &DrvFields::drivingService, 1, false, false},
};

// Matches the exact, case-sensitive name. The pointer refers to the constant table and stays
// valid; null means unknown, and gps-lost is among the names not found here.
const EventDef* eventOf(const std::string& name) {
    for (const EventDef& e : kEvents) {
        if (name == e.name) return &e;
    }
    return nullptr;
}

}  // namespace

// Changes only the event's own field; the record type, for instance, stays as it was. Applying
// impact and then ecall gives 17, whereas fcw1 followed by fcw2 leaves 2.
bool applyDrvEvent(const std::string& name, DrvFields& f) {
    // Handled apart from the table because it clears a field rather than setting one. The position
    // is left as it is.
    if (name == "gps-lost") {
        f.gpsValid = 0;
        return true;
    }
    const EventDef* e = eventOf(name);
    if (!e) return false;
    if (e->bits) f.*e->member |= e->value;
    else f.*e->member = e->value;
    return true;
}

bool compactCarriesEvent(const std::string& name) {
    if (name == "gps-lost") return true;
    const EventDef* e = eventOf(name);
    return e && e->compact;
}

std::string drvEventNames() {
    std::string out;
    for (const EventDef& e : kEvents) out += std::string(out.empty() ? "" : " ") + e.name;
    return out + " gps-lost";
}

std::string hexOf(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

// Pairs digits across skipped blanks, so "A B" is the single byte 0xAB. Carriage returns count as
// blanks, which lets lines with CRLF endings through. Empty text succeeds with no bytes. On
// failure `out` may already hold the bytes parsed so far; on success `error` is left untouched,
// and parseDrvFile relies on that.
bool parseHex(const std::string& text, std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
    // Holds the first digit of a pair, or -1 between pairs; a value left over after the loop means
    // an odd digit count.
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r') continue;
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) {
            error = std::string("not a hex digit: '") + c + "'";
            return false;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) {
        error = "odd number of hex digits";
        return false;
    }
    return true;
}

}  // namespace zavix::samplegen
