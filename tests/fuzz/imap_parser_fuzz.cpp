// Feeds arbitrary bytes to the response parser in pieces whose sizes come from the input
// itself, so that every way of cutting a stream is tried, and checks that a value read
// whole equals the same value read in pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
constexpr ParserLimits kLimits{.max_line_bytes = 4096, .max_literal_bytes = 4096, .max_response_literal_bytes = 6144, .max_depth = 8};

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

  Run whole;
  ResponseParser first(kLimits);
  first.feed(text);
  drain(first, whole);
  // A stalled parser retries only once a line can have ended; a final line end makes
  // both runs read to the same point.
  first.feed("\r\n");
  drain(first, whole);

  Run pieces;
  ResponseParser second(kLimits);
  for (std::size_t at = 0; at < text.size() && !pieces.failed; at += step) {
    second.feed(text.substr(at, step));
    drain(second, pieces);
  }
  second.feed("\r\n");
  drain(second, pieces);

  if (whole.failed != pieces.failed || whole.responses != pieces.responses) std::abort();
  for (const Response& response : whole.responses) (void)mervok::imap::to_text(response);
  (void)mervok::imap::decode_mailbox_name(text);
  (void)mervok::imap::encode_mailbox_name(text);
  return 0;
}
