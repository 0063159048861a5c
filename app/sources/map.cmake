# The map's controller: the track, the car, the camera and the event markers of each family.
list(APPEND ZAVIX_APP_SOURCES
  model/googlemap/polyline_data.h
  view_model/controller/googlemap/google_map_controller.cpp
  view_model/controller/googlemap/google_map_controller.h
  view_model/controller/googlemap/extension_google_map_mp4.cpp
  view_model/controller/googlemap/extension_google_map_rcv.cpp
  view_model/controller/googlemap/flavor/view_model_googlemap_common.cpp
  view_model/controller/googlemap/flavor/view_model_googlemap_common.h
  view_model/controller/googlemap/flavor/view_model_googlemap_vigl.cpp
  view_model/controller/googlemap/flavor/view_model_googlemap_vigl.h
  view_model/controller/googlemap/flavor/view_model_googlemap_ktl.cpp
  view_model/controller/googlemap/flavor/view_model_googlemap_ktl.h
)
