#pragma once
// Which recording is loaded and from which device family it comes. Lives on the UI thread.

#include <memory>
#include <string>

#include <QObject>

#include "app/model/file_list/file_list_model.h"
#include "app/model/subtitle_data/data_struct_abstract.h"

namespace zavix::app {

class MainController : public QObject {
  Q_OBJECT
 public:
  explicit MainController(QObject* parent = nullptr) : QObject(parent) {}

  const std::shared_ptr<FileListModel>& selectedFile() const { return selectedFile_; }
  void setSelectedFile(std::shared_ptr<FileListModel> file);

  ModelType modelType() const { return modelType_; }
  void setModelType(ModelType type);

  const std::string& modelName() const { return modelName_; }
  void setModelName(const std::string& name);

 signals:
  void selectedFileChanged();
  void modelTypeChanged(zavix::app::ModelType type);
  void modelNameChanged(const std::string& name);

 private:
  std::shared_ptr<FileListModel> selectedFile_;
  ModelType modelType_ = ModelType::UNKNOWN;
  std::string modelName_;
};

}  // namespace zavix::app
