#pragma once
// Remote images of a message, loaded on request by our own downloader and written into the page
// as data URLs, so that the web view never contacts a sender's server. Only public addresses
// are fetched: the host as written and every address its name resolves to must be public, the
// connection goes only to a checked address, and the same holds for every redirect.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/url/url_view.hpp>

#include "engine/http/http_client.hpp"
#include "runtime/runtime.hpp"
#include "runtime/tls_config.hpp"

namespace mervok::message {

inline constexpr std::size_t kRemoteImagesPerPage = 80;
inline constexpr std::size_t kRemoteFetchesAtOnce = 6;
inline constexpr runtime::Duration kRemoteConnectLimit = std::chrono::seconds(8);
inline constexpr runtime::Duration kRemoteRequestLimit = std::chrono::seconds(20);
inline constexpr std::size_t kRemoteRedirects = 3;
inline constexpr std::uint64_t kRemoteImageBytes = 4'194'304;
inline constexpr std::uint64_t kRemoteImagesTotalBytes = 20'971'520;
inline constexpr std::string_view kRemoteUserAgent = "Mozilla/5.0 (compatible; Mervok)";

// True for a public address: not this host, the local network, link-local, shared or
// documentation ranges (an IPv4-mapped IPv6 address is judged as IPv4).
bool public_ip_check(const boost::asio::ip::address& address);

struct RemoteImageOptions {
  std::size_t per_page = kRemoteImagesPerPage;
  std::size_t at_once = kRemoteFetchesAtOnce;
  runtime::Duration connect = kRemoteConnectLimit;
  runtime::Duration request = kRemoteRequestLimit;
  std::size_t redirects = kRemoteRedirects;
  std::uint64_t image_bytes = kRemoteImageBytes;
  std::uint64_t total_bytes = kRemoteImagesTotalBytes;
  runtime::TlsTrust trust = {};  // tests add their own authority
  http::Resolver resolver = {};  // tests point names at loopback; the system resolver otherwise
  // Which resolved addresses may be connected to; tests let their loopback server pass.
  std::function<bool(const boost::asio::ip::address&)> address_check = public_ip_check;
};

struct RemoteImagesResult {
  std::string page;
  std::uint64_t loaded = 0;
  std::uint64_t blocked = 0;
};

// Downloads the images of the numbered addresses (at most 80, six at a time) and replaces the
// placeholders of those placed, in number order, within 20 MiB in all.
runtime::Task<RemoteImagesResult> remote_images_inline(std::string page, std::vector<std::string> addresses,
                                                       RemoteImageOptions options = {});

// The address as written: http or https, no user or password, a host that is a public address
// or a dotted name other than localhost and .local names.
bool remote_url_check(boost::urls::url_view url);

// Follow a redirect while at most three addresses were requested and the target passes
// remote_url_check.
bool remote_redirect_policy(const std::vector<std::string>& requested, boost::urls::url_view target);

// "image/…" from a usable Content-Type, else from the body's signature (PNG, JPEG, GIF, WebP).
std::optional<std::string> image_media_type(std::optional<std::string_view> content_type, std::string_view body);

struct RemoteImage {
  std::string media_type;
  std::string body;
};

// One address: none for anything that is not a public image within the limits.
runtime::Task<std::optional<RemoteImage>> remote_image_fetch(http::HttpClient& client, std::string address,
                                                             const RemoteImageOptions& options);

// The endpoint filter of the downloader's client: every resolved address must pass the check,
// or none is used.
http::Endpoints checked_endpoints_only(const std::function<bool(const boost::asio::ip::address&)>& check,
                                       http::Endpoints resolved);

}  // namespace mervok::message
