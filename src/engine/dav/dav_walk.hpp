#pragma once
// Discovery and the collection walk: from the configured address to the principal, its
// calendar or address-book homes, and the collections below them (address books nested in
// address books included, to a bounded depth), with short French notes on what is left aside.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dav/dav_client.hpp"
#include "engine/dav/dav_exchanges.hpp"

namespace mervok::dav {

struct DavCollectionFound {
  std::string name;
  std::string path;  // "parent path › name" for a nested address book
  std::string url;
  std::optional<std::string> parent_url;
  bool read_only = true;
  bool shared = false;
  friend bool operator==(const DavCollectionFound&, const DavCollectionFound&) = default;
};

struct DavWalkLimits {
  std::size_t book_depth = 6;  // books found at this depth or deeper are kept but not listed
  std::size_t books = 300;     // once this many are kept, later ones are not listed
};

struct DavWalk {
  std::vector<DavCollectionFound> collections;  // calendars sorted, books in walk order
  std::vector<std::string> notes;               // "« name » : …"
};

// The homes of the account: the home-set hrefs (home_set is "calendar-home-set" or
// "addressbook-home-set") of the base address's first response; else those of every response
// of its principal, asked the same; else the base address itself. Not yet resolved.
Task<Result<std::vector<std::string>>> dav_homes(DavClient& client, std::string_view home_set, std::string body);

Task<Result<DavWalk>> dav_walk(DavClient& client, DavKind kind, DavWalkLimits limits = {});

// The notes of one kind replace those of the same kind in the cache's list ("Agenda …" for
// calendars, "Carnet …" for address books); the other kind's stay.
void dav_replace_notes(std::vector<std::string>& ignored, DavKind kind, const std::vector<std::string>& notes);

}  // namespace mervok::dav
