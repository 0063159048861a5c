#pragma once
// Turns the recorder's container into ordinary MP4 files: one camera channel for a backup,
// or the front and rear files the player plays. The H.264 frames go in as they are, the PCM
// audio is encoded to AAC.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zavix::media {

class ByteSource;

// progress, max, error (0 no error, -5 cancelled); called on the converting thread.
using RcvProgress = std::function<void(int32_t progress, int32_t max, int32_t error)>;
// Opens the recording's bytes for each pass over its records (a first look, then the walk);
// empty: the source file. The display items of the overlay are read from the file itself.
using RcvSourceOpener = std::function<std::unique_ptr<ByteSource>()>;

// Exports the records of one channel to destination. Reports (record index, record count, 0)
// before each record; when running turns false it reports (index, count, -5) and fails.
// osd 0 copies the recorder's frames; any other value decodes them, draws the KTL display
// of the driving records into each and encodes them again. 0 on success, -1 on failure; a
// destination that is the source is refused. The destination is replaced only by a whole
// file: on failure or cancel it is left as it was.
int rcvToMp4Channel(const std::string& source, const std::string& destination, int32_t channel, int32_t osd,
                    const RcvProgress& progress, const std::atomic<bool>& running, const RcvSourceOpener& open = {});

struct RcvBothResult {
  int32_t startTime = 0;    // seconds since 1970-01-01 UTC, from the info header
  int32_t channelMask = 0;  // bit 0: a front file was written, bit 1: a rear file was written
};

// Writes the front channel to frontDestination and the rear to rearDestination, each only
// when the recording holds video for it, both on one time line. progress may be empty.
// 0 on success, -1 on failure (no output is left then; destinations that existed stay as
// they were). Refused: a destination that is the source, or front and rear naming one file.
// Stops, failing, once the process is ending on a signal.
int rcvToMp4Both(const std::string& source, const std::string& frontDestination, const std::string& rearDestination,
                 int32_t osd, const RcvProgress& progress, RcvBothResult& result, const RcvSourceOpener& open = {});

}  // namespace zavix::media
