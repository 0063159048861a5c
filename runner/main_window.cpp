/*
 * Sets up the frameless main window, supplies the two services that depend on the desktop, and
 * draws the application icon in code. Closing the window ends the event loop. The services are
 * stored as functions in NativeServices, so they can be called without knowing the window class.
 */
#include "runner/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QGuiApplication>

#include "runner/native_services.h"

namespace zavix {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setWindowTitle(kWindowTitle);
  setWindowIcon(applicationIcon());
  setCursor(Qt::ArrowCursor);
  // Logical pixels: Qt applies the screen's scale factor itself.
  setGeometry(10, 10, 1280, 720);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A close that was refused leaves the program running.
  if (event->isAccepted()) QCoreApplication::quit();
}

void addWindowServices(NativeServices& services, QWidget& window) {
  // The stored function may outlive the window; the QPointer then turns null and the title is
  // ignored.
  QPointer<QWidget> target(&window);
  services.setWindowTitle = [target](const std::string& title) {
    if (target) target->setWindowTitle(QString::fromStdString(title));
  };
  services.monitorSize = [](double& width, double& height) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return false;
    // Device pixels, as the screen's own metrics count them.
    const QSizeF size = QSizeF(screen->geometry().size()) * screen->devicePixelRatio();
    // Example: a logical 1280 by 720 at a ratio of 1.5 is reported as 1920 by 1080.
    width = size.width();
    height = size.height();
    return true;
  };
}

QIcon applicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All shapes are fractions of s, so each size is drawn sharply instead of being scaled.
    const qreal s = size;
    // A camera body with a lens: the recorder the program reads.
    QPainterPath body;
    body.addRoundedRect(QRectF(s * 0.06, s * 0.22, s * 0.88, s * 0.62), s * 0.12, s * 0.12);
    p.fillPath(body, QColor(0x1f, 0x6f, 0xd1));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf4, 0xf6, 0xf8));
    p.drawEllipse(QPointF(s * 0.5, s * 0.53), s * 0.24, s * 0.24);
    p.setBrush(QColor(0x10, 0x1c, 0x2c));
    p.drawEllipse(QPointF(s * 0.5, s * 0.53), s * 0.15, s * 0.15);
    p.setBrush(QColor(0xe5, 0x3b, 0x3b));
    p.drawEllipse(QPointF(s * 0.80, s * 0.33), s * 0.05, s * 0.05);
    // The painter must let go of the pixmap before the icon takes it.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace zavix
