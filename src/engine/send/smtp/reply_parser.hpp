#pragma once
// The SMTP reply reader, pure: bytes in; "need more", one complete reply or an error out. The
// connection code only reads, feeds and keeps what the parser did not consume.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mervok::smtp {

// One line may take 65,536 bytes with its line feed, and a reply 200 continuation lines and
// its last line: one reply never holds more than about 13 MB, whatever a server sends.
inline constexpr std::size_t kMaxReplyLineBytes = 65536;
inline constexpr std::size_t kMaxContinuationLines = 200;

struct ReplyLimits {
  std::size_t line_bytes = kMaxReplyLineBytes;
  std::size_t continuation_lines = kMaxContinuationLines;
};

// One complete server reply: the code of its last line and every line's text, without the
// code, the separator and the line end.
struct SmtpReply {
  std::uint16_t code = 0;
  std::vector<std::string> lines;

  friend bool operator==(const SmtpReply&, const SmtpReply&) = default;
};
std::ostream& operator<<(std::ostream& out, const SmtpReply& reply);

enum class ReplyError {
  line_too_long,   // the line limit reached without a line feed
  bad_code,        // a line shorter than three bytes, or without a number code
  too_many_lines,  // more continuation lines than the limit
  cut,             // the stream ended inside a line
  closed,          // the stream ended before the first byte of a line
};
std::ostream& operator<<(std::ostream& out, ReplyError error);

struct ReplyNeedMore {
  friend bool operator==(ReplyNeedMore, ReplyNeedMore) = default;
};
using ReplyStep = std::variant<ReplyNeedMore, SmtpReply, ReplyError>;

class ReplyParser {
 public:
  explicit ReplyParser(ReplyLimits limits = {}) : limits_(limits) {}

  // Reads from the front of input, never past the end of one reply; `consumed` tells how many
  // bytes were taken (all of them when the answer is "need more"). After a reply the parser
  // starts afresh; after an error it must not be fed again.
  ReplyStep feed(std::string_view input, std::size_t& consumed);

  // What the end of the stream means at this point: closed between lines, cut inside one.
  ReplyError end_of_stream() const { return line_.empty() ? ReplyError::closed : ReplyError::cut; }

 private:
  // A complete line without its line feed; a reply when it ends one.
  ReplyStep take_line();

  ReplyLimits limits_;
  std::string line_;
  SmtpReply reply_;
};

}  // namespace mervok::smtp
