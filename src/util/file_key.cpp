#include "util/file_key.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace mervok {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// The little-endian value of the n (at most 8) bytes at p: one copy where the machine is
// little-endian (ids are hashed by the thousand).
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  }
  return v;
}

// SipHash-1-3 of a message given in pieces, none of them copied.
class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1)
      : s_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
           k1 ^ 0x7465646279746573ULL} {}

  void add(std::string_view piece) {
    if (piece.empty()) return;
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    std::size_t n = piece.size();
    total_ += n;
    // First the bytes that complete a block begun by an earlier piece.
    if (pending_size_ != 0) {
      const std::size_t taken = std::min(n, 8 - pending_size_);
      pending_ |= load_le(p, taken) << (8 * pending_size_);
      pending_size_ += taken;
      p += taken;
      n -= taken;
      if (pending_size_ < 8) return;
      s_.compress(pending_);
      pending_ = 0;
      pending_size_ = 0;
    }
    for (; n >= 8; n -= 8, p += 8) s_.compress(load_le(p, 8));
    if (n != 0) {
      pending_ = load_le(p, n);
      pending_size_ = n;
    }
  }

  std::uint64_t finish() {
    s_.compress(pending_ | (static_cast<std::uint64_t>(total_ & 0xFF) << 56));
    s_.v2 ^= 0xFF;
    for (int i = 0; i < 3; ++i) s_.round();
    return s_.v0 ^ s_.v1 ^ s_.v2 ^ s_.v3;
  }

 private:
  SipState s_;
  std::uint64_t pending_ = 0;  // the bytes of an unfinished block, little-endian
  std::size_t pending_size_ = 0;
  std::size_t total_ = 0;
};

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view message) {
  SipHasher hasher(k0, k1);
  hasher.add(message);
  return hasher.finish();
}

void file_key_write(std::initializer_list<std::string_view> pieces, char* out) {
  SipHasher hasher(0, 0);
  for (std::string_view piece : pieces) hasher.add(piece);
  hasher.add("\xFF");
  std::uint64_t h = hasher.finish();
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
    out[i] = kHex[h & 0xF];
    h >>= 4;
  }
}

std::string file_key(std::string_view text) {
  std::string out(16, '0');
  file_key_write({text}, out.data());
  return out;
}

std::string account_file_key(std::string_view text, std::string_view extension) {
  std::string out = file_key(text);
  out += '.';
  out += extension;
  return out;
}

}  // namespace mervok
