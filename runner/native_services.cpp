#include "runner/native_services.h"

namespace zavix {

std::atomic<bool> backupRunning{false};

NativeServices defaultNativeServices() {
  // The conversions join this table as they become available; until then their channel
  // methods answer not-implemented.
  return NativeServices{};
}

}  // namespace zavix
