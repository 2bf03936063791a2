// The SMTP reply reader, fed whole, byte by byte and split at every position.
#include "engine/send/smtp/reply_parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mervok::smtp {
namespace {

// Every reply and the error that the input gives, fed in pieces of `piece` bytes; a stream
// that ends after the input gives the parser's end-of-stream error.
struct Outcome {
  std::vector<SmtpReply> replies;
  // Set on every return from parse_in_pieces: even an input of complete replies ends with
  // ReplyError::closed.
  std::optional<ReplyError> error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Drives the parser as a socket reader would: append a piece, feed until no reply is left, and
// keep what was not used. `piece` must be above zero, or the loop never advances.
Outcome parse_in_pieces(std::string_view input, std::size_t piece, ReplyLimits limits = {}) {
  Outcome out;
  ReplyParser parser(limits);
  std::string pending;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    pending.append(input.substr(at, piece));
    // One piece can finish several replies, so the parser is fed again after each one, even when
    // nothing is pending. "250 ok\r\r\n354 go\n" fed whole gives two replies this way.
    for (;;) {
      std::size_t used = 0;
      ReplyStep step = parser.feed(pending, used);
      // The used bytes go before the step is looked at, so a reply must not point into `pending`.
      pending.erase(0, used);
      if (auto* reply = std::get_if<SmtpReply>(&step)) {
        out.replies.push_back(std::move(*reply));
        continue;
      }
      if (auto* error = std::get_if<ReplyError>(&step)) {
        out.error = *error;
        // An error is final: the remaining pieces are not fed and end_of_stream is not asked.
        return out;
      }
      EXPECT_TRUE(pending.empty());  // "need more" takes everything
      break;
    }
  }
  // Tells a stream that ended between lines (closed) from one that ended inside a line (cut).
  out.error = parser.end_of_stream();
  return out;
}

// A piece longer than the input takes it in one feed, since substr stops at the end. An empty
// input is never fed, and end_of_stream alone gives the outcome.
Outcome parse_whole(std::string_view input) { return parse_in_pieces(input, input.size() + 1); }

struct Case {
  const char* name;
  std::string input;
  Outcome expected;
};

TEST(SmtpReplyParser, ReadsRepliesTheSameWayInAnyPieces) {
  // The table fixes the lenient readings as well as the refusals. The code is read from three
  // characters, so "+25" gives 25, and it comes from the last line of a reply. Only a hyphen as
  // the fourth byte continues a reply; any other byte ends it and is dropped, so "250xtext" gives
  // "text". An unfinished multi-line reply is not reported as a reply. The bytes ef bf bd are
  // U+FFFD in UTF-8.
  const Case cases[] = {
      {"single line", "220 mail.example ESMTP\r\n", {{{220, {"mail.example ESMTP"}}}, ReplyError::closed}},
      {"multi-line EHLO",
       "250-mx hello\r\n250-SIZE 1000\r\n250 AUTH PLAIN\r\n",
       {{{250, {"mx hello", "SIZE 1000", "AUTH PLAIN"}}}, ReplyError::closed}},
      {"code of the last line wins", "250-a\r\n251-b\r\n550 c\r\n", {{{550, {"a", "b", "c"}}}, ReplyError::closed}},
      {"three digits alone", "250\r\n", {{{250, {""}}}, ReplyError::closed}},
      {"four bytes: empty text", "250 \r\n", {{{250, {""}}}, ReplyError::closed}},
      {"bare LF and trailing CRs", "250 ok\r\r\n354 go\n", {{{250, {"ok"}}, {354, {"go"}}}, ReplyError::closed}},
      {"plus and two digits", "+25 odd\r\n", {{{25, {"odd"}}}, ReplyError::closed}},
      {"other separator ends the reply", "250xtext\r\n", {{{250, {"text"}}}, ReplyError::closed}},
      {"invalid UTF-8 replaced", "250 caf\xe9\r\n", {{{250, {"caf\xef\xbf\xbd"}}}, ReplyError::closed}},
      {"two characters", "25\r\n", {{}, ReplyError::bad_code}},
      {"no number", "2x0 what\r\n", {{}, ReplyError::bad_code}},
      {"empty line", "\r\n", {{}, ReplyError::bad_code}},
      {"closed between lines", "250-first\r\n", {{}, ReplyError::closed}},
      {"closed inside a line", "250-first\r\n250 sec", {{}, ReplyError::cut}},
      {"closed at once", "", {{}, ReplyError::closed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_whole(c.input), c.expected);
    // Pieces of one to three bytes cut inside the code, before the separator and between CR and
    // LF.
    for (std::size_t piece = 1; piece <= 3; ++piece) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(parse_in_pieces(c.input, piece), c.expected);
    }
  }
}

TEST(SmtpReplyParser, SplitAtEveryPositionGivesTheSameReplies) {
  const std::string input = "250-mx\r\n250-8BITMIME\r\n250 SMTPUTF8\r\n220 next\r\n";
  const Outcome whole = parse_whole(input);
  ASSERT_EQ(whole.replies.size(), 2u);
  // Both ends are included, so one part is empty at split 0 and at input.size(); feeding nothing
  // must then give no reply.
  for (std::size_t split = 0; split <= input.size(); ++split) {
    ReplyParser parser;
    std::vector<SmtpReply> replies;
    std::string pending;
    for (std::string_view part : {std::string_view(input).substr(0, split), std::string_view(input).substr(split)}) {
      pending.append(part);
      for (;;) {
        std::size_t used = 0;
        ReplyStep step = parser.feed(pending, used);
        pending.erase(0, used);
        auto* reply = std::get_if<SmtpReply>(&step);
        // Anything but a reply, an error included, ends the work on this part.
        if (reply == nullptr) break;
        replies.push_back(std::move(*reply));
      }
    }
    EXPECT_EQ(replies, whole.replies) << "split at " << split;
  }
}

TEST(SmtpReplyParser, StopsAtTheEndOfOneReply) {
  ReplyParser parser;
  std::size_t used = 0;
  const std::string_view input = "220 go ahead\r\nleft over";
  ReplyStep step = parser.feed(input, used);
  EXPECT_EQ(step, ReplyStep(SmtpReply{220, {"go ahead"}}));
  // `used` covers the reply through its line feed, here 14 bytes, and what follows stays with the
  // caller.
  EXPECT_EQ(input.substr(used), "left over");
}

TEST(SmtpReplyParser, LineLimitCountsTheLineFeed) {
  // Four bytes of code and separator plus CR and LF make the 6 taken off, so the line is exactly
  // kMaxReplyLineBytes long.
  const std::string at_limit = "250 " + std::string(kMaxReplyLineBytes - 6, 'a') + "\r\n";
  ASSERT_EQ(at_limit.size(), kMaxReplyLineBytes);
  const Outcome accepted = parse_in_pieces(at_limit, 4096);
  ASSERT_EQ(accepted.replies.size(), 1u);
  EXPECT_EQ(accepted.replies[0].lines[0].size(), kMaxReplyLineBytes - 6);

  // Without its line ending this line already fills the limit, so even a line feed as the next
  // byte would pass it. The parser has to refuse then instead of waiting for an end that may never
  // come.
  const std::string over = "250 " + std::string(kMaxReplyLineBytes - 4, 'a');
  EXPECT_EQ(parse_in_pieces(over + "\r\n", 4096).error, ReplyError::line_too_long);
  EXPECT_EQ(parse_in_pieces(over, 1000).error, ReplyError::line_too_long);  // no line feed ever comes
}

TEST(SmtpReplyParser, AtMostTwoHundredContinuationLines) {
  std::string reply;
  for (std::size_t i = 0; i < kMaxContinuationLines; ++i) reply += "250-x\r\n";
  // Each "250-x\r\n" is 7 bytes, so every piece but the last ones is one whole line. The final
  // line does not count as a continuation, hence the + 1 below.
  const Outcome accepted = parse_in_pieces(reply + "250 end\r\n", 7);
  ASSERT_EQ(accepted.replies.size(), 1u);
  EXPECT_EQ(accepted.replies[0].lines.size(), kMaxContinuationLines + 1);
  EXPECT_EQ(parse_in_pieces(reply + "250-x\r\n250 end\r\n", 7).error, ReplyError::too_many_lines);
}

TEST(SmtpReplyParser, LimitsAreInjectable) {
  ReplyLimits small{.line_bytes = 8, .continuation_lines = 1};
  // This line is 13 bytes against a limit of 8.
  EXPECT_EQ(parse_in_pieces("250 abcdefg\r\n", 1, small).error, ReplyError::line_too_long);
  // "250-a\r\n" is 7 bytes and passes the line limit, so the second continuation is what fails
  // here.
  EXPECT_EQ(parse_in_pieces("250-a\r\n250-b\r\n250 c\r\n", 1, small).error, ReplyError::too_many_lines);
  EXPECT_EQ(parse_in_pieces("250-a\r\n250 c\r\n", 1, small).replies.size(), 1u);
}

}  // namespace
}  // namespace mervok::smtp
