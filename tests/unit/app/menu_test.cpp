/*
 * Checks how menu_build puts the application's own quit item into the shell's menu, and that
 * millis_since counts whole milliseconds. The quit item goes at the end of the first submenu, and
 * the shell's own must be gone from the menu bar, as two items would otherwise answer the same
 * shortcut.
 */
#include <gtest/gtest.h>

#include "app/program.hpp"
#include "app/quit_protocol.hpp"

namespace mervok::app {
namespace {

TEST(MenuBuild, FirstSubmenuEndsWithOurQuitAndNoOther) {
  auto built = menu_build(shell::default_menu());
  ASSERT_TRUE(built);
  ASSERT_FALSE(built->items.empty());
  const auto& first = built->items.front().submenu;
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back().id, "mervok-quit");
  EXPECT_EQ(first.back().text, "Quitter Mervok");
  EXPECT_EQ(first.back().accelerator, "CmdOrCtrl+Q");
  EXPECT_TRUE(first.back().enabled);
  int quits = 0;
  for (const auto& top : built->items) {
    for (const auto& item : top.submenu) {
      // Matches by shortcut or by id, so a shell quit item left in another submenu is caught even
      // without its shortcut.
      if (item.accelerator == "CmdOrCtrl+Q" || item.id == "shell-quit") ++quits;
    }
  }
  EXPECT_EQ(quits, 1);
}

TEST(MenuBuild, MenusWithoutALeadingSubmenuStayUnchanged) {
  shell::Menu flat;
  flat.items.push_back(shell::MenuItem{"about", "À propos", "", true, false, {}});
  auto built = menu_build(flat);
  ASSERT_TRUE(built);
  ASSERT_EQ(built->items.size(), 1u);
  EXPECT_EQ(built->items[0].id, "about");
  EXPECT_TRUE(menu_build(shell::Menu{})->items.empty());

  shell::Menu empty_submenu;
  // Unlike "about" above, this entry is flagged as a submenu, so it receives the quit item
  // although it is empty.
  empty_submenu.items.push_back(shell::MenuItem{"app", "Mervok", "", true, true, {}});
  auto with_quit = menu_build(empty_submenu);
  ASSERT_EQ(with_quit->items[0].submenu.size(), 1u);
  EXPECT_EQ(with_quit->items[0].submenu[0].id, "mervok-quit");
}

TEST(MillisSince, WholeMilliseconds) {
  // 2999 µs is cut down to 2 ms, not rounded to 3. Time also passes before the call, so only a
  // lower bound can be checked.
  auto start = std::chrono::steady_clock::now() - std::chrono::microseconds(2999);
  auto ms = millis_since(start);
  EXPECT_GE(ms, 2);
}

}  // namespace
}  // namespace mervok::app
