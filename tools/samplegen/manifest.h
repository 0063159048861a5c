#pragma once
// The manifest: a JSON description of every packet written to the main
// telemetry track, for tests to compare a reader's output with.

#include <string>
#include <vector>

#include "tools/samplegen/mp4_writer.h"
#include "tools/samplegen/telemetry.h"

namespace zavix::samplegen {

bool writeManifest(const std::string& path, Family family, int timebaseDen, const std::vector<TelemetryPacket>& packets,
                   const Mp4Result& written, std::string& error);

}  // namespace zavix::samplegen
