#pragma once
// Summaries from the items of a header fetch "(UID FLAGS INTERNALDATE RFC822.SIZE
// BODY.PEEK[HEADER])".

#include <optional>
#include <vector>

#include "engine/imap/wire/response.hpp"
#include "engine/mail/message_summary.hpp"

namespace mervok::mail {

// None for an item without UID or flagged \Deleted. A missing or unreadable header section
// leaves the header fields empty; the date then falls back to INTERNALDATE.
std::optional<MessageSummary> summary_from_fetch_item(const imap::FetchData& item);

// summary_from_fetch_item of each item, in order, keeping the summaries it gives.
std::vector<MessageSummary> summaries_from_fetch(const std::vector<imap::FetchData>& items);

// The header section of an item: BODY[HEADER], or RFC822.HEADER when the server answered so.
const std::string* header_section_of(const imap::FetchData& item);

}  // namespace mervok::mail
