#pragma once
// The write exchanges of the event, contact and group writers: a guarded PUT and DELETE of
// one resource, and the replacement of named properties inside one block of a stored object.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dav/dav_client.hpp"

namespace mervok::dav {

inline constexpr std::string_view kDavConflict =
    "Cette fiche a été modifiée sur le serveur depuis sa dernière synchronisation. Rechargez les données avant de "
    "réessayer.";

// Creates (no etag: If-None-Match "*") or replaces (If-Match with the etag verbatim) one
// resource; answers the new etag, or "" when the server sent none or an unprintable one. An
// empty etag is refused as a conflict before anything is sent: many servers take an empty
// If-Match as no condition at all and would overwrite a change made elsewhere.
Task<Result<std::string>> dav_put(DavClient& client, std::string_view resource_url, std::string_view content_type,
                                  std::optional<std::string_view> etag, std::string body);

// Deletes one resource under If-Match; an empty etag is refused as in dav_put.
Task<Status> dav_delete(DavClient& client, std::string_view resource_url, std::string_view etag);

// From an upper-case property name to the complete lines that take its place (none: removed).
using PropertyReplacements = std::map<std::string, std::vector<std::string>>;

// Within the first block from `begin` to `end` (whole lines, ASCII case ignored) whose UID is
// `uid` when given: the block's own properties named in the map are replaced (first line in
// place, later ones dropped), names it lacks are added before its first nested component (or
// its end). Lines of nested components (an event's alarms) are left alone. None when no such
// block exists. The result is folded.
std::optional<std::string> content_replace_properties(std::string_view text, std::string_view begin,
                                                      std::string_view end, std::optional<std::string_view> uid,
                                                      const PropertyReplacements& replacements);

}  // namespace mervok::dav
