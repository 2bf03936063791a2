// The application menu's model: the default menu and the reading of accelerator texts.

#include <cctype>

#include <fmt/format.h>

#include "shell/shell.hpp"

namespace mervok::shell {
namespace {

// Goes through `unsigned char` because `std::tolower` is undefined for negative values, which a
// plain `char` past ASCII may hold.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Turns the last part of an accelerator into a GDK key name, ignoring the case of the input. The
// table is tried first, then single letters and digits, then function keys; anything else gives no
// value, and the whole accelerator is rejected.
std::optional<std::string> key_name(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"enter", "Return"},
      {"return", "Return"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"space", "space"},
      {"tab", "Tab"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"plus", "plus"},
      {"+", "plus"},
      {"minus", "minus"},
      {",", "comma"},
      {".", "period"},
      {"=", "equal"},
      {"-", "minus"},
      {"/", "slash"},
  };
  std::string k = lower(key);
  for (const auto& [from, to] : kNamed)
    if (k == from) return std::string(to);
  if (k.size() == 1 && std::isalnum(static_cast<unsigned char>(k[0]))) return k;
  // Two or three characters starting with "f" are read as a function key: "f12" gives n = 12 and
  // "F12", while "f0", "f25" and "f1x" are refused. A lone "f" was already taken as a letter
  // above.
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
  // The id matters more than the label: the activation handler compares it with `kShellQuitItemId`
  // to end the application, so a menu hook that replaces this item must keep the id for quitting
  // to work.
  MenuItem quit{std::string(kShellQuitItemId), "Quitter", "CmdOrCtrl+Q", true, false, {}};
  MenuItem app{"mervok", "Mervok", "", true, true, {quit}};
  return Menu{{app}};
}

// Cuts modifiers off the front one at a time until no separator is left, then reads the rest as
// the key. "CmdOrCtrl+Shift++" yields `<Primary>`, then `<Shift>`, leaves "+", and gives
// "<Primary><Shift>plus". An unknown modifier, or a missing key as in "Ctrl+", rejects the whole
// text.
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
    // Command and Control names all map to the same `<Primary>` modifier.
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

}  // namespace mervok::shell
