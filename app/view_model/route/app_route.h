#pragma once
// The screens the application can show by name. There is one: the main screen, which is also
// where the application starts.

#include <QString>

class QWidget;

namespace zavix {
class MethodChannel;
}

namespace zavix::app {

namespace AppRoute {
inline const QString main = QStringLiteral("/main");
inline const QString initial = main;
}  // namespace AppRoute

// The screen of a route, parented to parent; null for a name that is no route.
QWidget* buildRoute(const QString& route, MethodChannel& channel, QWidget* parent);

}  // namespace zavix::app
