/*
 * Turns a request address into an entry of a slot table and unpacks its body. The address goes
 * through asset_request_path first, because asset_find compares the path exactly.
 */
#include "shell/assets.hpp"

#include "shell/asset_codec.hpp"

namespace mervok::shell {

std::string_view asset_request_path(std::string_view path) {
  std::size_t end = path.find_first_of("?#");
  if (end != std::string_view::npos) path = path.substr(0, end);
  if (path.empty() || path == "/") return "/index.html";
  return path;
}

const Asset* asset_find(const AssetTable& table, std::string_view path) {
  if (table.slots.empty()) return nullptr;
  std::size_t slot = asset_path_hash(table.seed, path) % table.slots.size();
  std::int32_t index = table.slots[slot];
  if (index < 0 || static_cast<std::size_t>(index) >= table.assets.size()) return nullptr;
  const Asset& candidate = table.assets[static_cast<std::size_t>(index)];
  // An unknown path hashes to some slot too, so only this comparison tells a hit from a stranger.
  return candidate.path == path ? &candidate : nullptr;
}

std::optional<std::string> asset_body(const Asset& asset) { return brotli_decompress(asset.compressed, asset.size); }

}  // namespace mervok::shell
