#pragma once
// The map pane at the top of the side bar. For now it always shows its offline face: the default
// map picture under a pale cover with one centred line telling why there is no map. Lives on the
// UI thread.

#include <QPixmap>
#include <QWidget>

namespace zavix::app {

class GoogleMapScreen : public QWidget {
  Q_OBJECT
 public:
  explicit GoogleMapScreen(QWidget* parent = nullptr);

  bool isInternetConnected() const { return isInternetConnected_; }
  void setInternetConnected(bool connected);
  // The line the offline face shows: no internet, or (connected, nothing to draw) no GPS data.
  QString offlineText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateAccessibleText();

  bool isInternetConnected_ = false;
  QPixmap picture_;
};

}  // namespace zavix::app
