/*
 * Builds and runs the window's own title bar: menu, two panel buttons, a drag strip and the window
 * buttons. The bar holds no panel state itself. A click changes the controller that owns the
 * state, and refresh then reads it back into check marks, button brightness and the maximise
 * glyph, so menu and buttons agree whichever was used. The main controller can ask for the same
 * refresh through a callback that the constructor installs and the destructor removes. Controllers
 * are looked up in the registry and may be absent, which each use checks.
 */
#include "app/view/main/appbar.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QPainter>

#include "app/system/app/app_locale.h"
#include "app/system/app/app_resources.h"
#include "app/utils/global/app_version_info.h"
#include "app/view/main/key_help.h"
#include "app/view/video/sub_widget/control_icons.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/snapshot.h"
#include "platform/window_frame.h"

namespace zavix::app {

namespace {

const QColor kBarColor(0x1B, 0x1E, 0x23);
// The style sheets below repeat this colour as #E6E8EB; a change has to be made in both places.
const QColor kInk(0xE6, 0xE8, 0xEB);

// Entries show their keys as text only: the keys themselves belong to the main controller's
// handler, and a real shortcut here would fire a second time.
QString entry(const char* title, const QString& keys) { return QLatin1String(title) + QLatin1Char('\t') + keys; }

}  // namespace

AppBarButton::AppBarButton(Glyph glyph, const QString& name, QWidget* parent) : QAbstractButton(parent) {
  // Reached with Tab, not taken by a click: after a click the playback keys still play.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  setGlyph(glyph, name);
}

// Chart and List buttons are 36 wide, window buttons 46. The name serves as tooltip and accessible
// name, so a change of face also changes what a screen reader says.
void AppBarButton::setGlyph(Glyph glyph, const QString& name) {
  glyph_ = glyph;
  setToolTip(name);
  setAccessibleName(name);
  const bool windowButton = glyph != Glyph::Chart && glyph != Glyph::List;
  setFixedSize(windowButton ? 46 : 36, MainAppBar::kHeight);
  update();
}

void AppBarButton::setBright(bool bright) {
  if (bright == bright_) return;
  bright_ = bright;
  update();
}

// The light face is white at 26 of 255, about 10 percent, over the bar colour; pressed uses 46,
// about 18 percent. The red of close is opaque.
QColor AppBarButton::hoverColor() const {
  return glyph_ == Glyph::Close ? QColor(0xE8, 0x11, 0x23) : QColor(255, 255, 255, 26);
}

QColor AppBarButton::pressedColor() const {
  return glyph_ == Glyph::Close ? QColor(0x9B, 0x0B, 0x17) : QColor(255, 255, 255, 46);
}

void AppBarButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void AppBarButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// The face and focus ring are painted before the opacity is lowered, so a dim button still shows
// hover and focus at full strength. Pressed is tested before hovered, because the pointer is
// normally over the button in both cases.
void AppBarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isDown()) {
    p.fillRect(rect(), pressedColor());
  } else if (hovered_) {
    p.fillRect(rect(), hoverColor());
  }
  if (hasFocus()) paintFocusRing(p, QRectF(rect()), 2);
  p.setOpacity(bright_ ? 1.0 : 0.35);
  const QPointF c = QRectF(rect()).center();
  if (!picture_.isNull()) {
    // Size in widget units, not pixels: a 40 pixel picture made for a ratio of 2 is 20 wide here
    // and is centred by that.
    const QSizeF size = picture_.deviceIndependentSize();
    p.drawPixmap(QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height()).toRect(),
                 picture_);
    return;
  }
  p.setPen(QPen(kInk, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const qreal r = 5;
  switch (glyph_) {
    case Glyph::Chart:
      p.drawPolyline(QPolygonF({{c.x() - 7, c.y() - 7}, {c.x() - 7, c.y() + 7}, {c.x() + 7, c.y() + 7}}));
      // The axes are already drawn in ink; only the curve takes this pen. y grows downwards, so a
      // negative offset is higher.
      p.setPen(QPen(QColor(0x30, 0xB0, 0xC7), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({{c.x() - 4.5, c.y() + 3}, {c.x() - 1, c.y() - 1}, {c.x() + 2, c.y() + 1.5}, {c.x() + 6.5, c.y() - 4}}));
      break;
    case Glyph::List:
      for (int i = -1; i <= 1; ++i) {
        p.drawLine(QPointF(c.x() - 3, c.y() + 5 * i), QPointF(c.x() + 7, c.y() + 5 * i));
        p.drawEllipse(QPointF(c.x() - 6.5, c.y() + 5 * i), 0.8, 0.8);
      }
      break;
    case Glyph::Minimize:
      p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
      break;
    case Glyph::Maximize:
      p.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
      break;
    case Glyph::Restore:
      // The front square covers -5 to 3 across and -3 to 5 down from the centre. The back one is
      // shifted by 2 up and right, and only its uncovered edges are drawn, starting and ending on
      // the front square's outline.
      p.drawRect(QRectF(c.x() - r, c.y() - r + 2, 2 * r - 2, 2 * r - 2));
      p.drawPolyline(QPolygonF({{c.x() - r + 2, c.y() - r + 2}, {c.x() - r + 2, c.y() - r}, {c.x() + r, c.y() - r},
                                {c.x() + r, c.y() + r - 2}, {c.x() + r - 2, c.y() + r - 2}}));
      break;
    case Glyph::Close:
      p.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
      p.drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
      break;
  }
}

// The menu, actions and buttons have to exist before the closing refresh, which uses them without
// null checks.
MainAppBar::MainAppBar(ControllerRegistry& controllers, QWidget* parent) : QWidget(parent), controllers_(controllers) {
  setObjectName(QStringLiteral("mainAppBar"));
  setFixedHeight(kHeight);
  // Without auto fill a plain child widget would not paint the Window colour set in the palette.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kBarColor);
  pal.setColor(QPalette::WindowText, kInk);
  setPalette(pal);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // One entry that opens the menu; a button rather than a menu bar, so the title never folds
  // away into an overflow arrow when a wider font is in use.
  menuButton_ = new QToolButton(this);
  menuButton_->setObjectName(QStringLiteral("applicationMenuButton"));
  menuButton_->setText(QStringLiteral("Zavix Viewer"));
  menuButton_->setAccessibleName(QStringLiteral("Zavix Viewer"));
  menuButton_->setToolTip(QStringLiteral("Zavix Viewer"));
  menuButton_->setFixedSize(kMenuWidth, kHeight);
  menuButton_->setFocusPolicy(Qt::TabFocus);
  menuButton_->setPopupMode(QToolButton::InstantPopup);
  menuButton_->setStyleSheet(QStringLiteral(
      "QToolButton { background: transparent; color: #E6E8EB; font-weight: 600; border: none; padding: 0 6px; }"
      "QToolButton:hover, QToolButton:pressed { background: rgba(255,255,255,26); }"
      "QToolButton:focus { border: 2px solid #30B0C7; border-radius: 2px; }"
      "QToolButton::menu-indicator { image: none; width: 0; }"));
  appMenu_ = new QMenu(menuButton_);
  appMenu_->setStyleSheet(QStringLiteral(
      "QMenu { background: #2B2E33; color: #E6E8EB; border: 1px solid #3A3E45; padding: 4px 0; }"
      "QMenu::item { padding: 6px 28px 6px 24px; }"
      "QMenu::item:selected { background: #3A4048; }"
      "QMenu::separator { height: 1px; background: #3A3E45; margin: 4px 8px; }"
      "QMenu::indicator { width: 14px; height: 14px; left: 6px; }"));
  // The button does not take ownership of the menu; being the button's child is what gets it
  // deleted.
  menuButton_->setMenu(appMenu_);
  appMenu_->addAction(entry("Version", AppVersionInfo::getAppVersionName()))->setObjectName(QStringLiteral("versionAction"));
  appMenu_->addSeparator();
  // Looked up once and captured by the entries below, so the controller has to live as long as
  // they can fire.
  auto* main = controllers_.find<MainController>();
  auto* openFile = appMenu_->addAction(entry("Open File", QStringLiteral("Ctrl+O")));
  openFile->setObjectName(QStringLiteral("openFileAction"));
  connect(openFile, &QAction::triggered, this, [main] {
    if (main != nullptr) main->shortcutFileOpen();
  });
  auto* openFolder = appMenu_->addAction(entry("Open Folder", QStringLiteral("Ctrl+Y")));
  openFolder->setObjectName(QStringLiteral("openFolderAction"));
  connect(openFolder, &QAction::triggered, this, [main] {
    if (main != nullptr) main->shortcutFolderOpen();
  });
  auto* keys = appMenu_->addAction(entry("Keyboard shortcuts", QStringLiteral("F1")));
  keys->setObjectName(QStringLiteral("keyHelpAction"));
  connect(keys, &QAction::triggered, this, [this] { toggleKeyHelp(window()); });
  appMenu_->addSeparator();
  settingsMenu_ = appMenu_->addMenu(QStringLiteral("Settings"));
  infoScreenAction_ = settingsMenu_->addAction(entry("Information screen", QStringLiteral("Ctrl+P")));
  infoScreenAction_->setObjectName(QStringLiteral("infoScreenAction"));
  infoScreenAction_->setCheckable(true);
  // The triggered signal comes with a user's choice, not with setChecked, so refresh can set the
  // mark without toggling the panel again.
  connect(infoScreenAction_, &QAction::triggered, this, [this] { toggleInfoScreen(); });
  fileListAction_ = settingsMenu_->addAction(entry("File list", QStringLiteral("Ctrl+L")));
  fileListAction_->setObjectName(QStringLiteral("fileListAction"));
  fileListAction_->setCheckable(true);
  connect(fileListAction_, &QAction::triggered, this, [this] { toggleFileList(); });
  auto* snapshots = settingsMenu_->addAction(QStringLiteral("Snapshot folder..."));
  snapshots->setObjectName(QStringLiteral("snapshotFolderAction"));
  connect(snapshots, &QAction::triggered, this, [this] {
    auto* dialog = new QFileDialog(window(), QStringLiteral("Snapshot folder"));
    dialog->setObjectName(QStringLiteral("snapshotFolderDialog"));
    // The open call returns at once, so the dialog lives on the heap and deletes itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setDirectory(snapshotFolder());
    connect(dialog, &QFileDialog::fileSelected, dialog, [](const QString& folder) {
      if (!folder.isEmpty()) setSnapshotFolder(folder);
    });
    dialog->open();
  });
  // Each language is named in itself, so it can be found whichever one is in use.
  languageMenu_ = settingsMenu_->addMenu(qtTrId("app_bar.language"));
  languageMenu_->setObjectName(QStringLiteral("languageMenu"));
  auto* languages = new QActionGroup(languageMenu_);
  languages->setExclusive(true);
  const struct {
    const char* locale;
    QString name;
    const char* objectName;
  } kLanguages[] = {{kLocaleEnglish, QStringLiteral("English"), "languageEnglishAction"},
                    {kLocaleJapanese, QStringLiteral("日本語"), "languageJapaneseAction"}};
  for (const auto& language : kLanguages) {
    QAction* action = languageMenu_->addAction(language.name);
    action->setObjectName(QLatin1String(language.objectName));
    action->setCheckable(true);
    // refresh compares this code with the locale in use to place the check mark.
    action->setData(QString::fromLatin1(language.locale));
    languages->addAction(action);
    const QString locale = QString::fromLatin1(language.locale);
    connect(action, &QAction::triggered, this, [this, locale] {
      // Choosing the language already in use sets nothing, but refresh still runs and puts the
      // mark where it belongs.
      if (locale != appLocale()) setAppLocale(locale);
      refresh();
    });
  }
  appMenu_->addSeparator();
  auto* exit = appMenu_->addAction(entry("Exit", QStringLiteral("Ctrl+Q")));
  exit->setObjectName(QStringLiteral("exitAction"));
  connect(exit, &QAction::triggered, this, [this, main] {
    // With a context the main controller handles the request; without one the window is closed
    // directly, so Exit does not depend on the controller.
    if (main != nullptr && main->context() != nullptr) {
      main->requestWindowClose();
    } else {
      window()->close();
    }
  });
  // State may have changed by key since the last look, so the marks are read again just before the
  // menu shows.
  connect(appMenu_, &QMenu::aboutToShow, this, [this] { refresh(); });
  layout->addWidget(menuButton_);

  infoButton_ = new AppBarButton(AppBarButton::Glyph::Chart, QStringLiteral("Information screen"), this);
  infoButton_->setPicture(assetPixmap(QStringLiteral(":/assets/main/appbar_chart.png"), devicePixelRatioF()));
  connect(infoButton_, &QAbstractButton::clicked, this, [this] { toggleInfoScreen(); });
  layout->addWidget(infoButton_);
  fileListButton_ = new AppBarButton(AppBarButton::Glyph::List, QStringLiteral("File list"), this);
  fileListButton_->setPicture(assetPixmap(QStringLiteral(":/assets/main/appbar_list.png"), devicePixelRatioF()));
  connect(fileListButton_, &QAbstractButton::clicked, this, [this] { toggleFileList(); });
  layout->addWidget(fileListButton_);

  dragArea_ = new QWidget(this);
  dragArea_->setObjectName(QStringLiteral("dragArea"));
  dragArea_->setAccessibleName(QStringLiteral("Title bar"));
  dragArea_->setToolTip(QString());
  platform::makeMoveArea(dragArea_);
  // The only stretching item: the others are fixed at 125 + 2 x 36 + 3 x 46 = 335, so in a window
  // 1000 wide the drag area gets 665 and the window buttons sit at the right edge.
  layout->addWidget(dragArea_, 1);

  auto* minimize = new AppBarButton(AppBarButton::Glyph::Minimize, QStringLiteral("Minimize"), this);
  connect(minimize, &QAbstractButton::clicked, this, [this] {
    platform::minimizeWindow(this);
    refresh();
  });
  layout->addWidget(minimize);
  maximizeButton_ = new AppBarButton(AppBarButton::Glyph::Maximize, QStringLiteral("Maximize"), this);
  connect(maximizeButton_, &QAbstractButton::clicked, this, [this] {
    platform::toggleMaximizeWindow(this);
    refresh();
  });
  layout->addWidget(maximizeButton_);
  auto* close = new AppBarButton(AppBarButton::Glyph::Close, QStringLiteral("Close"), this);
  connect(close, &QAbstractButton::clicked, this, [this] { platform::closeWindow(this); });
  layout->addWidget(close);

  // The callback captures this bar, so it must not outlive it; the destructor clears it.
  if (main != nullptr) main->refreshAppbarCallback = [this] { refresh(); };
  refresh();
}

// Looks the controller up again, so the registry has to outlive the bar.
MainAppBar::~MainAppBar() {
  if (auto* main = controllers_.find<MainController>()) main->refreshAppbarCallback = nullptr;
}

// A checkable entry flips its own mark when chosen. refresh then sets it to the real state, which
// also undoes the flip if there is no info controller. The main controller is told last, after the
// flag has changed.
void MainAppBar::toggleInfoScreen() {
  if (auto* info = controllers_.find<InfoDataController>()) info->setShowInfoScreen(!info->showInfoScreen());
  refresh();
  if (auto* main = controllers_.find<MainController>()) main->refreshAll();
}

// The controller's flag is inverted rather than the mark copied, so button and menu entry can
// share this path.
void MainAppBar::toggleFileList() {
  if (auto* sideBar = controllers_.find<SideBarController>()) sideBar->setFileListVisible(!sideBar->fileListVisible());
  refresh();
}

void MainAppBar::changeEvent(QEvent* event) {
  // A new language was chosen: the translated titles follow at once.
  if (event->type() == QEvent::LanguageChange && languageMenu_ != nullptr) {
    languageMenu_->setTitle(qtTrId("app_bar.language"));
  }
  QWidget::changeEvent(event);
}

// Without its controller a panel counts as hidden: mark off, button dim.
void MainAppBar::refresh() {
  auto* info = controllers_.find<InfoDataController>();
  auto* sideBar = controllers_.find<SideBarController>();
  const bool infoShown = info != nullptr && info->showInfoScreen();
  const bool listShown = sideBar != nullptr && sideBar->fileListVisible();
  infoScreenAction_->setChecked(infoShown);
  fileListAction_->setChecked(listShown);
  for (QAction* action : languageMenu_->actions()) action->setChecked(action->data().toString() == appLocale());
  infoButton_->setBright(infoShown);
  fileListButton_->setBright(listShown);
  // Runs at every layout pass; the button is only touched when the window state changed.
  const bool maximized = platform::isWindowMaximized(this);
  const auto glyph = maximized ? AppBarButton::Glyph::Restore : AppBarButton::Glyph::Maximize;
  // Both faces are 46 wide, so swapping them does not move the buttons.
  if (maximizeButton_->glyph() != glyph) {
    maximizeButton_->setGlyph(glyph, maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize"));
  }
}

}  // namespace zavix::app
