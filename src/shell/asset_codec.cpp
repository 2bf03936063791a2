/*
 * Hashes request paths and turns whole buffers into Brotli streams and back. Each function works
 * in a single call, keeps no state between calls and reports a codec failure as an empty optional.
 * The hash decides which slot a path falls in, so a table is only usable with the same seed and
 * arithmetic it was built with.
 */
#include "shell/asset_codec.hpp"

#include <memory>

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace mervok::shell {

std::uint64_t asset_path_hash(std::uint64_t seed, std::string_view path) {
  constexpr std::uint64_t kOffset = 14695981039346656037ull;
  constexpr std::uint64_t kPrime = 1099511628211ull;
  std::uint64_t h = kOffset;
  // Shifting takes the seed's low byte first whatever the host's byte order, so a table packed on
  // one machine is found on another.
  for (int i = 0; i < 8; ++i) {
    h ^= (seed >> (8 * i)) & 0xffu;
    h *= kPrime;
  }
  // The bytes are read as unsigned: a negative char would be sign-extended and flip the upper bits
  // of h as well.
  for (unsigned char c : path) {
    h ^= c;
    h *= kPrime;
  }
  return h;
}

std::optional<std::string> brotli_compress(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only for sizes that overflow; tiny inputs still need room
  std::size_t out_size = out.size();
  int ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                 reinterpret_cast<const std::uint8_t*>(data.data()), &out_size,
                                 reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return std::nullopt;
  out.resize(out_size);
  return out;
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> data, std::size_t size) {
  struct Free {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
  };
  std::unique_ptr<BrotliDecoderState, Free> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  // The buffer never grows: a stream longer than size stops asking for more output, which is no
  // success result.
  std::string out(size, '\0');
  const std::uint8_t* next_in = data.data();
  std::size_t avail_in = data.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  std::size_t avail_out = out.size();
  BrotliDecoderResult r =
      BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
  // Success only when the stream ends exactly at the recorded size with no input left over.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_out != 0 || avail_in != 0) return std::nullopt;
  return out;
}

}  // namespace mervok::shell
