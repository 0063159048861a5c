# The sensor graphs of the info panel: the G-sensor chart, the event bars of each family, the
# playback cursor and their composition with its cached picture.
list(APPEND ZAVIX_APP_SOURCES
  view/info/gsensor_grapth/gsensor_graph.cpp
  view/info/gsensor_grapth/gsensor_graph.h
  view/info/gsensor_grapth/abstract_event_bar_graph.cpp
  view/info/gsensor_grapth/abstract_event_bar_graph.h
  view/info/gsensor_grapth/trax/trax_event_bar_graph.cpp
  view/info/gsensor_grapth/trax/trax_event_bar_graph.h
  view/info/gsensor_grapth/vigl/vigl_event_bar_graph.cpp
  view/info/gsensor_grapth/vigl/vigl_event_bar_graph.h
  view/info/gsensor_grapth/ktl/ktl_event_bar_graph.cpp
  view/info/gsensor_grapth/ktl/ktl_event_bar_graph.h
  view/info/gsensor_grapth/marker_bar_graph.cpp
  view/info/gsensor_grapth/marker_bar_graph.h
  view/info/gsensor_grapth/sensor_area_painter.cpp
  view/info/gsensor_grapth/sensor_area_painter.h
)
