#pragma once
// A resource map of a cache file read the quick way, when it is in the form dav_cache_write
// gives it: compact, each record an object of its four keys in their order, no \u escape in
// any string. The general reader goes through every escaped string byte by byte, and a card
// or an event escapes every line end: here the runs between escapes are found a block at a
// time and copied whole. Any other form is left to the general reader, which must then read
// the same records: a text is taken here only when it is valid JSON whose records are sound.

#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/dav/dav_cache.hpp"

namespace mervok::dav {

// Where the value of the top-level member `key` begins, when the text is an object that holds
// the key spelt without escapes; npos otherwise. Only the first such member is found: a second
// one is a repeated key, which the general reader refuses.
std::size_t cache_member_value_at(std::string_view text, std::string_view key);

struct WrittenResources {
  CachedResources resources;
  std::size_t end = 0;  // just past the map's closing brace
};

// The map whose opening brace is at text[at], in the written form; none for any other form.
// Records are kept as the general reader keeps them: in text order, the later of two equal keys.
std::optional<WrittenResources> written_resources_read(std::string_view text, std::size_t at);

}  // namespace mervok::dav
