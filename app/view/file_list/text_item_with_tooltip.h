#pragma once
// A one-line text that is cut to 20 characters (then "...") and ellipsised at its edge, with the
// whole text in its tooltip. Lives on the UI thread.

#include <QLabel>
#include <QString>

namespace zavix::app {

class TextWithTooltip : public QLabel {
  Q_OBJECT
 public:
  static constexpr int kMaxCharacters = 20;

  explicit TextWithTooltip(const QString& text = {}, QWidget* parent = nullptr);

  void setFullText(const QString& text);
  QString fullText() const { return fullText_; }
  // The text before it is ellipsised at the edge: the first 20 characters and "..." when longer.
  static QString shortened(const QString& text);

  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refit();

  QString fullText_;
};

}  // namespace zavix::app
