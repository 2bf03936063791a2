// The application menu: built by the menu hook from the default one, installed as application
// actions with their accelerators (the page fills the window, so no menu bar is drawn).

#include <cctype>

#include <fmt/format.h>

#include "shell/shell_state.hpp"

namespace mervok::shell {
namespace {

constexpr std::string_view kShellQuitId = "shell-quit";

struct Item {
  Shell* shell;
  std::string id;
};

void item_free(gpointer data, GClosure*) { delete static_cast<Item*>(data); }

void on_activate(GSimpleAction*, GVariant*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  Shell& shell = *item->shell;
  std::string id = item->id;
  if (shell.hooks.menu_event) shell.hooks.menu_event(shell.app, id);
  if (id == kShellQuitId) shell_exit(shell, 0);
}

void install(Shell& shell, const std::vector<MenuItem>& items, int& counter) {
  for (const MenuItem& item : items) {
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
    g_object_unref(action);
    if (auto accel = accelerator_gtk(item.accelerator)) {
      std::string detailed = "app." + name;
      const char* accels[] = {accel->c_str(), nullptr};
      gtk_application_set_accels_for_action(shell.gtk_app, detailed.c_str(), accels);
    }
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> key_name(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"enter", "Return"}, {"return", "Return"}, {"escape", "Escape"}, {"esc", "Escape"},
      {"space", "space"},  {"tab", "Tab"},       {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"up", "Up"},        {"down", "Down"},     {"left", "Left"},     {"right", "Right"},
      {"home", "Home"},    {"end", "End"},       {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
      {"plus", "plus"},    {"minus", "minus"},   {",", "comma"},       {".", "period"},
      {"=", "equal"},      {"-", "minus"},       {"/", "slash"},
  };
  std::string k = lower(key);
  for (const auto& [from, to] : kNamed)
    if (k == from) return std::string(to);
  if (k.size() == 1 && std::isalnum(static_cast<unsigned char>(k[0]))) return k;
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f') {
    int n = 0;
    for (char c : k.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return fmt::format("F{}", n);
  }
  return std::nullopt;
}

}  // namespace

Menu default_menu() {
  MenuItem quit{std::string(kShellQuitId), "Quitter", "CmdOrCtrl+Q", true, false, {}};
  MenuItem app{"mervok", "Mervok", "", true, true, {quit}};
  return Menu{{app}};
}

std::optional<std::string> accelerator_gtk(std::string_view accelerator) {
  if (accelerator.empty()) return std::nullopt;
  std::string modifiers;
  std::string_view rest = accelerator;
  while (true) {
    // The key itself may be "+" or "-"; only a "+" with text after it separates.
    std::size_t plus = rest.find('+', 1);
    if (plus == std::string_view::npos) break;
    std::string mod = lower(rest.substr(0, plus));
    rest = rest.substr(plus + 1);
    if (mod == "cmdorctrl" || mod == "commandorcontrol" || mod == "ctrl" || mod == "control" || mod == "cmd" ||
        mod == "command")
      modifiers += "<Primary>";
    else if (mod == "shift")
      modifiers += "<Shift>";
    else if (mod == "alt" || mod == "option")
      modifiers += "<Alt>";
    else if (mod == "super" || mod == "meta")
      modifiers += "<Super>";
    else
      return std::nullopt;
  }
  auto key = key_name(rest);
  if (!key) return std::nullopt;
  return modifiers + *key;
}

ShellResult<void> menu_install(Shell& shell) {
  Menu menu = default_menu();
  if (shell.hooks.menu_build) {
    auto built = shell.hooks.menu_build(shell.app, std::move(menu));
    if (!built) return built.error();
    menu = std::move(*built);
  }
  int counter = 0;
  install(shell, menu.items, counter);
  return {};
}

}  // namespace mervok::shell
