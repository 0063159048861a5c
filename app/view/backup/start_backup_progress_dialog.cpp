/*
 * Shows one backup run and lets the user cancel it. The constructor creates the run and connects
 * its changed signal to refresh(), which redraws every part from the run's and the controller's
 * present state, so the widgets hold no progress of their own. The button enters through press(),
 * Escape and the close button through reject(). While the run is incomplete both lead to cancel(),
 * which normally leaves the dialog open until the run calls back.
 */
#include "app/view/backup/start_backup_progress_dialog.h"

#include <algorithm>
#include <chrono>

#include <QCheckBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/view/backup/backup_list_widgets.h"
#include "app/view_model/controller/backup/backup_controller.h"
#include "app/view_model/controller/backup/backup_run.h"

namespace zavix::app {

namespace {

// Progress bars take whole numbers, so a fraction is shown in thousandths: 0.5 becomes 500.
constexpr int kBarSteps = 1000;

// One "name<tabs>:value" line of the details. The text keeps its tabs (that is what assistive
// tools read); it is drawn with the name in a column of its own and the value cut with an
// ellipsis, since tab stops of a plain label would scatter the colons.
class DetailLine : public QLabel {
 public:
  // column is the distance in pixels from the left edge at which the value, colon included, is
  // drawn.
  DetailLine(int column, QWidget* parent) : QLabel(parent), column_(column) {
    setTextFormat(Qt::PlainText);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
    setMinimumWidth(60);
    // The width hint is ignored, so a long path cannot widen the dialog; paintEvent() cuts it to
    // the width there is.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(fontMetrics().height() + 2);
  }
  void setLine(const QString& line) {
    setText(line);
    setAccessibleName(line);
    // Everything after the first colon, uncut; later colons stay, so "from\t:C:\clips" gives
    // "C:\clips".
    setToolTip(line.section(u':', 1));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QString line = text();
    const qsizetype colon = line.indexOf(u':');
    const QString name = colon < 0 ? QString() : line.left(colon).remove(u'\t');
    // The colon stays with the value, which lines the colons up at column_. Text without a colon
    // is drawn wholly in the value column.
    const QString value = colon < 0 ? line : line.mid(colon);
    const QRect area = rect();
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, name);
    const QRect valueArea = area.adjusted(column_, 0, 0, 0);
    p.drawText(valueArea, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(value, Qt::ElideMiddle, valueArea.width()));
  }

 private:
  int column_;
};

QProgressBar* bar(int height, const char* colour, const QString& name, QWidget* parent) {
  auto* b = new QProgressBar(parent);
  b->setRange(0, kBarSteps);
  b->setTextVisible(false);
  b->setFixedHeight(height);
  b->setAccessibleName(name);
  b->setStyleSheet(QStringLiteral("QProgressBar { background: #DADADA; border: none; }"
                                  "QProgressBar::chunk { background: %1; }")
                       .arg(QLatin1String(colour)));
  return b;
}

// Clamps to the bar's range and rounds down, so 0.9999 gives 999 and only a fraction of 1 or more
// fills the bar.
int steps(double fraction) {
  if (fraction <= 0) return 0;
  if (fraction >= 1) return kBarSteps;
  return static_cast<int>(fraction * kBarSteps);
}

// Minutes do not roll over into hours: 3725 seconds gives "62:05". A negative time shows as
// "00:00".
QString minutesSeconds(std::chrono::seconds left) {
  const auto total = left.count() < 0 ? 0 : left.count();
  return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QChar(u'0')).arg(total % 60, 2, 10, QChar(u'0'));
}

}  // namespace

StartBackupProgressDialog::StartBackupProgressDialog(BackupController& controller, BackupType type,
                                                     std::vector<BackupRequest> requests, QWidget* parent)
    : BackupDialogFrame(QStringLiteral("Saving..."), QSize(500, 220), parent), controller_(controller) {
  // Comes before the connections and the first refresh(), which both need run_. The dialog is its
  // parent and so destroys it.
  run_ = new BackupRun(controller_, type, std::move(requests), this);

  fileBar_ = bar(10, "#2DB84C", QStringLiteral("file progress"), this);
  errorStrip_ = new QLabel(QStringLiteral("ERROR"), this);
  errorStrip_->setObjectName(QStringLiteral("backupErrorStrip"));
  errorStrip_->setAccessibleName(QStringLiteral("ERROR"));
  errorStrip_->setAlignment(Qt::AlignCenter);
  errorStrip_->setFixedHeight(18);
  errorStrip_->setStyleSheet(QStringLiteral("background: #D32F2F; color: #FFFFFF; font-weight: bold;"));
  totalBar_ = bar(5, "#1E6FD9", QStringLiteral("total progress"), this);
  body()->addWidget(fileBar_);
  body()->addWidget(errorStrip_);
  body()->addWidget(totalBar_);

  auto* details = new QGridLayout;
  details->setHorizontalSpacing(12);
  details->setVerticalSpacing(2);
  // The fields are plain QLabel pointers, but refresh() casts these six to DetailLine without a
  // check, so they must be created as that type.
  from_ = new DetailLine(36, this);
  to_ = new DetailLine(36, this);
  osd_ = new DetailLine(36, this);
  file_ = new DetailLine(64, this);
  progress_ = new DetailLine(64, this);
  remaining_ = new DetailLine(64, this);
  details->addWidget(from_, 0, 0);
  details->addWidget(to_, 1, 0);
  details->addWidget(osd_, 2, 0);
  details->addWidget(file_, 0, 1);
  details->addWidget(progress_, 1, 1);
  details->addWidget(remaining_, 2, 1);
  details->setColumnStretch(0, 3);
  details->setColumnStretch(1, 1);
  body()->addLayout(details);
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("backupProblem"));
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  problem_->hide();
  body()->addWidget(problem_);
  body()->addStretch(1);

  auto* bottom = new QHBoxLayout;
  openFolder_ = checkBox(QStringLiteral("Open Folder"));
  bottom->addWidget(openFolder_);
  bottom->addStretch(1);
  button_ = flatButton(QStringLiteral("Cancel"));
  button_->setDefault(true);
  bottom->addWidget(button_);
  body()->addLayout(bottom);

  // Qt emits clicked for the user's action and not for a state set by code, so ticking the box
  // from refresh() does not write back to the controller.
  connect(openFolder_, &QCheckBox::clicked, this, [this](bool on) { controller_.setIsOpenFolder(on); });
  connect(&controller_, &BackupController::isOpenFolderChanged, this, [this] { refresh(); });
  connect(button_, &QPushButton::clicked, this, &StartBackupProgressDialog::press);
  connect(run_, &BackupRun::changed, this, &StartBackupProgressDialog::refresh);
  refresh();
}

// Takes whichever separator comes last, so "D:\clips/a.avi" gives "D:\clips" and "/a.avi" gives
// "/". A name without a separator gives an empty string, for which press() opens nothing.
QString StartBackupProgressDialog::folderOf(const QString& path) {
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  if (cut < 0) return QString();
  // A file right under the root keeps the root as its folder.
  return cut == 0 ? path.left(1) : path.left(cut);
}

void StartBackupProgressDialog::afterFirstFrame() { run_->start(); }

void StartBackupProgressDialog::refresh() {
  const BackupRun& r = *run_;
  const QString problem = r.folderProblem();
  // A folder problem counts as a failure even without a negative error code. The strip then takes
  // the place of the file bar.
  const bool failed = r.errorCode() < 0 || !problem.isEmpty();
  fileBar_->setVisible(!failed);
  errorStrip_->setVisible(failed);
  fileBar_->setValue(steps(r.fileProgress()));
  totalBar_->setVisible(r.fileCount() > 1);
  totalBar_->setValue(steps(r.totalProgress()));

  static_cast<DetailLine*>(from_)->setLine(QStringLiteral("from\t:") + r.currentSrc());
  static_cast<DetailLine*>(to_)->setLine(QStringLiteral("to\t\t\t\t\t:") + r.currentDst());
  static_cast<DetailLine*>(osd_)->setLine(QStringLiteral("osd\t\t\t:") +
                                          (r.currentOsd() == 1 ? QStringLiteral("enable") : QStringLiteral("disable")));
  // The run counts past its last file when it ends; the counter stays on the last one.
  const int shownFile = std::min(r.fileIndex() + 1, std::max(r.fileCount(), 1));
  static_cast<DetailLine*>(file_)->setLine(QStringLiteral("file\t:%1/%2").arg(shownFile).arg(r.fileCount()));
  // The whole percent, never rounded up: 99.9% is not done.
  const int percent = static_cast<int>(std::max(0.0, r.fileProgress()) * 100.0 + 1e-9);
  // The 1e-9 absorbs binary rounding: 0.29 * 100 comes out just below 29 and would otherwise show
  // 28, while 0.999 still gives 99.
  static_cast<DetailLine*>(progress_)->setLine(QStringLiteral("progress\t:%1%").arg(percent));
  const auto left = r.remaining();
  remaining_->setVisible(left.has_value() && !failed && !r.isComplete());
  if (left) static_cast<DetailLine*>(remaining_)->setLine(QStringLiteral("remaining\t:") + minutesSeconds(*left));

  // A folder problem replaces the details. remaining_ is not in the loop because it has its own
  // condition above, which hides it on failure too.
  for (QLabel* line : {from_, to_, osd_, file_, progress_}) line->setVisible(problem.isEmpty());
  problem_->setVisible(!problem.isEmpty());
  problem_->setText(problem);
  problem_->setAccessibleName(problem);

  backup_list::showTicked(openFolder_, controller_.isOpenFolder());
  openFolder_->setEnabled(!failed);
  // Completion is tested first, so a finished run always gets an enabled button, whatever the
  // cancel state.
  if (r.isComplete()) {
    button_->setText(QStringLiteral("Complete"));
    button_->setEnabled(true);
  } else if (r.isCanceling()) {
    button_->setText(QStringLiteral("Canceling..."));
    button_->setEnabled(false);
  } else {
    button_->setText(QStringLiteral("Cancel"));
    // Also off once cancel() has set closing_, even if the run does not yet report that it is
    // canceling.
    button_->setEnabled(!closing_);
  }
  button_->setAccessibleName(button_->text());
}

void StartBackupProgressDialog::press() {
  if (!run_->isComplete()) {
    cancel();
    return;
  }
  if (controller_.isOpenFolder()) {
    const QString folder = folderOf(run_->currentDst());
    // The desktop's own handler opens the folder; nothing goes through a shell.
    if (!folder.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  }
  // Each close in this class passes Rejected, a completed run included, so the dialog's result
  // code does not tell success from cancel.
  done(QDialog::Rejected);
}

// QDialog would close at once here; an incomplete run has to be canceled first.
void StartBackupProgressDialog::reject() {
  if (run_->isComplete()) {
    done(QDialog::Rejected);
    return;
  }
  cancel();
}

void StartBackupProgressDialog::cancel() {
  if (closing_ || run_->isCanceling()) return;
  if (!run_->folderProblem().isEmpty()) {
    // Nothing was started.
    done(QDialog::Rejected);
    return;
  }
  // Set before the call, so another press or Escape during the cancel returns at the top.
  closing_ = true;
  // The callback may come after the dialog is destroyed; the pointer is null by then and nothing
  // is touched.
  QPointer<StartBackupProgressDialog> self(this);
  run_->cancel([self] {
    if (self) self->done(QDialog::Rejected);
  });
  // Checked again in case the callback ran inside cancel() and the dialog went with it.
  if (self) refresh();
}

}  // namespace zavix::app
