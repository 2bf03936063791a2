#include "engine/mail/summary_builder.hpp"

#include <algorithm>
#include <limits>

#include "engine/mime/dates.hpp"
#include "engine/mime/header_summary.hpp"
#include "engine/mime/keywords.hpp"

namespace mervok::mail {
namespace {

bool has_flag(const std::vector<std::string>& flags, std::string_view flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

}  // namespace

const std::string* header_section_of(const imap::FetchData& item) {
  for (const imap::BodySection& body : item.bodies) {
    if (body.section == "HEADER" && body.data) return &*body.data;
  }
  if (item.rfc822_header) return &*item.rfc822_header;
  return nullptr;
}

std::optional<MessageSummary> summary_from_fetch_item(const imap::FetchData& item) {
  if (!item.uid) return std::nullopt;
  static const std::vector<std::string> kNoFlags;
  const std::vector<std::string>& flags = item.flags ? *item.flags : kNoFlags;
  if (has_flag(flags, "\\Deleted")) return std::nullopt;

  MessageSummary s;
  s.uid = *item.uid;
  s.size = item.rfc822_size ? static_cast<std::uint32_t>(
                                  std::min<std::uint64_t>(*item.rfc822_size, std::numeric_limits<std::uint32_t>::max()))
                            : 0;
  s.seen = has_flag(flags, "\\Seen");
  s.flagged = has_flag(flags, "\\Flagged");
  s.answered = has_flag(flags, "\\Answered");
  for (const std::string& flag : flags) {
    if (mime::is_important_keyword(flag)) s.important = true;
    if (mime::user_keyword_check(flag)) s.keywords.push_back(flag);
  }
  if (item.internal_date) s.internal_date = mime::internal_date_text(*item.internal_date);

  if (const std::string* section = header_section_of(item)) {
    mime::HeaderSummary headers = mime::header_summary_read(*section);
    s.subject = std::move(headers.subject);
    s.from_name = std::move(headers.from_name);
    s.from_address = std::move(headers.from_address);
    s.to = std::move(headers.to);
    s.cc = std::move(headers.cc);
    if (headers.date) s.date = std::move(*headers.date);
    s.has_attachments = headers.has_attachments;
    s.message_id = std::move(headers.message_id);
    s.in_reply_to = std::move(headers.in_reply_to);
    s.references = std::move(headers.references);
  }
  if (s.date.empty() && s.internal_date) s.date = *s.internal_date;
  s.thread_headers = true;
  return s;
}

std::vector<MessageSummary> summaries_from_fetch(const std::vector<imap::FetchData>& items) {
  std::vector<MessageSummary> summaries;
  summaries.reserve(items.size());
  for (const imap::FetchData& item : items) {
    if (auto summary = summary_from_fetch_item(item)) summaries.push_back(std::move(*summary));
  }
  return summaries;
}

}  // namespace mervok::mail
