// Drives the container walk, its start information and its driving-record document with
// arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/rcv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zavix::media::readRcvStartInfo(zavix::media::ByteSource::fromMemory(bytes), "fuzz");
  zavix::media::buildRcvDrvDocument(zavix::media::ByteSource::fromMemory(bytes));
  return 0;
}
