/*
 * Turns a typed command and a tag into the exact bytes to send. encode_command checks the tag and
 * visits the variant with Encoder, whose overloads each build one line through a Writer. The
 * Writer appends arguments in call order and remembers the first error, so the overloads chain
 * their calls without checking each one, and finish either returns that error or closes the line
 * with CRLF. The result is a single segment except for APPEND, whose message follows as a second
 * one.
 */
#include "engine/imap/wire/command.hpp"

#include <cstdio>
#include <cstdlib>

namespace mervok::imap {
namespace {

using Encoded = boost::system::result<EncodedCommand, EncodeError>;

bool is_atom_char(unsigned char c) {
  // Refuses controls, space, DEL and every byte from 0x80 up, so non-ASCII text is never an atom.
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '(':
    case ')':
    case '{':
    case '%':
    case '*':
    case '"':
    case '\\':
    case ']':
      return false;
    default:
      return true;
  }
}

bool is_atom(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!is_atom_char(c)) return false;
  }
  return true;
}

// list-mailbox as an atom: atom characters and the two wildcards.
bool is_list_pattern_atom(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!is_atom_char(c) && c != '%' && c != '*') return false;
  }
  return true;
}

// "\Seen" and the other system flags, or a keyword; never "\*", which only servers send.
bool is_flag(std::string_view flag) {
  // Strips one backslash at most: "\Seen" is checked as "Seen", while a lone "\" leaves an empty
  // text and is refused.
  if (!flag.empty() && flag.front() == '\\') flag.remove_prefix(1);
  return is_atom(flag);
}

// Builds one command line, starting from the tag. Each appending step writes its own leading
// space, so calls must be made in wire order: tag A1 with word("LOGIN") and quoted("bob") gives A1
// LOGIN "bob". A failed step may leave the line half written; that is harmless because finish
// never hands out a line once an error is recorded.
class Writer {
 public:
  explicit Writer(std::string_view tag) : line_(tag) {}

  Writer& word(std::string_view text) {
    line_.push_back(' ');
    line_ += text;
    return *this;
  }

  Writer& quoted(std::string_view text) {
    auto q = quote_string(text);
    if (!q) {
      fail(q.error());
    } else {
      line_.push_back(' ');
      line_ += *q;
    }
    return *this;
  }

  Writer& set(const SequenceSet& set) {
    if (set.ranges.empty()) return fail(EncodeError::invalid_set);
    line_.push_back(' ');
    for (std::size_t i = 0; i < set.ranges.size(); ++i) {
      const SeqRange& r = set.ranges[i];
      // Message numbers and UIDs start at 1, so zero is refused at either end; an absent `last` is
      // valid and means "*".
      if (r.first == 0 || (r.last && *r.last == 0)) return fail(EncodeError::invalid_set);
      if (i > 0) line_.push_back(',');
      line_ += std::to_string(r.first);
      // A range whose ends are equal is written as one number: {4,4}, {7,9} and {12,absent} become
      // 4,7:9,12:*.
      if (!r.last) {
        line_ += ":*";
      } else if (*r.last != r.first) {
        line_.push_back(':');
        line_ += std::to_string(*r.last);
      }
    }
    return *this;
  }

  Writer& flags(const std::vector<std::string>& flags) {
    line_ += " (";
    for (std::size_t i = 0; i < flags.size(); ++i) {
      if (!is_flag(flags[i])) return fail(EncodeError::invalid_flag);
      if (i > 0) line_.push_back(' ');
      line_ += flags[i];
    }
    line_.push_back(')');
    return *this;
  }

  Writer& fail(EncodeError error) {
    // The first error wins, so the caller learns the original cause and not a later consequence.
    if (!error_) error_ = error;
    return *this;
  }

  std::string& line() { return line_; }

  // Moves the line out, so a Writer can be finished only once. The `tail` segments are appended as
  // given, without a check or an added CRLF; the caller must supply complete bytes.
  Encoded finish(std::string_view tag, std::vector<std::string> tail = {}) {
    if (error_) return *error_;
    line_ += "\r\n";
    EncodedCommand out{std::string(tag), {std::move(line_)}};
    for (std::string& segment : tail) out.segments.push_back(std::move(segment));
    return out;
  }

 private:
  std::string line_;
  std::optional<EncodeError> error_;
};

const char* mailbox_verb(MailboxVerb verb) {
  switch (verb) {
    case MailboxVerb::select:
      return "SELECT";
    case MailboxVerb::examine:
      return "EXAMINE";
    case MailboxVerb::create:
      return "CREATE";
    case MailboxVerb::delete_:
      return "DELETE";
    case MailboxVerb::subscribe:
      return "SUBSCRIBE";
    case MailboxVerb::unsubscribe:
      return "UNSUBSCRIBE";
  }
  // Reached only by a value outside the enumerators. With no default case, a compiler that warns
  // about unhandled enumerators can point out a newly added verb here.
  return "NOOP";
}

const char* status_item(StatusItem item) {
  switch (item) {
    case StatusItem::messages:
      return "MESSAGES";
    case StatusItem::recent:
      return "RECENT";
    case StatusItem::uid_next:
      return "UIDNEXT";
    case StatusItem::uid_validity:
      return "UIDVALIDITY";
    case StatusItem::unseen:
      return "UNSEEN";
  }
  return "MESSAGES";
}

const char* fetch_item(FetchItem item) {
  switch (item) {
    case FetchItem::uid:
      return "UID";
    case FetchItem::flags:
      return "FLAGS";
    case FetchItem::internal_date:
      return "INTERNALDATE";
    case FetchItem::rfc822_size:
      return "RFC822.SIZE";
    case FetchItem::body_peek:
      return "BODY.PEEK[]";
    case FetchItem::body_peek_header:
      return "BODY.PEEK[HEADER]";
  }
  return "UID";
}

const char* search_flag(SearchFlag flag) {
  switch (flag) {
    case SearchFlag::all:
      return "ALL";
    case SearchFlag::deleted:
      return "DELETED";
    case SearchFlag::undeleted:
      return "UNDELETED";
    case SearchFlag::seen:
      return "SEEN";
    case SearchFlag::unseen:
      return "UNSEEN";
  }
  return "ALL";
}

// The date form of SEARCH SINCE: day without leading zero, English month, four-digit year.
bool write_date(Writer& w, const SearchSince& since) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Besides refusing bad dates, the month check keeps the index into kMonths within 0 to 11, and
  // the year bound keeps the text at 11 characters or fewer, well inside the buffer. Year 2024,
  // month 3, day 5 gives 5-Mar-2024.
  if (since.month < 1 || since.month > 12 || since.day < 1 || since.day > 31 || since.year < 1 || since.year > 9999) {
    return false;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%u-%s-%04d", since.day, kMonths[since.month - 1], since.year);
  w.word("SINCE").word(text);
  return true;
}

// One overload per alternative of Command; std::visit does not compile if an alternative has none.
// The tag is only a view, so it must outlive the visit, and finish copies it into the result.
struct Encoder {
  std::string_view tag;

  Encoded simple(const char* word) const {
    Writer w(tag);
    w.word(word);
    return w.finish(tag);
  }

  Encoded operator()(const Capability&) const { return simple("CAPABILITY"); }
  Encoded operator()(const Noop&) const { return simple("NOOP"); }
  Encoded operator()(const Logout&) const { return simple("LOGOUT"); }
  Encoded operator()(const StartTls&) const { return simple("STARTTLS"); }
  Encoded operator()(const Idle&) const { return simple("IDLE"); }
  Encoded operator()(const Expunge&) const { return simple("EXPUNGE"); }

  Encoded operator()(const Login& c) const {
    Writer w(tag);
    w.word("LOGIN").quoted(c.username).quoted(c.password);
    return w.finish(tag);
  }

  Encoded operator()(const List& c) const {
    Writer w(tag);
    w.word("LIST").quoted(c.reference);
    if (is_list_pattern_atom(c.pattern)) {
      w.word(c.pattern);
    } else {
      w.quoted(c.pattern);
    }
    return w.finish(tag);
  }

  Encoded operator()(const MailboxCommand& c) const {
    Writer w(tag);
    w.word(mailbox_verb(c.verb)).quoted(c.mailbox);
    return w.finish(tag);
  }

  Encoded operator()(const Rename& c) const {
    Writer w(tag);
    w.word("RENAME").quoted(c.from).quoted(c.to);
    return w.finish(tag);
  }

  Encoded operator()(const StatusQuery& c) const {
    Writer w(tag);
    // An empty list would be written as "()", which the STATUS grammar does not allow. Encoding
    // carries on after the failure, but finish then returns the error.
    if (c.items.empty()) w.fail(EncodeError::invalid_argument);
    w.word("STATUS").quoted(c.mailbox);
    std::string items = "(";
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      if (i > 0) items.push_back(' ');
      items += status_item(c.items[i]);
    }
    items.push_back(')');
    w.word(items);
    return w.finish(tag);
  }

  Encoded operator()(const Fetch& c) const {
    Writer w(tag);
    if (c.items.empty()) w.fail(EncodeError::invalid_argument);
    // The UID prefix makes the server read the set as UIDs instead of sequence numbers.
    if (c.addressing == Addressing::uid) w.word("UID");
    w.word("FETCH").set(c.set);
    std::string items = "(";
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      if (i > 0) items.push_back(' ');
      items += fetch_item(c.items[i]);
    }
    items.push_back(')');
    w.word(items);
    return w.finish(tag);
  }

  Encoded operator()(const Search& c) const {
    Writer w(tag);
    if (c.criteria.empty()) w.fail(EncodeError::invalid_argument);
    if (c.addressing == Addressing::uid) w.word("UID");
    w.word("SEARCH");
    for (const SearchKey& key : c.criteria) {
      if (const auto* flag = std::get_if<SearchFlag>(&key)) {
        w.word(search_flag(*flag));
      } else if (const auto* uids = std::get_if<SearchUids>(&key)) {
        // This UID is a search key restricting the matches, separate from the prefix above, which
        // selects the kind of numbers returned. Both can appear: UID SEARCH UNSEEN UID 5:*.
        w.word("UID").set(uids->set);
      } else if (!write_date(w, std::get<SearchSince>(key))) {
        w.fail(EncodeError::invalid_argument);
      }
    }
    return w.finish(tag);
  }

  Encoded operator()(const Store& c) const {
    Writer w(tag);
    if (c.addressing == Addressing::uid) w.word("UID");
    w.word("STORE").set(c.set);
    // Mode and reply combine into one item name: add with silent gives +FLAGS.SILENT, replace with
    // full gives FLAGS. An empty flag list is accepted here, since replacing with "()" clears the
    // flags.
    std::string item = c.mode == StoreMode::add ? "+FLAGS" : c.mode == StoreMode::remove ? "-FLAGS" : "FLAGS";
    if (c.reply == StoreReply::silent) item += ".SILENT";
    w.word(item).flags(c.flags);
    return w.finish(tag);
  }

  Encoded operator()(const CopyMove& c) const {
    Writer w(tag);
    w.word("UID").word(c.transfer == Transfer::copy ? "COPY" : "MOVE").set(c.uids).quoted(c.mailbox);
    return w.finish(tag);
  }

  Encoded operator()(const UidExpunge& c) const {
    Writer w(tag);
    w.word("UID").word("EXPUNGE").set(c.uids);
    return w.finish(tag);
  }

  Encoded operator()(const Append& c) const {
    Writer w(tag);
    w.word("APPEND").quoted(c.mailbox);
    if (!c.flags.empty()) w.flags(c.flags);
    // The count covers the message bytes alone. For the message "hello" the first segment ends in
    // {5} and CRLF, and the second is the 7 bytes of "hello" plus the CRLF that ends the whole
    // command. The message needs no quoting or character check, because the server takes it by
    // length.
    w.word("{" + std::to_string(c.message.size()) + "}");
    std::string literal = c.message;
    literal += "\r\n";
    return w.finish(tag, {std::move(literal)});
  }
};

}  // namespace

SequenceSet SequenceSet::of(const std::vector<std::uint32_t>& numbers) {
  SequenceSet set;
  set.ranges.reserve(numbers.size());
  // Order and duplicates are kept. An empty list gives an empty set, which the encoder later
  // refuses as invalid_set.
  for (std::uint32_t n : numbers) set.ranges.push_back(SeqRange{n, n});
  return set;
}

boost::system::result<std::string, EncodeError> quote_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    // Escaping cannot help with these three: a quoted string may not contain them, and a CR or LF
    // would end the command line early. Other bytes, non-ASCII included, pass unchanged, and an
    // empty text becomes "".
    if (c == '\r' || c == '\n' || c == '\0') return EncodeError::forbidden_character;
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

boost::system::result<EncodedCommand, EncodeError> encode_command(const Command& command, std::string_view tag) {
  // A plus sign is a valid atom character but is barred from tags, because a server line starting
  // with "+" is a continuation request.
  if (!is_atom(tag) || tag.find('+') != std::string_view::npos) return EncodeError::invalid_argument;
  return std::visit(Encoder{tag}, command);
}

std::ostream& operator<<(std::ostream& out, EncodeError error) {
  switch (error) {
    case EncodeError::forbidden_character:
      return out << "forbidden_character";
    case EncodeError::invalid_flag:
      return out << "invalid_flag";
    case EncodeError::invalid_set:
      return out << "invalid_set";
    case EncodeError::invalid_argument:
      return out << "invalid_argument";
  }
  return out << "?";
}

// Boost.System calls this when value() is used on a result holding an EncodeError. It reports the
// call site and aborts instead of throwing, so callers must test the result first.
void throw_exception_from_error(EncodeError error, const boost::source_location& loc) {
  std::fprintf(stderr, "bug: value of a failed IMAP encoding read at %s:%u (error %d)\n", loc.file_name(),
               static_cast<unsigned>(loc.line()), static_cast<int>(error));
  std::abort();
}

}  // namespace mervok::imap
