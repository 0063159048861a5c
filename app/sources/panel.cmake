# The file list panel: map pane, tabs, rows, bottom bar and the map splitter.
list(APPEND ZAVIX_APP_SOURCES
  view/file_list/add_files_overlay.cpp
  view/file_list/add_files_overlay.h
  view/file_list/file_list_row_delegate.cpp
  view/file_list/file_list_row_delegate.h
  view/file_list/file_list_row_model.cpp
  view/file_list/file_list_row_model.h
  view/file_list/file_list_screen.cpp
  view/file_list/file_list_screen.h
  view/file_list/file_list_style.h
  view/file_list/file_list_view.cpp
  view/file_list/file_list_view.h
  view/file_list/file_tab_view.cpp
  view/file_list/file_tab_view.h
  view/file_list/resize_bar.cpp
  view/file_list/resize_bar.h
  view/googlemap/google_map_screen.cpp
  view/googlemap/google_map_screen.h
)
