#pragma once
// One message as the message list shows it, and one folder's cached state: the records of the
// cache files and of the list answers.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mervok::mail {

struct MessageSummary {
  std::uint32_t uid = 0;
  std::string subject;
  std::string from_name;
  std::string from_address;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::string date;  // RFC 3339, or "" when no date is known
  bool seen = false;
  bool flagged = false;
  bool answered = false;
  std::uint32_t size = 0;
  bool has_attachments = false;
  bool important = false;
  std::vector<std::string> keywords;
  std::optional<std::string> message_id;
  std::optional<std::string> in_reply_to;
  std::vector<std::string> references;
  // Built by a header fetch that read Message-ID, In-Reply-To and References.
  bool thread_headers = false;
  // The server's arrival time; known only for summaries fetched in this run, never written.
  std::optional<std::string> internal_date;

  friend bool operator==(const MessageSummary&, const MessageSummary&) = default;
};

std::ostream& operator<<(std::ostream& out, const MessageSummary& summary);

// One folder's cached state, also the content of its cache file. `messages` is in ascending
// UID order with at most one summary per UID; it may hold fewer summaries than `present`.
struct FolderCache {
  std::optional<std::uint32_t> uid_validity;  // none: never refreshed (or the file was unusable)
  std::uint32_t present = 0;                  // messages not marked \Deleted at the last refresh
  std::vector<MessageSummary> messages;

  friend bool operator==(const FolderCache&, const FolderCache&) = default;
};

std::ostream& operator<<(std::ostream& out, const FolderCache& cache);

}  // namespace mervok::mail
