#pragma once
// zavix_cli recover: rebuilds recordings cut by power loss, each against a healthy recording
// of the same camera.

#include <string>
#include <vector>

namespace zavix::cli {

// args: what follows "recover" on the command line. Prints one JSON line per source (the
// recovery's reply plus "src"). Returns 0 when every source was recovered, 1 when one was not
// (the others are still recovered), 2 for a usage error.
int runRecoverCommand(int argc, char** argv);
void printRecoverUsage();

// What a recording's name says about where it came from: the moment "YYYYMMDD_HHMMSS" and
// the camera ("CH0", "F", "R", ...; empty when the name shows none). time is empty for a
// name outside the cameras' conventions.
struct RecordingName {
  std::string time;
  std::string camera;
};
RecordingName parseRecordingName(const std::string& fileName);

// The healthy recordings in the source's folder taken by the same camera, nearest in time
// first (the earlier one first on a tie); the source and recovered copies are left out.
std::vector<std::string> referenceCandidates(const std::string& source);

}  // namespace zavix::cli
