#pragma once
// What the RCV conversion request needs: the container, the two MP4 files to write, and the
// channel to ask on.

#include <cstdint>

#include <QString>

namespace zavix {
class MethodChannel;
}

namespace zavix::app {

struct LoadRCVStruct {
  QString source;            // the RCV file, forward slashes only
  QString frontDestination;  // temporary front MP4
  QString rearDestination;   // temporary rear MP4
  int32_t osd = 0;           // no telemetry drawn into the picture
  int32_t channels = 3;      // both channels wanted
  MethodChannel* channel = nullptr;
  // The channel's calls are asynchronous on the UI thread, so no worker and no token to bind
  // one to the channel are needed.
};

}  // namespace zavix::app
