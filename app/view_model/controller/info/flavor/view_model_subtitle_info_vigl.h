#pragma once
// What a VIGL sample shows: the driver-state flags from its bit sets, the overlay's event text
// and the event occurrences of the bars. Pure functions of the record.

#include <string>
#include <vector>

#include "app/model/subtitle_data/data_struct_abstract.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"

namespace zavix::app {

namespace ViewModelSubtitleInfoVIGL {

bool isDistraction(const VIGLDataStruct& r);
bool isDrowsiness(const VIGLDataStruct& r);
bool isYawning(const VIGLDataStruct& r);
bool isPhone(const VIGLDataStruct& r);
bool isSmoking(const VIGLDataStruct& r);
bool isNoSeatbelt(const VIGLDataStruct& r);

std::string getVIGLEventString(const VIGLDataStruct& r);

}  // namespace ViewModelSubtitleInfoVIGL

// Kept beside the flags it is made of; the info screens call it under this name.
namespace ViewSubtitleInfoVIGL {

std::vector<EventImageData> viglEventImageData(const VIGLDataStruct& r, double t);

}  // namespace ViewSubtitleInfoVIGL

}  // namespace zavix::app
