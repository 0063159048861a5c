#include "app/system/dialog/overlay_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QDragEnterEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace zavix::app {

namespace {

// Bottom first; dialogs leave it when they finish or go.
std::vector<QPointer<OverlayDialog>>& registry() {
  static std::vector<QPointer<OverlayDialog>> dialogs;
  return dialogs;
}

// QGraphicsBlurEffect takes a radius; this is the usual radius for a Gaussian sigma
// (sigma = 0.57735 * radius + 0.5), so the picture matches a blur given by its sigma.
double blurRadiusForSigma(double sigma) {
  return sigma <= 0.5 ? 0.0 : (sigma - 0.5) / 0.57735;
}

bool isAlive(QWidget* widget) {
  // A stale pointer is only compared, never followed.
  return widget != nullptr && QApplication::allWidgets().contains(widget);
}

}  // namespace

QWidget* dialogContext(QWidget* context) {
  if (isAlive(context)) return context;
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = top->windowType();
    if (top->isVisible() && (type == Qt::Window || type == Qt::Dialog)) return top;
  }
  return nullptr;
}

// The window's picture taken just before the dialog opened, with the barrier over it.
class OverlayDialog::Picture : public QWidget {
 public:
  Picture(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setShade(double opacity) {
    shade_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!picture_.isNull()) p.drawPixmap(rect(), picture_);
    p.fillRect(rect(), QColor(0, 0, 0, qRound(255 * shade_)));
  }

 private:
  QPixmap picture_;
  double shade_ = 0;
};

OverlayDialog::OverlayDialog(QWidget* window, Backdrop backdrop)
    : QDialog(window), window_(window), backdrop_(backdrop) {
  // A child of the window rather than a window of its own: it then covers exactly the window,
  // on every platform, and moves with it.
  setWindowFlags(Qt::Widget);
  setAttribute(Qt::WA_NoSystemBackground);
  setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  if (window) window->installEventFilter(this);
  connect(this, &QDialog::finished, this, [this] {
    unregister();
    // The keyboard goes back to where it was, not to whatever follows in the chain. The window's
    // own focus child counts, so this holds while the window is not the active one too.
    QWidget* focus = window_ ? window_->focusWidget() : QApplication::focusWidget();
    if (focusBefore_ && focusBefore_->isVisible() && (focus == nullptr || focus == this || isAncestorOf(focus)))
      focusBefore_->setFocus(Qt::OtherFocusReason);
    deleteLater();
  });
}

OverlayDialog::~OverlayDialog() { unregister(); }

void OverlayDialog::setPanel(QWidget* panel) {
  panel_ = panel;
  panel->setParent(this);
  static_cast<QGridLayout*>(layout())->addWidget(panel, 0, 0, Qt::AlignCenter);
}

void OverlayDialog::openOverWindow() {
  if (!window_) return;
  if (backdrop_ == Backdrop::BlurAndFade) {
    picture_ = new Picture(window_->grab(), this);
    blur_ = new QGraphicsBlurEffect(picture_);
    blur_->setBlurHints(QGraphicsBlurEffect::QualityHint);
    picture_->setGraphicsEffect(blur_);
    picture_->lower();
    if (panel_) {
      fade_ = new QGraphicsOpacityEffect(panel_);
      panel_->setGraphicsEffect(fade_);
    }
    opening_ = new QVariantAnimation(this);
    opening_->setStartValue(0.0);
    opening_->setEndValue(1.0);
    opening_->setDuration(kOpenMilliseconds);
    opening_->setEasingCurve(QEasingCurve::OutCubic);
    connect(opening_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setProgress(v.toDouble()); });
    connect(opening_, &QVariantAnimation::finished, this, [this] {
      // Drawn without the effect from here on: sharper text and cheaper repaints.
      if (panel_) panel_->setGraphicsEffect(nullptr);
      fade_ = nullptr;
    });
    setProgress(0.0);
  }
  setGeometry(window_->rect());
  registry().push_back(this);
  if (QWidget* focus = window_->focusWidget(); focus != nullptr && focus != this && !isAncestorOf(focus))
    focusBefore_ = focus;
  open();
  // QDialog places dialogs when shown; this one covers its window.
  setGeometry(window_->rect());
  raise();
  if (opening_) opening_->start();
  if (QWidget* first = nextInFocusChain(); first && isAncestorOf(first)) {
    first->setFocus(Qt::OtherFocusReason);
  } else {
    setFocus(Qt::OtherFocusReason);
  }
}

void OverlayDialog::finishWith(std::optional<QString> answer) {
  answer_ = std::move(answer);
  if (opening_) opening_->stop();
  done(answer_ ? QDialog::Accepted : QDialog::Rejected);
}

std::vector<OverlayDialog*> OverlayDialog::openDialogs() {
  std::vector<OverlayDialog*> out;
  for (const auto& d : registry()) {
    if (d) out.push_back(d.data());
  }
  return out;
}

OverlayDialog* OverlayDialog::topmost() {
  const auto open = openDialogs();
  return open.empty() ? nullptr : open.back();
}

void OverlayDialog::setProgress(double progress) {
  progress_ = progress;
  if (picture_) picture_->setShade(kBarrierOpacity * progress);
  if (blur_) blur_->setBlurRadius(blurRadiusForSigma(kFinalBlurSigma * progress));
  if (fade_) fade_->setOpacity(progress);
  update();
}

void OverlayDialog::unregister() {
  auto& r = registry();
  r.erase(std::remove_if(r.begin(), r.end(), [this](const QPointer<OverlayDialog>& d) { return d.isNull() || d == this; }),
          r.end());
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) setGeometry(window_->rect());
  return QDialog::eventFilter(watched, event);
}

void OverlayDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (picture_) picture_->setGeometry(rect());
}

void OverlayDialog::paintEvent(QPaintEvent*) {
  if (backdrop_ != Backdrop::Shade) return;
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, qRound(255 * kBarrierOpacity)));
}

void OverlayDialog::keyPressEvent(QKeyEvent* event) {
  // Only the dialog's own buttons close it.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// The barrier takes every click, so nothing behind it reacts and nothing outside closes it.
void OverlayDialog::mousePressEvent(QMouseEvent* event) { event->accept(); }
void OverlayDialog::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void OverlayDialog::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void OverlayDialog::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void OverlayDialog::wheelEvent(QWheelEvent* event) { event->accept(); }
// Files dropped while a dialog is open go nowhere.
void OverlayDialog::dragEnterEvent(QDragEnterEvent* event) {
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
}
void OverlayDialog::dragMoveEvent(QDragMoveEvent* event) {
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
}
void OverlayDialog::dropEvent(QDropEvent* event) {
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
}

bool OverlayDialog::focusNextPrevChild(bool next) {
  // Tab cycles among the dialog's own controls; the window behind is blocked.
  // Its own stops in the order they were made, however long the window's chain behind it is.
  QList<QWidget*> stops;
  for (QWidget* w : findChildren<QWidget*>()) {
    if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) stops.push_back(w);
  }
  if (stops.isEmpty()) return true;
  const int at = stops.indexOf(QApplication::focusWidget());
  const int n = static_cast<int>(stops.size());
  const int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  stops.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace zavix::app
