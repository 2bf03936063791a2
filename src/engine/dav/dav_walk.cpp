/*
 * Finds an account's calendars or address books by PROPFIND, starting at the client's base
 * address. dav_homes supplies the starting points, and dav_walk lists each of them at depth 1,
 * breadth first, through a queue that grows only for nested address books. One set of decoded
 * paths, shared by homes and children, keeps a collection from being handled twice and so also
 * ends cycles. Collections set aside or left unexplored are described in notes, which
 * dav_replace_notes merges into a longer-lived list.
 */
#include "engine/dav/dav_walk.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "engine/dav/content_lines.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

bool contains(const std::vector<std::string>& names, std::string_view wanted) {
  return std::find(names.begin(), names.end(), wanted) != names.end();
}

bool has_any(const std::vector<std::string>& names, std::initializer_list<std::string_view> wanted) {
  for (auto w : wanted) {
    if (contains(names, w)) return true;
  }
  return false;
}

// The parent is a copy rather than a pointer into walk.collections, whose elements move when that
// vector grows.
struct QueueEntry {
  boost::urls::url url;
  std::size_t depth = 0;
  std::optional<DavCollectionFound> parent;  // for a nested address book
};

// Homes from the responses: one per home-set element, its first href.
std::vector<std::string> homes_in(const std::vector<const DavXmlNode*>& responses, std::string_view home_set) {
  return dav_collect_hrefs(responses, home_set);
}

}  // namespace

// The principal is asked only when the first answer holds no usable home href. The same body
// serves both requests because it asks for the principal and the home set together.
Task<Result<std::vector<std::string>>> dav_homes(DavClient& client, std::string_view home_set, std::string body) {
  auto first = co_await dav_propfind(client, client.base(), "0", body);
  if (!first) co_return first.error();
  std::vector<std::string> homes;
  for (const DavXmlNode* element : dav_find_all(first->front(), home_set)) {
    if (auto href = dav_first_text(*element, "href")) homes.push_back(std::move(*href));
  }
  if (homes.empty()) {
    if (auto principal = dav_first_href_in(first->front(), {"current-user-principal", "principal-URL"})) {
      auto url = resolve_dav_href(client, *principal);
      if (!url) co_return url.error();
      auto answer = co_await dav_propfind(client, *url, "0", body);
      if (!answer) co_return answer.error();
      std::vector<const DavXmlNode*> responses;
      for (const auto& response : *answer) responses.push_back(&response);
      homes = homes_in(responses, home_set);
    }
  }
  if (homes.empty()) homes.push_back(std::string(client.base().buffer()));
  co_return homes;
}

Task<Result<DavWalk>> dav_walk(DavClient& client, DavKind kind, DavWalkLimits limits) {
  const bool calendars = kind == DavKind::calendars;
  const std::string_view home_set = calendars ? "calendar-home-set" : "addressbook-home-set";
  const std::string principal_body = body::principal_propfind(calendars);

  auto found_homes = co_await dav_homes(client, home_set, principal_body);
  if (!found_homes) co_return found_homes.error();
  const std::vector<std::string> homes = std::move(*found_homes);

  std::set<std::string> visited;
  std::vector<QueueEntry> queue;
  for (const auto& home : homes) {
    auto url = resolve_dav_href(client, home);
    if (!url) co_return url.error();
    if (!visited.insert(dav_decoded_path(*url)).second) continue;
    queue.push_back(QueueEntry{std::move(*url), 0, std::nullopt});
  }

  DavWalk walk;
  std::size_t books = 0;
  const std::string listing_body = body::collection_propfind();
  for (std::size_t cursor = 0; cursor < queue.size(); ++cursor) {
    // Entries are appended while we walk: copy what this step needs.
    const boost::urls::url entry_url = queue[cursor].url;
    const std::size_t entry_depth = queue[cursor].depth;
    const std::optional<DavCollectionFound> parent = queue[cursor].parent;

    auto listing = co_await dav_propfind(client, entry_url, "1", listing_body);
    if (!listing) {
      // A home that cannot be listed ends the walk, since nothing below it would be known. A
      // nested book was already kept when it was found, so its failure only costs its children and
      // a note, unless the login was refused.
      if (!parent || listing.error().code == code::auth_failed) co_return listing.error();
      walk.notes.push_back(fmt::format("« {} » : sous-carnets non listés ({})", parent->path, listing.error().message));
      continue;
    }
    const std::string entry_path = dav_decoded_path(entry_url);
    for (const DavXmlNode& response : *listing) {
      auto href = dav_child_href(response);
      if (!href) continue;
      auto url = resolve_dav_href(client, *href);
      if (!url) co_return url.error();
      std::string path = dav_decoded_path(*url);
      // A depth 1 answer also describes the listed collection itself, which must not become its
      // own child.
      if (path == entry_path) continue;
      if (!visited.insert(path).second) continue;

      const auto types = dav_child_names(response, "resourcetype");
      // A resource that does not declare itself a collection still passes if its path ends in a
      // slash; ordinary members such as single cards stop here.
      if (!contains(types, "collection") && !path.ends_with('/')) continue;

      DavCollectionFound found;
      found.name = dav_first_text(response, "displayname").value_or(dav_path_name(*url));
      found.path = parent ? fmt::format("{} › {}", parent->path, found.name) : found.name;
      found.url = std::string(url->buffer());
      // Writing needs a stated privilege: read alone, or no privilege in the answer, gives
      // read-only, while read with write-content gives writable.
      found.read_only = !has_any(dav_child_names(response, "privilege"), {"all", "write", "write-content", "bind"});
      const bool mountpoint = contains(types, "mountpoint");
      const bool has_ctag = dav_first_text(response, "getctag").has_value();
      const auto components = dav_component_names(dav_find_all(response, "comp"));

      if (calendars) {
        if (contains(types, "calendar")) {
          // Naming VTODO without VEVENT marks a pure task list. A calendar that names both, or no
          // component at all, is kept.
          if (contains(components, "VTODO") && !contains(components, "VEVENT")) {
            walk.notes.push_back(fmt::format("« {} » : liste de tâches (hors périmètre)", found.path));
            continue;
          }
          walk.collections.push_back(std::move(found));
        } else if (mountpoint) {
          if (!has_ctag || parent) {
            walk.notes.push_back(fmt::format("« {} » : partage Zimbra non lisible en CalDAV", found.path));
            continue;
          }
          // Set regardless of the privileges read above, so a mounted share is read-only even if
          // the server announces write access.
          found.read_only = true;
          found.shared = true;
          walk.collections.push_back(std::move(found));
        }
        continue;
      }
      if (!contains(types, "addressbook")) continue;
      if (parent) found.parent_url = parent->url;
      // With the default limits, a book found while listing an entry at depth 6 is kept but not
      // queued. The same goes for the 301st book, because books is still 300 when it is tested and
      // is incremented afterwards.
      if (entry_depth >= limits.book_depth || books >= limits.books) {
        walk.notes.push_back(fmt::format("« {} » : sous-carnets non explorés (limite atteinte)", found.path));
      } else {
        // The queue takes a copy of found here; the move into walk.collections has to come after
        // it.
        queue.push_back(QueueEntry{*url, entry_depth + 1, found});
      }
      ++books;
      walk.collections.push_back(std::move(found));
    }
  }

  if (calendars) {
    // Own calendars come before shared ones, then names sort without regard to case, and equal
    // names keep the server's order. dav_sync_collections assigns colours by this order.
    std::stable_sort(walk.collections.begin(), walk.collections.end(),
                     [](const DavCollectionFound& a, const DavCollectionFound& b) {
                       if (a.shared != b.shared) return !a.shared;
                       return to_lower(a.name) < to_lower(b.name);
                     });
  }
  co_return walk;
}

// The leading word is both the label and the key for removal: notes written here with it are
// recognised by the same prefix on the next call.
void dav_replace_notes(std::vector<std::string>& ignored, DavKind kind, const std::vector<std::string>& notes) {
  const std::string_view word = kind == DavKind::calendars ? "Agenda" : "Carnet";
  std::erase_if(ignored, [word](const std::string& note) { return note.starts_with(word); });
  for (const auto& note : notes) ignored.push_back(fmt::format("{} {}", word, note));
}

}  // namespace mervok::dav
