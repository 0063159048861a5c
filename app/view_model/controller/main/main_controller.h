#pragma once
// Which recording is loaded and from which device family it comes; the keyboard shortcuts and the
// clean-up at close. Lives on the UI thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "app/model/file_list/file_list_model.h"
#include "app/model/subtitle_data/data_struct_abstract.h"
#include "app/model/video/video_screen_type.h"

namespace zavix {
class MethodChannel;
}

namespace zavix::app {

class ControllerRegistry;

// Names the temporary MP4 files of this run; replaced by every MainController::init.
const QString& tempVideoId();

class MainController : public QObject {
  Q_OBJECT
 public:
  MainController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent = nullptr);
  ~MainController() override;

  const std::shared_ptr<FileListModel>& selectedFile() const { return selectedFile_; }
  void setSelectedFile(std::shared_ptr<FileListModel> file);

  ModelType modelType() const { return modelType_; }
  void setModelType(ModelType type);

  const std::string& modelName() const { return modelName_; }
  void setModelName(const std::string& name);

  const std::optional<VideoScreenType>& screenType() const { return screenType_; }
  void setScreenType(std::optional<VideoScreenType> type);

  bool shortcutBusy = false;
  std::function<void()> refreshAppbarCallback;
  std::function<void()> refreshScreenCallback;

  // Forgets the selected recording and starts a new temporary-file id.
  void init();
  // Redraws the info panel (when just switched off), the video area, the file list, the screen.
  void refreshAll();

 signals:
  void selectedFileChanged();
  void modelTypeChanged(zavix::app::ModelType type);
  void modelNameChanged(const std::string& name);
  void screenTypeChanged();

 protected:
  ControllerRegistry& controllers() const { return controllers_; }
  MethodChannel& channel() const { return channel_; }

 private:
  ControllerRegistry& controllers_;
  MethodChannel& channel_;
  std::shared_ptr<FileListModel> selectedFile_;
  ModelType modelType_ = ModelType::UNKNOWN;
  std::string modelName_;
  std::optional<VideoScreenType> screenType_;
};

}  // namespace zavix::app
