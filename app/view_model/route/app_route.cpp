/*
 * Compares the name with the one known route and builds a new screen per call.
 */
#include "app/view_model/route/app_route.h"

#include "app/view/main/main_screen.h"

namespace zavix::app {

QWidget* buildRoute(const QString& route, MethodChannel& channel, QWidget* parent) {
  if (route == AppRoute::main) return new MainScreen(channel, parent);
  return nullptr;
}

}  // namespace zavix::app
