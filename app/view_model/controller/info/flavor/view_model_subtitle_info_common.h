#pragma once
// What a TRAX or PRZ sample shows: its derived states, the overlay's event text and the event
// occurrences of the bars. Pure functions of the record.

#include <string>
#include <vector>

#include "app/model/subtitle_data/data_struct_abstract.h"
#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"

namespace zavix::app::ViewModelSubtitleInfoCommon {

// Vehicle-bus values are only trusted when both speed and RPM are there.
bool isCanValid(const TLGXDataStruct& r);
PCWState getCommonPCWState(const TLGXDataStruct& r);
bool getCommonBrake(const TLGXDataStruct& r);
bool getCommonSignalLeft(const TLGXDataStruct& r);
bool getCommonSignalRight(const TLGXDataStruct& r);
int64_t getCommonSpeedLimit(const TLGXDataStruct& r);  // 0: none
LDWState getCommonLDWState(const TLGXDataStruct& r);
CarState getCommonCarStateData(const TLGXDataStruct& r);

std::string getCommonEventString(const TLGXDataStruct& r);
std::vector<EventImageData> commonEventImageData(const TLGXDataStruct& r, double t);

}  // namespace zavix::app::ViewModelSubtitleInfoCommon
