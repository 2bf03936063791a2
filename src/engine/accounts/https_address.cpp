#include "engine/accounts/https_address.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>

namespace mervok {
namespace {

constexpr std::uint32_t kHttpsDefaultPort = 443;
constexpr std::uint32_t kPortMax = 65535;

// Boost answers 0 for a port too large for 16 bits, which would pass for an explicit port 0;
// read the digits ourselves. An empty port ("host:") means no port, as in a browser.
enum class PortText { none, zero, default_port, other, too_large };

PortText port_kind(boost::urls::url_view u) {
  if (!u.has_port() || u.port().empty()) return PortText::none;
  std::uint32_t value = 0;
  for (char c : u.port()) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > kPortMax) return PortText::too_large;
  }
  if (value == 0) return PortText::zero;
  return value == kHttpsDefaultPort ? PortText::default_port : PortText::other;
}

}  // namespace

boost::system::result<boost::urls::url, HttpsAddressFault> https_address_parse(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return HttpsAddressFault::unparseable;
  boost::urls::url u(*parsed);

  PortText port = port_kind(u);
  if (port == PortText::too_large) return HttpsAddressFault::unparseable;

  // scheme_id compares without regard to case, as browsers lower-case the scheme.
  if (u.scheme_id() != boost::urls::scheme::https) return HttpsAddressFault::refused;
  if (!u.has_authority() || u.encoded_host().empty()) return HttpsAddressFault::refused;
  if (!u.encoded_user().empty() || !u.encoded_password().empty()) return HttpsAddressFault::refused;
  if (u.has_query() || u.has_fragment()) return HttpsAddressFault::refused;
  if (port == PortText::zero) return HttpsAddressFault::refused;

  u.normalize_scheme();
  if (u.has_port() && (port == PortText::none || port == PortText::default_port)) u.remove_port();
  if (u.has_userinfo()) u.remove_userinfo();
  return u;
}

}  // namespace mervok
