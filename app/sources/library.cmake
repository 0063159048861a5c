# Recording names, the recording lists and the loaders.
list(APPEND ZAVIX_APP_SOURCES
  model/file_list/file_list_model.h
  model/file_list/sd_card_info.h
  model/file_list/sd_card_info.cpp
  view_model/controller/file_list/side_bar_controller.cpp
  view_model/controller/file_list/side_bar_controller.h
  view_model/controller/file_list/side_bar_controller_loading.cpp
  view_model/controller/file_list/side_bar_controller_list.cpp
  view_model/controller/file_list/extension_sd_card.cpp
  view_model/controller/file_list/extension_recover.cpp
  view/file_list/recover_dialog.cpp
  view/file_list/recover_dialog.h
  view/file_list/file_type_dialog.cpp
  view/file_list/file_type_dialog.h
  view/file_list/file_loading_dialog.cpp
  view/file_list/file_loading_dialog.h
  view/file_list/sd_card_loading_dialog.cpp
  view/file_list/sd_card_loading_dialog.h
)
# Exporting a recording's track from the file list.
list(APPEND ZAVIX_APP_SOURCES
  view_model/controller/file_list/extension_track_export.cpp
  view/file_list/track_export_dialog.cpp
  view/file_list/track_export_dialog.h
)
