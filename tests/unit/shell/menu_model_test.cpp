#include <gtest/gtest.h>

#include "shell/shell.hpp"

namespace mervok::shell {
namespace {

TEST(MenuModel, AcceleratorsInGtkForm) {
  const struct {
    std::string_view text;
    std::optional<std::string> gtk;
  } cases[] = {
      {"CmdOrCtrl+Q", "<Primary>q"},
      {"CmdOrCtrl+Shift+N", "<Primary><Shift>n"},
      {"Ctrl+Alt+F5", "<Primary><Alt>F5"},
      {"CommandOrControl+Enter", "<Primary>Return"},
      {"Shift+Plus", "<Shift>plus"},
      {"CmdOrCtrl++", "<Primary>plus"},
      {"Escape", "Escape"},
      {"", std::nullopt},
      {"CmdOrCtrl+", std::nullopt},
      {"Hyper+Q", std::nullopt},
      {"CmdOrCtrl+F25", std::nullopt},
      {"CmdOrCtrl+QQ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(accelerator_gtk(c.text), c.gtk) << c.text;
}

TEST(MenuModel, DefaultMenuEndsWithTheShellsQuit) {
  Menu menu = default_menu();
  ASSERT_EQ(menu.items.size(), 1u);
  ASSERT_TRUE(menu.items[0].is_submenu);
  ASSERT_FALSE(menu.items[0].submenu.empty());
  const MenuItem& quit = menu.items[0].submenu.back();
  EXPECT_EQ(quit.id, kShellQuitItemId);
  EXPECT_EQ(accelerator_gtk(quit.accelerator), "<Primary>q");
}

}  // namespace
}  // namespace mervok::shell
