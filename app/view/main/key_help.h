#pragma once
// The overlay that lists every keyboard shortcut (F1 or "?"). Lives on the UI thread.

#include <vector>

class QWidget;

namespace zavix::app {

struct KeyHelpRow {
  const char* keys;  // as printed on the keys; not translated
  const char* id;    // translation id of what they do
};

// Every shortcut of the window, in the order the overlay shows them.
const std::vector<KeyHelpRow>& keyHelpRows();

// Opens the overlay over the context's window (object name "keyHelpDialog"); Escape, Return, a
// click or F1 again closes it. A second call while it is open closes it.
void toggleKeyHelp(QWidget* context);

}  // namespace zavix::app
