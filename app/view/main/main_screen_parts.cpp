/*
 * Takes files dragged onto the video and hands a drop to the side bar controller, and draws two
 * layers over the picture: a cover during a drag and a ring while the area has the keyboard. The
 * hover state goes by way of MainVideoController when there is one: setHover writes it there, and
 * the controller's change signal shows or hides the cover. Both layers are children outside the
 * layout, so resizeEvent has to size them by hand.
 */
#include "app/view/main/main_screen_parts.h"

#include <algorithm>

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include "app/system/text/outline_text.h"
#include "app/view/video/sub_widget/control_icons.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"

namespace zavix::app {

namespace {

// The keyboard ring over the whole video area; the pictures under it never take the focus.
class FocusMark : public QWidget {
 public:
  explicit FocusMark(QWidget* parent) : QWidget(parent) {
    // Clicks and drags go through the ring to the video widgets below, which would otherwise get
    // none while it is shown.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintFocusRing(p, QRectF(rect()));
  }
};

}  // namespace

VideoDropArea::VideoDropArea(ControllerRegistry& controllers, QWidget* videoScreen, QWidget* parent)
    : QWidget(parent), controllers_(controllers) {
  setObjectName(QStringLiteral("videoDropArea"));
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (videoScreen != nullptr) layout->addWidget(videoScreen);
  cover_ = new DropCover(this);
  cover_->hide();
  // The area holds the keyboard for the playback keys: it takes the focus at start, on a click
  // and from Tab.
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Video"));
  focusMark_ = new FocusMark(this);
  focusMark_->hide();
  // The controller has to be registered before this widget is built: setHover looks it up at each
  // call and, once it finds it, leaves the cover to this connection.
  if (auto* video = controllers_.find<MainVideoController>()) {
    connect(video, &MainVideoController::isDropHoverChanged, this, [this](bool hover) {
      cover_->setVisible(hover);
      // Gaining the focus raises the ring, so the cover has to be raised again to lie above it.
      if (hover) cover_->raise();
    });
  }
}

QStringList VideoDropArea::localPaths(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  // Other links are skipped: two local files and one web address give two paths, in the order of
  // the drag.
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

void VideoDropArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  cover_->setGeometry(rect());
  focusMark_->setGeometry(rect());
}

void VideoDropArea::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  focusMark_->setGeometry(rect());
  focusMark_->show();
  focusMark_->raise();
}

void VideoDropArea::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  focusMark_->hide();
}

void VideoDropArea::setHover(bool hover) {
  if (auto* video = controllers_.find<MainVideoController>()) {
    video->setIsDropHover(hover);
  } else {
    cover_->setVisible(hover);
  }
}

void VideoDropArea::dragEnterEvent(QDragEnterEvent* event) {
  if (localPaths(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  setHover(true);
}

// The data needs no second check, as Qt sends moves only after an accepted enter event, and
// dragEnterEvent accepts only drags with a local file.
void VideoDropArea::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void VideoDropArea::dragLeaveEvent(QDragLeaveEvent* event) {
  setHover(false);
  event->accept();
}

void VideoDropArea::dropEvent(QDropEvent* event) {
  const QStringList paths = localPaths(event->mimeData());
  // A drop ends the drag without a leave event, so the cover is taken down here, before the early
  // return.
  setHover(false);
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The dropped recordings replace the list.
  if (auto* sideBar = controllers_.find<SideBarController>()) sideBar->checkDragFiles(this, paths, true);
}

DropCover::DropCover(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("dropCover"));
  setAccessibleName(caption());
  // The drag belongs to the area underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

const QString& DropCover::caption() {
  static const QString text = QStringLiteral("Play New Files");
  return text;
}

void DropCover::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(0x80, 0x80, 0x80, 150));
  p.setPen(QPen(QColor(0xD0, 0xD0, 0xD0), 3));
  // The inset is half the 3 pixel pen, which keeps the whole border inside the widget.
  p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));

  // The caption stays readable over any picture: a dark outline under the white text.
  QFont font = this->font();
  // A twelfth of the width, kept from 24 to 56: a width of 480 gives 40, 240 gives 24 instead of
  // 20, and 1200 gives 56 instead of 100.
  font.setPixelSize(std::max(24, std::min(56, width() / 12)));
  font.setBold(true);
  OutlineText::paint(p, QRectF(rect()), caption(), font, QColor(0xFF, 0xFF, 0xFF), QColor(0, 0, 0), 6, Qt::AlignCenter);
}

}  // namespace zavix::app
