#pragma once
// The telemetry payloads of an MP4 as the on-screen display reads them: one PRZ record, one
// TRAX text line or one VIGL JSON payload becomes a display record; and the recording's start
// time read from its camera file name. The records text of the telemetry export reads TRAX lines
// through the same parse, so both see the same values.

#include <cstdint>
#include <string>

#include "media/osd_render.h"

namespace zavix::media {

// The values of one TRAX text line as the camera writes them (G-sensor in g). Values the line
// does not reach stay 0; "nan" and "inf" are read as such.
struct TraxTextValues {
  int canSpeed = 0, rpm = 0, signalL = 0, signalR = 0, brake = 0;
  int gpsSignal = 0, gpsFix = 0, gpsSpeed = 0, gpsDirection = 0;
  double lat = 0, lon = 0;
  float gx = 0, gy = 0, gz = 0;
  int ldw = 0, fcw = 0, pcw = 0, leftDistance = 0, rightDistance = 0, ttc = 0;
  int major = 0, minor = 0, patch = 0, product = 0, isMph = 0, slrActive = 0, slrResult = 0, slrLimit = 0;
};
TraxTextValues parseTraxText(const char* line);

// A 2488-byte PRZ record; only its first 80 bytes are read.
TraxPrzDisplayRecord przRecord(const uint8_t* record);
// A TRAX text line.
TraxPrzDisplayRecord traxRecord(const std::string& line);
// A VIGL JSON payload; false when it is not a JSON object, d then unchanged.
bool viglRecord(const std::string& text, ViglDisplayRecord& d);

// Local start time (seconds since 1970) from a camera file name "YYYYMMDD_HHMMSS...", the
// folder part before the last '/' or '\' left out; 0 when the name does not start so.
int64_t startTimeFromName(const std::string& path);

}  // namespace zavix::media
