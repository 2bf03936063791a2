#include "shell/bridge_script.hpp"

#include "shell/assets.hpp"
#include "util/json_write.hpp"

namespace mervok::shell {
namespace {

// The front end's build of its page-side bridge (ui/src/inject/page_bridge.ts), embedded with
// the other assets, so the page's script-src hashes cover it like every other script.
constexpr std::string_view kBridgeAsset = "/bridge.js";

#ifdef MERVOK_TESTING
constexpr std::string_view kTesting = "true";
#else
constexpr std::string_view kTesting = "false";
#endif

}  // namespace

const std::string& bridge_asset_text() {
  static const std::string text = [] {
    const Asset* asset = asset_find(embedded_assets(), kBridgeAsset);
    if (asset == nullptr) return std::string();
    return asset_body(*asset).value_or(std::string());
  }();
  return text;
}

std::string bridge_script(std::string_view window_label, std::string_view bridge_key) {
  const std::string& bundle = bridge_asset_text();
  if (bundle.empty()) return {};
  // The bundle defines MervokBridge inside this function, out of the page's sight; the key and
  // the label are spliced in as JSON string literals, everything else is fixed text.
  std::string script = "(() => {\n  \"use strict\";\n  const key = ";
  json_append_string(script, bridge_key);
  script += ";\n  const label = ";
  json_append_string(script, window_label);
  script += ";\n  const TESTING = ";
  script += kTesting;
  script += ";\n";
  script += bundle;
  script += "\n  MervokBridge.installBridge(window, label, key, TESTING);\n})();\n";
  return script;
}

}  // namespace mervok::shell
