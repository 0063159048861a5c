#pragma once
// The smaller pieces of the main screen: the drop target over the video area with its cover.
// Lives on the UI thread.

#include <QString>
#include <QWidget>

class QMimeData;

namespace zavix::app {

class ControllerRegistry;

// Holds the video screen; files dragged over it show the cover, a drop replaces the list.
class VideoDropArea : public QWidget {
  Q_OBJECT
 public:
  VideoDropArea(ControllerRegistry& controllers, QWidget* videoScreen, QWidget* parent = nullptr);
  QWidget* cover() const { return cover_; }
  // The ring drawn round the area while it has the keyboard.
  QWidget* focusMark() const { return focusMark_; }
  // Local paths of a drag's data; empty when it carries no local file.
  static QStringList localPaths(const QMimeData* data);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void setHover(bool hover);

  ControllerRegistry& controllers_;
  QWidget* cover_;
  QWidget* focusMark_;
};

// The grey cover with the large outlined caption.
class DropCover : public QWidget {
 public:
  explicit DropCover(QWidget* parent);
  static const QString& caption();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace zavix::app
