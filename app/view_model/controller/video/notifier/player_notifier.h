#pragma once
// Whether the video controls are hidden; the overlay and its controls listen. Lives on the UI thread.

#include <QObject>

namespace zavix::app {

class PlayerNotifier : public QObject {
  Q_OBJECT
 public:
  explicit PlayerNotifier(QObject* parent = nullptr) : QObject(parent) {}

  bool hideStuff() const { return hideStuff_; }
  // Notifies on every set, changed or not: a fresh set restarts the controls' fade.
  void setHideStuff(bool hide) {
    hideStuff_ = hide;
    emit hideStuffChanged(hide);
  }

 signals:
  void hideStuffChanged(bool hide);

 private:
  bool hideStuff_ = true;
};

}  // namespace zavix::app
