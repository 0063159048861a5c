# The info panel's event area: the record's states as pictures, per family, and the speed bar.
list(APPEND ZAVIX_APP_SOURCES
  view/info/event/blinking_icon.cpp
  view/info/event/blinking_icon.h
  view/info/event/event_area_widgets.cpp
  view/info/event/event_area_widgets.h
  view/info/event/event_screen.cpp
  view/info/event/event_screen.h
  view/info/event/flavor/view_subtitle_info_common.cpp
  view/info/event/flavor/view_subtitle_info_common.h
  view/info/event/flavor/view_subtitle_info_ktl.cpp
  view/info/event/flavor/view_subtitle_info_ktl.h
  view/info/event/flavor/view_subtitle_info_vigl.cpp
  view/info/event/flavor/view_subtitle_info_vigl.h
)
