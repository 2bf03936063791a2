// Feeds arbitrary bytes to the response parser in pieces whose sizes come from the input
// itself, so that every way of cutting a stream is tried, and checks that a value read
// whole equals the same value read in pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/imap/mailbox_name.hpp"
#include "engine/imap/wire/parser.hpp"

namespace {

using mervok::imap::NeedMore;
using mervok::imap::ParseError;
using mervok::imap::ParseOutcome;
using mervok::imap::ParserLimits;
using mervok::imap::Response;
using mervok::imap::ResponseParser;

// Small limits make the limit paths reachable from short inputs.
constexpr ParserLimits kLimits{
    .max_line_bytes = 4096, .max_literal_bytes = 4096, .max_response_literal_bytes = 6144, .max_depth = 8};

struct Run {
  std::vector<Response> responses;
  bool failed = false;
};

void drain(ResponseParser& parser, Run& run) {
  for (;;) {
    ParseOutcome outcome = parser.next();
    if (std::holds_alternative<NeedMore>(outcome)) return;
    if (std::holds_alternative<ParseError>(outcome)) {
      run.failed = true;
      return;
    }
    run.responses.push_back(std::get<Response>(std::move(outcome)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size of the second run.
  const std::size_t step = (data[0] % 17) + 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // A stalled parser parses again only where the response can end: once a line ends, and
  // after a literal's bytes at a line that announces no other. The same final bytes for
  // both runs (a line end, more than any literal may hold, a line end) bring both to such
  // a point, so they must agree there.
  static const std::string kEnd = "\r\n" + std::string(kLimits.max_literal_bytes + 16, 'a') + "\r\n";

  Run whole;
  ResponseParser first(kLimits);
  first.feed(text);
  drain(first, whole);
  first.feed(kEnd);
  drain(first, whole);

  Run pieces;
  ResponseParser second(kLimits);
  for (std::size_t at = 0; at < text.size() && !pieces.failed; at += step) {
    second.feed(text.substr(at, step));
    drain(second, pieces);
  }
  if (!pieces.failed) {
    second.feed(kEnd);
    drain(second, pieces);
  }

  if (whole.failed != pieces.failed || whole.responses != pieces.responses) std::abort();
  for (const Response& response : whole.responses) (void)mervok::imap::to_text(response);
  (void)mervok::imap::decode_mailbox_name(text);
  (void)mervok::imap::encode_mailbox_name(text);
  return 0;
}
