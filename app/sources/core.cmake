# Telemetry and driving-record models, the info controller, the registry and the small controllers.
list(APPEND ZAVIX_APP_SOURCES
  model/json_fields.cpp
  model/subtitle_data/data_struct_abstract.cpp
  model/subtitle_data/info/info_images.cpp
  model/subtitle_data/info/info_images.h
  model/subtitle_data/mp4/tlgx_data_struct.cpp
  model/subtitle_data/mp4/vigl_data_struct.cpp
  model/report/drv/event_data.cpp
  model/report/drv/frame_data.cpp
  model/report/drv/drv_data_struct.cpp
  view_model/controller/info/flavor/view_model_subtitle_info_common.cpp
  view_model/controller/info/flavor/view_model_subtitle_info_vigl.cpp
  view_model/controller/info/flavor/view_model_subtitle_info_ktl.cpp
  view_model/controller/info/subtitle_map.cpp
  view_model/controller/info/info_data_controller.cpp
  view_model/controller/info/extension_subtitle_mp4.cpp
  view_model/controller/info/extension_subtitle_rcv.cpp
  view_model/controller/info/info_data_controller.h
  view_model/controller/controller_registry.h
  view_model/controller/report/info/report_info_data_controller.h
)
