#include "app/view_model/controller/main/main_controller.h"

#include <uuid/uuid.h>

namespace zavix::app {

namespace {

QString newTimeUuid() {
  uuid_t id;
  uuid_generate_time(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return QString::fromLatin1(text);
}

QString& tempVideoIdStorage() {
  static QString id = newTimeUuid();
  return id;
}

}  // namespace

const QString& tempVideoId() { return tempVideoIdStorage(); }

MainController::MainController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent)
    : QObject(parent), controllers_(controllers), channel_(channel) {}

MainController::~MainController() = default;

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

void MainController::setScreenType(std::optional<VideoScreenType> type) {
  if (type == screenType_) return;
  screenType_ = type;
  emit screenTypeChanged();
}

void MainController::init() {
  setSelectedFile(nullptr);
  tempVideoIdStorage() = newTimeUuid();
}

void MainController::refreshAll() {
  if (refreshScreenCallback) refreshScreenCallback();
}

}  // namespace zavix::app
