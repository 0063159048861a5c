# The file list panel: map pane, tabs, rows, bottom bar and the map splitter.
list(APPEND ZAVIX_APP_SOURCES view/file_list/file_list_screen_stub.cpp)
