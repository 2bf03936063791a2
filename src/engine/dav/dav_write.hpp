#pragma once
// The write exchanges of the event, contact and group writers: a guarded PUT and DELETE of
// one resource (the property merge they share is in content_replace.hpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dav/content_replace.hpp"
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

}  // namespace mervok::dav
