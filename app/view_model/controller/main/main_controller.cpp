#include "app/view_model/controller/main/main_controller.h"

namespace zavix::app {

void MainController::setSelectedFile(std::shared_ptr<FileListModel> file) {
  if (file == selectedFile_) return;
  selectedFile_ = std::move(file);
  emit selectedFileChanged();
}

void MainController::setModelType(ModelType type) {
  if (type == modelType_) return;
  modelType_ = type;
  emit modelTypeChanged(type);
}

void MainController::setModelName(const std::string& name) {
  if (name == modelName_) return;
  modelName_ = name;
  emit modelNameChanged(modelName_);
}

}  // namespace zavix::app
