# Start-up, the main controller, the main screen with its app bar and menus.
list(APPEND ZAVIX_APP_SOURCES
  main.cpp
  view/dialog/menu_button/menu_button.cpp
  view/dialog/menu_button/menu_button.h
  view/main/appbar.cpp
  view/main/appbar.h
  view/main/key_help.cpp
  view/main/key_help.h
  view/main/main_screen.cpp
  view/main/main_screen.h
  view/main/main_screen_parts.cpp
  view/main/main_screen_parts.h
  view/main/screen_parts.h
  view_model/controller/main/main_controller.cpp
  view_model/controller/main/main_controller.h
  view_model/route/app_route.cpp
  view_model/route/app_route.h
)
