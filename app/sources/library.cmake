# Recording names, the recording lists and the loaders.
list(APPEND ZAVIX_APP_SOURCES
  model/file_list/file_list_model.h
  view_model/controller/file_list/side_bar_controller.cpp
  view_model/controller/file_list/side_bar_controller.h
)
list(APPEND ZAVIX_APP_SOURCES view_model/controller/file_list/side_bar_controller_ops_stub.cpp)
