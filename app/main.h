#pragma once
// Entry of the application module. The runner creates the window and the channel and
// hands them over; from here on the module reaches native work only through the channel.

#include <string>

#include <QStringList>
#include <vector>

class QWidget;


namespace zavix {
class MethodChannel;
}

namespace zavix::app {

struct AppHost {
  MethodChannel& channel;               // "com.zavix.viewer", lives as long as the process
  QWidget& window;                      // the runner's main window, hidden until shown here
  std::vector<std::string> arguments;   // command-line arguments after the program name, UTF-8
};

// Builds the main screen into the window and shows it. Returns 0, or non-zero when the
// module cannot start (the runner then exits with 1).
int appMain(AppHost& host);

// Ends the application without the close confirmation, as a confirmed close would: the players
// are disposed, this run's temporary files deleted, and the event loop told to exit with exitCode.
void quitApp(QWidget& window, int exitCode);

// Deletes every temporary file this run wrote. Every way out of the viewer runs it; a second call
// finds nothing to do.
void cleanUpApp();

// Command-line arguments as absolute paths (relative ones against the working folder); empty
// arguments are dropped.
QStringList absolutePaths(const std::vector<std::string>& arguments);

}  // namespace zavix::app
