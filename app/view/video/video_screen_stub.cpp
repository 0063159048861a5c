// Placeholder until the video screen is built.
#include <QLabel>

#include "app/view/main/screen_parts.h"

namespace zavix::app {

QWidget* createVideoScreen(ControllerRegistry&, MethodChannel&) {
  auto* label = new QLabel(QStringLiteral("Zavix Viewer"));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace zavix::app
