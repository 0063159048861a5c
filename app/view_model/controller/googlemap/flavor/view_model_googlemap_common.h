#pragma once
// The map markers of one TRAX or PRZ record: brake, speed-limit sign, headway and lane.

#include <vector>

#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"

namespace zavix::app {

// The markers in the order of the family's rows; repeats are thinned through slotTable. time is
// the record's time value (see the controller's marker gaps for its unit).
std::vector<MapMarkerData> commonGetMarkerDataList(UserGoogleMapController& controller, const TLGXDataStruct& record,
                                                   PreEventSlots& slotTable, LatLng fallback, double time);

}  // namespace zavix::app
