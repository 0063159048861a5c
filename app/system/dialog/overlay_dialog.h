#pragma once
// The shared frame of the application's own dialogs: a dialog that covers its window as a child
// widget, over a black barrier, optionally with a blurred picture of the window behind it. Kept as
// a real QDialog (opened with open(), reporting through finished()) so that callers and tests can
// drive it without nested event loops. Lives on the UI thread.

#include <optional>
#include <vector>

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QString>

class QGraphicsBlurEffect;
class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace zavix::app {

// The widget a dialog is shown over: the given one while it is alive, else the application's
// active window, else its first visible top-level window; null when there is none.
QWidget* dialogContext(QWidget* context);

class OverlayDialog : public QDialog {
  Q_OBJECT
 public:
  enum class Backdrop {
    Shade,         // the barrier alone, at once, over the live window
    BlurAndFade,   // the window's picture blurred behind the barrier, fading in
  };

  // window: the top-level widget to cover.
  OverlayDialog(QWidget* window, Backdrop backdrop);
  ~OverlayDialog() override;

  // The dialog's card, centred over the barrier. The dialog takes it.
  void setPanel(QWidget* panel);
  // Covers the window, registers as the topmost open dialog and opens.
  void openOverWindow();
  // Ends the dialog with this answer (none: closed from outside).
  void finishWith(std::optional<QString> answer);
  std::optional<QString> answer() const { return answer_; }

  // The application's own dialogs that are open, bottom first.
  static std::vector<OverlayDialog*> openDialogs();
  static OverlayDialog* topmost();

  // Barrier and blur at the end of the opening transition.
  static constexpr double kBarrierOpacity = 0.38;
  static constexpr double kFinalBlurSigma = 4.0;
  static constexpr int kOpenMilliseconds = 500;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  class Picture;
  void setProgress(double progress);
  void unregister();

  QPointer<QWidget> window_;
  // Where the keyboard was before the dialog took it; it goes back there when the dialog ends.
  QPointer<QWidget> focusBefore_;
  Backdrop backdrop_;
  Picture* picture_ = nullptr;
  QWidget* panel_ = nullptr;
  QGraphicsBlurEffect* blur_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;
  QVariantAnimation* opening_ = nullptr;
  double progress_ = 1.0;
  std::optional<QString> answer_;
};

}  // namespace zavix::app
