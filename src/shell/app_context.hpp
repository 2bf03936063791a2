#pragma once
// The application context: everything the shell needs before the first window opens, fixed at
// build time (identity, the main window, the content security policy, the permission table and
// the embedded front-end assets). Nothing is read from files or the environment.

#include <string>
#include <string_view>

#include "shell/assets.hpp"
#include "shell/permissions.hpp"

namespace mervok::shell {

struct Identity {
  std::string_view product_name;  // also the main window's title
  std::string_view version;
  std::string_view identifier;  // GTK application id, XDG folder names
  std::string_view package_name;
  std::string_view package_description;
};

struct WindowConfig {
  std::string_view label;
  std::string_view page;  // a path of the asset table, with its query
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centred = true;
};

// The main window, and the template of every composer window (labels "compose-…").
inline constexpr WindowConfig kMainWindow{"main", "/index.html", "Mervok", 1360, 860, 980, 620, true};
inline constexpr WindowConfig kComposerWindow{"",  "/index.html?window=compose", "Nouveau message", 760, 680, 560, 460,
                                              true};

struct AppContext {
  Identity identity;
  WindowConfig main_window;
  // The Content-Security-Policy header of every page.
  std::string security_policy;
  const AssetTable* assets = nullptr;
};

// The policy text: the seven directives, with one hash source per script asset in script-src.
std::string security_policy_build(const AssetTable& assets);

AppContext app_context_build();

}  // namespace mervok::shell
