// The application menu: built by the menu hook from the default one, installed as application
// actions with their accelerators (the page fills the window, so no menu bar is drawn).

#include <fmt/format.h>

#include "shell/shell_state.hpp"

namespace mervok::shell {
namespace {

// What an action needs when it fires. The signal connection owns it, and `item_free` deletes it
// when that connection's closure goes away, so `shell` must outlive the actions.
struct Item {
  Shell* shell;
  std::string id;
};

void item_free(gpointer data, GClosure*) { delete static_cast<Item*>(data); }

void on_activate(GSimpleAction*, GVariant*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  Shell& shell = *item->shell;
  // The id is copied so that it stays usable after the hook, whatever the hook does to the
  // actions.
  std::string id = item->id;
  if (shell.hooks.menu_event) shell.hooks.menu_event(shell.app, id);
  // The hook runs first, so it sees the quit item too before the shell exits.
  if (id == kShellQuitItemId) shell_exit(shell, 0);
}

void install(Shell& shell, const std::vector<MenuItem>& items, int& counter) {
  for (const MenuItem& item : items) {
    // A submenu gets no action itself, only its leaves do. `counter` is shared by reference
    // through the recursion, which keeps names unique across levels: in the default menu,
    // "Quitter" becomes `menu-0`.
    if (item.is_submenu) {
      install(shell, item.submenu, counter);
      continue;
    }
    std::string name = fmt::format("menu-{}", counter++);
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, item.enabled);
    g_signal_connect_data(action, "activate", G_CALLBACK(on_activate), new Item{&shell, item.id}, item_free,
                          GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(shell.gtk_app), G_ACTION(action));
    // The action map holds its own reference, so the one from creation is given up here.
    g_object_unref(action);
    // An item whose accelerator is empty or unreadable is still installed, just without a
    // shortcut.
    if (auto accel = accelerator_gtk(item.accelerator)) {
      std::string detailed = "app." + name;
      const char* accels[] = {accel->c_str(), nullptr};
      gtk_application_set_accels_for_action(shell.gtk_app, detailed.c_str(), accels);
    }
  }
}

}  // namespace

ShellResult<void> menu_install(Shell& shell) {
  Menu menu = default_menu();
  if (shell.hooks.menu_build) {
    auto built = shell.hooks.menu_build(shell.app, std::move(menu));
    // An error from the hook returns before any action has been added.
    if (!built) return built.error();
    menu = std::move(*built);
  }
  int counter = 0;
  install(shell, menu.items, counter);
  return {};
}

}  // namespace mervok::shell
