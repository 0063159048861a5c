#pragma once
// A recording's drive as other tools take it: the track split as the map splits it, the event
// occurrences, and every telemetry record as a row. Built from the records by the track builder,
// written out by writeTrack. No Qt: the command line uses it too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavix::telemetry {

// How the times of a document read. utc: real UTC. deviceLocal: the camera's wall clock, whose
// zone is unknown; written without a zone designator so no reader takes it for UTC.
enum class TimeMode { utc, deviceLocal };

struct TrackPoint {
  double lat = 0;  // degrees, WGS 84
  double lon = 0;
  int64_t timeMs = 0;  // milliseconds since 1970-01-01T00:00:00 in the document's TimeMode
  std::optional<double> speedKmh;
  std::optional<double> headingDeg;  // 0..360, clockwise from north
};

// fix: a stretch with a valid fix (the map's solid line); otherwise a gap (its dotted line), whose
// points are the last known positions around the gap.
struct TrackSegment {
  bool fix = true;
  std::vector<TrackPoint> points;
};

struct TrackEvent {
  std::string name;  // what the viewer calls it, e.g. "Harsh brake"
  std::string type;  // a stable identifier, e.g. "HARSH_BRAKE"
  int64_t timeMs = 0;
  std::optional<double> lat;  // both or neither
  std::optional<double> lon;
};

// One row per telemetry record, in record order; cells already in text form, in columns' order.
struct TelemetryRow {
  int64_t timeMs = 0;
  std::vector<std::string> cells;
};

struct TrackDocument {
  std::string recordingName;  // the recording's file name without its folder
  std::string camera;         // e.g. "Front", "Rear", "CH1+CH2"
  std::string family;         // "VIGL", "TRAX", "PRZ", "KTL"
  std::string model;          // the device's model text, may be empty
  TimeMode timeMode = TimeMode::deviceLocal;
  // Set when the times were converted to UTC from the device's clock with this offset.
  std::optional<int> utcOffsetMinutes;
  std::vector<TrackSegment> segments;
  std::vector<TrackEvent> events;
  std::vector<std::string> columns;  // the record model's fields, without the time
  std::vector<TelemetryRow> rows;
};

enum class TrackFormat { gpx, kml, geojson, csv };

// "gpx", "kml", "geojson", "csv" (case-insensitive); nothing for others.
std::optional<TrackFormat> trackFormatOf(std::string_view name);
// "gpx", "kml", "geojson", "csv": the file name extension, without the dot.
const char* trackFormatExtension(TrackFormat format);

// ISO 8601 with milliseconds: "2024-03-15T14:25:30.123Z" for utc, without the "Z" for deviceLocal.
std::string formatTrackTime(int64_t timeMs, TimeMode mode);

// The whole file, UTF-8. Texts from the device are escaped for the format.
std::string writeTrack(const TrackDocument& document, TrackFormat format);

}  // namespace zavix::telemetry
