#pragma once
// The parameter sets of an H.264 frame in Annex-B form, as the recorders write them in-band
// before every key frame.

#include <string>

namespace zavix::media {

// The SPS and PPS units of an Annex-B frame, each behind a 4-byte start code; empty unless
// the frame carries both.
std::string parameterSetsOf(const std::string& frame);

}  // namespace zavix::media
