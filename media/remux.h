#pragma once
// Rewrites an MP4 recording into a fresh container with its index at the front, copying
// every packet unchanged.

#include <string>

namespace zavix::media {

class TemporaryOutput;

// 0 on success; -1 the source cannot be opened or probed, -2 the output cannot be set up,
// -3 the destination cannot be opened, -4 the header cannot be written, -5 a packet or
// the trailer could not be written, -6 the destination is the source. The destination is
// replaced only by a whole file; on any failure it is left as it was.
int remuxFastStart(const std::string& source, const std::string& destination);

// The same remux into an output the caller has checked and created; the container follows
// the output's destination name. Nothing is committed: that is the caller's step.
int remuxFastStartInto(const std::string& source, const TemporaryOutput& output);

}  // namespace zavix::media
