/*
 * Builds the information panel, with the sensor graph and its colour legend on the left and a
 * fixed-width event column on the right, and keeps it current. Change signals from the data, main
 * and video controllers lead to scheduleRefresh, which folds a burst of them into one refresh on
 * the next pass of the event loop. The refresh callback left with the data controller, and the
 * show event, refresh at once. Each refresh hands the current family to the legend, requests a
 * repaint of the graph and refreshes the event list, but does nothing while the panel is hidden.
 */
#include "app/view/info/info_screen.h"

#include <array>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/view/info/event/event_screen.h"
#include "app/view/info/gsensor_grapth/gsensor_graph.h"
#include "app/view/info/sensor_graph_view.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"

namespace zavix::app {

namespace {

constexpr int kHeaderHeight = 24;
constexpr int kPadding = 8;

// The parent owns the returned label. Its fixed height matches the legend's, so the headers of
// both columns line up.
QLabel* titleLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(13);
  font.setBold(true);
  label->setFont(font);
  label->setFixedHeight(kHeaderHeight);
  return label;
}

}  // namespace

// The legends of the chart's lines, in the lines' colours; the gyro legend only where there are gyro lines.
class SensorLegends : public QWidget {
 public:
  explicit SensorLegends(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeaderHeight);
    // Sets the first accessible name and minimum width; the family can be changed later.
    setFamily(ModelType::UNKNOWN);
  }

  void setFamily(ModelType family) {
    const bool gyro = family == ModelType::KTL;
    // gyro_ starts out false, so the empty name is what lets the constructor's first call through.
    // After that, a change between two families without gyro lines costs no repaint.
    if (gyro == gyro_ && !accessibleName().isEmpty()) return;
    gyro_ = gyro;
    setAccessibleName(gyro ? QStringLiteral("Gyro-Sensor X Y Z, G-Sensor X Y Z") : QStringLiteral("G-Sensor X Y Z"));
    setMinimumWidth(gyro ? 330 : 160);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setPixelSize(12);
    p.setFont(font);
    const QFontMetrics metrics(font);
    struct Group {
      QString title;
      std::array<QColor, 3> colours;
    };
    // The gyro group goes in first, so it appears to the left of the G-sensor group.
    std::vector<Group> groups;
    if (gyro_) groups.push_back({QStringLiteral("Gyro-Sensor"), {kGyroColorX, kGyroColorY, kGyroColorZ}});
    groups.push_back({QStringLiteral("G-Sensor"), {kGSensorColorX, kGSensorColorY, kGSensorColorZ}});
    static const QString kAxes[] = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")};
    constexpr double kDot = 8, kDotGap = 4, kAxisGap = 8, kGroupGap = 18;
    // Must add up the same advances as the drawing loop below, or the row no longer ends at the
    // right edge. Each axis takes 8 + 8 + 4 px plus its letter.
    const auto groupWidth = [&](const Group& g) {
      double w = metrics.horizontalAdvance(g.title);
      for (const QString& axis : kAxes) w += kAxisGap + kDot + kDotGap + metrics.horizontalAdvance(axis);
      return w;
    };
    double total = 0;
    for (const Group& g : groups) total += groupWidth(g);
    // Gaps lie between groups, so one group adds none and two add 18 px. The G-sensor group is
    // always present, which keeps size() - 1 from wrapping.
    total += kGroupGap * static_cast<double>(groups.size() - 1);
    // Right-aligned, so the G-sensor legend always ends the row.
    double x = width() - total;
    const QColor text = palette().color(QPalette::WindowText);
    for (const Group& g : groups) {
      p.setPen(text);
      double w = metrics.horizontalAdvance(g.title);
      p.drawText(QRectF(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, g.title);
      x += w;
      for (size_t i = 0; i < 3; ++i) {
        x += kAxisGap;
        // No outline for the dot; the text pen has to be set again before the letter is drawn.
        p.setPen(Qt::NoPen);
        p.setBrush(g.colours[i]);
        p.drawEllipse(QRectF(x, (height() - kDot) / 2, kDot, kDot));
        x += kDot + kDotGap;
        p.setPen(text);
        w = metrics.horizontalAdvance(kAxes[i]);
        p.drawText(QRectF(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, kAxes[i]);
        x += w;
      }
      x += kGroupGap;
    }
  }

 private:
  bool gyro_ = false;
};

// Both controllers are kept as references and must outlive the panel. The widgets are children of
// the panel and are deleted with it.
InfoScreen::InfoScreen(InfoDataController& controller, ControllerRegistry& controllers, QWidget* parent)
    : QWidget(parent), controller_(controller), controllers_(controllers) {
  setObjectName(QStringLiteral("infoPanel"));
  setAccessibleName(QStringLiteral("Information panel"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  // Child widgets inherit this palette, and the legend reads its text colour from WindowText.
  pal.setColor(QPalette::Window, QColor(0x17, 0x1A, 0x1E));
  pal.setColor(QPalette::WindowText, QColor(0xE6, 0xE8, 0xEB));
  setPalette(pal);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, kPadding, kPadding, 0);
  row->setSpacing(kPadding);

  auto* sensorColumn = new QVBoxLayout;
  sensorColumn->setContentsMargins(0, 0, 0, 0);
  sensorColumn->setSpacing(0);
  auto* header = new QHBoxLayout;
  // The same margins as the plot, 20 px left and 4 px right, so the title and the legend sit flush
  // with the chart's edges.
  header->setContentsMargins(20, 0, 4, 0);
  header->addWidget(titleLabel(QStringLiteral("Sensor Graph"), this));
  header->addStretch(1);
  legends_ = new SensorLegends(this);
  header->addWidget(legends_);
  sensorColumn->addLayout(header);
  sensorGraph_ = new SensorGraphView(controller_, controllers_, this);
  sensorColumn->addWidget(sensorGraph_);
  sensorColumn->addStretch(1);
  row->addLayout(sensorColumn, 1);

  auto* eventColumn = new QVBoxLayout;
  eventColumn->setContentsMargins(0, 0, 0, 0);
  eventColumn->setSpacing(0);
  eventColumn->addWidget(titleLabel(QStringLiteral("Event information"), this));
  eventScreen_ = new EventScreen(controller_, controllers_.find<MainController>(), this);
  eventColumn->addWidget(eventScreen_);
  eventColumn->addStretch(1);
  auto* eventArea = new QWidget(this);
  eventArea->setFixedWidth(kEventAreaWidth - kPadding);
  eventArea->setLayout(eventColumn);
  row->addWidget(eventArea);

  // The controller's redraw request outlives this panel; a call after it went does nothing.
  QPointer<InfoScreen> self(this);
  // Assigning replaces whatever callback was set before, so the panel built last is the one that
  // gets refreshed.
  controller_.refreshInfoScreen = [self] {
    if (self) self->refresh();
  };
  const auto later = [this] { scheduleRefresh(); };
  // Passing this as the context ends the connections when the panel is destroyed, so the captured
  // pointer is not used afterwards.
  connect(&controller_, &InfoDataController::currentDataChanged, this, later);
  connect(&controller_, &InfoDataController::currentPositionMsChanged, this, later);
  connect(&controller_, &InfoDataController::drvDataChanged, this, later);
  connect(&controller_, &InfoDataController::eventImageListChanged, this, later);
  connect(&controller_, &InfoDataController::isDataLoadingChanged, this, later);
  // The lookup can yield null; the panel then works without these signals.
  if (auto* main = controllers_.find<MainController>()) {
    connect(main, &MainController::modelTypeChanged, this, later);
    connect(main, &MainController::selectedFileChanged, this, later);
  }
  if (auto* video = controllers_.find<MainVideoController>())
    connect(video, &MainVideoController::isVideoLoadedChanged, this, later);
  // A panel under construction is not yet visible, so this normally returns at once and the first
  // real refresh comes from showEvent.
  refresh();
}

// If loading a file emits five signals in a row, the first one starts the timer and the other four
// return here, giving a single refresh with the final state.
void InfoScreen::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  // With this as the context, the timer's call is dropped if the panel is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before refreshing, so that a change signalled during the refresh schedules another
    // one instead of being lost.
    refreshPending_ = false;
    refresh();
  });
}

void InfoScreen::refresh() {
  // A hidden panel draws nothing; it catches up when shown.
  if (!isVisible()) return;
  // The legend is not connected to any signal itself, so a change of family reaches it through
  // here.
  legends_->setFamily(controller_.infoFamily());
  sensorGraph_->update();
  eventScreen_->refresh();
}

void InfoScreen::showEvent(QShowEvent* event) {
  // Qt already counts the widget as visible when this event arrives, so the check in refresh
  // passes and changes skipped while hidden are picked up.
  QWidget::showEvent(event);
  refresh();
}

}  // namespace zavix::app
