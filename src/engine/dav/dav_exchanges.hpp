#pragma once
// The exchanges the discovery, the synchronisation and the writers share: a PROPFIND that
// answers the multistatus responses, the listing of a collection's members with their etags,
// the multiget in batches of 40, and the GET of one card.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dav/dav_client.hpp"
#include "engine/dav/dav_xml.hpp"

namespace mervok::dav {

inline constexpr std::size_t kMultigetBatch = 40;
inline constexpr std::string_view kDavNoResource = "Le serveur DAV n’a renvoyé aucune ressource.";

struct ListedResource {
  std::string url;   // resolved, serialised
  std::string href;  // as the server wrote it, trimmed
  std::string etag;  // trimmed; empty when none was announced
  friend bool operator==(const ListedResource&, const ListedResource&) = default;
};

struct DavFetched {
  std::string etag;
  std::string data;
  friend bool operator==(const DavFetched&, const DavFetched&) = default;
};

enum class DavKind { calendars, address_books };

// The response elements of a PROPFIND's multistatus (copies).
Task<Result<std::vector<DavXmlNode>>> dav_propfind(DavClient& client, boost::urls::url_view url, std::string depth,
                                                   std::string body);

// The members of a collection found under node's responses; an unusable href fails the listing.
Result<std::vector<ListedResource>> dav_list_resources(const DavClient& client, const DavXmlNode& node,
                                                       boost::urls::url_view collection, bool address_book);

struct ListedCards {
  std::vector<ListedResource> cards;
  std::uint64_t ignored = 0;  // members that are not vCards
};
Task<Result<ListedCards>> dav_list_cards(DavClient& client, std::string_view book_url);

// Objects fetched, keyed by the resource's url; those the server left out are absent.
Task<Result<std::map<std::string, DavFetched>>> dav_multiget(DavClient& client, std::string_view collection_url,
                                                             const std::vector<ListedResource>& resources,
                                                             DavKind kind);

// One card alone; none on any failure (these are only counted).
Task<std::optional<DavFetched>> dav_get_card(DavClient& client, std::string_view card_url);

// The ETag header's value unchanged when every byte is a TAB or printable ASCII, else "".
std::string dav_printable_etag(std::optional<std::string_view> header);

}  // namespace mervok::dav
