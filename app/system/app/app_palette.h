#pragma once
// The application's dark colours as a palette for everything that draws with the style: Qt's
// own dialogs (the file and folder pickers), tooltips, scroll bars and inputs without a style
// sheet. Lives on the UI thread.

#include <QPalette>

namespace zavix::app {

QPalette appPalette();

// Gives the application the palette and a style that honours it (Fusion: the platform's own
// style may ignore the palette and draw light dialogs in a dark application).
void applyAppPalette();

}  // namespace zavix::app
