// The press-anchored pop-up menu.

#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>
#include <gtest/gtest.h>

#include "app/view/dialog/menu_button/menu_button.h"
#include "tests/runner/channel_test_util.h"

namespace zavix::app {
namespace {

// Presses a button wrapped in a MenuButton and follows the press point from the pop-up's position
// to the callback of the chosen item. The callbacks record title and point in two lists, which
// show that one item ran, once, with the global place of the press. A second pop-up is then closed
// without a choice and must leave the lists as they were.
TEST(MenuButton, OpensWherePressedAndHandsThatPlaceToTheChosenItem) {
  QWidget top;
  top.setGeometry(50, 50, 300, 200);
  std::vector<QString> chosen;
  std::vector<QPoint> at;
  auto* child = new QToolButton;
  std::vector<UserMenuItem> items;
  for (const char* title : {"Folder", "File"}) {
    // The title is captured by value because the loop variable is gone when the item runs.
    items.push_back({title, QIcon(), [&, title](QPoint p) {
                       chosen.push_back(title);
                       at.push_back(p);
                     }});
  }
  auto* button = new MenuButton(child, items, &top);
  button->setGeometry(20, 20, 40, 30);
  top.show();
  EXPECT_EQ(button->toolTip(), "open file/folder");
  EXPECT_EQ(button->accessibleName(), "open file/folder");

  const QPoint press(12, 9);
  // Only a press is sent, with no release: the menu has to open on the press itself.
  QTest::mousePress(child, Qt::LeftButton, Qt::NoModifier, press);
  QMenu* menu = button->openMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
  const QPoint global = child->mapToGlobal(press);
  EXPECT_EQ(menu->pos(), global);
  QStringList rows;
  QWidget* fileRow = nullptr;
  for (QAction* a : menu->actions()) {
    QWidget* row = static_cast<QWidgetAction*>(a)->defaultWidget();
    rows << row->accessibleName();
    if (row->accessibleName() == "File") fileRow = row;
  }
  EXPECT_EQ(rows, (QStringList{"Folder", "File"}));
  ASSERT_NE(fileRow, nullptr);
  QTest::mouseClick(fileRow, Qt::LeftButton);
  EXPECT_EQ(chosen, std::vector<QString>{"File"});
  EXPECT_EQ(at, std::vector<QPoint>{global});
  EXPECT_TRUE(test::waitUntil([&] { return button->openMenu() == nullptr || !button->openMenu()->isVisible(); }));

  // Dismissing runs nothing.
  button->popupAt(global);
  // popupAt() must set the open menu before it returns, since nothing is waited for here.
  ASSERT_NE(button->openMenu(), nullptr);
  button->openMenu()->close();
  test::drainEvents();
  EXPECT_EQ(chosen.size(), 1u);
}

}  // namespace
}  // namespace zavix::app
