#include "shell/app_context.hpp"

#include "util/app_identity.hpp"

namespace mervok::shell {

std::string security_policy_build(const AssetTable& assets) {
  // Pages reach the back end only through the script message handler, which no directive
  // governs; connect-src 'self' leaves the page no network connection beyond its own assets.
  std::string policy = "default-src 'self'; script-src 'self'";
  for (const Asset& a : assets.assets) {
    if (a.path.ends_with(".js") || a.path.ends_with(".mjs")) {
      policy += " 'sha256-";
      policy += a.sha256_base64;
      policy += "'";
    }
  }
  // No style nonce: a nonce in style-src makes 'unsafe-inline' ignored, and the views rely on
  // style attributes.
  policy +=
      "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; media-src 'self'; "
      "connect-src 'self'";
  return policy;
}

AppContext app_context_build() {
  AppContext context;
  context.identity = Identity{kProductName, kVersion, kAppIdentifier, "mervok-desktop", "Mervok pour Linux"};
  context.main_window = kMainWindow;
  context.assets = &embedded_assets();
  context.security_policy = security_policy_build(*context.assets);
  return context;
}

}  // namespace mervok::shell
