#pragma once
// The program's identity, fixed at build time.

#include <string_view>

namespace mervok {

inline constexpr std::string_view kProductName = "Mervok";
inline constexpr std::string_view kVersion = "1.1.0";
// Reverse-domain identifier: keychain service, XDG folder names, signature Content-ID suffix.
inline constexpr std::string_view kAppIdentifier = "fr.mervok.desktop";

}  // namespace mervok
