# The information panel: the sensor column with its seeking and the event area beside it.
list(APPEND ZAVIX_APP_SOURCES
  view/info/info_screen.cpp
  view/info/info_screen.h
  view/info/sensor_graph_view.cpp
  view/info/sensor_graph_view.h
)
