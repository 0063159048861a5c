/*
 * Shows and hides an overlay listing the keyboard shortcuts. One function serves both ways: it
 * closes an overlay that is already open, found by its object name, or else builds a new one from
 * the static row table. The card inside takes the focus and closes the overlay on a click or one
 * of its closing keys, through the same call with an empty result.
 */
#include "app/view/main/key_help.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/system/dialog/overlay_dialog.h"

namespace zavix::app {

namespace {

// The dark card of the overlay; any key or click on it closes the overlay.
class KeyHelpCard : public QWidget {
 public:
  explicit KeyHelpCard(OverlayDialog* dialog) : QWidget(dialog), dialog_(dialog) { setFocusPolicy(Qt::StrongFocus); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x3A, 0x3E, 0x45));
    p.setBrush(QColor(0x1E, 0x20, 0x24, 245));
    // Inset by half a pixel so the one pixel border lies inside the widget: 300 wide gives 0.5 to
    // 299.5.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  }
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    // Other keys go to the base class, which leaves them unaccepted for the parent.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F1 ||
        key == Qt::Key_Question || key == Qt::Key_Space) {
      dialog_->finishWith(std::nullopt);
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent*) override { dialog_->finishWith(std::nullopt); }

 private:
  OverlayDialog* dialog_;
};

}  // namespace

// Built once on first use. Rows hold translation ids, not text, so each opening shows the language
// in use then.
const std::vector<KeyHelpRow>& keyHelpRows() {
  static const std::vector<KeyHelpRow> rows{
      {"Ctrl+O", "keys.open_files"},
      {"Ctrl+Y", "keys.open_folder"},
      {"Ctrl+P", "keys.info_panel"},
      {"Ctrl+L", "keys.file_list"},
      {"Space", "keys.play_pause"},
      {"\u2190 / \u2192", "keys.skip"},
      {"N / Shift+N", "keys.events"},
      {". / ,", "keys.frames"},
      {"] / [ / =", "keys.speed"},
      {"Ctrl+S", "keys.snapshot"},
      {"F11, F", "keys.full_screen"},
      {"Esc", "keys.leave_full_screen"},
      {"F1, ?", "keys.help"},
      {"Tab / Shift+Tab", "keys.focus"},
      {"Ctrl+Q", "keys.close"},
  };
  return rows;
}

void toggleKeyHelp(QWidget* context) {
  for (OverlayDialog* open : OverlayDialog::openDialogs()) {
    if (open->objectName() == QLatin1String("keyHelpDialog")) {
      // Returns right after closing, so the loop does not go on over a collection that finishing
      // may have changed.
      open->finishWith(std::nullopt);
      return;
    }
  }
  QWidget* host = dialogContext(context);
  if (host == nullptr) return;
  auto* dialog = new OverlayDialog(host->window(), OverlayDialog::Backdrop::Shade);
  dialog->setObjectName("keyHelpDialog");
  const QString title = qtTrId("keys.title");
  dialog->setAccessibleName(title);
  dialog->setStyleSheet(QStringLiteral("QLabel { background: transparent; color: #E6E8EB; }"
                                       "QLabel#keyHelpKeys { color: #30B0C7; font-weight: bold; }"));
  auto* card = new KeyHelpCard(dialog);
  card->setAccessibleName(title);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(28, 20, 28, 22);
  column->setSpacing(12);
  auto* heading = new QLabel(title, card);
  QFont bold = heading->font();
  bold.setBold(true);
  // A 10 point font becomes 12.
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  heading->setFont(bold);
  column->addWidget(heading);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(6);
  int row = 0;
  for (const KeyHelpRow& r : keyHelpRows()) {
    auto* keys = new QLabel(QString::fromUtf8(r.keys), card);
    // Every key label shares this name, because the style sheet above selects by it.
    keys->setObjectName("keyHelpKeys");
    auto* what = new QLabel(qtTrId(r.id), card);
    // A screen reader reads the row as one line.
    what->setAccessibleName(keys->text() + QStringLiteral(": ") + what->text());
    grid->addWidget(keys, row, 0, Qt::AlignLeft);
    grid->addWidget(what, row, 1, Qt::AlignLeft);
    ++row;
  }
  column->addLayout(grid);
  dialog->setPanel(card);
  dialog->openOverWindow();
  // Last, once the dialog is open, so that the closing keys go to the card.
  card->setFocus(Qt::OtherFocusReason);
}

}  // namespace zavix::app
