#pragma once
// The script the shell injects at document start into the top frame of every page: it defines
// window.__MERVOK__, the page's only road to the back end.

#include <string>
#include <string_view>

namespace mervok::shell {

// The name of the script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandlerName = "mervok";

// The page-side bridge as the front end built it (empty if the build lacks it).
const std::string& bridge_asset_text();

// The script for a window with this label and bridge key (both embedded as JSON strings);
// every message it sends carries the key. Empty when the embedded assets lack the bridge.
std::string bridge_script(std::string_view window_label, std::string_view bridge_key);

// The body run by webkit_web_view_call_async_javascript_function to hand a page one delivery;
// its arguments are `kind` ("event", "channel", "closeRequested") and `data` (a JSON text).
inline constexpr std::string_view kDeliverBody =
    "const b = window.__MERVOK__; if (b && b.__deliver) b.__deliver(kind, data); return null;";

}  // namespace mervok::shell
