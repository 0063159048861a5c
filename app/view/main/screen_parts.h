#pragma once
// The parts the main screen is made of, each built by its own area of the module. Every factory
// returns a widget without a parent; the main screen takes it into its layout.

class QWidget;

namespace zavix {
class MethodChannel;
}

namespace zavix::app {

class ControllerRegistry;

// The video area: pictures, overlay and controls, or its empty face while nothing is loaded.
QWidget* createVideoScreen(ControllerRegistry& controllers, MethodChannel& channel);
// The side bar: the map pane, the tabs with their rows and the bottom bar.
QWidget* createFileListScreen(ControllerRegistry& controllers, MethodChannel& channel);

}  // namespace zavix::app
