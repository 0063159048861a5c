#pragma once
// The play/pause button: one icon that morphs between the play triangle and the pause bars.
// It shows pause while playing. Lives on the UI thread.

#include <QAbstractButton>
#include <QVariantAnimation>

namespace zavix::app {

class PlayPauseWidget : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kMorphMs = 400;

  explicit PlayPauseWidget(QWidget* parent = nullptr);
  // Animates to the pause bars when playing, to the triangle otherwise.
  void setPlaying(bool playing);
  bool showsPause() const { return playing_; }
  QSize sizeHint() const override { return {48, 48}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool playing_ = false;
  double morph_ = 0.0;  // 0 play triangle, 1 pause bars
  QVariantAnimation animation_;
};

}  // namespace zavix::app
