#pragma once
// IMAP server responses as typed values. The parser produces them; nothing else in the
// program reads protocol text. Every type compares as a whole and prints itself, so a test
// can compare complete responses and show both when they differ.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace mervok::imap {

enum class Condition { ok, no, bad, preauth, bye };

// Response codes inside "[...]" of a status response.
struct CodeAlert {
  friend bool operator==(const CodeAlert&, const CodeAlert&) = default;
};
struct CodeReadOnly {
  friend bool operator==(const CodeReadOnly&, const CodeReadOnly&) = default;
};
struct CodeReadWrite {
  friend bool operator==(const CodeReadWrite&, const CodeReadWrite&) = default;
};
struct CodeTryCreate {
  friend bool operator==(const CodeTryCreate&, const CodeTryCreate&) = default;
};
struct CodeCapability {
  std::vector<std::string> capabilities;
  friend bool operator==(const CodeCapability&, const CodeCapability&) = default;
};
struct CodePermanentFlags {
  std::vector<std::string> flags;  // may hold "\*"
  friend bool operator==(const CodePermanentFlags&, const CodePermanentFlags&) = default;
};
struct CodeUidValidity {
  std::uint32_t value = 0;
  friend bool operator==(const CodeUidValidity&, const CodeUidValidity&) = default;
};
struct CodeUidNext {
  std::uint32_t value = 0;
  friend bool operator==(const CodeUidNext&, const CodeUidNext&) = default;
};
struct CodeUnseen {
  std::uint32_t value = 0;
  friend bool operator==(const CodeUnseen&, const CodeUnseen&) = default;
};
struct CodeAppendUid {
  std::uint32_t uid_validity = 0;
  std::uint32_t uid = 0;
  friend bool operator==(const CodeAppendUid&, const CodeAppendUid&) = default;
};
struct CodeCopyUid {
  std::uint32_t uid_validity = 0;
  std::string source_uids;  // uid-set text as sent, e.g. "4,7:9"
  std::string target_uids;
  friend bool operator==(const CodeCopyUid&, const CodeCopyUid&) = default;
};
// Any other code, or a known one whose arguments did not read: kept, never fatal.
struct CodeOther {
  std::string name;       // upper-cased
  std::string arguments;  // raw text after the name, may be empty
  friend bool operator==(const CodeOther&, const CodeOther&) = default;
};

using ResponseCode =
    std::variant<CodeAlert, CodeReadOnly, CodeReadWrite, CodeTryCreate, CodeCapability, CodePermanentFlags,
                 CodeUidValidity, CodeUidNext, CodeUnseen, CodeAppendUid, CodeCopyUid, CodeOther>;

// The completion of a command: "<tag> OK|NO|BAD [code] text".
struct Tagged {
  std::string tag;
  Condition condition = Condition::ok;
  std::optional<ResponseCode> code;
  std::string text;
  friend bool operator==(const Tagged&, const Tagged&) = default;
};

// "* OK|NO|BAD|PREAUTH|BYE [code] text".
struct UntaggedStatus {
  Condition condition = Condition::ok;
  std::optional<ResponseCode> code;
  std::string text;
  friend bool operator==(const UntaggedStatus&, const UntaggedStatus&) = default;
};

// "+ text": the server waits for the rest of a command (literal data, IDLE's DONE).
struct Continuation {
  std::string text;
  friend bool operator==(const Continuation&, const Continuation&) = default;
};

struct CapabilityData {
  std::vector<std::string> capabilities;  // as sent
  friend bool operator==(const CapabilityData&, const CapabilityData&) = default;
};

struct ListData {
  enum class Kind { list, lsub };
  Kind kind = Kind::list;
  std::vector<std::string> attributes;   // as sent, e.g. "\Noselect", "\Sent"
  std::optional<std::string> delimiter;  // absent for NIL
  std::string name;                      // raw, in modified UTF-7
  friend bool operator==(const ListData&, const ListData&) = default;
};

struct StatusData {
  std::string mailbox;
  std::optional<std::uint32_t> messages;
  std::optional<std::uint32_t> recent;
  std::optional<std::uint32_t> uid_next;
  std::optional<std::uint32_t> uid_validity;
  std::optional<std::uint32_t> unseen;
  friend bool operator==(const StatusData&, const StatusData&) = default;
};

struct SearchData {
  std::vector<std::uint32_t> numbers;  // in the server's order
  friend bool operator==(const SearchData&, const SearchData&) = default;
};

struct FlagsData {
  std::vector<std::string> flags;
  friend bool operator==(const FlagsData&, const FlagsData&) = default;
};

struct ExistsData {
  std::uint32_t count = 0;
  friend bool operator==(const ExistsData&, const ExistsData&) = default;
};
struct RecentData {
  std::uint32_t count = 0;
  friend bool operator==(const RecentData&, const RecentData&) = default;
};
struct ExpungeData {
  std::uint32_t sequence = 0;
  friend bool operator==(const ExpungeData&, const ExpungeData&) = default;
};

// One BODY[section]<origin> value of a FETCH response.
struct BodySection {
  std::string section;                  // text between the brackets, "" for the whole message
  std::optional<std::uint32_t> origin;  // the <n> partial origin
  std::optional<std::string> data;      // absent for NIL
  friend bool operator==(const BodySection&, const BodySection&) = default;
};

struct FetchData {
  std::uint32_t sequence = 0;
  std::optional<std::uint32_t> uid;
  std::optional<std::vector<std::string>> flags;
  std::optional<std::string> internal_date;  // as sent, e.g. "17-Jul-1996 02:44:25 -0700"
  std::optional<std::uint64_t> rfc822_size;
  std::optional<std::string> rfc822;         // RFC822 (the whole message)
  std::optional<std::string> rfc822_header;  // RFC822.HEADER
  std::vector<BodySection> bodies;
  friend bool operator==(const FetchData&, const FetchData&) = default;
};

// An untagged response this program does not read (NAMESPACE, ESEARCH, ID, ...): skipped
// whole, literals included; only its keyword is kept.
struct UnknownData {
  std::string keyword;  // upper-cased
  friend bool operator==(const UnknownData&, const UnknownData&) = default;
};

using Response = std::variant<Tagged, UntaggedStatus, Continuation, CapabilityData, ListData, StatusData, SearchData,
                              FlagsData, ExistsData, RecentData, ExpungeData, FetchData, UnknownData>;

std::string to_text(const Response& value);
std::string to_text(const ResponseCode& value);
std::ostream& operator<<(std::ostream& out, Condition value);
std::ostream& operator<<(std::ostream& out, const ResponseCode& value);
std::ostream& operator<<(std::ostream& out, const Response& value);

// Each alternative prints like the whole response, so test failures show readable values
// whichever way the test framework walks the variant.
template <class T, class V>
inline constexpr bool is_alternative_of = false;
template <class T, class... Ts>
inline constexpr bool is_alternative_of<T, std::variant<Ts...>> = (std::is_same_v<T, Ts> || ...);

template <class T>
requires is_alternative_of<T, Response> std::ostream& operator<<(std::ostream& out, const T& value) {
  return out << to_text(Response(value));
}
template <class T>
requires is_alternative_of<T, ResponseCode> std::ostream& operator<<(std::ostream& out, const T& value) {
  return out << to_text(ResponseCode(value));
}

}  // namespace mervok::imap
