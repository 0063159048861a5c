# The players of the loaded recording and the MP4 and RCV loading paths.
list(APPEND ZAVIX_APP_SOURCES
  model/video/load_rcv_struct.h
  model/video/video_screen_type.h
  view_model/controller/video/extension_video_mp4.cpp
  view_model/controller/video/event_navigation.cpp
  view_model/controller/video/event_navigation.h
  view_model/controller/video/extension_video_rcv.cpp
  view_model/controller/video/main_video_controller.cpp
  view_model/controller/video/main_video_controller.h
  view_model/controller/video/review_tools.cpp
  view_model/controller/video/review_tools.h
  view_model/controller/video/notifier/player_notifier.h
  view_model/controller/video/overlay_video_controller.cpp
  view_model/controller/video/overlay_video_controller.h
  view_model/controller/video/snapshot.cpp
  view_model/controller/video/snapshot.h
)
