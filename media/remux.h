#pragma once
// Rewrites an MP4 recording into a fresh container with its index at the front, copying
// every packet unchanged.

#include <string>

namespace zavix::media {

// 0 on success; -1 the source cannot be opened or probed, -2 the output cannot be set up,
// -3 the destination cannot be opened, -4 the header cannot be written, -5 a packet or
// the trailer could not be written (the destination is removed then: it would be cut short).
int remuxFastStart(const std::string& source, const std::string& destination);

}  // namespace zavix::media
