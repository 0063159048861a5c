#pragma once
// The title bar the application draws itself: the application menu, the info-panel and file-list
// buttons, the drag area and the window buttons. Lives on the UI thread.

#include <QAbstractButton>
#include <QPixmap>
#include <QWidget>

class QAction;
class QMenu;
class QToolButton;

namespace zavix::app {

class ControllerRegistry;

// A flat button of the bar: a picture (or, while the picture is missing, a drawn glyph), bright
// while its panel is shown and dim otherwise. Its tooltip is its accessible name.
class AppBarButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Glyph { Chart, List, Minimize, Maximize, Restore, Close };
  AppBarButton(Glyph glyph, const QString& name, QWidget* parent);
  void setGlyph(Glyph glyph, const QString& name);
  Glyph glyph() const { return glyph_; }
  void setBright(bool bright);
  bool bright() const { return bright_; }
  void setPicture(const QPixmap& picture) { picture_ = picture; update(); }

  // Under the pointer and pressed faces: red for close, a lighter bar for the others.
  QColor hoverColor() const;
  QColor pressedColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Glyph glyph_;
  bool bright_ = true;
  bool hovered_ = false;
  QPixmap picture_;
};

class MainAppBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 35;
  static constexpr int kMenuWidth = 125;

  MainAppBar(ControllerRegistry& controllers, QWidget* parent = nullptr);
  ~MainAppBar() override;

  // Check marks, button faces and the maximise/restore button follow the state again.
  void refresh();

  QToolButton* menuButton() const { return menuButton_; }
  QMenu* applicationMenu() const { return appMenu_; }
  QMenu* settingsMenu() const { return settingsMenu_; }
  // Settings > Language: English and 日本語, the one in use checked; a choice switches at once.
  QMenu* languageMenu() const { return languageMenu_; }
  QAction* infoScreenAction() const { return infoScreenAction_; }
  QAction* fileListAction() const { return fileListAction_; }
  AppBarButton* infoButton() const { return infoButton_; }
  AppBarButton* fileListButton() const { return fileListButton_; }
  AppBarButton* maximizeButton() const { return maximizeButton_; }
  QWidget* dragArea() const { return dragArea_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void toggleInfoScreen();
  void toggleFileList();

  ControllerRegistry& controllers_;
  QToolButton* menuButton_ = nullptr;
  QMenu* appMenu_ = nullptr;
  QMenu* settingsMenu_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QAction* infoScreenAction_ = nullptr;
  QAction* fileListAction_ = nullptr;
  AppBarButton* infoButton_ = nullptr;
  AppBarButton* fileListButton_ = nullptr;
  AppBarButton* maximizeButton_ = nullptr;
  QWidget* dragArea_ = nullptr;
};

}  // namespace zavix::app
