/*
 * Turns IMAP server bytes, split in whatever way they arrive, into whole Response values by
 * recursive descent over a Cursor. feed() appends to the buffer and next() parses from start_; the
 * readers chain through IMAP_STEP, so the first step that is not ok unwinds them all. An attempt
 * that runs out of bytes is thrown away and later starts again from the response's first byte. To
 * keep such attempts few, next() records where it stalled, and follow() scans just the new bytes
 * until a retry can get further. An error is kept for good and ends the stream.
 */
#include "engine/imap/wire/parser.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/imap/wire/cursor.hpp"
#include "engine/imap/wire/response_code.hpp"

namespace mervok::imap {
namespace {

using detail::ascii_upper;
using detail::AtomKind;
using detail::Cursor;
using detail::is_atom_char;
using detail::kMaxU32;
using detail::kMaxU64;
using detail::Step;
using detail::upper;

// Matches in upper case, so "ok" works too. PREAUTH and BYE are accepted just for untagged lines:
// "A1 BYE" fails as a syntax error.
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
  // Covers a bare "OK" followed directly by CRLF, which has neither code nor text.
  if (c == '\r') return in.crlf();
  IMAP_STEP(in.sp());
  IMAP_STEP(in.peek(c));
  if (c == '[') {
    std::string raw;
    IMAP_STEP(in.section(raw));
    // section() has already removed the outer brackets, so "[UIDNEXT 5]" arrives here as "UIDNEXT
    // 5".
    code = decode_response_code(raw);
    IMAP_STEP(in.peek(c));
    if (c == '\r') return in.crlf();
    IMAP_STEP(in.sp());
  }
  return in.text_to_end(text);
}

// The loop also takes the space after the word CAPABILITY, so runs of spaces and an empty list are
// accepted. Names keep the server's letter case; a caller that compares them must allow for that.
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
    IMAP_STEP(in.quoted(delimiter, in.field_limit()));
    out.delimiter = std::move(delimiter);
  } else {
    // nstring() takes NIL, which leaves the delimiter without a value, and also a delimiter sent
    // as a literal.
    std::optional<std::string> nil;
    IMAP_STEP(in.nstring(nil, in.field_limit()));
    out.delimiter = std::move(nil);
  }
  IMAP_STEP(in.sp());
  IMAP_STEP(in.astring(AtomKind::mailbox, out.name));
  // Extended data (RFC 5258 CHILDINFO and the like) is not read.
  for (;;) {
    IMAP_STEP(in.peek(c));
    if (c == '\r') return in.crlf();
    IMAP_STEP(in.sp());
    // This second look lets one trailing space stand before the CRLF. Without it skip_value()
    // would meet the CR, take no bytes and fail with "expected a value".
    IMAP_STEP(in.peek(c));
    if (c == '\r') return in.crlf();
    IMAP_STEP(in.skip_value(0));
  }
}

Step parse_status(Cursor& in, StatusData& out) {
  IMAP_STEP(in.sp());
  IMAP_STEP(in.astring(AtomKind::mailbox, out.mailbox));
  IMAP_STEP(in.sp());
  IMAP_STEP(in.paren_list("expected the status list", [&] {
    std::string name;
    IMAP_STEP(in.atom(AtomKind::atom, name));
    name = upper(name);
    IMAP_STEP(in.sp());
    std::uint64_t value = 0;
    // HIGHESTMODSEQ and other extension items may be 64-bit; the five we read are 32-bit.
    IMAP_STEP(in.number(kMaxU64, value));
    // A value too wide for 32 bits is read and dropped whatever its name. "MESSAGES 4294967296"
    // thus leaves out.messages untouched; the cast below would have turned it into 0.
    if (value > kMaxU32) return Step::ok;
    const auto small = static_cast<std::uint32_t>(value);
    if (name == "MESSAGES") {
      out.messages = small;
    } else if (name == "RECENT") {
      out.recent = small;
    } else if (name == "UIDNEXT") {
      out.uid_next = small;
    } else if (name == "UIDVALIDITY") {
      out.uid_validity = small;
    } else if (name == "UNSEEN") {
      out.unseen = small;
    }
    return Step::ok;
  }));
  char c = 0;
  // Spaces between the closing parenthesis and the CRLF are tolerated here; parse_fetch() takes
  // none.
  for (;;) {
    IMAP_STEP(in.peek(c));
    if (c != ' ') break;
    IMAP_STEP(in.sp());
  }
  return in.crlf();
}

// Numbers are appended in the order sent, duplicates included. A bare "* SEARCH" is valid and
// leaves the list empty, while a number above 32 bits fails the response.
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
  // The name is gathered by hand because "[" counts as an atom character: atom() would read
  // "BODY[TEXT]" as the name "BODY[TEXT" and the section would be lost.
  for (;;) {
    char c = 0;
    IMAP_STEP(in.peek(c));
    if (c == ' ' || c == '(' || c == ')' || c == '\r' || c == '[' || !is_atom_char(static_cast<unsigned char>(c)))
      break;
    name.push_back(ascii_upper(c));
    // The byte was just peeked, so this cannot mismatch; it serves to move the cursor on.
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
    // "BODY[TEXT]<1024>" gives origin 1024. The response carries the offset alone; the length
    // comes from the data that follows.
    if (origin) {
      std::uint32_t offset = 0;
      IMAP_STEP(in.number32(offset));
      IMAP_STEP(in.expect('>', "expected the end of a partial origin"));
      body.origin = offset;
    }
    IMAP_STEP(in.sp());
    if (name == "BODY") {
      // Message data is exempt from the field limit, but not from the rest: a literal still counts
      // against both literal limits, and a quoted string against the line budget.
      IMAP_STEP(in.nstring(body.data, Cursor::kUnbounded));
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
    IMAP_STEP(in.nstring(date, in.field_limit()));
    out.internal_date = std::move(date);
  } else if (name == "RFC822.SIZE") {
    std::uint64_t size = 0;
    IMAP_STEP(in.number(kMaxU64, size));
    out.rfc822_size = size;
  } else if (name == "RFC822") {
    IMAP_STEP(in.nstring(out.rfc822, Cursor::kUnbounded));
  } else if (name == "RFC822.HEADER") {
    IMAP_STEP(in.nstring(out.rfc822_header, Cursor::kUnbounded));
  } else {
    IMAP_STEP(in.skip_value(0));  // ENVELOPE, BODYSTRUCTURE, MODSEQ, X-GM-LABELS, ...
  }
  return Step::ok;
}

// Repeated items do not fail: a later UID or FLAGS replaces the earlier one, while each BODY
// section is added to the bodies.
Step parse_fetch(Cursor& in, FetchData& out) {
  IMAP_STEP(in.sp());
  IMAP_STEP(in.paren_list("expected the fetch list", [&] { return parse_fetch_item(in, out); }));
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
  // The rest of the line must be consumed even for a plain count, since next() starts the
  // following response exactly where the cursor stops.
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
    // The last arm can stand for BYE without a test because the enclosing condition admits just
    // these five words.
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
    // An unknown response is skipped and reported by its word instead of failing, because a
    // failure would end the whole stream.
    IMAP_STEP(in.skip_to_end());
    out = UnknownData{std::move(word)};
  }
  return Step::ok;
}

// The first byte picks the form: "+" for a continuation, "*" for untagged data, anything else for
// a tag. out is assigned after the whole response has been read, so a short or failed attempt
// leaves it alone.
Step parse_response(Cursor& in, Response& out) {
  char c = 0;
  IMAP_STEP(in.peek(c));
  if (c == '+') {
    IMAP_STEP(in.expect('+', "expected a continuation"));
    Continuation cont;
    IMAP_STEP(in.peek(c));
    // The space is optional, so a bare "+" and CRLF gives a continuation with empty text.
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

// Prints, for example, "ParseError{too_deep: lists nested too deeply}".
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
    case ParseErrorKind::field_too_long:
      kind = "field_too_long";
      break;
  }
  return out << "ParseError{" << kind << ": " << error.detail << '}';
}

ResponseParser::ResponseParser(ParserLimits limits) : limits_(limits) {}

namespace {

// The literal length that a line (without its line feed) announces with a final "{n}" or
// "{n+}" before its CR, as every line of a response that goes on does.
std::optional<std::uint64_t> announced_literal(std::string_view line) {
  if (!line.ends_with("}\r")) return std::nullopt;
  line.remove_suffix(2);
  if (line.ends_with('+')) line.remove_suffix(1);
  std::size_t digits = 0;
  // Counts digits backwards from the brace: "BODY[] {310}" finds three, preceded by "{". The count
  // stops at 21, one more than the largest 64-bit number has.
  while (digits < line.size() && digits <= 20 && line[line.size() - 1 - digits] >= '0' &&
         line[line.size() - 1 - digits] <= '9') {
    ++digits;
  }
  // The test against line.size() must come before the index, which would wrap below zero for a
  // line made of digits alone.
  if (digits == 0 || digits > 20 || digits == line.size() || line[line.size() - 1 - digits] != '{') {
    return std::nullopt;
  }
  std::uint64_t size = 0;
  for (char c : line.substr(line.size() - digits)) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Overflow gives the largest value instead of wrapping to a small length, which would make
    // follow() skip to the wrong place. 18446744073709551615 still fits; a final 6 would not.
    if (size > (kMaxU64 - digit) / 10) return kMaxU64;
    size = size * 10 + digit;
  }
  return size;
}

}  // namespace

// Until follow() clears stalled_, next() answers NeedMore without parsing. The offsets stay valid
// meanwhile because bytes are dropped from buffer_ just when a response completes or fails, never
// during a stall.
void ResponseParser::stall(std::size_t follow_at, std::size_t line_start, std::size_t literal_bytes, bool mid_line) {
  stalled_ = true;
  retry_at_line_end_ = mid_line;
  follow_at_ = follow_at;
  line_start_ = line_start;
  follow_literal_bytes_ = literal_bytes;
}

void ResponseParser::follow() {
  // Measures the response outside its literals: 1100 bytes followed with 1000 of them literal
  // count as 100. The min keeps the unsigned subtraction from wrapping.
  const auto too_long = [this] {
    return follow_at_ - start_ - std::min(follow_at_ - start_, follow_literal_bytes_) > limits_.max_line_bytes;
  };
  while (stalled_) {
    if (buffer_.size() < follow_at_) return;  // a literal's bytes still coming
    const std::string_view rest = std::string_view(buffer_).substr(follow_at_);
    const auto feed = rest.find('\n');
    if (feed == std::string_view::npos) {
      // Remembers that these bytes hold no line feed, so the next feed() searches the new ones
      // alone.
      follow_at_ = buffer_.size();
      if (too_long()) stalled_ = false;
      return;
    }
    const std::size_t line_end = follow_at_ + feed;
    if (retry_at_line_end_) {
      stalled_ = false;
      return;
    }
    const auto literal = announced_literal(std::string_view(buffer_).substr(line_start_, line_end - line_start_));
    follow_at_ = line_end + 1;
    // The remaining literal budget is computed with min so that it stops at zero. A length over
    // either limit is not waited for; the retry lets the cursor report the error.
    if (!literal || *literal > limits_.max_literal_bytes ||
        *literal > limits_.max_response_literal_bytes -
                       std::min<std::uint64_t>(limits_.max_response_literal_bytes, follow_literal_bytes_)) {
      stalled_ = false;  // the response may end here, or fails on its limit: parse it again
      return;
    }
    if (too_long()) {
      stalled_ = false;
      return;
    }
    // Jumps over the literal unseen, so a line feed inside it is not taken for a line end. With
    // the line feed at offset 49 and a length of 1000, the next line starts at 1050.
    follow_literal_bytes_ += static_cast<std::size_t>(*literal);
    follow_at_ += static_cast<std::size_t>(*literal);
    line_start_ = follow_at_;
    if (follow_at_ > buffer_.capacity()) buffer_.reserve(follow_at_ + 64 * 1024);
  }
}

void ResponseParser::feed(std::string_view bytes) {
  // Bytes that arrive after an error are dropped, so the buffer cannot grow again.
  if (error_ || bytes.empty()) return;
  buffer_.append(bytes);
  if (stalled_) follow();
}

ParseOutcome ResponseParser::next() {
  if (error_) return *error_;
  if (stalled_ || start_ == buffer_.size()) return NeedMore{};
  Cursor in(std::string_view(buffer_).substr(start_), limits_);
  Response response;
  switch (parse_response(in, response)) {
    case Step::ok:
      last_bytes_ = in.position();
      start_ += in.position();
      // Drop consumed bytes once they outweigh what is left, so copying stays linear.
      if (start_ > 4096 && start_ * 2 > buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
      }
      return response;
    case Step::more: {
      // The cursor sets literal_need() just when a literal's bytes are short, so zero means that
      // the attempt ended within a line.
      if (in.literal_need() == 0) {
        // Ran out inside a line; a fault in the response's first line shows once it is whole.
        stall(buffer_.size(), start_ + in.line_start(), in.literal_bytes(), in.line_start() == 0);
        return NeedMore{};
      }
      // Cursor positions count from start_, not from the front of buffer_, hence the addition.
      const std::size_t literal_end = start_ + in.literal_need();
      // The literal's length is known and within its limit: grow the buffer once.
      if (literal_end > buffer_.capacity()) buffer_.reserve(literal_end + 64 * 1024);
      // The cursor still stands at the literal's first byte, so need minus position is its size:
      // 1050 - 50 = 1000. The reserve above may move the buffer and leave the cursor's view
      // dangling; its counters are all that may be used from here.
      stall(literal_end, literal_end, in.literal_bytes() + (in.literal_need() - in.position()), false);
      return NeedMore{};
    }
    case Step::fail:
      break;
  }
  // After this buffered() reports zero, so zero alone does not mean that the stream is healthy.
  error_ = in.error();
  buffer_.clear();
  start_ = 0;
  return *error_;
}

}  // namespace mervok::imap
