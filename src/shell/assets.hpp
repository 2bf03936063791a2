#pragma once
// The embedded front end: every file of its build, Brotli-compressed at build time, looked up by
// request path through a perfect hash built at compile time and decompressed when served.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mervok::shell {

struct Asset {
  std::string_view path;       // absolute request path, "/index.html"
  std::string_view mime_type;  // Content-Type, with charset for texts
  std::span<const unsigned char> compressed;
  std::size_t size = 0;            // decompressed
  std::string_view sha256_base64;  // digest of the decompressed bytes
};

// The generated table: slots indexed by the hash of a path with the table's seed.
struct AssetTable {
  std::uint64_t seed = 0;
  std::span<const std::int32_t> slots;  // -1 for an empty slot
  std::span<const Asset> assets;
};

// The table of this build (generated from the front end's build output).
const AssetTable& embedded_assets();

// The path the asset table is asked for: the query and fragment never change the lookup, and
// "/" serves "/index.html".
std::string_view asset_request_path(std::string_view path);

// The asset of a request path (after asset_request_path), or none.
const Asset* asset_find(const AssetTable& table, std::string_view path);

// The body of an asset, decompressed; none when the stored bytes do not decompress to its size.
std::optional<std::string> asset_body(const Asset& asset);

}  // namespace mervok::shell
