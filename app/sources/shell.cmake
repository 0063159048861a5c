# Start-up, the main controller, the main screen with its app bar and menus.
list(APPEND ZAVIX_APP_SOURCES
  main.cpp
  view_model/controller/main/main_controller.cpp
  view_model/controller/main/main_controller.h
)
