#include "app/main.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/window_frame.h"
#include "runner/channel/method_channel.h"
#include "zavix/version.h"

namespace zavix::app {

namespace {

constexpr int kTitleBarHeight = 32;
constexpr int kResizeBorder = 4;

// A window button that paints its own glyph, so it needs no image files and reads the
// same at every scale.
class WindowButton : public QToolButton {
 public:
  enum class Glyph { Minimize, Maximize, Close };

  WindowButton(Glyph glyph, const QString& name, QWidget* parent) : QToolButton(parent), glyph_(glyph) {
    setAccessibleName(name);
    setToolTip(name);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(46, kTitleBarHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) p.fillRect(rect(), glyph_ == Glyph::Close ? QColor(0xc4, 0x2b, 0x1c) : QColor(255, 255, 255, 30));
    p.setPen(QPen(QColor(0xe6, 0xe8, 0xeb), 1.2));
    const QPointF c = QRectF(rect()).center();
    const qreal r = 5;
    switch (glyph_) {
      case Glyph::Minimize:
        p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        break;
      case Glyph::Maximize:
        p.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
        break;
      case Glyph::Close:
        p.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
        p.drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
        break;
    }
  }

 private:
  Glyph glyph_;
};

QWidget* buildTitleBar(QWidget& window) {
  auto* bar = new QWidget(&window);
  bar->setObjectName("titleBar");
  bar->setAccessibleName("Title bar");
  bar->setFixedHeight(kTitleBarHeight);
  bar->setAutoFillBackground(true);
  QPalette pal = bar->palette();
  pal.setColor(QPalette::Window, QColor(0x16, 0x1b, 0x22));
  pal.setColor(QPalette::WindowText, QColor(0xe6, 0xe8, 0xeb));
  bar->setPalette(pal);

  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(12, 0, 0, 0);
  layout->setSpacing(0);

  auto* title = new QLabel(window.windowTitle(), bar);
  title->setObjectName("windowTitle");
  title->setAccessibleName(window.windowTitle());
  // Follows the window's caption, which the application sets later through the channel.
  QObject::connect(&window, &QWidget::windowTitleChanged, title, &QLabel::setText);
  layout->addWidget(title);
  layout->addStretch(1);

  auto* minimize = new WindowButton(WindowButton::Glyph::Minimize, "Minimize", bar);
  auto* maximize = new WindowButton(WindowButton::Glyph::Maximize, "Maximize", bar);
  auto* close = new WindowButton(WindowButton::Glyph::Close, "Close", bar);
  QObject::connect(minimize, &QToolButton::clicked, bar, [bar] { platform::minimizeWindow(bar); });
  QObject::connect(maximize, &QToolButton::clicked, bar, [bar] { platform::toggleMaximizeWindow(bar); });
  QObject::connect(close, &QToolButton::clicked, bar, [bar] { platform::closeWindow(bar); });
  layout->addWidget(minimize);
  layout->addWidget(maximize);
  layout->addWidget(close);

  platform::makeMoveArea(bar);
  return bar;
}

QWidget* buildCentralArea(QWidget& window) {
  auto* area = new QWidget(&window);
  area->setObjectName("mainArea");
  area->setAutoFillBackground(true);
  QPalette pal = area->palette();
  pal.setColor(QPalette::Window, QColor(0x22, 0x28, 0x31));
  pal.setColor(QPalette::WindowText, QColor(0xe6, 0xe8, 0xeb));
  area->setPalette(pal);

  auto* layout = new QVBoxLayout(area);
  layout->addStretch(1);
  auto* name = new QLabel("Zavix Viewer", area);
  QFont big = name->font();
  big.setPointSize(28);
  big.setBold(true);
  name->setFont(big);
  name->setAlignment(Qt::AlignCenter);
  name->setAccessibleName("Zavix Viewer");
  layout->addWidget(name);
  auto* version = new QLabel(QString("Version %1").arg(ZAVIX_VERSION), area);
  version->setAlignment(Qt::AlignCenter);
  version->setAccessibleName(version->text());
  layout->addWidget(version);
  layout->addStretch(1);
  return area;
}

}  // namespace

int appMain(AppHost& host) {
  QWidget& window = host.window;
  auto* layout = new QVBoxLayout(&window);
  // A thin margin that the window itself receives, so its edges can be grabbed for resizing.
  layout->setContentsMargins(kResizeBorder, kResizeBorder, kResizeBorder, kResizeBorder);
  layout->setSpacing(0);
  layout->addWidget(buildTitleBar(window));
  layout->addWidget(buildCentralArea(window), 1);

  window.setAutoFillBackground(true);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, QColor(0x16, 0x1b, 0x22));
  window.setPalette(pal);
  platform::makeResizeBorder(&window, kResizeBorder);

  window.show();
  return 0;
}

}  // namespace zavix::app
