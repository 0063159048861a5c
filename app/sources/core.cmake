# The info controller (the telemetry and driving-record models are built in zavix_telemetry), the registry and the small controllers.
list(APPEND ZAVIX_APP_SOURCES
  model/subtitle_data/info/info_images.cpp
  model/subtitle_data/info/info_images.h
  view_model/controller/info/info_data_controller.cpp
  view_model/controller/info/extension_subtitle_mp4.cpp
  view_model/controller/info/extension_subtitle_rcv.cpp
  view_model/controller/info/info_data_controller.h
  view_model/controller/controller_registry.h
  view_model/controller/report/info/report_info_data_controller.h
)
