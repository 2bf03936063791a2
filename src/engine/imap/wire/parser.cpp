#include "engine/imap/wire/parser.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/imap/wire/response_code.hpp"

namespace mervok::imap {
namespace {

enum class Step { ok, more, fail };

#define IMAP_STEP(expr)                     \
  do {                                      \
    if (Step step_ = (expr); step_ != Step::ok) return step_; \
  } while (0)

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

bool is_ctl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// ATOM-CHAR, plus bytes above 0x7f: servers with UTF-8 names send them unquoted.
bool is_atom_char(unsigned char c) {
  if (c == 0 || is_ctl(c)) return false;
  switch (c) {
    case '(': case ')': case '{': case ' ': case '%': case '*': case '"': case '\\': case ']':
      return false;
    default:
      return true;
  }
}

enum class AtomKind {
  atom,     // ATOM-CHAR
  astring,  // ATOM-CHAR and "]"
  mailbox,  // astring plus the list wildcards, which some servers leave in listed names
  tag,      // astring without "+"
};

bool atom_kind_accepts(AtomKind kind, unsigned char c) {
  switch (kind) {
    case AtomKind::atom:
      return is_atom_char(c);
    case AtomKind::astring:
      return is_atom_char(c) || c == ']';
    case AtomKind::mailbox:
      return is_atom_char(c) || c == ']' || c == '%' || c == '*';
    case AtomKind::tag:
      return (is_atom_char(c) || c == ']') && c != '+';
  }
  return false;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Walks one response from the start of the unread bytes. Every read checks the budget of
// the response first, so a response past its limits fails at once, complete or not.
class Cursor {
 public:
  Cursor(std::string_view buffer, const ParserLimits& limits) : buf_(buffer), limits_(limits) {}

  std::size_t position() const { return pos_; }
  std::size_t literal_bytes() const { return literal_bytes_; }
  std::size_t literal_need() const { return literal_need_; }
  const ParseError& error() const { return error_; }

  Step fail(ParseErrorKind kind, const char* detail) {
    error_ = ParseError{kind, detail};
    return Step::fail;
  }
  Step fail(const char* detail) { return fail(ParseErrorKind::syntax, detail); }

  Step peek(char& c) {
    if (pos_ - literal_bytes_ >= limits_.max_line_bytes) return fail(ParseErrorKind::line_too_long, "response too long");
    if (pos_ >= buf_.size()) return Step::more;
    c = buf_[pos_];
    return Step::ok;
  }

  Step expect(char wanted, const char* detail) {
    char c = 0;
    IMAP_STEP(peek(c));
    if (c != wanted) return fail(detail);
    ++pos_;
    return Step::ok;
  }
  Step sp() { return expect(' ', "expected a space"); }
  Step crlf() {
    IMAP_STEP(expect('\r', "expected the end of the line"));
    return expect('\n', "expected a line feed after the carriage return");
  }

  // True when the next byte is c (consumed); false when it is another byte.
  Step accept(char wanted, bool& found) {
    char c = 0;
    IMAP_STEP(peek(c));
    found = (c == wanted);
    if (found) ++pos_;
    return Step::ok;
  }

  Step atom(AtomKind kind, std::string& out) {
    out.clear();
    for (;;) {
      char c = 0;
      Step s = peek(c);
      if (s == Step::fail) return s;
      if (s == Step::more) return Step::more;
      if (!atom_kind_accepts(kind, static_cast<unsigned char>(c))) break;
      out.push_back(c);
      ++pos_;
    }
    if (out.empty()) return fail("expected an atom");
    return Step::ok;
  }

  // Decimal digits up to max, checked before each digit so nothing overflows.
  Step number(std::uint64_t max, std::uint64_t& out, ParseErrorKind too_big = ParseErrorKind::syntax) {
    out = 0;
    std::size_t digits = 0;
    for (;;) {
      char c = 0;
      IMAP_STEP(peek(c));
      if (c < '0' || c > '9') break;
      const auto d = static_cast<std::uint64_t>(c - '0');
      if (out > (max - d) / 10) return fail(too_big, "number out of range");
      out = out * 10 + d;
      ++digits;
      ++pos_;
    }
    if (digits == 0) return fail("expected a number");
    return Step::ok;
  }

  Step number32(std::uint32_t& out) {
    std::uint64_t value = 0;
    IMAP_STEP(number(kMaxU32, value));
    out = static_cast<std::uint32_t>(value);
    return Step::ok;
  }

  Step quoted(std::string& out) {
    out.clear();
    IMAP_STEP(expect('"', "expected a quoted string"));
    for (;;) {
      char c = 0;
      IMAP_STEP(peek(c));
      ++pos_;
      if (c == '"') return Step::ok;
      if (c == '\r' || c == '\n' || c == '\0') return fail("line break inside a quoted string");
      if (c == '\\') {
        IMAP_STEP(peek(c));
        if (c != '\\' && c != '"') return fail("bad escape in a quoted string");
        ++pos_;
      }
      out.push_back(c);
    }
  }

  // "{n}" CRLF and n bytes. The length is read against the literal limit, and the bytes
  // are taken only once all of them are here.
  Step literal(std::string& out) {
    IMAP_STEP(expect('{', "expected a literal"));
    std::uint64_t size = 0;
    IMAP_STEP(number(limits_.max_literal_bytes, size, ParseErrorKind::literal_too_large));
    bool plus = false;
    IMAP_STEP(accept('+', plus));
    IMAP_STEP(expect('}', "expected the end of a literal length"));
    IMAP_STEP(crlf());
    const std::size_t available = buf_.size() - pos_;
    if (available < size) {
      literal_need_ = pos_ + static_cast<std::size_t>(size);
      return Step::more;
    }
    out.assign(buf_.substr(pos_, static_cast<std::size_t>(size)));
    pos_ += static_cast<std::size_t>(size);
    literal_bytes_ += static_cast<std::size_t>(size);
    return Step::ok;
  }

  Step string(std::string& out) {
    char c = 0;
    IMAP_STEP(peek(c));
    if (c == '"') return quoted(out);
    if (c == '{') return literal(out);
    return fail("expected a string");
  }

  Step astring(AtomKind kind, std::string& out) {
    char c = 0;
    IMAP_STEP(peek(c));
    if (c == '"' || c == '{') return string(out);
    return atom(kind, out);
  }

  Step nstring(std::optional<std::string>& out) {
    char c = 0;
    IMAP_STEP(peek(c));
    if (c == '"' || c == '{') {
      std::string text;
      IMAP_STEP(string(text));
      out = std::move(text);
      return Step::ok;
    }
    std::string word;
    IMAP_STEP(atom(AtomKind::atom, word));
    if (upper(word) != "NIL") return fail("expected a string or NIL");
    out.reset();
    return Step::ok;
  }

  // The rest of the line as human-readable text, then CRLF.
  Step text_to_end(std::string& out) {
    out.clear();
    for (;;) {
      char c = 0;
      IMAP_STEP(peek(c));
      if (c == '\r') return crlf();
      if (c == '\n' || c == '\0') return fail("bad byte in response text");
      out.push_back(c);
      ++pos_;
    }
  }

  // A flag: "\Seen", "\*", or a keyword atom.
  Step flag(std::string& out) {
    out.clear();
    bool backslash = false;
    IMAP_STEP(accept('\\', backslash));
    if (backslash) {
      bool star = false;
      IMAP_STEP(accept('*', star));
      if (star) {
        out = "\\*";
        return Step::ok;
      }
    }
    std::string name;
    IMAP_STEP(atom(AtomKind::atom, name));
    out = backslash ? "\\" + name : std::move(name);
    return Step::ok;
  }

  // "(" [flag *(SP flag)] ")", tolerating stray spaces that some servers leave.
  Step flag_list(std::vector<std::string>& out) {
    out.clear();
    IMAP_STEP(expect('(', "expected a flag list"));
    for (;;) {
      char c = 0;
      IMAP_STEP(peek(c));
      if (c == ')') {
        ++pos_;
        return Step::ok;
      }
      if (c == ' ') {
        ++pos_;
        continue;
      }
      std::string item;
      IMAP_STEP(flag(item));
      out.push_back(std::move(item));
    }
  }

  // Any value of a response we do not read: a string, NIL, a number, an atom or a
  // parenthesised list of values, literals included.
  Step skip_value(std::size_t depth) {
    char c = 0;
    IMAP_STEP(peek(c));
    if (c == '"' || c == '{') {
      std::string ignored;
      return string(ignored);
    }
    if (c == '(') {
      if (depth + 1 > limits_.max_depth) return fail(ParseErrorKind::too_deep, "lists nested too deeply");
      ++pos_;
      for (;;) {
        IMAP_STEP(peek(c));
        if (c == ')') {
          ++pos_;
          return Step::ok;
        }
        if (c == ' ') {
          ++pos_;
          continue;
        }
        IMAP_STEP(skip_value(depth + 1));
      }
    }
    std::size_t taken = 0;
    for (;;) {
      IMAP_STEP(peek(c));
      if (c == ' ' || c == '(' || c == ')' || c == '\r' || c == '\n' || c == '"' || c == '{' || c == '\0') break;
      if (c == '[') {
        std::string ignored;
        IMAP_STEP(section(ignored));
      } else {
        ++pos_;
      }
      ++taken;
    }
    if (taken == 0) return fail("expected a value");
    return Step::ok;
  }

  // "[" section text "]", brackets inside quoted strings and parentheses allowed.
  Step section(std::string& out) {
    out.clear();
    IMAP_STEP(expect('[', "expected a section"));
    std::size_t parens = 0;
    for (;;) {
      char c = 0;
      IMAP_STEP(peek(c));
      if (c == '\r' || c == '\n' || c == '\0') return fail("line break inside a section");
      if (c == ']' && parens == 0) {
        ++pos_;
        return Step::ok;
      }
      if (c == '"') {
        std::string text;
        IMAP_STEP(quoted(text));
        out.push_back('"');
        out += text;
        out.push_back('"');
        continue;
      }
      if (c == '(') {
        if (++parens > limits_.max_depth) return fail(ParseErrorKind::too_deep, "section nested too deeply");
      } else if (c == ')') {
        if (parens == 0) return fail("unbalanced section");
        --parens;
      }
      out.push_back(c);
      ++pos_;
    }
  }

  // The rest of a response we do not read, up to its CRLF. A line ending in "{n}" goes on
  // after n bytes of literal, as everywhere in IMAP.
  Step skip_to_end() {
    for (;;) {
      char c = 0;
      IMAP_STEP(peek(c));
      if (c == '\r') return crlf();
      if (c == '\n' || c == '\0') return fail("bad byte in a response");
      if (c != '{') {
        ++pos_;
        continue;
      }
      const std::size_t brace = pos_;
      ++pos_;
      std::uint64_t size = 0;
      Step s = number(limits_.max_literal_bytes, size, ParseErrorKind::literal_too_large);
      if (s == Step::more) return s;
      if (s == Step::fail) {
        if (error_.kind != ParseErrorKind::syntax) return s;
        pos_ = brace + 1;  // not a literal after all: plain text
        continue;
      }
      bool plus = false;
      IMAP_STEP(accept('+', plus));
      bool close = false;
      IMAP_STEP(accept('}', close));
      if (!close) continue;
      IMAP_STEP(peek(c));
      if (c != '\r') continue;
      pos_ = brace;
      std::string ignored;
      IMAP_STEP(literal(ignored));
    }
  }

 private:
  std::string_view buf_;
  const ParserLimits& limits_;
  std::size_t pos_ = 0;
  std::size_t literal_bytes_ = 0;
  std::size_t literal_need_ = 0;
  ParseError error_;
};

Step parse_condition(Cursor& in, bool tagged, Condition& out) {
  std::string word;
  IMAP_STEP(in.atom(AtomKind::atom, word));
  word = upper(word);
  if (word == "OK") {
    out = Condition::ok;
  } else if (word == "NO") {
    out = Condition::no;
  } else if (word == "BAD") {
    out = Condition::bad;
  } else if (!tagged && word == "PREAUTH") {
    out = Condition::preauth;
  } else if (!tagged && word == "BYE") {
    out = Condition::bye;
  } else {
    return in.fail("expected OK, NO or BAD");
  }
  return Step::ok;
}

// [SP "[" code "]"] [SP text] CRLF, after the condition word. Servers differ on the space
// before an empty text, so both forms are taken.
Step parse_resp_text(Cursor& in, std::optional<ResponseCode>& code, std::string& text) {
  code.reset();
  text.clear();
  char c = 0;
  IMAP_STEP(in.peek(c));
  if (c == '\r') return in.crlf();
  IMAP_STEP(in.sp());
  IMAP_STEP(in.peek(c));
  if (c == '[') {
    std::string raw;
    IMAP_STEP(in.section(raw));
    code = decode_response_code(raw);
    IMAP_STEP(in.peek(c));
    if (c == '\r') return in.crlf();
    IMAP_STEP(in.sp());
  }
  return in.text_to_end(text);
}

Step parse_capabilities(Cursor& in, std::vector<std::string>& out) {
  for (;;) {
    char c = 0;
    IMAP_STEP(in.peek(c));
    if (c == '\r') return in.crlf();
    if (c == ' ') {
      IMAP_STEP(in.sp());
      continue;
    }
    std::string name;
    IMAP_STEP(in.atom(AtomKind::atom, name));
    out.push_back(std::move(name));
  }
}

Step parse_list(Cursor& in, ListData& out) {
  IMAP_STEP(in.sp());
  IMAP_STEP(in.flag_list(out.attributes));
  IMAP_STEP(in.sp());
  char c = 0;
  IMAP_STEP(in.peek(c));
  if (c == '"') {
    std::string delimiter;
    IMAP_STEP(in.quoted(delimiter));
    out.delimiter = std::move(delimiter);
  } else {
    std::optional<std::string> nil;
    IMAP_STEP(in.nstring(nil));
    out.delimiter = std::move(nil);
  }
  IMAP_STEP(in.sp());
  IMAP_STEP(in.astring(AtomKind::mailbox, out.name));
  // Extended data (RFC 5258 CHILDINFO and the like) is not read.
  for (;;) {
    IMAP_STEP(in.peek(c));
    if (c == '\r') return in.crlf();
    IMAP_STEP(in.sp());
    IMAP_STEP(in.peek(c));
    if (c == '\r') return in.crlf();
    IMAP_STEP(in.skip_value(0));
  }
}

Step parse_status(Cursor& in, StatusData& out) {
  IMAP_STEP(in.sp());
  IMAP_STEP(in.astring(AtomKind::mailbox, out.mailbox));
  IMAP_STEP(in.sp());
  IMAP_STEP(in.expect('(', "expected the status list"));
  for (;;) {
    char c = 0;
    IMAP_STEP(in.peek(c));
    if (c == ')') {
      IMAP_STEP(in.expect(')', "expected the end of the status list"));
      break;
    }
    if (c == ' ') {
      IMAP_STEP(in.sp());
      continue;
    }
    std::string name;
    IMAP_STEP(in.atom(AtomKind::atom, name));
    name = upper(name);
    IMAP_STEP(in.sp());
    std::uint64_t value = 0;
    // HIGHESTMODSEQ and other extension items may be 64-bit; the five we read are 32-bit.
    IMAP_STEP(in.number(kMaxU64, value));
    const bool fits = value <= kMaxU32;
    const auto small = static_cast<std::uint32_t>(value);
    if (name == "MESSAGES" && fits) {
      out.messages = small;
    } else if (name == "RECENT" && fits) {
      out.recent = small;
    } else if (name == "UIDNEXT" && fits) {
      out.uid_next = small;
    } else if (name == "UIDVALIDITY" && fits) {
      out.uid_validity = small;
    } else if (name == "UNSEEN" && fits) {
      out.unseen = small;
    }
  }
  char c = 0;
  for (;;) {
    IMAP_STEP(in.peek(c));
    if (c != ' ') break;
    IMAP_STEP(in.sp());
  }
  return in.crlf();
}

Step parse_search(Cursor& in, SearchData& out) {
  for (;;) {
    char c = 0;
    IMAP_STEP(in.peek(c));
    if (c == '\r') return in.crlf();
    if (c == ' ') {
      IMAP_STEP(in.sp());
      continue;
    }
    if (c == '(') {
      IMAP_STEP(in.skip_value(0));  // "(MODSEQ n)" of CONDSTORE
      continue;
    }
    std::uint32_t n = 0;
    IMAP_STEP(in.number32(n));
    out.numbers.push_back(n);
  }
}

// One "name value" of a FETCH response; names carry their section when they have one.
Step parse_fetch_item(Cursor& in, FetchData& out) {
  std::string name;
  for (;;) {
    char c = 0;
    IMAP_STEP(in.peek(c));
    if (c == ' ' || c == '(' || c == ')' || c == '\r' || c == '[' || !is_atom_char(static_cast<unsigned char>(c))) break;
    name.push_back(ascii_upper(c));
    IMAP_STEP(in.expect(c, "expected a fetch item"));
  }
  if (name.empty()) return in.fail("expected a fetch item");
  char c = 0;
  IMAP_STEP(in.peek(c));
  if (c == '[') {
    BodySection body;
    IMAP_STEP(in.section(body.section));
    bool origin = false;
    IMAP_STEP(in.accept('<', origin));
    if (origin) {
      std::uint32_t offset = 0;
      IMAP_STEP(in.number32(offset));
      IMAP_STEP(in.expect('>', "expected the end of a partial origin"));
      body.origin = offset;
    }
    IMAP_STEP(in.sp());
    if (name == "BODY") {
      IMAP_STEP(in.nstring(body.data));
      out.bodies.push_back(std::move(body));
      return Step::ok;
    }
    return in.skip_value(0);  // BINARY[...] and the like
  }
  IMAP_STEP(in.sp());
  if (name == "UID") {
    std::uint32_t uid = 0;
    IMAP_STEP(in.number32(uid));
    out.uid = uid;
  } else if (name == "FLAGS") {
    std::vector<std::string> flags;
    IMAP_STEP(in.flag_list(flags));
    out.flags = std::move(flags);
  } else if (name == "INTERNALDATE") {
    std::optional<std::string> date;
    IMAP_STEP(in.nstring(date));
    out.internal_date = std::move(date);
  } else if (name == "RFC822.SIZE") {
    std::uint64_t size = 0;
    IMAP_STEP(in.number(kMaxU64, size));
    out.rfc822_size = size;
  } else if (name == "RFC822") {
    IMAP_STEP(in.nstring(out.rfc822));
  } else if (name == "RFC822.HEADER") {
    IMAP_STEP(in.nstring(out.rfc822_header));
  } else {
    IMAP_STEP(in.skip_value(0));  // ENVELOPE, BODYSTRUCTURE, MODSEQ, X-GM-LABELS, ...
  }
  return Step::ok;
}

Step parse_fetch(Cursor& in, FetchData& out) {
  IMAP_STEP(in.sp());
  IMAP_STEP(in.expect('(', "expected the fetch list"));
  for (;;) {
    char c = 0;
    IMAP_STEP(in.peek(c));
    if (c == ')') {
      IMAP_STEP(in.expect(')', "expected the end of the fetch list"));
      break;
    }
    if (c == ' ') {
      IMAP_STEP(in.sp());
      continue;
    }
    IMAP_STEP(parse_fetch_item(in, out));
  }
  return in.crlf();
}

Step parse_numbered(Cursor& in, Response& out) {
  std::uint32_t number = 0;
  IMAP_STEP(in.number32(number));
  IMAP_STEP(in.sp());
  std::string word;
  IMAP_STEP(in.atom(AtomKind::atom, word));
  word = upper(word);
  if (word == "FETCH") {
    FetchData fetch;
    fetch.sequence = number;
    IMAP_STEP(parse_fetch(in, fetch));
    out = std::move(fetch);
    return Step::ok;
  }
  IMAP_STEP(in.skip_to_end());
  if (word == "EXISTS") {
    out = ExistsData{number};
  } else if (word == "RECENT") {
    out = RecentData{number};
  } else if (word == "EXPUNGE") {
    out = ExpungeData{number};
  } else {
    out = UnknownData{std::move(word)};
  }
  return Step::ok;
}

Step parse_untagged(Cursor& in, Response& out) {
  IMAP_STEP(in.sp());
  char c = 0;
  IMAP_STEP(in.peek(c));
  if (c >= '0' && c <= '9') return parse_numbered(in, out);
  std::string word;
  IMAP_STEP(in.atom(AtomKind::atom, word));
  word = upper(word);
  if (word == "OK" || word == "NO" || word == "BAD" || word == "PREAUTH" || word == "BYE") {
    UntaggedStatus status;
    status.condition = word == "OK"        ? Condition::ok
                       : word == "NO"      ? Condition::no
                       : word == "BAD"     ? Condition::bad
                       : word == "PREAUTH" ? Condition::preauth
                                           : Condition::bye;
    IMAP_STEP(parse_resp_text(in, status.code, status.text));
    out = std::move(status);
  } else if (word == "CAPABILITY") {
    CapabilityData caps;
    IMAP_STEP(parse_capabilities(in, caps.capabilities));
    out = std::move(caps);
  } else if (word == "LIST" || word == "LSUB") {
    ListData list;
    list.kind = word == "LIST" ? ListData::Kind::list : ListData::Kind::lsub;
    IMAP_STEP(parse_list(in, list));
    out = std::move(list);
  } else if (word == "STATUS") {
    StatusData status;
    IMAP_STEP(parse_status(in, status));
    out = std::move(status);
  } else if (word == "SEARCH") {
    SearchData search;
    IMAP_STEP(parse_search(in, search));
    out = std::move(search);
  } else if (word == "FLAGS") {
    FlagsData flags;
    IMAP_STEP(in.sp());
    IMAP_STEP(in.flag_list(flags.flags));
    IMAP_STEP(in.skip_to_end());
    out = std::move(flags);
  } else {
    IMAP_STEP(in.skip_to_end());
    out = UnknownData{std::move(word)};
  }
  return Step::ok;
}

Step parse_response(Cursor& in, Response& out) {
  char c = 0;
  IMAP_STEP(in.peek(c));
  if (c == '+') {
    IMAP_STEP(in.expect('+', "expected a continuation"));
    Continuation cont;
    IMAP_STEP(in.peek(c));
    if (c == ' ') IMAP_STEP(in.sp());
    IMAP_STEP(in.text_to_end(cont.text));
    out = std::move(cont);
    return Step::ok;
  }
  if (c == '*') {
    IMAP_STEP(in.expect('*', "expected an untagged response"));
    return parse_untagged(in, out);
  }
  Tagged tagged;
  IMAP_STEP(in.atom(AtomKind::tag, tagged.tag));
  IMAP_STEP(in.sp());
  IMAP_STEP(parse_condition(in, true, tagged.condition));
  IMAP_STEP(parse_resp_text(in, tagged.code, tagged.text));
  out = std::move(tagged);
  return Step::ok;
}

#undef IMAP_STEP

}  // namespace

std::ostream& operator<<(std::ostream& out, const ParseError& error) {
  const char* kind = "syntax";
  switch (error.kind) {
    case ParseErrorKind::syntax:
      break;
    case ParseErrorKind::line_too_long:
      kind = "line_too_long";
      break;
    case ParseErrorKind::literal_too_large:
      kind = "literal_too_large";
      break;
    case ParseErrorKind::too_deep:
      kind = "too_deep";
      break;
  }
  return out << "ParseError{" << kind << ": " << error.detail << '}';
}

ResponseParser::ResponseParser(ParserLimits limits) : limits_(limits) {}

void ResponseParser::feed(std::string_view bytes) {
  if (error_ || bytes.empty()) return;
  buffer_.append(bytes);
  if (!stalled_) return;
  if (stall_need_ != 0) {
    if (buffer_.size() >= stall_need_) stalled_ = false;
    return;
  }
  // Outside a literal's bytes nothing can complete before the next line feed; a response
  // growing past its budget without one is retried so that it fails on its limit.
  if (std::memchr(bytes.data(), '\n', bytes.size()) != nullptr ||
      buffer_.size() - start_ - stall_literal_bytes_ > limits_.max_line_bytes) {
    stalled_ = false;
  }
}

ParseOutcome ResponseParser::next() {
  if (error_) return *error_;
  if (stalled_ || start_ == buffer_.size()) return NeedMore{};
  Cursor in(std::string_view(buffer_).substr(start_), limits_);
  Response response;
  switch (parse_response(in, response)) {
    case Step::ok:
      start_ += in.position();
      // Drop consumed bytes once they outweigh what is left, so copying stays linear.
      if (start_ > 4096 && start_ * 2 > buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
      }
      return response;
    case Step::more:
      stalled_ = true;
      stall_need_ = in.literal_need() == 0 ? 0 : start_ + in.literal_need();
      // The literal's length is known and within its limit: grow the buffer once.
      if (stall_need_ > buffer_.capacity()) buffer_.reserve(stall_need_ + 64 * 1024);
      stall_literal_bytes_ = in.literal_bytes();
      return NeedMore{};
    case Step::fail:
      break;
  }
  error_ = in.error();
  buffer_.clear();
  start_ = 0;
  return *error_;
}

}  // namespace mervok::imap
