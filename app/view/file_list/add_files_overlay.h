#pragma once
// The frame with the large outlined "Add Files" that covers the list while files are dragged over
// it. Lets every mouse event through to the list below.

#include <QWidget>

namespace zavix::app {

class AddFilesOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit AddFilesOverlay(QWidget* parent = nullptr);

  static QString text() { return QStringLiteral("Add Files"); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace zavix::app
