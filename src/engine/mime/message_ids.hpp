#pragma once
// Message ids of the Message-ID, In-Reply-To and References headers, without angle brackets.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervok::mime {

// Threading reads at most this many ids of one header, each at most this long: a References
// header is copied into every summary of the folder.
inline constexpr std::size_t kMaxMessageIds = 50;
inline constexpr std::size_t kMaxMessageIdBytes = 250;

// The ids of a raw header value in order: empty ones (after trimming), ones over 250 bytes
// and repeats dropped, at most the first 50 kept. Ids are kept untrimmed.
std::vector<std::string> message_ids_collect(std::string_view raw);

// Applies the rule above to the next id of a header: appends it to `ids` unless it is empty,
// too long or a repeat; false once `ids` is full, when the rest of the header is not read.
bool message_id_keep(std::vector<std::string>& ids, std::string_view id);

// The Message-ID of a raw header value (the last id when it holds several); none when there
// is none. No length limit.
std::optional<std::string> message_id_value(std::string_view raw);

}  // namespace mervok::mime
