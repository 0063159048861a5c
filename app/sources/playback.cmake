# The players of the loaded recording and the MP4 and RCV loading paths.
list(APPEND ZAVIX_APP_SOURCES
  model/video/video_screen_type.h
  view_model/controller/video/main_video_controller.cpp
  view_model/controller/video/main_video_controller.h
)
