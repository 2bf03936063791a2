#include "engine/dav/dav_client.hpp"

#include <fmt/format.h>
#include <boost/url/parse.hpp>

#include "engine/accounts/https_address.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

std::uint16_t effective_port(boost::urls::url_view url) {
  if (url.has_port() && !url.port().empty()) return url.port_number();
  return 443;
}

}  // namespace

DavClient::DavClient(boost::urls::url base, std::string user, std::string password, DavClientOptions options)
    : base_(std::move(base)), user_(std::move(user)), password_(std::move(password)) {
  http::HttpClientOptions http_options;
  http_options.tls = std::move(options.tls);
  http_options.limits = options.limits;
  http_options.resolver = std::move(options.resolver);
  http_options.observer = std::move(options.observer);
  http_ = std::make_unique<http::HttpClient>(std::move(http_options));
}

std::string DavClient::authorization() const { return "Basic " + base64_encode(user_ + ":" + password_); }

Result<DavClient> dav_client_new(std::string_view base_url, std::string user, std::string password,
                                 DavClientOptions options) {
  auto parsed = https_address_parse(trim_white_space(base_url));
  if (!parsed) {
    return error_new(code::invalid_configuration,
                     parsed.error() == HttpsAddressFault::unparseable ? kDavAddressInvalid : kDavAddressRefused);
  }
  if (!options.tls) return error_new(code::network, kDavNetwork);
  return DavClient(std::move(*parsed), std::move(user), std::move(password), std::move(options));
}

Status check_dav_origin(const DavClient& client, boost::urls::url_view url) {
  const auto& base = client.base();
  const bool same = url.scheme() == "https" && url.has_authority() == base.has_authority() &&
                    url.encoded_host() == base.encoded_host() && effective_port(url) == effective_port(base) &&
                    url.encoded_user().empty() && !url.has_password();
  if (!same) return error_new(code::invalid_configuration, kDavOffOrigin);
  return {};
}

Result<boost::urls::url> resolve_dav_href(const DavClient& client, std::string_view href) {
  auto reference = boost::urls::parse_uri_reference(trim_white_space(href));
  if (!reference) return error_new(code::dav_protocol, kDavHrefInvalid);
  boost::urls::url resolved;
  auto done = boost::urls::resolve(client.base(), *reference, resolved);
  if (!done) return error_new(code::dav_protocol, kDavHrefInvalid);
  if (auto origin = check_dav_origin(client, resolved); !origin) return origin.error();
  return resolved;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Our own decoding of the escapes: Boost.URL 1.81 keeps a stale decoded length in a url made
// by resolve(), so its path() of "/" can come out as "/" and two NUL bytes.
std::string percent_decode(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() && hex_value(encoded[i + 1]) >= 0 &&
        hex_value(encoded[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2])));
      i += 2;
    } else {
      out.push_back(encoded[i]);
    }
  }
  return utf8_make_valid(out);
}

}  // namespace

std::string dav_decoded_path(boost::urls::url_view url) { return percent_decode(url.encoded_path()); }

std::string dav_path_name(boost::urls::url_view url) {
  std::string_view encoded = url.encoded_path();
  while (!encoded.empty() && encoded.back() == '/') encoded.remove_suffix(1);
  const auto slash = encoded.rfind('/');
  return percent_decode(slash == std::string_view::npos ? encoded : encoded.substr(slash + 1));
}

Task<Result<http::HttpResponse>> dav_send(DavClient& client, std::string method, boost::urls::url_view url,
                                          std::vector<std::pair<std::string, std::string>> headers, std::string body) {
  if (auto origin = check_dav_origin(client, url); !origin) co_return origin.error();
  auto target = http::http_target_from_url(url);
  if (!target) co_return error_new(code::invalid_configuration, kDavOffOrigin);
  http::HttpRequest request;
  request.method = std::move(method);
  request.to = std::move(*target);
  request.headers.emplace_back("Authorization", client.authorization());
  for (auto& header : headers) request.headers.push_back(std::move(header));
  request.body = std::move(body);
  auto sent = co_await client.http().send(std::move(request));
  if (!sent) {
    if (sent.error().kind == http::HttpFailureKind::timeout) co_return error_new(code::timeout, kDavTimeout);
    co_return error_new(code::network, kDavNetwork);
  }
  co_return std::move(*sent);
}

std::optional<EngineError> dav_read_status_error(unsigned status) {
  if (status >= 200 && status <= 299) return std::nullopt;
  // 403 on a read is a collection this user may not read (Radicale's rights), not a wrong
  // password: it must not stop the collections after it.
  if (status == 401) return error_new(code::auth_failed, kDavAuthFailed);
  if (status >= 300 && status <= 399) return error_new(code::dav_redirect_refused, kDavRedirect);
  return error_new(code::dav_http, fmt::format("Le serveur DAV a répondu avec le code HTTP {}.", status));
}

Task<Result<std::string>> dav_read_text(http::HttpResponse& response) {
  auto body = co_await response.read_body();
  if (!body) {
    if (body.error().kind == http::HttpFailureKind::too_large) co_return error_new(code::too_large, kDavTooLarge);
    co_return error_new(code::network, kDavNetwork);
  }
  if (!utf8_is_valid(*body)) co_return error_new(code::dav_protocol, kDavUnreadable);
  co_return text_value(std::move(*body));
}

Task<Result<std::string>> dav_request(DavClient& client, std::string method, boost::urls::url_view url,
                                      std::optional<std::string> depth, std::string body) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (depth) headers.emplace_back("Depth", *depth);
  if (!body.empty()) headers.emplace_back("Content-Type", "application/xml; charset=utf-8");
  auto sent = co_await dav_send(client, std::move(method), url, std::move(headers), std::move(body));
  if (!sent) co_return sent.error();
  if (auto refused = dav_read_status_error(sent->status())) co_return std::move(*refused);
  co_return co_await dav_read_text(*sent);
}

}  // namespace mervok::dav
