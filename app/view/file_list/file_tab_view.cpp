/*
 * Holds the two recording lists behind a NORMAL and an EVENT tab and accepts files dropped on
 * them. A tab click goes to the controller, whose tabIndexChanged signal comes back to showTab;
 * without a controller the click calls showTab itself. The number 0 or 1 is shared by the button
 * ids, the stacked pages and the controller's tab index, so their order must match. Drags over the
 * drop area arrive in eventFilter, which sets a hover flag in the controller, and that flag's
 * signal shows or hides the overlay.
 */
#include "app/view/file_list/file_tab_view.h"

#include <cmath>

#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "app/system/app/app_accessibility.h"
#include "app/view/file_list/add_files_overlay.h"
#include "app/view/file_list/file_list_style.h"
#include "app/view/file_list/file_list_view.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"

namespace zavix::app {

namespace style = file_list_style;

namespace {

// The two colours fill %1 for an unchecked tab and %2 for the checked one.
QString tabStyleSheet() {
  // The buttons are see-through: the bar under them paints the (sliding) lighter background.
  return QStringLiteral(
             "QPushButton { border: none; color: %1; background: transparent; font-weight: bold; font-size: 12px; }"
             "QPushButton:checked { color: %2; }"
             "QPushButton:focus { border: 2px solid #30B0C7; }")
      .arg(style::textDim().name(), style::textBright().name());
}

// The bar behind the two tab buttons; its lighter half slides to the selected tab.
class TabBarBackground : public PageTabBar {
 public:
  explicit TabBarBackground(QWidget* parent) : PageTabBar(parent) {
    slide_.setDuration(180);
    slide_.setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      // position_ is measured in tabs: 0 is the left half, 1 the right, and values between them
      // occur during a slide.
      position_ = value.toReal();
      update();
    });
  }

  void moveTo(int tab) {
    const qreal target = tab;
    slide_.stop();
    // A hidden bar jumps straight to the target, as nobody would see the slide. The 1 is added to
    // both sides because qFuzzyCompare does not work against zero, which is the position of the
    // first tab.
    if (!isVisible() || qFuzzyCompare(position_ + 1, target + 1)) {
      position_ = target;
      update();
      return;
    }
    // Starting from the current position lets a click in mid-slide turn back smoothly: stopped at
    // 0.4 on the way to 1, the slide to 0 begins at 0.4.
    slide_.setStartValue(position_);
    slide_.setEndValue(target);
    slide_.start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), style::tabBackground());
    // With a width of 200 and position_ at 0.5, the lighter half covers x from 50 to 150. The
    // division by 2.0 keeps the half pixel of an odd width.
    const qreal half = width() / 2.0;
    p.fillRect(QRectF(position_ * half, 0, half, height()), style::tabSelectedBackground());
  }

 private:
  QVariantAnimation slide_;
  qreal position_ = 0;
};

// Keeps only URLs that name local files, so a file dragged together with a web link yields one
// path. Null data or a drag of plain text yields an empty list.
QStringList localPaths(const QMimeData* mime) {
  QStringList paths;
  if (!mime) return paths;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  }
  return paths;
}

}  // namespace

FileTabView::FileTabView(SideBarController* sideBar, QWidget* parent) : QWidget(parent), sideBar_(sideBar) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new TabBarBackground(this);
  tabBar_ = bar;
  bar->setFixedHeight(style::kTabBarHeight);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->setSpacing(0);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  const QString names[2] = {QStringLiteral("NORMAL"), QStringLiteral("EVENT")};
  for (int i = 0; i < 2; ++i) {
    tabs_[i] = new PageTabButton(names[i], bar);
    // Reached with Tab (the checked one; the arrows then go between them), Space switches.
    tabs_[i]->setFocusPolicy(Qt::TabFocus);
    tabs_[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tabs_[i]->setStyleSheet(tabStyleSheet());
    tabs_[i]->setAccessibleName(names[i]);
    // The id given here is what idClicked reports, and it must equal the page's index in stack_.
    group->addButton(tabs_[i], i);
    barLayout->addWidget(tabs_[i]);
  }
  bar->setAccessibleName(QStringLiteral("file list tabs"));
  layout->addWidget(bar);

  dropArea_ = new QWidget(this);
  dropArea_->setAcceptDrops(true);
  // Resizes and drags of the plain drop area are handled in eventFilter, so it needs no class of
  // its own.
  dropArea_->installEventFilter(this);
  auto* areaLayout = new QVBoxLayout(dropArea_);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(dropArea_);
  normalList_ = new FileListView(sideBar_, stack_);
  eventList_ = new FileListView(sideBar_, stack_);
  normalList_->setAccessibleName(QStringLiteral("NORMAL list"));
  eventList_->setAccessibleName(QStringLiteral("EVENT list"));
  stack_->addWidget(normalList_);
  stack_->addWidget(eventList_);
  areaLayout->addWidget(stack_);
  // The overlay stays out of the layout so that it can cover the lists; eventFilter keeps its size
  // equal to the drop area's.
  overlay_ = new AddFilesOverlay(dropArea_);
  overlay_->hide();
  layout->addWidget(dropArea_, 1);

  QPalette pal = stack_->palette();
  pal.setColor(QPalette::Base, style::panelBackground());
  pal.setColor(QPalette::Window, style::panelBackground());
  normalList_->setPalette(pal);
  eventList_->setPalette(pal);

  // idClicked comes from clicks and not from setChecked, so showTab can check a button without
  // starting another round through the controller.
  connect(group, &QButtonGroup::idClicked, this, [this](int id) {
    if (sideBar_) sideBar_->setTabIndexValue(id);
    else showTab(id);
  });

  if (sideBar_) {
    // The signals below report only later changes, so the lists, the tab and the overlay also take
    // the controller's present state here, during construction.
    normalList_->rowModel()->setEntries(sideBar_->normalViewList());
    eventList_->rowModel()->setEntries(sideBar_->eventViewList());
    connect(sideBar_, &SideBarController::normalViewListChanged, this,
            [this] { normalList_->rowModel()->setEntries(sideBar_->normalViewList()); });
    connect(sideBar_, &SideBarController::eventViewListChanged, this,
            [this] { eventList_->rowModel()->setEntries(sideBar_->eventViewList()); });
    connect(sideBar_, &SideBarController::tabIndexChanged, this, &FileTabView::showTab);
    connect(sideBar_, &SideBarController::isAddFilesHoverChanged, this, [this](bool hover) {
      overlay_->setVisible(hover);
      // The overlay shares its parent with the stack, so it is raised to lie above the lists.
      if (hover) overlay_->raise();
    });
    connect(sideBar_, &SideBarController::scrollItemRequested, this, [this](FileEvent list, double offset) {
      // Every value other than EVENT scrolls the NORMAL list. The offset is rounded to whole
      // pixels, so 66.5 becomes 67.
      scrollListTo(list != FileEvent::EVENT, static_cast<int>(std::lround(offset)));
    });
    showTab(sideBar_->tabIndex());
    overlay_->setVisible(sideBar_->isAddFilesHover());
  } else {
    showTab(0);
  }
}

QPushButton* FileTabView::tabButton(int index) const { return index == 0 || index == 1 ? tabs_[index] : nullptr; }

int FileTabView::currentTab() const { return stack_->currentIndex(); }

void FileTabView::showTab(int index) {
  // An index other than 1 falls back to the first tab, so -1 or 2 shows NORMAL.
  const int tab = index == 1 ? 1 : 0;
  stack_->setCurrentIndex(tab);
  tabs_[tab]->setChecked(true);
  // The cast holds because the constructor stores a TabBarBackground in tabBar_.
  static_cast<TabBarBackground*>(tabBar_)->moveTo(tab);
}

// Both lists are refreshed, including the one behind the other tab, so switching tabs does not
// show old flags.
void FileTabView::refresh() {
  normalList_->rowModel()->refresh();
  eventList_->rowModel()->refresh();
}

void FileTabView::scrollListTo(bool normalList, int offset) {
  FileListView* list = normalList ? normalList_ : eventList_;
  // Layout must come before the range is read: after new entries arrive the scroll bar may still
  // have its old maximum. If that were 0, an offset of 440 would be clamped to 0 and the request
  // lost.
  list->ensureLaidOut();
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(qBound(bar->minimum(), offset, bar->maximum()));
}

bool FileTabView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != dropArea_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Resize:
      // The event is not consumed, so the drop area still lays out its own children.
      overlay_->setGeometry(dropArea_->rect());
      break;
    case QEvent::DragEnter: {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      // A drag without a local file is refused on entry, before the hover flag is set, so the
      // overlay does not appear for it.
      if (localPaths(drag->mimeData()).isEmpty()) {
        drag->ignore();
        return true;
      }
      drag->acceptProposedAction();
      // The overlay is not touched here; it follows the controller's isAddFilesHoverChanged
      // signal.
      if (sideBar_) sideBar_->setIsAddFilesHover(true);
      return true;
    }
    case QEvent::DragMove:
      // No second look at the data is needed, because a drag without local files was already
      // refused on entry.
      static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
      return true;
    case QEvent::DragLeave:
      if (sideBar_) sideBar_->setIsAddFilesHover(false);
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = localPaths(drop->mimeData());
      drop->acceptProposedAction();
      if (sideBar_) {
        // A drop ends the drag without a DragLeave, so the hover flag has to be cleared here too
        // or the overlay would stay over the lists.
        sideBar_->setIsAddFilesHover(false);
        // Dropping on the list adds to what is loaded; only a drop on the video replaces it.
        if (!paths.isEmpty()) sideBar_->checkDragFiles(this, paths, false);
      }
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zavix::app
