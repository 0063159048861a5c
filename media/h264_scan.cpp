#include "media/h264_scan.h"

#include <cstdint>
#include <vector>

namespace zavix::media {

std::string parameterSetsOf(const std::string& frame) {
  const auto* p = reinterpret_cast<const uint8_t*>(frame.data());
  const size_t n = frame.size();
  // Start of each unit (the byte after its start code).
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= n; ++i) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  std::string sets;
  bool sps = false, pps = false;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : n;
    // The zero bytes before the next start code (a 4-byte code's first byte, trailing
    // zeros) belong to no unit.
    while (end > starts[k] && p[end - 1] == 0) --end;
    if (end <= starts[k]) continue;
    const int type = p[starts[k]] & 0x1F;
    if (type != 7 && type != 8) continue;
    (type == 7 ? sps : pps) = true;
    sets.append("\0\0\0\1", 4);
    sets.append(frame, starts[k], end - starts[k]);
  }
  return sps && pps ? sets : std::string();
}

}  // namespace zavix::media
