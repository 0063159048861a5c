/*
 * Turns durations, speeds, dates and paths into the form shown or stored, and shows a banner as a
 * child widget of a window. The two banner functions share currentSnackBar(), a guarded pointer
 * that turns null by itself once the banner is deleted. Both get the window through dialogContext,
 * build a SnackBar, show it and start a timer that closes it. Closing also deletes it, because the
 * banner sets WA_DeleteOnClose.
 */
#include "app/utils/global/utils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QDateTime>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/system/dialog/overlay_dialog.h"

namespace zavix::app {

namespace {

// Two is a minimum width, not a limit: 7 gives "07", 100 stays "100".
QString twoDigits(std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The banner: a dark rounded card near the bottom of the window that ignores the mouse.
class SnackBar : public QWidget {
 public:
  SnackBar(const QString& title, const QString& message, QWidget* window, const QString& actionText = {},
           std::function<void()> action = {})
      : QWidget(window) {
    setObjectName("snackBar");
    setAccessibleName(title + QStringLiteral(": ") + message);
    // A plain banner lets clicks through to what lies below; one with a button takes them.
    if (!action) setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("QLabel { background: transparent; color: #E6E8EB; }"
                                 "QPushButton { background: #4A5260; color: #FFFFFF; border: none;"
                                 " border-radius: 4px; padding: 4px 14px; }"
                                 "QPushButton:focus, QPushButton:hover { background: #5C6677; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(2);
    auto* head = new QLabel(title, this);
    head->setObjectName("snackBarTitle");
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    auto* body = new QLabel(message, this);
    body->setObjectName("snackBarMessage");
    body->setWordWrap(true);
    column->addWidget(head);
    column->addWidget(body);
    if (action) {
      auto* button = new QPushButton(actionText, this);
      button->setObjectName("snackBarAction");
      button->setAccessibleName(actionText);
      button->setCursor(Qt::PointingHandCursor);
      column->addWidget(button, 0, Qt::AlignRight);
      // The banner closes before action runs, so action may call snackBar itself: a banner still
      // visible would make that call return false. Deletion on close is deferred, so the captured
      // action is still alive here.
      connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
        close();
        action();
      });
    }
    // A child widget is not told when its parent is resized, so the banner watches the window and
    // places itself again.
    window->installEventFilter(this);
    place();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x32, 0x38, 0x41, 235));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
  }

 private:
  void place() {
    const QWidget* window = parentWidget();
    // At most 420 wide, else 16 free on each side: a window 400 wide gives 368. Below 152 the
    // width stays 120.
    const int width = std::min(420, std::max(120, window->width() - 32));
    // The message wraps, so its height depends on the width chosen above.
    const int height = std::max(layout()->heightForWidth(width), layout()->sizeHint().height());
    setGeometry((window->width() - width) / 2, window->height() - height - 24, width, height);
    raise();
  }
};

QPointer<QWidget>& currentSnackBar() {
  static QPointer<QWidget> bar;
  return bar;
}

}  // namespace

QString Util::formatDuration(std::chrono::microseconds duration) {
  std::int64_t ms = std::max<std::int64_t>(0, duration.count() / 1000);
  // Rounds up to the next 100 ms after dropping the microseconds: 59,901 ms becomes 60,000 and
  // reads 01:00, while 59,900 ms stays and reads 00:59.
  ms = (ms + 99) / 100 * 100;
  const std::int64_t s = ms / 1000;
  const QString hours = twoDigits(s / 3600);
  const QString minutes = twoDigits(s % 3600 / 60);
  const QString seconds = twoDigits(s % 60);
  if (hours == QLatin1String("00")) return minutes + QLatin1Char(':') + seconds;
  return hours + QLatin1Char(':') + minutes + QLatin1Char(':') + seconds;
}

double Util::kmToMph(double kmh) {
  if (kmh == 0) return 0;
  return std::round(kmh / 1.609344);
}

QString Util::dateTimeToString(const QDateTime& dateTime) {
  return dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool Util::snackBar(const QString& title, const QString& message, QWidget* context) {
  // Visibility is tested as well as the pointer, since a closed banner can exist a little longer
  // until its deletion is carried out.
  if (currentSnackBar() && currentSnackBar()->isVisible()) return false;
  QWidget* host = dialogContext(context);
  if (host == nullptr) return false;
  auto* bar = new SnackBar(title, message, host->window());
  currentSnackBar() = bar;
  bar->show();
  // With bar as the context object, the timer's call is dropped if the banner has been deleted
  // first.
  QTimer::singleShot(kSnackBarMilliseconds, bar, [bar] { bar->close(); });
  return true;
}

bool Util::snackBarWithAction(const QString& title, const QString& message, const QString& actionText,
                              std::function<void()> action, QWidget* context) {
  QWidget* host = dialogContext(context);
  if (host == nullptr) return false;
  // Comes after the host check, so a call that finds no window leaves the showing banner alone.
  if (currentSnackBar()) currentSnackBar()->close();
  auto* bar = new SnackBar(title, message, host->window(), actionText, std::move(action));
  currentSnackBar() = bar;
  bar->show();
  QTimer::singleShot(kActionSnackBarMilliseconds, bar, [bar] { bar->close(); });
  return true;
}

QString Util::removeTrailingBackslash(const QString& text) {
  // Only one separator goes: "a//" becomes "a/", and "/" alone becomes empty.
  if (text.endsWith(QLatin1Char('\\')) || text.endsWith(QLatin1Char('/'))) return text.chopped(1);
  return text;
}

}  // namespace zavix::app
