/*
 * Sends one PUT or DELETE for a DAV resource under a precondition header and turns the HTTP status
 * into the engine's error codes. Both functions take the same path: refuse an empty etag, resolve
 * the address, send, then let write_status_error judge the status. The views passed in belong to
 * the caller and must stay valid while the task runs.
 */
#include "engine/dav/dav_write.hpp"

#include <fmt/format.h>

#include "engine/dav/dav_exchanges.hpp"

namespace mervok::dav {

namespace {

// 412 is how a server reports a failed precondition, so it counts as a conflict along with 409.
// The refused text has one placeholder, filled with the status, so 507 yields "(HTTP 507)".
// Statuses not singled out, 404 included, become dav_http.
std::optional<EngineError> write_status_error(unsigned status, std::string_view refused) {
  if (status >= 200 && status <= 299) return std::nullopt;
  if (status == 401 || status == 403) return error_new(code::auth_failed, kDavAuthFailed);
  if (status == 409 || status == 412) return error_new(code::dav_conflict, kDavConflict);
  if (status >= 300 && status <= 399) return error_new(code::dav_redirect_refused, kDavRedirect);
  return error_new(code::dav_http, fmt::format(fmt::runtime(refused), status));
}

}  // namespace

Task<Result<std::string>> dav_put(DavClient& client, std::string_view resource_url, std::string_view content_type,
                                  std::optional<std::string_view> etag, std::string body) {
  if (etag && etag->empty()) co_return error_new(code::dav_conflict, kDavConflict);
  auto url = resolve_dav_href(client, resource_url);
  if (!url) co_return url.error();
  std::vector<std::pair<std::string, std::string>> headers;
  headers.emplace_back("Content-Type", std::string(content_type));
  if (etag) {
    headers.emplace_back("If-Match", std::string(*etag));
  } else {
    // The star makes the server refuse if anything already exists at the address, so a creation
    // cannot overwrite; the resulting 412 comes back as dav_conflict.
    headers.emplace_back("If-None-Match", "*");
  }
  auto sent = co_await dav_send(client, "PUT", *url, std::move(headers), std::move(body));
  if (!sent) co_return sent.error();
  if (auto refused = write_status_error(sent->status(), "Le serveur DAV a refusé l’écriture (HTTP {}).")) {
    co_return std::move(*refused);
  }
  co_return text_value(dav_printable_etag(sent->header("ETag")));
}

Task<Status> dav_delete(DavClient& client, std::string_view resource_url, std::string_view etag) {
  if (etag.empty()) co_return error_new(code::dav_conflict, kDavConflict);
  auto url = resolve_dav_href(client, resource_url);
  if (!url) co_return url.error();
  std::vector<std::pair<std::string, std::string>> headers{{"If-Match", std::string(etag)}};
  auto sent = co_await dav_send(client, "DELETE", *url, std::move(headers), std::string());
  if (!sent) co_return sent.error();
  if (auto refused = write_status_error(sent->status(), "Le serveur DAV a refusé la suppression (HTTP {}).")) {
    co_return std::move(*refused);
  }
  co_return Status{};
}

}  // namespace mervok::dav
