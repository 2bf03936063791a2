#pragma once
// What the readers of the DAV cache and the tasks cache share: both stream their file straight
// into records, which come in an object form (by key) or an array form (by position; trailing
// values may be left out), keys that are not listed skipped.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mervok::dav {

// The keys seen in one object that refuses repeats, known keys (their index in the record's key list)
// by bit, the others listed.
struct StreamedKeys {
  std::uint32_t known = 0;
  std::vector<std::string> few;
  std::unordered_set<std::string> many;
  static constexpr std::size_t kFew = 16;

  void clear() {
    known = 0;
    few.clear();
    many.clear();
  }
  // False when the key was already there.
  bool add(int index, const std::string& key) {
    if (index >= 0) {
      const std::uint32_t bit = 1U << static_cast<unsigned>(index);
      if ((known & bit) != 0) return false;
      known |= bit;
      return true;
    }
    if (many.empty() && few.size() < kFew) {
      if (std::find(few.begin(), few.end(), key) != few.end()) return false;
      few.push_back(key);
      return true;
    }
    if (many.empty()) {
      for (auto& k : few) many.insert(std::move(k));
      few.clear();
    }
    return many.insert(key).second;
  }
};

// The index of key in keys, or -1.
inline int streamed_key_index(std::span<const std::string_view> keys, std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace mervok::dav
