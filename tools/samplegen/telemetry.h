#pragma once
// Telemetry payloads in the three forms the cameras write into their subtitle
// track, and the packet lists of a whole track (scripted, decoy or from a file).

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "tools/samplegen/drive.h"

namespace zavix::samplegen {

enum class Family { Trax, Prz, Vigl };

const char* familyName(Family f);

// A real value together with the exact text it was written as.
struct RealText {
    double value = 0;
    std::string text;
};

// One value of a payload, by the key the records text uses for it.
struct Field {
    std::string key;
    std::variant<std::int64_t, RealText, std::string> value;
};

struct TelemetryPacket {
    std::int64_t pts = 0;       // in the track's time base
    std::int64_t duration = 0;  // in the track's time base
    std::vector<std::uint8_t> data;
    std::string kind;           // "trax", "prz", "vigl", "short" or "raw"
    std::vector<Field> fields;  // what the payload carries, for the manifest
};

struct PayloadStyle {
    Family family = Family::Vigl;
    std::string model = "VIGL40";
    std::string driver = "DRIVER-01";
    bool przBrace = false;
    std::uint64_t seed = 1;
};

// A PRZ record is exactly this long; readers tell it from the other forms by its size.
inline constexpr std::size_t kPrzRecordSize = 2488;

TelemetryPacket traxPacket(const DriveSample& s, bool decoy);
TelemetryPacket przPacket(const DriveSample& s, bool decoy, bool brace);
TelemetryPacket viglPacket(const DriveSample& s, bool decoy, const PayloadStyle& style);

struct TrackTiming {
    int timebaseDen = 1000;
    std::int64_t startMs = 0;
    double hz = 10;
    double durationSec = 10;  // samples are taken while their stamp is before this
    double driveOffsetSec = 0;
};

// The scripted drive as one packet per sample (plus, with shortPackets, a
// packet of 2..79 bytes between every two samples).
std::vector<TelemetryPacket> scriptedTrack(const Drive& drive, const TrackTiming& timing,
                                           const PayloadStyle& style, bool decoy, bool shortPackets);

// Reads "PTS HEX" lines. Returns false with a message naming the line on a bad file.
bool readPacketsFile(const std::string& path, const TrackTiming& timing,
                     std::vector<TelemetryPacket>& out, std::string& error);

// JSON string literal (quotes included) of UTF-8 text.
std::string jsonQuote(const std::string& text);

}  // namespace zavix::samplegen
