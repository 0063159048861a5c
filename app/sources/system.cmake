# Preferences, formatting helpers, the shared dialogs and texts.
list(APPEND ZAVIX_APP_SOURCES
  system/dialog/user_dialog.h
  system/dialog/blur_dialog.h
  system/dialog/dialog_stubs.cpp
)
