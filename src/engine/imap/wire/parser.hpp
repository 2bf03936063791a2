#pragma once
// Incremental parser of IMAP server responses. It takes bytes as they arrive and answers
// one of: "need more", one complete response, or an error. It never decides that a response
// is complete by looking for text in the buffer: it walks the grammar, and a literal's
// length decides how many bytes belong to it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/imap/wire/response.hpp"

namespace mervok::imap {

// Bytes of one response outside its literals. The largest honest lines are SEARCH answers
// listing every UID of a huge folder (about 8 bytes a UID, a million messages).
inline constexpr std::size_t kMaxResponseLineBytes = 16u * 1024 * 1024;
// One literal: a whole message is refused above 40 MiB before its body is asked for, so
// this leaves room for that limit plus the encoding of a few other values.
inline constexpr std::uint64_t kMaxLiteralBytes = 64u * 1024 * 1024;
// All literals of one response together: a FETCH may carry several (header, body), never
// enough to need more than two whole messages.
inline constexpr std::uint64_t kMaxResponseLiteralBytes = 2 * kMaxLiteralBytes;
// Parenthesised lists inside one value (BODYSTRUCTURE of nested multiparts is the deepest
// thing a server sends; we never ask for it, but servers may push it unasked).
inline constexpr std::size_t kMaxNestingDepth = 32;
// One name, flag, atom or text that the program keeps (a folder name, a capability, the text
// of a refusal), far below the line limit: a mailbox name of a few kilobytes is already
// absurd, and each would travel to the page. Message data is not a field.
inline constexpr std::size_t kMaxFieldBytes = 8 * 1024;

struct ParserLimits {
  std::size_t max_line_bytes = kMaxResponseLineBytes;
  std::uint64_t max_literal_bytes = kMaxLiteralBytes;
  std::uint64_t max_response_literal_bytes = kMaxResponseLiteralBytes;
  std::size_t max_depth = kMaxNestingDepth;
  std::size_t max_field_bytes = kMaxFieldBytes;
};

enum class ParseErrorKind { syntax, line_too_long, literal_too_large, too_deep, field_too_long };

struct ParseError {
  ParseErrorKind kind = ParseErrorKind::syntax;
  std::string detail;  // what the parser expected; never holds server bytes
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

struct NeedMore {
  friend bool operator==(const NeedMore&, const NeedMore&) = default;
};

using ParseOutcome = std::variant<NeedMore, Response, ParseError>;

std::ostream& operator<<(std::ostream& out, const ParseError& error);

class ResponseParser {
 public:
  explicit ResponseParser(ParserLimits limits = {});

  // Appends bytes read from the server.
  void feed(std::string_view bytes);

  // The next complete response, NeedMore, or the error that ends the stream. After an
  // error every later call returns the same error: the stream cannot be resynchronised.
  ParseOutcome next();

  // Bytes received and not yet part of a returned response. After the completion of
  // STARTTLS this must be zero: anything else was sent before the TLS handshake and is a
  // plain-text injection.
  std::size_t buffered() const { return buffer_.size() - start_; }

  // The bytes the last returned response took, literals included.
  std::size_t last_response_bytes() const { return last_bytes_; }

  // Replaces the limits for the responses still to come (a connection reads its plain-text
  // phase under tight ones).
  void set_limits(ParserLimits limits) { limits_ = limits; }

 private:
  void stall(std::size_t follow_at, std::size_t line_start, std::size_t literal_bytes, bool mid_line);
  void follow();

  ParserLimits limits_;
  std::string buffer_;
  std::size_t start_ = 0;  // first byte of the response being read
  // After a stalled attempt the parser follows the response's lines and literals as they
  // arrive and tries again only where the response can end: at a line that announces no
  // literal (or once it is past a limit, to fail on it), and at the end of its first line
  // when it stalled there, so that a fault in that line shows as soon as the line is whole.
  // A response with many literals is then walked at most three times, not once per literal;
  // a fault after a literal shows once the response is whole. Positions are offsets in
  // buffer_.
  bool stalled_ = false;
  bool retry_at_line_end_ = false;
  std::size_t follow_at_ = 0;             // next byte to look at (after a literal: its end)
  std::size_t line_start_ = 0;            // first byte of the line being followed
  std::size_t follow_literal_bytes_ = 0;  // literal bytes of the stalled response so far
  std::size_t last_bytes_ = 0;
  std::optional<ParseError> error_;
};

}  // namespace mervok::imap
