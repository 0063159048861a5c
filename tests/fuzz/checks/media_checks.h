#pragma once
// What the native fuzz targets check, shared with the regression test that replays the inputs
// they found. Each check feeds the bytes to one family of entry points and returns what went
// wrong, empty when nothing did; the sanitizers of a fuzz build catch what a check cannot see.
// scratch is a path a check may write the bytes to, to read them again through the entry
// points that take a path.

#include <string>
#include <string_view>

namespace zavix::fuzz {

using Check = std::string (*)(std::string_view bytes, const std::string& scratch);

// A standalone driving-record file. Its reading through a file is the one the RCV check
// compares with memory, there with windows small enough to matter.
std::string checkDrvFile(std::string_view bytes, const std::string& scratch);
// An RCV container: start information, driving-record document and the record walk, from
// memory and through a file.
std::string checkRcv(std::string_view bytes, const std::string& scratch);
// One telemetry payload of an MP4 as its records line and as the family it tells; the first 8
// bytes (little-endian) are the payload's time in milliseconds, the rest the payload.
std::string checkSubtitleRecords(std::string_view bytes, const std::string& scratch);
// One telemetry payload as the on-screen display reads and lays it out.
std::string checkOsdRecords(std::string_view bytes, const std::string& scratch);
// A path as the start time of an export is read from the camera's file name.
std::string checkCameraName(std::string_view bytes, const std::string& scratch);
// An H.264 frame of an RCV conversion, for its parameter sets.
std::string checkH264Scan(std::string_view bytes, const std::string& scratch);

// Writes the bytes to the path whole; false when that fails.
bool writeScratch(const std::string& path, std::string_view bytes);

}  // namespace zavix::fuzz
