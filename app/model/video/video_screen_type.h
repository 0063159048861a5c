#pragma once

namespace zavix::app {

// Which pictures the video area shows: the front channel, the rear channel, or both side by side.
enum class VideoScreenType { FRONT, REAR, DUAL };

}  // namespace zavix::app
