/*
 * Builds values from single bytes by shifts, so the host's byte order does not matter; the 64-bit
 * readers rest on le32.
 */
#pragma once
// Little-endian fields at fixed offsets, read without alignment assumptions.

#include <cstdint>
#include <cstring>

namespace zavix::media {

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) {
  // Widened first, since a byte of 0x80 or more shifted by 24 would overflow int.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }
inline double leDouble(const uint8_t* p) {
  uint64_t bits = le64(p);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace zavix::media
