/*
 * Builds the common frame of the backup dialogs: a borderless modal window of fixed size with its
 * own title strip, close button and light style sheet, plus helpers that make matching buttons,
 * check boxes and path rows. The constructor leaves body_ as an empty layout below the strip for
 * the dialog's contents. The first show puts the focus on the default button and then queues
 * afterFirstFrame(). ElidedPathBox, used by pathRow, shows a path shortened to its current width
 * while keeping the full one.
 */
#include "app/view/backup/backup_dialog_frame.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zavix::app {

namespace {

// The window behind may carry a dark sheet of its own; the dialog sets every colour it relies on.
constexpr const char* kSheet =
    "QDialog#backupDialog { background: #FFFFFF; border: 1px solid #9A9A9A; }"
    "QWidget { color: #000000; }"
    "QWidget#backupTitleStrip { background: #ECECEC; }"
    "QLabel#backupTitle { font-weight: bold; }"
    "QToolButton#backupCloseButton { border: none; background: transparent; font-size: 14px; }"
    "QToolButton#backupCloseButton:hover { background: #E81123; color: #FFFFFF; }"
    "QToolButton#backupCloseButton:focus { border: 1px dotted #000000; }"
    "QPushButton { background: #E4E4E4; border: 1px solid #C8C8C8; border-radius: 2px; padding: 4px 18px;"
    " min-width: 70px; min-height: 22px; }"
    "QPushButton:hover { background: #D8D8D8; }"
    "QPushButton:pressed { background: #C8C8C8; }"
    "QPushButton:focus { border: 1px solid #000000; }"
    "QPushButton:disabled { background: #B8B8B8; color: #7A7A7A; border-color: #B0B0B0; }"
    "QCheckBox:disabled { color: #8A8A8A; }"
    "QCheckBox:focus { outline: 1px dotted #000000; }"
    "QWidget#backupFileListContent { background: #FFFFFF; }"
    "QLabel#backupPathBox { background: #FFFFFF; border: 1px solid #9A9A9A; padding: 2px 4px; }"
    "QToolButton#backupFolderButton { border: 1px solid #C8C8C8; background: #E4E4E4; }"
    "QToolButton#backupFolderButton:focus { border: 1px solid #000000; }";

// The panel's folder picture is drawn for a dark bar; these dialogs are light, so they draw their
// own in black.
QIcon folderIcon() {
  // 36 device pixels at ratio 2 make an 18 by 18 drawing area, the icon size folderButton sets;
  // the coordinates below are in those 18 units.
  QPixmap picture(QSize(36, 36));
  picture.setDevicePixelRatio(2);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath outline;
  outline.moveTo(2, 4);
  outline.lineTo(7, 4);
  outline.lineTo(8.6, 5.8);
  outline.lineTo(16, 5.8);
  outline.lineTo(16, 14.5);
  outline.lineTo(2, 14.5);
  outline.closeSubpath();
  p.drawPath(outline);
  p.drawLine(QPointF(2, 8), QPointF(16, 8));
  return QIcon(picture);
}

}  // namespace

BackupDialogFrame::BackupDialogFrame(const QString& title, QSize size, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("backupDialog"));
  setModal(true);
  setWindowTitle(title);
  setAccessibleName(title);
  setFixedSize(size);
  setAttribute(Qt::WA_StyledBackground);
  // The sheet reaches the child widgets too and picks many of them by object name, so a name
  // changed in the code must change in kSheet as well.
  setStyleSheet(QString::fromLatin1(kSheet));

  auto* column = new QVBoxLayout(this);
  // One pixel on each side keeps the children off the border that the sheet draws around the
  // dialog.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  auto* strip = new QWidget(this);
  strip->setObjectName(QStringLiteral("backupTitleStrip"));
  strip->setAttribute(Qt::WA_StyledBackground);
  strip->setFixedHeight(30);
  // The window has no system title bar to drag, so eventFilter watches the strip instead. Presses
  // on the title reach it too, because a plain-text label passes them on to its parent.
  strip->installEventFilter(this);
  strip_ = strip;
  auto* stripRow = new QHBoxLayout(strip);
  stripRow->setContentsMargins(0, 0, 0, 0);
  stripRow->setSpacing(0);
  // The close button's width on the left too, so the title sits in the middle of the dialog.
  stripRow->addSpacing(40);
  auto* titleLabel = new QLabel(title, strip);
  titleLabel->setObjectName(QStringLiteral("backupTitle"));
  titleLabel->setTextFormat(Qt::PlainText);
  titleLabel->setAlignment(Qt::AlignCenter);
  stripRow->addWidget(titleLabel, 1);
  closeButton_ = new QToolButton(strip);
  closeButton_->setObjectName(QStringLiteral("backupCloseButton"));
  closeButton_->setText(QString(QChar(0x2715)));
  closeButton_->setAccessibleName(QStringLiteral("Close"));
  closeButton_->setToolTip(QStringLiteral("Close"));
  // The width must equal the spacing at the left of the strip, or the title moves off centre; the
  // height is the strip's.
  closeButton_->setFixedSize(40, 30);
  // Reachable with Tab, but a click does not take the focus from the control that has it.
  closeButton_->setFocusPolicy(Qt::TabFocus);
  // Closing is cancelling: the dialogs decide in reject() what that means for them.
  connect(closeButton_, &QToolButton::clicked, this, &QDialog::reject);
  stripRow->addWidget(closeButton_);
  column->addWidget(strip);

  auto* content = new QWidget(this);
  body_ = new QVBoxLayout(content);
  body_->setContentsMargins(14, 10, 14, 12);
  body_->setSpacing(8);
  column->addWidget(content, 1);
}

void BackupDialogFrame::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog hidden and shown again keeps its focus, and afterFirstFrame() is not queued a second
  // time.
  if (shown_) return;
  shown_ = true;
  // The keyboard starts on the default button, so Return does what the dialog is for.
  for (QPushButton* button : findChildren<QPushButton*>()) {
    if (button->isDefault()) {
      button->setFocus(Qt::OtherFocusReason);
      break;
    }
  }
  // A zero timer runs once control is back in the event loop, so afterFirstFrame() is not called
  // from inside the show event. It is dropped if the dialog is destroyed before that.
  QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
}

bool BackupDialogFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == strip_ && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && windowHandle() != nullptr) {
    // The window system carries out the move from here on, so the press is consumed. Without a
    // native window handle there is nothing to move, and the event takes the normal path.
    windowHandle()->startSystemMove();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

QCheckBox* BackupDialogFrame::checkBox(const QString& text) {
  auto* box = new QCheckBox(text, this);
  box->setAccessibleName(text);
  box->setFocusPolicy(Qt::StrongFocus);
  return box;
}

QPushButton* BackupDialogFrame::flatButton(const QString& text) {
  auto* button = new QPushButton(text, this);
  button->setAccessibleName(text);
  button->setFlat(true);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

// Hands both buttons back through the reference parameters and connects neither, so the caller
// must connect their clicks and add the returned row to a layout. Save is the default button,
// which showEvent looks for to give it the first focus.
QHBoxLayout* BackupDialogFrame::saveCancelRow(QPushButton*& save, QPushButton*& cancel) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  save = flatButton(QStringLiteral("Save"));
  save->setDefault(true);
  cancel = flatButton(QStringLiteral("Cancel"));
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  return buttons;
}

QToolButton* BackupDialogFrame::folderButton() {
  auto* button = new QToolButton(this);
  button->setObjectName(QStringLiteral("backupFolderButton"));
  button->setIcon(folderIcon());
  button->setIconSize(QSize(18, 18));
  button->setFixedSize(28, 26);
  button->setAccessibleName(QStringLiteral("Folder"));
  button->setToolTip(QStringLiteral("Folder"));
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

QHBoxLayout* BackupDialogFrame::pathRow(QWidget* parent, ElidedPathBox*& box, QToolButton*& button) {
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Path :"), parent);
  row->addWidget(label);
  box = new ElidedPathBox(QStringLiteral("Path"), parent);
  label->setBuddy(box);
  row->addWidget(box, 1);
  // The button starts as a child of the dialog, not of parent; Qt moves it to the right widget
  // when the row joins that widget's layout.
  button = folderButton();
  row->addWidget(button);
  return row;
}

ElidedPathBox::ElidedPathBox(const QString& accessibleName, QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("backupPathBox"));
  setTextFormat(Qt::PlainText);
  setAccessibleName(accessibleName);
  // A label without word wrap otherwise asks for at least the width of its text, so a long path
  // would keep the row from shrinking.
  setMinimumWidth(40);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(26);
}

// The full path lives in path_, the tooltip and the accessible description; the label's own text
// is just the shortened copy, so it must not be read back as a path.
void ElidedPathBox::setPath(const QString& path) {
  path_ = path;
  setToolTip(path);
  setAccessibleDescription(path);
  relayout();
}

void ElidedPathBox::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  relayout();
}

// Shortens from path_ each time, not from the text shown, so a box that grows wider gets the
// cut-out middle back.
void ElidedPathBox::relayout() {
  // The 8 equals the sheet's padding of 4 px left and right: a contents width of 200 leaves 192
  // for the text. A box narrower than that gets 0 rather than a negative width.
  const int room = contentsRect().width() - 8;
  setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, room > 0 ? room : 0));
}

}  // namespace zavix::app
