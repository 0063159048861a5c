/*
 * Builds the side panel from a map, a resize bar, the tabbed lists and a bottom bar, and keeps
 * them in step with the side bar controller. Controller signals drive the map height and the
 * enabled state of the bottom bar, while typed search text goes the other way into the
 * controller's filter. The controller's refresh callback points at this panel only between show
 * and hide, so each show also refreshes once to catch up. An event filter on the top-level window
 * applies the map's height limit again whenever that window is resized. Without a controller the
 * panel still builds, with saving and searching disabled.
 */
#include "app/view/file_list/file_list_screen.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/view/file_list/file_list_style.h"
#include "app/view/file_list/file_tab_view.h"
#include "app/view/file_list/resize_bar.h"
#include "app/view/googlemap/google_map_screen.h"
#include "app/view/main/screen_parts.h"
#include "app/view_model/controller/backup/backup_controller.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"

namespace zavix::app {

namespace style = file_list_style;

namespace {

// The button shows only an icon, so the name serves both as its tooltip and as what a screen
// reader says.
QToolButton* iconButton(const QString& iconPath, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(QIcon(iconPath));
  button->setIconSize(QSize(22, 22));
  button->setFixedSize(26, 26);
  button->setAutoRaise(true);
  button->setToolTip(name);
  button->setAccessibleName(name);
  // Reached with Tab, not taken by a click.
  button->setFocusPolicy(Qt::TabFocus);
  button->setStyleSheet(QStringLiteral("QToolButton:focus { border: 2px solid #30B0C7; border-radius: 3px; }"));
  return button;
}

}  // namespace

FileListScreen::FileListScreen(ControllerRegistry& controllers, MethodChannel&, QWidget* parent)
    : QWidget(parent), sideBar_(controllers.find<SideBarController>()) {
  // Guarded like the side bar; the rows' "Backup" finds it through this property of the panel.
  const QPointer<BackupController> backup = controllers.find<BackupController>();
  // The type must stay QPointer<QObject>, because FileListView::createContextMenu reads the
  // property back as exactly that while walking up its parents.
  setProperty("zavixBackupController", QVariant::fromValue(QPointer<QObject>(backup.data())));
  // A plain child widget does not paint its palette's Window colour unless this is on.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, style::panelBackground());
  setPalette(pal);
  setAccessibleName(QStringLiteral("file list panel"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  map_ = new GoogleMapScreen(controllers, this);
  // 200 pixels is the height when there is no controller to ask; the window's limit is applied
  // later, in showEvent.
  map_->setFixedHeight(sideBar_ ? sideBar_->mapHeight() : 200);
  splitter_ = new ResizeBar(sideBar_, ResizeBar::Resizes::MapHeight, this);
  tabView_ = new FileTabView(sideBar_, this);
  layout->addWidget(map_);
  layout->addWidget(splitter_);
  layout->addWidget(tabView_, 1);
  // This call also creates saveButton_ and searchField_, so it must come before the connect below
  // and before updateBarState.
  layout->addWidget(buildBottomBar(this));
  // The list dialog of the tab now shown.
  connect(saveButton_, &QToolButton::clicked, this, [this, backup] {
    // The guarded pointer is tested at the time of the click, since the controller can be gone by
    // then.
    if (backup) backup->_showSaveListDialog(this);
  });

  if (sideBar_) {
    connect(sideBar_, &SideBarController::mapHeightChanged, this, [this](int height) { map_->setFixedHeight(height); });
    connect(sideBar_, &SideBarController::fileListChanged, this, &FileListScreen::updateBarState);
  }
  updateBarState();
}

// The callback captures a bare this, so it must not outlive the panel. hideEvent normally clears
// it, but a panel destroyed while visible would not get there: the base destructor no longer
// reaches this class's override.
FileListScreen::~FileListScreen() { registerRefresh(false); }

QWidget* FileListScreen::buildBottomBar(QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setFixedHeight(style::kBottomBarHeight);
  bar->setAutoFillBackground(true);
  QPalette pal = bar->palette();
  pal.setColor(QPalette::Window, style::barBackground());
  bar->setPalette(pal);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(6, 0, 6, 0);
  layout->setSpacing(4);

  auto* folder = iconButton(QStringLiteral(":/assets/file_list/folder.png"), QStringLiteral("open file/folder"), bar);
  // The controller may wrap the folder button in a widget of its own or return null, in which case
  // nothing is added; without a controller the bare button is placed.
  QWidget* openMenu = sideBar_ ? sideBar_->widgetFileOpenMenu(this, folder) : folder;
  if (openMenu) layout->addWidget(openMenu);

  saveButton_ = iconButton(QStringLiteral(":/assets/file_list/file_save.png"), QStringLiteral("save files"), bar);
  layout->addWidget(saveButton_);

  searchField_ = new QLineEdit(bar);
  searchField_->setAccessibleName(QStringLiteral("search"));
  QAction* searchIcon =
      searchField_->addAction(QIcon(QStringLiteral(":/assets/file_list/search.png")), QLineEdit::LeadingPosition);
  searchIcon->setText(QStringLiteral("search"));
  // The field draws the icon as a button of its own, which would have no name.
  for (QToolButton* button : searchField_->findChildren<QToolButton*>()) {
    button->setAccessibleName(QStringLiteral("search"));
    button->setToolTip(QStringLiteral("search"));
  }
  searchField_->setClearButtonEnabled(false);
  searchField_->setFixedHeight(24);
  searchField_->setStyleSheet(QStringLiteral(
      "QLineEdit { background: #1B1D20; color: #E6E8EB; border: 1px solid #3A3F45; border-radius: 4px;"
      " padding: 0 4px; font-size: 12px; }"
      "QLineEdit:focus { border-color: #30B0C7; }"
      "QLineEdit:disabled { color: #5C6168; border-color: #2C3035; }"));
  // textChanged also fires when the text is set from code and when it becomes empty, so clearing
  // the field passes an empty filter on.
  connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (sideBar_) sideBar_->filterFileList(text);
  });
  layout->addWidget(searchField_, 1);
  return bar;
}

// With a reserve of 120, a map of 500 in a window of 600 becomes 480, and a map of 300 stays 300.
// In a window of 100 the limit is -20, which the second test turns into 120.
int FileListScreen::limitMapHeight(int mapHeight, int windowHeight) {
  int height = mapHeight;
  if (height > windowHeight - style::kMapReserve) height = windowHeight - style::kMapReserve;
  if (height < 0) height = style::kMapReserve;
  return height;
}

void FileListScreen::applyMapHeightRule() {
  if (!sideBar_) return;
  const int limited = limitMapHeight(sideBar_->mapHeight(), window()->height());
  // The limited height is written back, so the controller and the map agree. It is set only when
  // it differs, which avoids a needless change on each resize step.
  if (limited != sideBar_->mapHeight()) sideBar_->setMapHeight(limited);
  // The map is set directly as well, so it is right even when the controller's value did not
  // change and no signal came.
  map_->setFixedHeight(sideBar_->mapHeight());
}

void FileListScreen::updateBarState() {
  // This looks at fileList, not at the filtered view lists, so a search without matches does not
  // disable the field it was typed into.
  const bool hasFiles = sideBar_ && !sideBar_->fileList().isEmpty();
  saveButton_->setEnabled(hasFiles);
  searchField_->setEnabled(hasFiles);
}

void FileListScreen::refresh() {
  tabView_->refresh();
  updateBarState();
}

void FileListScreen::registerRefresh(bool on) {
  // The flag makes repeated calls harmless: a second hide, or the destructor after a hide, does
  // not clear the callback again.
  if (!sideBar_ || on == refreshRegistered_) return;
  refreshRegistered_ = on;
  if (on) sideBar_->refreshFileListCallback = [this] { refresh(); };
  else sideBar_->refreshFileListCallback = nullptr;
}

void FileListScreen::watchWindow() {
  QWidget* top = window();
  if (top == watchedWindow_) return;
  // watchedWindow_ is a guarded pointer, so it reads as null here if the former window has been
  // destroyed.
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = top;
  // The window's own height decides the map's limit; the panel may be the window itself.
  top->installEventFilter(this);
}

// The top-level window may differ from one show to the next, so the filter is moved first and the
// height rule then measures the right window. The final refresh picks up whatever changed while no
// callback was registered.
void FileListScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  watchWindow();
  applyMapHeightRule();
  registerRefresh(true);
  refresh();
}

void FileListScreen::hideEvent(QHideEvent* event) {
  registerRefresh(false);
  QWidget::hideEvent(event);
}

bool FileListScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) applyMapHeightRule();
  // The resize is only observed; passing it to the base lets the window handle it as usual.
  return QWidget::eventFilter(watched, event);
}

QWidget* createFileListScreen(ControllerRegistry& controllers, MethodChannel& channel) {
  // The panel is created without a parent, so the caller has to place it in a widget or delete it.
  return new FileListScreen(controllers, channel);
}

}  // namespace zavix::app
