#pragma once
// The HTTPS client of one DAV operation (a synchronisation pass, one write): bound to the
// account's configured DAV address and credentials, it sends nothing off that origin, hands
// no redirect on, and maps every transport failure and status to the French errors shown to
// the user. Built afresh by each operation and dropped at its end.
//
// Credentials go out only as the Authorization header of requests that passed the origin
// rule; they are never logged and never part of an error text.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "engine/http/http_client.hpp"
#include "runtime/tls_config.hpp"
#include "util/error.hpp"

namespace mervok::dav {

template <class T = void>
using Task = boost::asio::awaitable<T>;

inline constexpr std::string_view kDavAddressInvalid = "Adresse DAV invalide.";
inline constexpr std::string_view kDavAddressRefused =
    "Le serveur DAV doit être une adresse HTTPS sans identifiants, paramètres ni fragment.";
inline constexpr std::string_view kDavOffOrigin =
    "Le serveur DAV a proposé une adresse hors du domaine HTTPS configuré.";
inline constexpr std::string_view kDavHrefInvalid = "Le serveur DAV a renvoyé une adresse invalide.";
inline constexpr std::string_view kDavNetwork =
    "Le serveur ne répond pas. Vérifiez l’adresse, le port et la connexion à Internet.";
inline constexpr std::string_view kDavTimeout = "Le serveur a mis trop de temps à répondre.";
inline constexpr std::string_view kDavAuthFailed = "Identifiant ou mot de passe refusé par le serveur.";
inline constexpr std::string_view kDavRedirect =
    "Le serveur DAV a demandé une redirection. Vérifiez l’adresse HTTPS du serveur; les identifiants n’ont pas été "
    "transmis ailleurs.";
inline constexpr std::string_view kDavTooLarge = "Ce message est trop volumineux pour être affiché.";
inline constexpr std::string_view kDavUnreadable = "Le serveur DAV a renvoyé une réponse illisible.";

// A text as a success: EngineError can also be built from one text, so say which is meant.
inline Result<std::string> text_value(std::string text) {
  return Result<std::string>(boost::system::in_place_value, std::move(text));
}

// What the program sets; tests shorten the limits and point the resolver at loopback.
struct DavClientOptions {
  std::shared_ptr<runtime::TlsConfig> tls;
  http::HttpLimits limits = {};  // 15 s connect, 45 s exchange, 32 MiB body
  http::Resolver resolver = {};
  http::RequestObserver observer = {};  // benchmarks only
};

class DavClient {
 public:
  DavClient(boost::urls::url base, std::string user, std::string password, DavClientOptions options);
  DavClient(DavClient&&) noexcept = default;
  DavClient& operator=(DavClient&&) noexcept = default;

  const boost::urls::url& base() const { return base_; }
  http::HttpClient& http() { return *http_; }
  const http::HttpClient& http() const { return *http_; }
  // "Basic " and the Base64 of user ":" password.
  std::string authorization() const;

 private:
  boost::urls::url base_;
  std::string user_;
  std::string password_;
  std::unique_ptr<http::HttpClient> http_;
};

// The base address trimmed and parsed: https, a host, no user information, query or fragment.
Result<DavClient> dav_client_new(std::string_view base_url, std::string user, std::string password,
                                 DavClientOptions options);

// https, the base's host byte for byte, the same port (443 when none is written), no user
// information.
Status check_dav_origin(const DavClient& client, boost::urls::url_view url);
// An href as a reference relative to the base address, then the origin rule.
Result<boost::urls::url> resolve_dav_href(const DavClient& client, std::string_view href);
// The path with its escapes decoded; bytes that are not UTF-8 become U+FFFD.
std::string dav_decoded_path(boost::urls::url_view url);
// The last segment of the path with trailing "/" removed, decoded like dav_decoded_path.
std::string dav_path_name(boost::urls::url_view url);

// How a status is refused: reads keep 403 apart from a wrong password, writes do not.
enum class DavStatusRule { read, write };

// Sends one request to url (after the origin rule) with the Authorization header and the
// given headers; answers the head. A transport failure is timeout or network; the status is
// the caller's to judge.
Task<Result<http::HttpResponse>> dav_send(DavClient& client, std::string method, boost::urls::url_view url,
                                          std::vector<std::pair<std::string, std::string>> headers, std::string body);

// The error of a status outside 200-299 on a read, none for a success.
std::optional<EngineError> dav_read_status_error(unsigned status);

// Reads the body of an accepted answer under the 32 MiB cap (too_large past it; a failure
// while reading, a time-out included, is network) and checks it is UTF-8.
Task<Result<std::string>> dav_read_text(http::HttpResponse& response);

// One PROPFIND or REPORT: the Depth header when given, the XML body with its content type
// when not empty; the answer's body as text.
Task<Result<std::string>> dav_request(DavClient& client, std::string method, boost::urls::url_view url,
                                      std::optional<std::string> depth, std::string body);

}  // namespace mervok::dav
