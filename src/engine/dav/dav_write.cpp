#include "engine/dav/dav_write.hpp"

#include <set>

#include <fmt/format.h>

#include "engine/dav/content_lines.hpp"
#include "engine/dav/dav_exchanges.hpp"

namespace mervok::dav {

namespace {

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

std::optional<std::string> content_replace_properties(std::string_view text, std::string_view begin,
                                                      std::string_view end, std::optional<std::string_view> uid,
                                                      const PropertyReplacements& replacements) {
  const std::string unfolded = unfold_lines(text);
  const auto lines = content_lines(unfolded);

  // The block: a begin line, its first later end line, and (with a UID) the right UID on the
  // first UID line inside.
  std::size_t open = 0;
  std::size_t close = 0;
  bool found = false;
  for (std::size_t i = 0; i < lines.size() && !found; ++i) {
    if (!ascii_iequals(lines[i], begin)) continue;
    std::size_t j = i + 1;
    while (j < lines.size() && !ascii_iequals(lines[j], end)) ++j;
    if (j == lines.size()) continue;
    if (uid) {
      std::optional<std::string> seen;
      for (std::size_t k = i + 1; k < j && !seen; ++k) {
        if (ascii_iequals(property_name(lines[k]), "UID")) seen = property_value(lines[k], "UID");
      }
      if (!seen || *seen != *uid) continue;
    }
    open = i;
    close = j;
    found = true;
  }
  if (!found) return std::nullopt;

  std::vector<std::string> out;
  out.reserve(lines.size() + replacements.size());
  for (std::size_t i = 0; i <= open; ++i) out.emplace_back(lines[i]);

  // The names the block itself holds (depth 0); the others are added.
  std::set<std::string> held;
  {
    std::size_t depth = 0;
    for (std::size_t i = open + 1; i < close; ++i) {
      const std::string name = ascii_upper(property_name(lines[i]));
      if (name == "BEGIN") {
        ++depth;
      } else if (name == "END" && depth > 0) {
        --depth;
      } else if (depth == 0) {
        held.insert(name);
      }
    }
  }
  std::set<std::string> placed;
  const auto add_missing = [&] {
    for (const auto& [name, replacement] : replacements) {
      if (held.count(name) != 0) continue;
      for (const auto& line : replacement) out.push_back(line);
    }
  };
  // Only the block's own lines (depth 0) are matched: a nested component's lines (an alarm's
  // DESCRIPTION inside an event) belong to that component.
  std::size_t depth = 0;
  bool missing_added = false;
  for (std::size_t i = open + 1; i < close; ++i) {
    const std::string_view line = lines[i];
    const std::string name = ascii_upper(property_name(line));
    if (name == "BEGIN") {
      if (depth == 0 && !missing_added) {
        add_missing();
        missing_added = true;
      }
      ++depth;
      out.emplace_back(line);
      continue;
    }
    if (name == "END" && depth > 0) {
      --depth;
      out.emplace_back(line);
      continue;
    }
    auto replaced = depth == 0 ? replacements.find(name) : replacements.end();
    if (replaced == replacements.end()) {
      out.emplace_back(line);
      continue;
    }
    if (placed.insert(name).second) {
      for (const auto& l : replaced->second) out.push_back(l);
    }
  }
  if (!missing_added) add_missing();
  for (std::size_t i = close; i < lines.size(); ++i) out.emplace_back(lines[i]);
  return ical_fold_lines(out);
}

}  // namespace mervok::dav
