# Preferences, formatting helpers, the shared dialogs and texts, the locale and the resource.
list(APPEND ZAVIX_APP_SOURCES
  system/app/app_accessibility.h
  system/app/app_accessibility.cpp
  system/app/app_locale.h
  system/app/app_locale.cpp
  system/app/app_palette.h
  system/app/app_palette.cpp
  system/app/app_resources.h
  system/app/app_resources.cpp
  system/dialog/user_dialog.h
  system/dialog/user_dialog.cpp
  system/dialog/blur_dialog.h
  system/dialog/blur_dialog.cpp
  system/dialog/overlay_dialog.h
  system/dialog/overlay_dialog.cpp
  system/shared_preferences/preferences.h
  system/shared_preferences/preferences.cpp
  system/text/outline_text.h
  system/text/outline_text.cpp
  utils/global/app_version_info.h
  utils/global/app_version_info.cpp
  utils/global/bool_value_watcher.h
  utils/global/join.h
  utils/global/bool_value_watcher.cpp
  utils/global/key_temp_video_path.h
  utils/global/key_temp_video_path.cpp
  utils/global/new_file.h
  utils/global/new_file.cpp
  utils/global/temp_video_files.h
  utils/global/temp_video_files.cpp
  utils/global/utils.h
  utils/global/utils.cpp
  view/file_list/text_item_with_tooltip.h
  view/file_list/text_item_with_tooltip.cpp
)

# The build number of the version text, counted once for the whole build (cmake/Version.cmake).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/zavix/build_number.h
  CONTENT "#pragma once\n#define ZAVIX_BUILD_NUMBER \"@ZAVIX_BUILD_NUMBER@\"\n" @ONLY)
