#pragma once
// zavix_cli track: a recording's track, events and telemetry as GPX, KML, GeoJSON or CSV.

namespace zavix::cli {

// args: what follows "track" on the command line. Returns the exit status: 0 when every source
// was written, 1 when one failed (the others are still written), 2 for a usage error.
int runTrackCommand(int argc, char** argv);
void printTrackUsage();

}  // namespace zavix::cli
