#pragma once
// What one command keeps of the untagged responses that arrive while it runs. A server may
// send untagged data for as long as it likes before it completes a command (a hostile one
// sends "* 1 EXISTS" for ever), so nothing is kept unless the command asked for it, and
// what it asked for is kept within a named budget:
//
//   - a response the command's filter accepts is kept, and counts against the kept budget;
//   - EXISTS, RECENT and EXPUNGE always fold into the answer's counters (latest values);
//   - everything else is counted and dropped, and its bytes count against a second budget,
//     so an endless flood of unwanted data ends the command too.
//
// Past either budget the command fails and the connection is dropped. Pure: the session
// feeds it each parsed response with the number of bytes it took on the wire.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "engine/imap/wire/response.hpp"

namespace mervok::imap {

// Kept responses of one command together. The figure of the largest single response line:
// a header batch or a folder list stays far below it. An operation that fetches a whole
// message raises it for that command.
inline constexpr std::size_t kMaxKeptBytes = 16u * 1024 * 1024;
inline constexpr std::size_t kMaxKeptResponses = 100'000;
// Untagged data a command did not ask for (folded counters included). An honest server sends
// a few lines, or one EXPUNGE or FETCH per message changed elsewhere meanwhile (a mass delete
// of 100,000 messages is under 2 MiB).
inline constexpr std::size_t kMaxUnrequestedBytes = 16u * 1024 * 1024;

struct RetentionBudget {
  std::size_t kept_bytes = kMaxKeptBytes;  // wire bytes plus the size of each kept value
  std::size_t kept_responses = kMaxKeptResponses;
  std::size_t unrequested_bytes = kMaxUnrequestedBytes;
};

// Before TLS starts nothing but the completion of STARTTLS is accepted.
inline constexpr RetentionBudget kNothingRetained{0, 0, 0};

// Whether the running command wants this untagged response kept. It may also look at the
// response and remember something about it (the watcher notes news) and answer false.
using UntaggedFilter = std::function<bool(const Response&)>;

struct Retention {
  UntaggedFilter keep;  // empty: the command keeps nothing
  RetentionBudget budget = {};
};

// Keeps the responses of the named kinds, e.g. keep_kinds<ListData>().
template <class... Kinds>
Retention keep_kinds(RetentionBudget budget = {}) {
  UntaggedFilter filter = [](const Response& r) { return (std::holds_alternative<Kinds>(r) || ...); };
  return Retention{std::move(filter), budget};
}

// EXISTS, RECENT and EXPUNGE seen during one command, folded.
struct MailboxCounters {
  std::optional<std::uint32_t> exists;  // the latest EXISTS, less the EXPUNGEs after it
  std::optional<std::uint32_t> recent;  // the latest RECENT
  std::uint32_t expunged = 0;           // EXPUNGE responses seen
  bool any() const { return exists || recent || expunged != 0; }
  friend bool operator==(const MailboxCounters&, const MailboxCounters&) = default;
};

enum class Intake { kept, folded, dropped, over_budget };

// The untagged side of one command's answer.
class UntaggedIntake {
 public:
  explicit UntaggedIntake(Retention retention);

  // One untagged response and the bytes it took on the wire. After over_budget the command
  // must fail; later calls answer over_budget again.
  Intake take(Response response, std::size_t wire_bytes);

  std::vector<Response>& kept() { return kept_; }
  const MailboxCounters& counters() const { return counters_; }
  std::size_t dropped() const { return dropped_; }
  // What the kept responses cost against the budget so far.
  std::size_t kept_bytes() const { return kept_bytes_; }
  std::size_t unrequested_bytes() const { return unrequested_bytes_; }

 private:
  bool fold(const Response& response);

  Retention retention_;
  std::vector<Response> kept_;
  MailboxCounters counters_;
  std::size_t dropped_ = 0;
  std::size_t kept_bytes_ = 0;
  std::size_t unrequested_bytes_ = 0;
  bool over_ = false;
};

}  // namespace mervok::imap
