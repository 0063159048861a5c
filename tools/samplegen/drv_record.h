#pragma once
// Driving records as the recorders log them: the 256-byte record (inside RCV
// files and in driving-record files) and the 120-byte compact record of the
// driver-monitoring cameras, each described by one table of name, offset and
// width, plus the scripted values that follow the drive.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/samplegen/drive.h"

namespace zavix::samplegen {

inline constexpr std::size_t kDrvRecordSize = 256;
inline constexpr std::size_t kCompactRecordSize = 120;

// Every value in the unit the record stores it in. Event bytes: 0 off, 3 not
// reported by the device, other values as the device defines them.
struct DrvFields {
    std::int64_t size = kDrvRecordSize;
    std::int64_t time = 0;       // seconds since 1970, UTC
    std::int64_t tzOffset = 540; // minutes east of UTC
    std::int64_t record = 1;
    std::int64_t speed = 0;      // 0.01 km/h
    std::int64_t accMode = 1;    // 1 OBD, 2 J1939, 4 three-wire, 5 voltage, 6 G-sensor
    std::int64_t ignition = 1;
    std::int64_t error = 0;      // bits: 1 camera, 8 network, 16 server, 32/64 ADAS camera, 128 driver camera
    std::int64_t opMode = 1;
    std::int64_t gsensorEvent = 0;  // bits: 1 impact, 2 acceleration, 4 braking, 8 turn, 16 emergency call
    std::int64_t panic = 0, overSpeed = 0, fvsa = 0, fpw = 0;
    std::int64_t fcw = 0;        // 1 FCW, 2 FCW2
    std::int64_t ldw = 0;        // 1 right, 2 left, 3 off, 4 RLC, 5 FLC
    std::int64_t hmw = 0;        // 1 HMW, 2 HMW2
    std::int64_t pcw = 0;
    std::int64_t slr = 0;        // recognised speed limit, 0 none
    std::int64_t laneState = 0;  // bits: 1 left normal, 2/4 left warning, 16 right normal, 32/64 right warning
    std::int64_t headwayTime = 0, headwayDistance = 0;  // tenths
    std::int64_t drowsiness = 0, distraction = 0, yawning = 0, phone = 0, smoking = 0, noSeatbelt = 0;
    std::int64_t gpsValid = 0;
    double lat = 0, lon = 0;
    std::int64_t heading = 0;    // 0.1 degree
    std::int64_t gsensorX = 0, gsensorY = 0, gsensorZ = 0;  // mG, Z with gravity
    std::int64_t gyroX = 0, gyroY = 0, gyroZ = 0;           // 0.001 degree/s
    std::int64_t voltage = 0;    // mV
    std::int64_t rpm = 0;
    std::int64_t odometer = 0;   // 0.1 km
    std::int64_t breathalyzer = 0, taxiState = 0, drivingService = 0;
    std::int64_t signals = 0;    // bits: 1 brake, 2 left, 4 right
};

// The compact record: whole km/h, heading in degrees, voltage in 0.1 V.
struct CompactFields {
    std::int64_t speed = 0;
    std::int64_t rpm = 0;
    std::int64_t drowsiness = 0, distraction = 0, phone = 0, smoking = 0, noSeatbelt = 0;
    std::int64_t record = 1;
    std::int64_t gpsValid = 0;
    double lat = 0, lon = 0, heading = 0;
    std::int64_t time = 0;
    std::int64_t tzOffset = 540;
    std::int64_t gsensorEvent = 0;
    std::int64_t gsensorX = 0, gsensorY = 0, gsensorZ = 0;
    std::int64_t error = 0;
    std::int64_t accMode = 1;
    std::int64_t voltage = 0;
};

std::array<std::uint8_t, kDrvRecordSize> encodeDrv(const DrvFields& f);
DrvFields decodeDrv(const std::uint8_t* bytes);  // kDrvRecordSize bytes
std::array<std::uint8_t, kCompactRecordSize> encodeCompact(const CompactFields& f);
CompactFields decodeCompact(const std::uint8_t* bytes);  // kCompactRecordSize bytes
CompactFields compactOf(const DrvFields& f);

// {"name":value,...} in table order; reals written so that they read back exactly.
std::string drvFieldsJson(const DrvFields& f);
std::string compactFieldsJson(const CompactFields& f);

// Which events a device reports; the others read 3 throughout.
enum class DrvProfile { Full, AdasOnly, DsmOnly };

struct DrvScript {
    DrvProfile profile = DrvProfile::Full;
    std::int64_t tzOffset = 540;
    std::int64_t accMode = 1;
    std::int64_t odometerStart = 12345;
    // No events, no errors, a steady GPS fix and lane state: records that only
    // move, so that grouping of records into windows is predictable.
    bool quiet = false;
};

// The record of the scripted drive at t seconds into it, stamped with the
// given device time.
DrvFields scriptedDrv(const Drive& drive, const DrvScript& script, double t, std::int64_t time);

// Event names for explicit placement ("drowsiness", "fcw2", "error8", ...):
// sets the event in a record. False for an unknown name.
bool applyDrvEvent(const std::string& name, DrvFields& f);
// The names applyDrvEvent knows, for usage texts.
std::string drvEventNames();
// Whether the compact record carries the event (driver state, G-sensor, errors).
bool compactCarriesEvent(const std::string& name);

// Hex text of bytes, upper case, no separators.
std::string hexOf(const std::uint8_t* bytes, std::size_t n);
// Parses hex digits, ignoring blanks. False on another character or an odd count.
bool parseHex(const std::string& text, std::vector<std::uint8_t>& out, std::string& error);

}  // namespace zavix::samplegen
