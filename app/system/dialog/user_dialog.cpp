#include "app/system/dialog/user_dialog.h"

#include <exception>
#include <memory>
#include <utility>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/system/app/app_resources.h"
#include "app/system/dialog/overlay_dialog.h"
#include "app/utils/global/join.h"

namespace zavix::app {

namespace {

constexpr int kDialogWidth = 300;
constexpr qreal kCornerRadius = 20;
const QColor kDialogFace(0x23, 0x23, 0x23);
const QColor kOkGreen(0x30, 0xD1, 0x58);
const QColor kCancelGrey(0xD9, 0xD9, 0xD9);
const QColor kOkAccent(0x30, 0xB0, 0xC7);
const QColor kDivider(255, 255, 255, 40);
constexpr const char* kInfoIcon = ":/assets/common/common_popup_icon_info.png";
constexpr const char* kCloseQuestion = "Are you sure you want to close this window?";

// Which corners of a shape are rounded.
enum Corners : unsigned { kTopLeft = 1, kTopRight = 2, kBottomRight = 4, kBottomLeft = 8, kAll = 15 };

// A rectangle with only the chosen corners rounded.
QPainterPath roundedPath(const QRectF& r, qreal radius, unsigned corners) {
  auto rad = [&](Corners c) { return (corners & c) ? radius : 0.0; };
  const qreal tl = rad(kTopLeft), tr = rad(kTopRight);
  const qreal br = rad(kBottomRight), bl = rad(kBottomLeft);
  QPainterPath path;
  path.moveTo(r.left() + tl, r.top());
  path.lineTo(r.right() - tr, r.top());
  if (tr > 0) path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
  path.lineTo(r.right(), r.bottom() - br);
  if (br > 0) path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  path.lineTo(r.left() + bl, r.bottom());
  if (bl > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  path.lineTo(r.left(), r.top() + tl);
  if (tl > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
  path.closeSubpath();
  return path;
}

QPalette whiteText(QPalette pal) {
  pal.setColor(QPalette::WindowText, Qt::white);
  pal.setColor(QPalette::ButtonText, Qt::white);
  return pal;
}

// The dark card the dialog's content sits on.
class DialogCard : public QWidget {
 public:
  explicit DialogCard(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedWidth(kDialogWidth);
    setPalette(whiteText(palette()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedPath(QRectF(rect()), kCornerRadius, kAll),
               kDialogFace);
  }
};

// A flat button filling its part of the card's bottom edge.
class DialogButton : public QPushButton {
 public:
  DialogButton(const QString& text, QColor face, unsigned rounded, QWidget* parent)
      : QPushButton(text, parent), face_(face), rounded_(rounded) {
    setAccessibleName(text);
    setFixedHeight(55);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPointSizeF(15);
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor face = face_;
    if (isDown()) {
      face = face.darker(125);
    } else if (underMouse()) {
      face = face.lighter(110);
    }
    const QPainterPath path = roundedPath(QRectF(rect()), kCornerRadius, rounded_);
    p.fillPath(path, face);
    if (hasFocus()) {
      p.setPen(QPen(QColor(255, 255, 255, 160), 1.5, Qt::DotLine));
      p.drawPath(roundedPath(QRectF(rect()).adjusted(3, 3, -3, -3), kCornerRadius - 3, rounded_));
    }
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  QColor face_;
  unsigned rounded_;
};

// A hairline that paints itself, so that no style sheet of the window behind recolours it.
class Divider : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kDivider); }
};

QWidget* divider(Qt::Orientation orientation, QWidget* parent) {
  auto* line = new Divider(parent);
  if (orientation == Qt::Horizontal) {
    line->setFixedHeight(1);
  } else {
    line->setFixedWidth(1);
  }
  return line;
}

QWidget* noticeHeader(QWidget* parent) {
  auto* header = new QWidget(parent);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(8);
  row->addStretch(1);
  auto* icon = new QLabel(header);
  icon->setObjectName("noticeIcon");
  icon->setFixedSize(30, 30);
  const QPixmap picture = assetPixmap(QString::fromLatin1(kInfoIcon), header->devicePixelRatioF());
  // Without the picture the header still reads; the space stays so the title does not move.
  if (!picture.isNull()) {
    icon->setPixmap(picture);
  }
  row->addWidget(icon);
  auto* title = new QLabel(qtTrId("common_dialog.notice"), header);
  title->setObjectName("noticeTitle");
  title->setTextFormat(Qt::PlainText);
  QFont f = title->font();
  f.setPointSizeF(11);
  title->setFont(f);
  title->setAlignment(Qt::AlignCenter);
  row->addWidget(title);
  row->addStretch(1);
  return header;
}

QWidget* messageBox(const QString& text, qreal points, const QString& detail, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* margins = new QVBoxLayout(box);
  margins->setContentsMargins(30, 30, 30, 30);
  auto* label = new QLabel(text, box);
  margins->addWidget(label);
  label->setObjectName("dialogMessage");
  // Messages carry file names; none of them is markup.
  label->setTextFormat(Qt::PlainText);
  label->setAccessibleName(text);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setMinimumHeight(55);
  QFont f = label->font();
  f.setPointSizeF(points);
  label->setFont(f);
  if (!detail.isEmpty()) {
    auto* under = new QLabel(box);
    under->setObjectName("dialogDetail");
    under->setTextFormat(Qt::PlainText);
    under->setAlignment(Qt::AlignCenter);
    under->setAccessibleName(detail);
    under->setToolTip(detail);
    QFont small = under->font();
    small.setPointSizeF(points * 0.8);
    under->setFont(small);
    // Quieter than the message; the dialog's own sheet makes all its text white.
    under->setStyleSheet(QStringLiteral("color: #B8BCC2;"));
    // A file name has no spaces to wrap at: a long one loses its middle, keeping the camera's
    // date at the front and the channel and type at the end.
    const int width = kDialogWidth - margins->contentsMargins().left() - margins->contentsMargins().right();
    under->setText(QFontMetrics(small).elidedText(detail, Qt::ElideMiddle, width));
    margins->addWidget(under);
  }
  return box;
}

struct Choice {
  QString text;
  QColor face;
  unsigned rounded;
  QString answer;
  const char* objectName;
};

// Builds the card with its buttons and opens it; done gets the answer of the button pressed.
void showDialog(QWidget* context, const QString& message, qreal points, const QString& detail,
                const std::vector<Choice>& choices, std::function<void(std::optional<QString>)> done) {
  QWidget* host = UserCustomDialog::_safeContext(context);
  if (host == nullptr) {
    if (done) done(std::nullopt);
    return;
  }
  auto* dialog = new OverlayDialog(host->window(), OverlayDialog::Backdrop::BlurAndFade);
  dialog->setObjectName("userCustomDialog");
  dialog->setAccessibleName(qtTrId("common_dialog.notice"));
  // Style sheets of the window behind cascade into child widgets; the card keeps its own look.
  dialog->setStyleSheet(QStringLiteral("QWidget { background: transparent; color: white; }"));

  auto* card = new DialogCard;
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(noticeHeader(card));
  column->addWidget(divider(Qt::Horizontal, card));
  column->addWidget(messageBox(message, points, detail, card));
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(0);
  // OK is the default: it has the keyboard when the dialog opens and Return presses it.
  DialogButton* defaultButton = nullptr;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const Choice& c = choices[i];
    if (i > 0) buttons->addWidget(divider(Qt::Vertical, card));
    auto* button = new DialogButton(c.text, c.face, c.rounded, card);
    button->setObjectName(c.objectName);
    // Return presses the button that has the keyboard, as Space does.
    button->setAutoDefault(true);
    if (c.answer == QLatin1String("ok")) {
      button->setDefault(true);
      defaultButton = button;
    }
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer = c.answer] { dialog->finishWith(answer); });
    buttons->addWidget(button);
  }
  column->addLayout(buttons);
  dialog->setPanel(card);

  // done runs exactly once: when a button (or a close from outside) ends the dialog, or, if its
  // window goes first, from the event loop afterwards with no answer.
  auto callback = once(std::function<void(std::optional<QString>)>(std::move(done)));
  auto answer = [callback](std::optional<QString> result) {
    // The callback is the caller's code, run from the event loop: nothing may escape it.
    try {
      callback(std::move(result));
    } catch (...) {
    }
  };
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer] { answer(dialog->answer()); });
  QObject::connect(dialog, &QObject::destroyed, qApp, [answer] {
    QTimer::singleShot(0, qApp, [answer] { answer(std::nullopt); });
  });
  dialog->openOverWindow();
  if (defaultButton != nullptr) defaultButton->setFocus(Qt::OtherFocusReason);
}

}  // namespace

UserCustomDialog& UserCustomDialog::instance() {
  static UserCustomDialog dialog;
  return dialog;
}

QWidget* UserCustomDialog::_safeContext(QWidget* context) { return dialogContext(context); }

void UserCustomDialog::alertOkDialog(QWidget* context, const QString& message, Done done, const QString& detail) {
  const Choice ok{qtTrId("common_dialog.ok"), kOkGreen, kBottomLeft | kBottomRight, "ok",
                  "dialogOkButton"};
  if (_safeContext(context) == nullptr) {
    if (done) done(std::nullopt);
    return;
  }
  // The message dialog only tells; however it closes, its caller goes on as after OK.
  Done whenClosed;
  if (done) {
    whenClosed = [done = std::move(done)](std::optional<QString> result) {
      done(result ? result : std::optional<QString>(QStringLiteral("ok")));
    };
  }
  showDialog(context, message, 12, detail, {ok}, std::move(whenClosed));
}

void UserCustomDialog::alertOkCancelDialog(QWidget* context, Done done) {
  const Choice cancel{qtTrId("common_dialog.cancel"), kCancelGrey, kBottomLeft, "cancel",
                      "dialogCancelButton"};
  const Choice ok{qtTrId("common_dialog.ok"), kOkAccent, kBottomRight, "ok", "dialogOkButton"};
  showDialog(context, QString::fromLatin1(kCloseQuestion), 16, {}, {cancel, ok}, std::move(done));
}

}  // namespace zavix::app
