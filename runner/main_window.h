#pragma once
// The viewer's one top-level window. It has no system frame (the application module
// draws its own title bar) and stays hidden until the application module shows it.
// Lives on the UI thread.

#include <QIcon>
#include <QWidget>

namespace zavix {

inline constexpr const char* kWindowTitle = "Zavix Viewer";

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);

 protected:
  // A close that nobody refused ends the event loop, even while dialogs are still open.
  void closeEvent(QCloseEvent* event) override;
};

struct NativeServices;

// Binds the channel's window services to this window: the caption, and the size of the screen
// it is on.
void addWindowServices(NativeServices& services, QWidget& window);

// The program's icon, drawn so that it needs no image files.
QIcon applicationIcon();

}  // namespace zavix
