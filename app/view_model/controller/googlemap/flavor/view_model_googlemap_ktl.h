#pragma once
// The map markers of one KTL frame: one per active event of its event block.

#include <vector>

#include "app/model/report/drv/frame_data.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"

namespace zavix::app {

// The markers in the order of the family's rows; repeats are thinned through slotTable. time is
// the record's time value (see the controller's marker gaps for its unit).
std::vector<MapMarkerData> ktlGetMarkerDataList(UserGoogleMapController& controller, const KTLDrvFrame& record,
                                                PreEventSlots& slotTable, LatLng fallback, double time);

}  // namespace zavix::app
