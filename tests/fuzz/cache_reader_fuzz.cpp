// Feeds arbitrary text to the cache file reader, whole and in two pieces cut where the input
// says, and checks that both readings agree and that whatever reads writes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/mail/cache_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = data[0] % size;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto whole = mervok::mail::folder_cache_read(text);

  mervok::mail::FolderCacheReader pieces;
  const bool fed =
      pieces.feed(text.substr(0, std::min(cut, text.size()))) && pieces.feed(text.substr(std::min(cut, text.size())));
  const auto split = fed ? pieces.finish() : std::nullopt;
  if (whole.has_value() != split.has_value()) std::abort();
  if (!whole) return 0;
  // internalDate is read but never written; the rest must survive a write and a read.
  mervok::mail::FolderCache expected = *whole;
  for (auto& summary : expected.messages) {
    summary.edit([](mervok::mail::MessageSummary& s) { s.internal_date.reset(); });
  }
  const auto again = mervok::mail::folder_cache_read(mervok::mail::folder_cache_write(*whole));
  if (!again || !(*again == expected) || !(*split == *whole)) std::abort();
  return 0;
}
