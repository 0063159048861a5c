#pragma once
// What a KTL driving-record frame shows: the ADAS and driver-state texts, the occurrences of the
// info panel's strips and of the event bars, and the strip pictures. Pure functions of the frame.

#include <string>
#include <vector>

#include "app/model/report/drv/frame_data.h"
#include "app/model/subtitle_data/data_struct_abstract.h"

namespace zavix::app::ViewModelSubtitleInfoKTL {

std::string getKTLEventStringADAS(const KTLDrvFrame& frame);
std::string getKTLEventStringDSM(const KTLDrvFrame& frame);

// The strips' occurrences, one per active event, level 1.
std::vector<EventImageData> ktlEventImageData(const KTLDrvFrame& frame, double t);
// The bars' occurrences: events, the lane-line pair, the headway state and the speed limit.
std::vector<EventImageData> ktlPreLoadEventImageData(const KTLDrvFrame& frame, double t);

// The lane-line occurrence for a pair of line states, if that pair has one.
struct LaneLineCell {
  bool present = false;
  InfoImageNumber image = InfoImageNumber::LDW;
  int64_t level = 0;
};
LaneLineCell laneLineOccurrence(LineState left, LineState right);

// The strip picture of an occurrence, a path under "assets/drv/".
std::string getInfoImage(const EventImageData& occurrence);

}  // namespace zavix::app::ViewModelSubtitleInfoKTL
