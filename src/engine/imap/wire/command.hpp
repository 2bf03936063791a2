#pragma once
// IMAP commands as typed values and the one encoder that turns them into bytes. Callers
// never format protocol text: every argument is quoted or checked here, and a text that
// would break the line (CR, LF or NUL) is refused before anything is sent.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/system/result.hpp>

namespace mervok::imap {

// A range of message numbers or UIDs; an absent `last` is "*", the largest in the folder.
struct SeqRange {
  std::uint32_t first = 1;
  std::optional<std::uint32_t> last;
  friend bool operator==(const SeqRange&, const SeqRange&) = default;
};

struct SequenceSet {
  std::vector<SeqRange> ranges;

  static SequenceSet single(std::uint32_t n) { return {{SeqRange{n, n}}}; }
  static SequenceSet from_to_end(std::uint32_t first) { return {{SeqRange{first, std::nullopt}}}; }
  // The numbers in the order given, no ranges: "4,7,12".
  static SequenceSet of(const std::vector<std::uint32_t>& numbers);
  friend bool operator==(const SequenceSet&, const SequenceSet&) = default;
};

enum class Addressing { sequence, uid };

struct Capability {};
struct Noop {};
struct Logout {};
struct StartTls {};
struct Idle {};
struct Expunge {};

struct Login {
  std::string username;
  std::string password;
};

// LIST with a quoted reference and a pattern sent as an atom when it is one ("*").
struct List {
  std::string reference;
  std::string pattern = "*";
};

enum class MailboxVerb { select, examine, create, delete_, subscribe, unsubscribe };
struct MailboxCommand {
  MailboxVerb verb = MailboxVerb::examine;
  std::string mailbox;
};

struct Rename {
  std::string from;
  std::string to;
};

enum class StatusItem { messages, recent, uid_next, uid_validity, unseen };
struct StatusQuery {
  std::string mailbox;
  std::vector<StatusItem> items;
};

enum class FetchItem { uid, flags, internal_date, rfc822_size, body_peek, body_peek_header };
struct Fetch {
  Addressing addressing = Addressing::uid;
  SequenceSet set;
  std::vector<FetchItem> items;
};

enum class SearchFlag { all, deleted, undeleted, seen, unseen };
struct SearchUids {
  SequenceSet set;
};
struct SearchSince {
  int year = 1970;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to 31
};
using SearchKey = std::variant<SearchFlag, SearchUids, SearchSince>;
struct Search {
  Addressing addressing = Addressing::uid;
  std::vector<SearchKey> criteria;  // all must hold (joined by spaces)
};

enum class StoreMode { add, remove, replace };
enum class StoreReply { full, silent };
struct Store {
  Addressing addressing = Addressing::uid;
  SequenceSet set;
  StoreMode mode = StoreMode::add;
  StoreReply reply = StoreReply::silent;
  std::vector<std::string> flags;  // system flags ("\Seen") or keywords
};

enum class Transfer { copy, move };
struct CopyMove {
  Transfer transfer = Transfer::copy;
  SequenceSet uids;
  std::string mailbox;
};

struct UidExpunge {
  SequenceSet uids;
};

// APPEND with a synchronising literal: the message goes after the server's "+".
struct Append {
  std::string mailbox;
  std::vector<std::string> flags;
  std::string message;
};

using Command = std::variant<Capability, Noop, Logout, StartTls, Idle, Expunge, Login, List, MailboxCommand, Rename,
                             StatusQuery, Fetch, Search, Store, CopyMove, UidExpunge, Append>;

enum class EncodeError {
  forbidden_character,  // CR, LF or NUL in a text argument
  invalid_flag,         // a flag or keyword that is not an IMAP atom
  invalid_set,          // empty set, or a zero number
  invalid_argument,     // anything else that cannot be written (a bad date, an empty list)
};

std::ostream& operator<<(std::ostream& out, EncodeError error);

// The bytes of one command. segments[0] goes first; each later segment is sent only after
// the server's continuation request (the literal of APPEND).
struct EncodedCommand {
  std::string tag;
  std::vector<std::string> segments;
};

boost::system::result<EncodedCommand, EncodeError> encode_command(const Command& command, std::string_view tag);

// The line that ends IDLE; it carries no tag.
inline constexpr std::string_view kIdleDone = "DONE\r\n";

// The quoted form of a text: backslash and double quote escaped, enclosed in double quotes.
boost::system::result<std::string, EncodeError> quote_string(std::string_view text);

[[noreturn]] void throw_exception_from_error(EncodeError error, const boost::source_location& loc);

}  // namespace mervok::imap
