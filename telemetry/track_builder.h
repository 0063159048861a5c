#pragma once
// A TrackDocument from a recording's records: the same track segments and event occurrences the
// viewer shows, with wall-clock times.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/report/drv/drv_data_struct.h"
#include "telemetry/mp4_records.h"
#include "telemetry/track_document.h"

namespace zavix::telemetry {

struct TrackSource {
  std::string recordingName;  // file name without folder
  std::string camera;
  // MP4: the recording's start on the device's clock, as milliseconds since 1970 of that wall
  // clock (the file name's date and time). Driving records carry their own times.
  int64_t startLocalMs = 0;
  // The device's offset from UTC when the user knows it; MP4 times are then written in UTC.
  std::optional<int> utcOffsetMinutes;
};

TrackDocument buildMp4Track(const Mp4Records& records, const TrackSource& source);
TrackDocument buildDrvTrack(const app::DrvDataStruct& drv, const TrackSource& source);

// The start written in a recording's name "YYYYMMDD_HHMMSS_…" (folder and extension allowed) as
// wall-clock milliseconds since 1970; nothing when the name has none.
std::optional<int64_t> startFromFileName(std::string_view name);
// "+09:00", "-05:30", "+0900", "Z"; minutes east of UTC, nothing when malformed or beyond ±18 h.
std::optional<int> parseUtcOffset(std::string_view text);
// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);

}  // namespace zavix::telemetry
