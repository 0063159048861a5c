// Placeholder until the file list panel is built.
#include <QWidget>

#include "app/view/main/screen_parts.h"

namespace zavix::app {

QWidget* createFileListScreen(ControllerRegistry&, MethodChannel&) { return new QWidget; }

}  // namespace zavix::app
