#pragma once
// The info panel's event area: the states of the record at the play position as pictures, by
// device family, over the speed bar; "no data" when there is nothing to show. Lives on the UI
// thread; the panel calls refresh() at each of its redraws.

#include <QPointer>
#include <QWidget>

#include "app/model/subtitle_data/data_struct_abstract.h"

class QStackedLayout;

namespace zavix::app {

class InfoDataController;
class MainController;
class SpeedBar;

namespace ViewSubtitleInfoCommon {
class StateArea;
}
namespace ViewSubtitleInfoVIGL {
class StateArea;
}
namespace ViewSubtitleInfoKtl {
class StateArea;
}

class EventScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 194;

  // main may be null: then nothing is selected and the empty state shows.
  EventScreen(InfoDataController& controller, const MainController* main, QWidget* parent = nullptr);

  // Shows what the controller holds now. Pictures whose state did not change stay as they are, so
  // a blinking one keeps its rhythm across refreshes.
  void refresh();

  // What is showing, for tests and the panel.
  enum class Page { Empty, Tlgx, Vigl, Ktl, Unknown };
  Page page() const { return page_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct FamilyPage {
    QWidget* page = nullptr;
    SpeedBar* bar = nullptr;
  };
  FamilyPage makePage(QWidget* stateArea, SpeedBar* bar);
  void showPage(Page page, QWidget* widget);

  InfoDataController& controller_;
  QPointer<const MainController> main_;
  QStackedLayout* stack_;
  QWidget* empty_;
  QWidget* unknown_ = nullptr;
  FamilyPage tlgx_, vigl_, ktl_;
  ViewSubtitleInfoCommon::StateArea* tlgxArea_ = nullptr;
  ViewSubtitleInfoVIGL::StateArea* viglArea_ = nullptr;
  ViewSubtitleInfoKtl::StateArea* ktlArea_ = nullptr;
  Page page_ = Page::Empty;
};

}  // namespace zavix::app
