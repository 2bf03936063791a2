#pragma once
// The token reader under the response parser: one response is walked from its first byte,
// and every read checks the response's budget first, so a response past its limits fails at
// once, complete or not. Used by parser.cpp only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/imap/wire/parser.hpp"

namespace mervok::imap::detail {

enum class Step { ok, more, fail };

// Returns from the calling reader unless the step succeeded; parser.cpp undefines it.
#define IMAP_STEP(expr)                                       \
  do {                                                        \
    if (Step step_ = (expr); step_ != Step::ok) return step_; \
  } while (0)

inline constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

inline bool is_ctl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// ATOM-CHAR, plus bytes above 0x7f: servers with UTF-8 names send them unquoted.
inline bool is_atom_char(unsigned char c) {
  if (c == 0 || is_ctl(c)) return false;
  switch (c) {
    case '(':
    case ')':
    case '{':
    case ' ':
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

enum class AtomKind {
  atom,     // ATOM-CHAR
  astring,  // ATOM-CHAR and "]"
  mailbox,  // astring plus the list wildcards, which some servers leave in listed names
  tag,      // astring without "+"
};

inline bool atom_kind_accepts(AtomKind kind, unsigned char c) {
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

inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Walks one response from the start of the unread bytes. Every read checks the budget of
// the response first, so a response past its limits fails at once, complete or not.
class Cursor {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  Cursor(std::string_view buffer, const ParserLimits& limits) : buf_(buffer), limits_(limits) {}

  std::size_t position() const { return pos_; }
  std::size_t literal_bytes() const { return literal_bytes_; }
  std::size_t literal_need() const { return literal_need_; }
  // Where the line being read started: inside a response a new line starts only after a
  // literal's bytes.
  std::size_t line_start() const { return line_start_; }
  const ParseError& error() const { return error_; }

  Step fail(ParseErrorKind kind, const char* detail) {
    error_ = ParseError{kind, detail};
    return Step::fail;
  }
  Step fail(const char* detail) { return fail(ParseErrorKind::syntax, detail); }

  Step peek(char& c) {
    if (pos_ - literal_bytes_ >= limits_.max_line_bytes)
      return fail(ParseErrorKind::line_too_long, "response too long");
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

  // Every atom, and every string that becomes a name, a flag or a text, is a field.
  std::size_t field_limit() const { return limits_.max_field_bytes; }
  Step field_too_long() { return fail(ParseErrorKind::field_too_long, "name or text too long"); }

  Step atom(AtomKind kind, std::string& out) {
    out.clear();
    for (;;) {
      char c = 0;
      Step s = peek(c);
      if (s == Step::fail) return s;
      if (s == Step::more) return Step::more;
      if (!atom_kind_accepts(kind, static_cast<unsigned char>(c))) break;
      if (out.size() >= field_limit()) return field_too_long();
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
      if (d > max || out > (max - d) / 10) return fail(too_big, "number out of range");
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

  Step quoted(std::string& out, std::size_t max = kUnbounded) {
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
      if (out.size() >= max) return field_too_long();
      out.push_back(c);
    }
  }

  // "{n}" CRLF and n bytes. The length is read against the literal limit, and the bytes
  // are taken only once all of them are here.
  Step literal(std::string& out, std::size_t max = kUnbounded) {
    IMAP_STEP(expect('{', "expected a literal"));
    std::uint64_t size = 0;
    // The length is read against what the response may still carry, so a run of literals
    // cannot add up past the response's budget.
    const std::uint64_t spent = literal_bytes_;
    const std::uint64_t left =
        spent >= limits_.max_response_literal_bytes ? 0 : limits_.max_response_literal_bytes - spent;
    IMAP_STEP(number(std::min(limits_.max_literal_bytes, left), size, ParseErrorKind::literal_too_large));
    if (size > max) return field_too_long();  // refused before its bytes are waited for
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
    line_start_ = pos_;
    return Step::ok;
  }

  Step string(std::string& out, std::size_t max = kUnbounded) {
    char c = 0;
    IMAP_STEP(peek(c));
    if (c == '"') return quoted(out, max);
    if (c == '{') return literal(out, max);
    return fail("expected a string");
  }

  Step astring(AtomKind kind, std::string& out) {
    char c = 0;
    IMAP_STEP(peek(c));
    if (c == '"' || c == '{') return string(out, field_limit());
    return atom(kind, out);
  }

  // A string or NIL; `max` is field_limit() for one that becomes a field, unbounded for
  // message data.
  Step nstring(std::optional<std::string>& out, std::size_t max) {
    char c = 0;
    IMAP_STEP(peek(c));
    if (c == '"' || c == '{') {
      std::string text;
      IMAP_STEP(string(text, max));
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
      if (out.size() >= field_limit()) return field_too_long();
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

  // "(" items ")": `item` reads one item; the spaces between items, and stray ones some
  // servers leave, are skipped.
  template <class Item>
  Step paren_list(const char* what, Item&& item) {
    IMAP_STEP(expect('(', what));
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
      IMAP_STEP(item());
    }
  }

  Step flag_list(std::vector<std::string>& out) {
    out.clear();
    return paren_list("expected a flag list", [&] {
      std::string item;
      IMAP_STEP(flag(item));
      out.push_back(std::move(item));
      return Step::ok;
    });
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
      return paren_list("expected a list", [&] { return skip_value(depth + 1); });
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
        IMAP_STEP(quoted(text, field_limit()));
        out.push_back('"');
        out += text;
        out.push_back('"');
        if (out.size() > field_limit()) return field_too_long();
        continue;
      }
      if (c == '(') {
        if (++parens > limits_.max_depth) return fail(ParseErrorKind::too_deep, "section nested too deeply");
      } else if (c == ')') {
        if (parens == 0) return fail("unbalanced section");
        --parens;
      }
      if (out.size() >= field_limit()) return field_too_long();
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
  std::size_t line_start_ = 0;
  ParseError error_;
};

}  // namespace mervok::imap::detail
