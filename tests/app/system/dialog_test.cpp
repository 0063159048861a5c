// The shared dialogs and the loading veil, driven like a user would: through their buttons, found
// by accessible name, and the keyboard.

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/system/dialog/blur_dialog.h"
#include "app/system/dialog/overlay_dialog.h"
#include "app/system/dialog/user_dialog.h"
#include "platform/video_player.h"
#include "tests/runner/channel_test_util.h"
#include "tests/support/test_support.h"

namespace zavix::app {
namespace {

// Searches the whole widget tree below root and matches the accessible name, not the label text.
// Hidden buttons are skipped because a finished dialog can stay in the tree until its deferred
// deletion runs. Returns null when nothing matches, which some tests expect; the button stays
// owned by its parent.
QPushButton* buttonNamed(QWidget* root, const QString& name) {
  for (QPushButton* b : root->findChildren<QPushButton*>()) {
    if (b->accessibleName() == name && b->isVisible()) return b;
  }
  return nullptr;
}

// Visibility is the test for open: a dialog that was answered earlier in the same test may still
// be a child of the window, and counting it would break the checks for exactly one dialog.
std::vector<QDialog*> openDialogs(QWidget* root) {
  std::vector<QDialog*> out;
  for (QDialog* d : root->findChildren<QDialog*>()) {
    if (d->isVisible()) out.push_back(d);
  }
  return out;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(800, 500);
    child_ = new QLabel("behind", window_.get());
    window_->show();
  }
  void TearDown() override {
    // The window goes first and takes its remaining children along. The flush then has to name
    // DeferredDelete explicitly, as no event loop is running here to deliver those events.
    window_.reset();
    // Dialogs finished during a test are deleted later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::unique_ptr<QWidget> window_;
  // Owned by window_ through its Qt parent, so it dangles once the window is reset. Tests pass it
  // as the context to show that a dialog opened from a small child still covers the whole window.
  QLabel* child_ = nullptr;
};

TEST_F(DialogTest, ConfirmationAnswersByButtonAndIgnoresEscape) {
  struct Case {
    const char* button;
    const char* answer;
  };
  // Both rounds use the same window and the same dialog instance, so the second also shows that an
  // answered dialog leaves nothing behind that blocks the next one.
  for (const Case& c : {Case{"common_dialog.cancel", "cancel"}, Case{"common_dialog.ok", "ok"}}) {
    SCOPED_TRACE(c.button);
    // A list instead of a single value, so that a second call of the callback would be noticed.
    // The lambda holds it by reference, so it has to outlive the open dialog.
    std::vector<std::optional<QString>> results;
    UserCustomDialog::instance().alertOkCancelDialog(child_, [&](std::optional<QString> r) { results.push_back(r); });
    auto dialogs = openDialogs(window_.get());
    ASSERT_EQ(dialogs.size(), 1u);
    QDialog* dialog = dialogs.front();
    EXPECT_GE(dialog->width(), 800);  // the barrier covers the window
    EXPECT_TRUE(dialog->findChild<QLabel*>("dialogMessage")->text() == "Are you sure you want to close this window?");

    // A plain QDialog rejects itself on Escape. The key is sent to the dialog and then to its
    // focused widget, since real key events start at the focus widget and could take another path.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(results.empty());

    // Looking the names up through qtTrId keeps the search independent of the loaded language;
    // without a catalogue qtTrId returns the id itself.
    QPushButton* cancel = buttonNamed(window_.get(), qtTrId("common_dialog.cancel"));
    QPushButton* ok = buttonNamed(window_.get(), qtTrId("common_dialog.ok"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(ok, nullptr);
    // The buttons may have different parents, so both positions are mapped into the dialog's
    // coordinates before they are compared.
    EXPECT_LT(cancel->mapTo(dialog, QPoint()).x(), ok->mapTo(dialog, QPoint()).x());  // cancel on the left

    // click() runs the connected slots before it returns, so the answer can be checked on the next
    // line without processing events.
    buttonNamed(window_.get(), qtTrId(c.button))->click();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], QString(c.answer));
    EXPECT_TRUE(openDialogs(window_.get()).empty());
  }
}

TEST_F(DialogTest, MessageDialogShowsItsTextAndAnswersOk) {
  std::optional<QString> result;
  int calls = 0;
  UserCustomDialog::instance().alertOkDialog(child_, "Video Not Exist", [&](std::optional<QString> r) {
    result = r;
    ++calls;
  });
  auto dialogs = openDialogs(window_.get());
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]->findChild<QLabel*>("dialogMessage")->text(), "Video Not Exist");
  EXPECT_EQ(dialogs[0]->findChild<QLabel*>("noticeTitle")->text(), qtTrId("common_dialog.notice"));
  EXPECT_EQ(buttonNamed(window_.get(), qtTrId("common_dialog.cancel")), nullptr);
  buttonNamed(window_.get(), qtTrId("common_dialog.ok"))->click();
  EXPECT_EQ(calls, 1);
  // An empty optional is unequal to any string, so this also fails when the dialog reports no
  // answer.
  EXPECT_EQ(result, QString("ok"));
}

TEST_F(DialogTest, DeadContextFallsBackToTheVisibleWindow) {
  auto* doomed = new QWidget(window_.get());
  delete doomed;
  // After the delete only the address is left, and the window of the fixture is the context
  // expected in its place.
  EXPECT_EQ(UserCustomDialog::_safeContext(doomed), window_.get());
  std::optional<QString> result;
  UserCustomDialog::instance().alertOkDialog(doomed, "m", [&](std::optional<QString> r) { result = r; });
  EXPECT_EQ(openDialogs(window_.get()).size(), 1u);
  // The close call also takes message dialogs. A message dialog closed this way still answers
  // "ok", unlike the confirmation, which then answers with an empty optional.
  BlurDialog::closeBlurLoadingDialog();
  EXPECT_EQ(result, QString("ok"));
}

TEST(DialogWindowGone, TheWaitingCallerStillHearsOnce) {
  auto window = std::make_unique<QWidget>();
  window->show();
  int calls = 0;
  // Starts with a value, so that the empty optional checked at the end must have come from the
  // callback.
  std::optional<QString> result = QString("unset");
  UserCustomDialog::instance().alertOkCancelDialog(window.get(), [&](std::optional<QString> r) {
    result = r;
    ++calls;
  });
  window.reset();
  // Two rounds give a queued answer time to arrive, even one that is posted during the first
  // round, and would also reveal a second call.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result, std::nullopt);
}

TEST(DialogWithoutWindow, NothingShowsAndTheCallerHearsNothing) {
  // A visible window left over from elsewhere would be picked as the fallback, so the rest of the
  // test depends on there being none.
  ASSERT_EQ(UserCustomDialog::_safeContext(nullptr), nullptr);
  int calls = 0;
  std::optional<QString> result = QString("unset");
  UserCustomDialog::instance().alertOkCancelDialog(nullptr, [&](std::optional<QString> r) {
    result = r;
    ++calls;
  });
  UserCustomDialog::instance().alertOkDialog(nullptr, "m", [&](std::optional<QString> r) {
    result = r;
    ++calls;
  });
  BlurDialog::createBlurLoading(nullptr);
  // Hearing nothing means an empty answer, not silence: each of the two alerts calls back once
  // with nullopt, so that a waiting caller can go on. The veil has no callback.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(result, std::nullopt);
  for (QWidget* w : QApplication::allWidgets()) EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

TEST_F(DialogTest, OneVeilAtATimeAndOneCloseRemovesIt) {
  BlurDialog::createBlurLoading(child_);
  // The second request is dropped, not counted, so a single close is enough however often the veil
  // was asked for.
  BlurDialog::createBlurLoading(child_);
  auto dialogs = openDialogs(window_.get());
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]->objectName(), "blurLoadingDialog");
  // The veil's geometry is in the window's coordinates, so equality with rect() means that it
  // starts at 0,0 and covers all 800 x 500 pixels.
  EXPECT_EQ(dialogs[0]->geometry(), window_->rect());
  BlurDialog::closeBlurLoadingDialog();
  EXPECT_TRUE(openDialogs(window_.get()).empty());
  BlurDialog::closeBlurLoadingDialog();  // nothing open: nothing happens
}

TEST_F(DialogTest, VeilStaysAwayWhileADialogIsOpenAndCloseTakesTheTopmost) {
  std::vector<std::optional<QString>> results;
  UserCustomDialog::instance().alertOkCancelDialog(child_, [&](std::optional<QString> r) { results.push_back(r); });
  // The open confirmation suppresses the veil, so the close below finds the confirmation as the
  // topmost dialog and takes that instead.
  BlurDialog::createBlurLoading(child_);
  ASSERT_EQ(openDialogs(window_.get()).size(), 1u);
  BlurDialog::closeBlurLoadingDialog();
  EXPECT_TRUE(openDialogs(window_.get()).empty());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], std::nullopt);  // closed without a button
}

// A window of a white and a black half, to see what the barrier does to the picture behind it.
std::unique_ptr<QWidget> halvedWindow() {
  auto window = std::make_unique<QWidget>();
  window->resize(800, 500);
  window->setAutoFillBackground(true);
  QPalette pal = window->palette();
  pal.setColor(QPalette::Window, Qt::white);
  window->setPalette(pal);
  auto* black = new QWidget(window.get());
  black->setAutoFillBackground(true);
  pal.setColor(QPalette::Window, Qt::black);
  black->setPalette(pal);
  // The black strip covers x = 0 to 99 of the 800 pixels, which puts the edge at x = 100, where
  // the barrier test samples.
  black->setGeometry(0, 0, 100, 500);
  window->show();
  return window;
}

TEST(DialogBarrier, OpenedDialogDimsAndBlursTheWindowBehindAndTheVeilOnlyDims) {
  {
    auto window = halvedWindow();
    UserCustomDialog::instance().alertOkDialog(window.get(), "m", {});
    auto* opening = window->findChild<QVariantAnimation*>();
    ASSERT_NE(opening, nullptr);
    opening->setCurrentTime(opening->duration());  // the end of the opening, without waiting for it
    const QImage shot = window->grab().toImage();
    // 255 * 0.62 is about 158. The point lies near the top, away from the centred card and far
    // from the black strip.
    EXPECT_NEAR(qGray(shot.pixel(400, 20)), 255 * (1 - 0.38), 4);  // white behind 38 % black
    EXPECT_LT(qGray(shot.pixel(50, 250)), 5);
    // The sharp edge at x = 100 is smeared over several pixels.
    int between = 0;
    for (int x = 90; x < 110; ++x) {
      const int g = qGray(shot.pixel(x, 250));
      // A sharp edge would give only values near 0 and near 158, both outside this range, so each
      // pixel counted here is a mixture made by the blur.
      if (g > 20 && g < 140) ++between;
    }
    EXPECT_GE(between, 4);
    BlurDialog::closeBlurLoadingDialog();
  }
  {
    auto window = halvedWindow();
    BlurDialog::createBlurLoading(window.get());
    // Grabbed right after creation, with no animation moved forward: the veil is expected at its
    // full dimming at once.
    const QImage shot = window->grab().toImage();
    EXPECT_NEAR(qGray(shot.pixel(400, 20)), 255 * (1 - 0.38), 4);
    EXPECT_LT(qGray(shot.pixel(99, 250)), 5);  // no blur: the edge stays sharp
    EXPECT_NEAR(qGray(shot.pixel(100, 250)), 255 * (1 - 0.38), 4);
    BlurDialog::closeBlurLoadingDialog();
  }
}

// The mean colour of each 40x40 block, as 8-bit channels.
std::vector<std::array<int, 3>> blockMeans(const QImage& image) {
  // A fixed format of three bytes per pixel makes the index 3 * x + c valid for whatever format
  // the grab or the player delivers.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  std::vector<std::array<int, 3>> out;
  // Blocks are listed row by row, and an incomplete block at the right or bottom edge is left out.
  // A picture of 640 x 360 gives 16 columns and 9 rows, 144 blocks.
  for (int by = 0; by + 40 <= rgb.height(); by += 40) {
    for (int bx = 0; bx + 40 <= rgb.width(); bx += 40) {
      long sum[3] = {};
      for (int y = by; y < by + 40; ++y) {
        const uchar* line = rgb.constScanLine(y);
        for (int x = bx; x < bx + 40; ++x)
          for (int c = 0; c < 3; ++c) sum[c] += line[3 * x + c];
      }
      out.push_back({static_cast<int>(sum[0] / 1600), static_cast<int>(sum[1] / 1600), static_cast<int>(sum[2] / 1600)});
    }
  }
  return out;
}

TEST(DialogBarrier, VideoBehindTheDialogKeepsItsColours) {
  zavix::test::TempDir dir;
  const std::string file = dir.file("frame.mp4");
  // 320 x 180 has the same shape as the 640 x 360 view, so the scaled picture fills it without
  // bars.
  zavix::test::samplegen({"mp4", file, "--duration", "2", "--size", "320x180", "--noise", "0"});
  // A window that is all video: every block of its picture is the frame's.
  QWidget window;
  window.resize(640, 360);
  auto* view = new platform::VideoView(&window);
  view->setGeometry(window.rect());
  platform::VideoPlayer player(QString::fromStdString(file));
  // Empty means not answered yet, which keeps a failed opening apart from one that is still
  // running.
  std::optional<bool> opened;
  player.initialize(std::chrono::seconds(20), [&opened](bool ok) { opened = ok; });
  ASSERT_TRUE(zavix::test::waitUntil([&] { return opened.has_value(); }));
  ASSERT_TRUE(*opened);
  view->setPlayer(&player);
  window.show();
  // Paused at its first frame: the picture stays as it is while the dialog opens.
  ASSERT_TRUE(zavix::test::waitUntil([&] { return player.picture().size() == QSize(640, 360); }));
  const auto frame = blockMeans(player.picture());

  UserCustomDialog::instance().alertOkDialog(&window, "m", {});
  auto* opening = window.findChild<QVariantAnimation*>();
  ASSERT_NE(opening, nullptr);
  opening->setCurrentTime(opening->duration());
  const auto shown = blockMeans(window.grab().toImage());
  ASSERT_EQ(shown.size(), frame.size());
  // Left and right of the card (300 wide, centred) the picture is the frame under the 38 % barrier;
  // the blur only moves colour across block edges a little.
  int compared = 0;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const int column = static_cast<int>(i % (640 / 40));
    // The card spans x = 170 to 469, which touches columns 4 to 11. One more column on each side
    // is skipped, leaving 6 columns of 9 rows, 54 blocks, to compare.
    if (column >= 3 && column <= 12) continue;
    ++compared;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(shown[i][c], frame[i][c] * (1 - OverlayDialog::kBarrierOpacity), 14)
          << "block " << i << " channel " << c;
    }
  }
  EXPECT_GE(compared, 40);
  BlurDialog::closeBlurLoadingDialog();
  // The player is declared after the window and so is destroyed before it. Detaching it first
  // keeps the view from holding a pointer to a player that is gone.
  view->setPlayer(nullptr);
}

TEST_F(DialogTest, BarrierKeepsClicksFromTheWindowBehind) {
  auto* behind = new QPushButton("behind button", window_.get());
  behind->setGeometry(10, 10, 100, 30);
  behind->show();
  int clicks = 0;
  QObject::connect(behind, &QPushButton::clicked, [&] { ++clicks; });
  BlurDialog::createBlurLoading(child_);
  // mouseClick delivers to exactly the widget it is given, so the hit test has to find the topmost
  // one at that point, as a real click would.
  QWidget* at = window_->childAt(QPoint(20, 20));
  ASSERT_NE(at, nullptr);
  QTest::mouseClick(at, Qt::LeftButton);
  EXPECT_EQ(clicks, 0);
  BlurDialog::closeBlurLoadingDialog();
  // The same point now leads to the button again, which shows that the veil alone held back the
  // first click.
  QTest::mouseClick(window_->childAt(QPoint(20, 20)), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace zavix::app
