/*
 * Asks which kind of recording to open and hands the answer to a callback. A click on a tile
 * stores its type and accepts the dialog; the finished signal then passes the stored type on.
 * Closing it another way leaves nothing stored, so the callback gets an empty optional.
 */
#include "app/view/file_list/file_type_dialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QToolButton>

#include "app/utils/global/join.h"

namespace zavix::app {

FileTypeDialog::FileTypeDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Open"));
  setModal(true);
  setObjectName(QStringLiteral("fileTypeDialog"));
  setStyleSheet(QStringLiteral(
      "QDialog { background: #232323; }"
      "QToolButton { color: #E6E8EB; background: #2E3033; border: 1px solid #3A3D41; border-radius: 10px;"
      " font-size: 15px; padding: 12px; }"
      "QToolButton:hover { border-color: #30B0C7; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 24, 24, 24);
  row->setSpacing(16);
  const struct {
    const char* title;
    const char* icon;
    ExType type;
  } tiles[] = {{"MP4", ":/assets/file_open/video_camera.png", ExType::MP4},
               {"RCV", ":/assets/file_open/folder.png", ExType::RCV}};
  for (const auto& tile : tiles) {
    auto* button = new QToolButton(this);
    button->setText(QString::fromLatin1(tile.title));
    button->setAccessibleName(QString::fromLatin1(tile.title));
    button->setIcon(QIcon(QString::fromLatin1(tile.icon)));
    button->setIconSize(QSize(48, 48));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(140, 120);
    // Copied because the tile array is local to the constructor and gone by the time a click
    // arrives.
    const ExType type = tile.type;
    connect(button, &QToolButton::clicked, this, [this, type] {
      // Stored before accept(), which emits finished at once; the handler connected in ask() reads
      // choice() there.
      choice_ = type;
      accept();
    });
    row->addWidget(button);
  }
}

FileTypeDialog* FileTypeDialog::ask(QWidget* context, std::function<void(std::optional<ExType>)> chosen) {
  auto* dialog = new FileTypeDialog(context ? context->window() : nullptr);
  // The dialog deletes itself once closed, so the returned pointer is good only until then.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Several ways of closing may report; the caller hears exactly one answer.
  connect(dialog, &QDialog::finished, dialog,
          [dialog, answer = once(std::move(chosen))](int) { answer(dialog->choice()); });
  dialog->open();
  return dialog;
}

}  // namespace zavix::app
