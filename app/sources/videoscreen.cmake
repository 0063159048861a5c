# The video area: pictures by layout, the overlay and the controls.
list(APPEND ZAVIX_APP_SOURCES
  view/video/video_screen.cpp
  view/video/video_screen.h
  view/video/controls/view_controls.cpp
  view/video/controls/view_controls.h
  view/video/overlay/video_overlay_screen.cpp
  view/video/overlay/video_overlay_screen.h
  view/video/overlay/extension_video_overlay.cpp
  view/video/overlay/extension_video_overlay.h
  view/video/sub_widget/play_pause_widget.cpp
  view/video/sub_widget/play_pause_widget.h
  view/video/sub_widget/video_progress_bar.cpp
  view/video/sub_widget/video_progress_bar.h
  view/video/sub_widget/control_icons.cpp
  view/video/sub_widget/control_icons.h
)
