# The video area: pictures by layout, the overlay and the controls.
list(APPEND ZAVIX_APP_SOURCES view/video/video_screen_stub.cpp)
