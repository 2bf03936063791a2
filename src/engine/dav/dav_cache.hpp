#pragma once
// One account's DAV cache: the calendars and address books of the last passes, the raw
// iCalendar and vCard objects with their etags, the time of the last complete
// synchronisation and the notes on what was left aside. Loaded whole by every calendar and
// contact command, written back whole (compact JSON, atomic replacement) when changed.
//
// A corrupt file is never overwritten: loading it fails, so no command gets to save.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/json/value.hpp>

#include "util/error.hpp"

namespace mervok::dav {

inline constexpr std::string_view kDavCacheCorrupt =
    "Le cache local CalDAV/CardDAV est endommagé. Il a été préservé; aucune donnée ne sera remplacée.";
inline constexpr std::string_view kDavCacheStorage = "Les réglages des comptes n’ont pas pu être enregistrés.";

struct DavCalendar {
  std::string id;
  std::string account_id;
  std::string name;
  std::string url;
  std::string color;
  bool shared = false;
  bool read_only = false;
  std::optional<std::string> error;
  friend bool operator==(const DavCalendar&, const DavCalendar&) = default;
};

struct DavAddressBook {
  std::string id;
  std::string account_id;
  std::string name;
  std::string url;
  bool read_only = false;
  std::string path;
  std::optional<std::string> parent_id;
  std::optional<std::uint64_t> member_count;
  std::uint64_t ignored_members = 0;
  std::uint64_t unreadable_members = 0;
  std::optional<std::string> error;
  friend bool operator==(const DavAddressBook&, const DavAddressBook&) = default;
};

struct CachedResource {
  std::string collection_url;
  std::string resource_url;
  std::string etag;  // empty when the server sent none
  std::string body;
  friend bool operator==(const CachedResource&, const CachedResource&) = default;
};

using CachedResources = std::unordered_map<std::string, CachedResource>;

struct DavCache {
  std::vector<DavCalendar> calendars;
  std::vector<DavAddressBook> address_books;
  CachedResources calendar_resources;
  CachedResources contact_resources;
  std::optional<std::string> synced_at;
  std::vector<std::string> ignored;
  friend bool operator==(const DavCache&, const DavCache&) = default;
};

// The key of a cached object: the collection's url, a line feed, the object's url.
std::string dav_resource_key(std::string_view collection_url, std::string_view resource_url);

// The cache file of an account inside the dav-cache folder.
std::filesystem::path dav_cache_path(const std::filesystem::path& dav_dir, std::string_view account_id);

// No file: an empty cache (no file is created). Unreadable: storage. Corrupt: dav_cache_corrupt.
Result<DavCache> dav_cache_load(const std::filesystem::path& dav_dir, std::string_view account_id);
Status dav_cache_save(const std::filesystem::path& dav_dir, std::string_view account_id, const DavCache& cache);

// How many saves of any account's cache this process has made, counted after each write ends
// (even a failed one). What was read from a cache file while the count stayed the same is
// still what the file holds: the cache file is only ever written through dav_cache_save.
std::uint64_t dav_cache_generation();

// The JSON forms, also used by the command answers.
Result<DavCache> dav_cache_parse(std::string_view text);
// The general reading of the whole text, which dav_cache_parse gives the same cache as (the
// same records, the resources kept in the same order) whatever the text.
Result<DavCache> dav_cache_parse_general(std::string_view text);
std::string dav_cache_write(const DavCache& cache);
// "calendars":[…] and "addressBooks":[…] as members of an object being written.
void calendars_write_json(std::string& out, const std::vector<DavCalendar>& calendars);
void address_books_write_json(std::string& out, const std::vector<DavAddressBook>& books);
void cached_resources_write_json(std::string& out, std::string_view member, const CachedResources& resources);

}  // namespace mervok::dav
