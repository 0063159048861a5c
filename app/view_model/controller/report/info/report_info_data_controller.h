#pragma once
// The info controller of the report views: always a KTL document, and its loading flag is set by
// the report controller instead of being derived from the players. Lives on the UI thread.

#include "app/view_model/controller/info/info_data_controller.h"

namespace zavix::app {

class ReportInfoDataController : public InfoDataController {
  Q_OBJECT
 public:
  using InfoDataController::InfoDataController;

  ModelType modelType = ModelType::KTL;

  bool getIsDataLoading() override { return isDataLoading(); }
  using InfoDataController::setIsDataLoading;

 protected:
  ModelType family() const override { return modelType; }
  // The family is fixed; loads do not change it.
  void setFamily(ModelType) override {}
};

}  // namespace zavix::app
