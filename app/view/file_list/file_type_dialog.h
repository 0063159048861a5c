#pragma once
// The question which kind of recording to open: two tiles, "MP4" and "RCV". Lives on the UI thread.

#include <functional>
#include <optional>

#include <QDialog>

#include "app/model/file_list/file_list_model.h"

namespace zavix::app {

class FileTypeDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FileTypeDialog(QWidget* parent = nullptr);

  // Opens the dialog modal over the context's window; chosen gets the tile's type, or nothing when
  // the dialog was closed another way. Returns at once.
  static FileTypeDialog* ask(QWidget* context, std::function<void(std::optional<ExType>)> chosen);

  std::optional<ExType> choice() const { return choice_; }

 private:
  std::optional<ExType> choice_;
};

}  // namespace zavix::app
