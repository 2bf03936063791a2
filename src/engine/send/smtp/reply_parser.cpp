/*
 * Assembles server replies from bytes that may arrive in pieces of any size. feed collects bytes
 * in line_ up to a line feed and passes each finished line to take_line, which reads the code,
 * adds the text to reply_ and decides whether the reply goes on. Both members keep their contents
 * between calls, so a line or a reply cut anywhere resumes with the next input.
 */
#include "engine/send/smtp/reply_parser.hpp"

#include <cstring>

#include "util/text.hpp"

namespace mervok::smtp {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::ostream& operator<<(std::ostream& out, const SmtpReply& reply) {
  out << "SmtpReply{" << reply.code;
  for (const std::string& line : reply.lines) out << ", \"" << line << '"';
  return out << '}';
}

std::ostream& operator<<(std::ostream& out, ReplyError error) {
  switch (error) {
    case ReplyError::line_too_long:
      return out << "line_too_long";
    case ReplyError::bad_code:
      return out << "bad_code";
    case ReplyError::too_many_lines:
      return out << "too_many_lines";
    case ReplyError::cut:
      return out << "cut";
    case ReplyError::closed:
      return out << "closed";
  }
  return out << "?";
}

ReplyStep ReplyParser::feed(std::string_view input, std::size_t& consumed) {
  consumed = 0;
  while (consumed < input.size()) {
    const std::string_view rest = input.substr(consumed);
    // Cannot wrap: line_ reaches the limit only together with line_too_long, after which feeding
    // stops.
    const std::size_t room = limits_.line_bytes - line_.size();  // bytes the line may still take, its LF included
    const std::string_view window = rest.substr(0, room);
    const void* found = std::memchr(window.data(), '\n', window.size());
    if (found == nullptr) {
      line_.append(window);
      consumed += window.size();
      // With a limit of 10 and 7 bytes held, three more without a line feed fail here, while a
      // line feed as the tenth byte is still accepted.
      if (line_.size() >= limits_.line_bytes) return ReplyError::line_too_long;
      continue;
    }
    const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - window.data());
    line_.append(window.substr(0, length));
    consumed += length + 1;
    ReplyStep step = take_line();
    if (!std::holds_alternative<ReplyNeedMore>(step)) return step;
  }
  return ReplyNeedMore{};
}

ReplyStep ReplyParser::take_line() {
  std::string bytes = std::move(line_);
  // A moved-from string has no guaranteed content, and both the next line and end_of_stream need
  // line_ empty.
  line_.clear();
  while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n')) bytes.pop_back();
  if (bytes.size() < 3) return ReplyError::bad_code;
  std::uint16_t code = 0;
  if (is_digit(bytes[0]) && is_digit(bytes[1]) && is_digit(bytes[2])) {
    code = static_cast<std::uint16_t>((bytes[0] - '0') * 100 + (bytes[1] - '0') * 10 + (bytes[2] - '0'));
  } else if (bytes[0] == '+' && is_digit(bytes[1]) && is_digit(bytes[2])) {
    code = static_cast<std::uint16_t>((bytes[1] - '0') * 10 + (bytes[2] - '0'));
  } else {
    return ReplyError::bad_code;
  }
  // "250-SIZE" continues; "250 OK" and a bare "250" end the reply.
  const bool continues = bytes.size() >= 4 && bytes[3] == '-';
  reply_.lines.push_back(bytes.size() > 4 ? utf8_make_valid(std::string_view(bytes).substr(4)) : std::string());
  if (continues) {
    // Checked after the push, so a limit of 200 fails on the 201st continuation line; the last
    // line is not counted.
    if (reply_.lines.size() > limits_.continuation_lines) return ReplyError::too_many_lines;
    return ReplyNeedMore{};
  }
  reply_.code = code;
  SmtpReply done = std::move(reply_);
  reply_ = SmtpReply{};
  return done;
}

}  // namespace mervok::smtp
