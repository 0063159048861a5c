# The map view and what it draws with: included by platform/CMakeLists.txt into zavix_platform.
target_sources(zavix_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/geo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/marker_clusters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polyline_simplify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_view.cpp
)
target_link_libraries(zavix_platform PUBLIC Qt6::Network)
