#pragma once
// Text drawn with an outline under it, so that it stays readable over pictures. Lives on the UI
// thread.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;

namespace zavix::app {

class OutlineText : public QWidget {
  Q_OBJECT
 public:
  explicit OutlineText(const QString& text = {}, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  // The text's own colour; its font is the widget's font.
  void setTextColor(const QColor& color);
  QColor textColor() const { return textColor_; }
  void setOutlineColor(const QColor& color);  // black unless set
  QColor outlineColor() const { return outlineColor_; }
  void setStrokeWidth(qreal width);
  qreal strokeWidth() const { return strokeWidth_; }
  // Scales the font of both the outline and the text.
  void setTextScale(qreal scale);
  qreal textScale() const { return textScale_; }
  void setAlignment(Qt::Alignment alignment);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // Paints text into rect: first its outline, a stroke of strokeWidth in outline, then the text
  // filled with fill on top, at the same place. Lines split at '\n'. For widgets that draw
  // captions over pictures themselves.
  static void paint(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& fill,
                    const QColor& outline, qreal strokeWidth, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
  // The size that paint needs for text, outline included.
  static QSizeF measure(const QString& text, const QFont& font, qreal strokeWidth);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QFont scaledFont() const;

  QString text_;
  QColor textColor_ = Qt::white;
  QColor outlineColor_ = Qt::black;
  qreal strokeWidth_ = 2;
  qreal textScale_ = 1;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace zavix::app
