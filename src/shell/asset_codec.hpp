#pragma once
// Brotli compression of the front end's files (at build time) and their decompression (when
// served), and the path hash of the asset table; shared by the packing tool and the shell.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mervok::shell {

// FNV-1a over the seed's bytes then the path's bytes: cheap, and the packing tool searches the
// seed that makes the table's slots collision-free.
std::uint64_t asset_path_hash(std::uint64_t seed, std::string_view path);

// Best compression; none when the encoder fails.
std::optional<std::string> brotli_compress(std::string_view data);

// Exactly `size` bytes, or none when the data is damaged, shorter or longer than that.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> data, std::size_t size);

}  // namespace mervok::shell
