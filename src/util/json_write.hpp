#pragma once
// The two JSON text forms the program writes: compact (caches, replies, drafts) and pretty
// (accounts.json, rules.json, the rules export). Members keep the order of the object.
//
// Strings are escaped as JSON requires and no more: quotation mark, reverse solidus, the
// five short escapes \b \f \n \r \t, other control characters as \u00xx in lower case;
// everything else, non-ASCII included, is written as itself. Floating-point numbers are
// written in their shortest exact form with a decimal point ("1.5", "3.0"); a NaN or an
// infinity, which JSON cannot hold, is written as null.

#include <cstring>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace mervok {

// No white space between tokens.
std::string json_write_compact(const boost::json::value& v);
void json_append_compact(std::string& out, const boost::json::value& v);

// Two spaces per level, one member or element per line, ": " after keys, "{}" and "[]" when
// empty, no line break after the last bracket.
std::string json_write_pretty(const boost::json::value& v);

// The quoted JSON form of a text, for writers that build their text by hand.
void json_append_string(std::string& out, std::string_view text);
// The same without the quotation marks, for writers that put them in their own literals.
void json_append_escaped(std::string& out, std::string_view text);
// The number of bytes json_append_string appends for the text: room for a large text written
// by hand can be reserved once.
std::size_t json_string_size(std::string_view text);

// The most bytes json_write_escaped writes for a text of `size` bytes: a control character
// takes six.
constexpr std::size_t json_escaped_bound(std::size_t size) { return 6 * size; }
// Writes the text at `to` as json_append_escaped appends it; `to` has room for
// json_escaped_bound(text.size()) bytes. Answers the end of what it wrote.
char* json_write_escaped(char* to, std::string_view text);

// A JSON text appended to a string in many short pieces (the writer's literals, escaped
// texts) through a buffer of its own, so that each piece costs a copy rather than a call that
// checks the string's room. What it holds reaches the string at flush().
class JsonAppender {
 public:
  explicit JsonAppender(std::string& out) : out_(out) {}
  JsonAppender(const JsonAppender&) = delete;
  JsonAppender& operator=(const JsonAppender&) = delete;
  ~JsonAppender() = default;

  // Text as it is: literals and numbers. Always inline, so that a literal's copy is a few
  // stores of known size.
  [[gnu::always_inline]] void raw(std::string_view text) {
    if (text.size() > kSize - used_) return raw_large(text);
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  // Text as json_append_escaped appends it.
  [[gnu::always_inline]] void escaped(std::string_view text) {
    if (json_escaped_bound(text.size()) > kSize - used_) return escaped_large(text);
    used_ = static_cast<std::size_t>(json_write_escaped(buffer_ + used_, text) - buffer_);
  }
  // Text as json_append_string appends it.
  [[gnu::always_inline]] void string(std::string_view text) {
    raw("\"");
    escaped(text);
    raw("\"");
  }
  void flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 4096;
  void raw_large(std::string_view text);
  void escaped_large(std::string_view text);

  std::string& out_;
  std::size_t used_ = 0;
  char buffer_[kSize];
};

}  // namespace mervok
