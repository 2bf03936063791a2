// Feeds arbitrary bytes to the SMTP reply reader in pieces whose sizes come from the input
// itself, and checks that the replies and the error read in pieces equal those read whole,
// and that no reply breaks the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/send/smtp/reply_parser.hpp"

namespace {

using mervok::smtp::ReplyError;
using mervok::smtp::ReplyLimits;
using mervok::smtp::ReplyParser;
using mervok::smtp::ReplyStep;
using mervok::smtp::SmtpReply;

// Small limits make the limit paths reachable from short inputs.
constexpr ReplyLimits kLimits{.line_bytes = 512, .continuation_lines = 16};

struct Run {
  std::vector<SmtpReply> replies;
  std::optional<ReplyError> error;
};

// Feeds `pending`, taking every reply it holds; false once an error ended the run.
bool drain(ReplyParser& parser, std::string& pending, Run& run) {
  for (;;) {
    std::size_t used = 0;
    ReplyStep step = parser.feed(pending, used);
    if (used > pending.size()) std::abort();
    pending.erase(0, used);
    if (auto* reply = std::get_if<SmtpReply>(&step)) {
      if (reply->lines.empty() || reply->lines.size() > kLimits.continuation_lines + 1) std::abort();
      for (const std::string& line : reply->lines) {
        if (line.size() > kLimits.line_bytes * 3) std::abort();  // U+FFFD takes three bytes
      }
      run.replies.push_back(std::move(*reply));
      continue;
    }
    if (auto* error = std::get_if<ReplyError>(&step)) {
      run.error = *error;
      return false;
    }
    if (!pending.empty()) std::abort();  // "need more" takes everything
    return true;
  }
}

Run parse(std::string_view data, const std::vector<std::size_t>& cuts) {
  Run run;
  ReplyParser parser(kLimits);
  std::string pending;
  std::size_t at = 0;
  for (std::size_t i = 0; at < data.size(); ++i) {
    const std::size_t piece = cuts.empty() ? data.size() : cuts[i % cuts.size()];
    pending.append(data.substr(at, piece));
    at += piece;
    if (!drain(parser, pending, run)) return run;
  }
  run.error = parser.end_of_stream();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  // The first byte chooses how the rest is cut.
  std::vector<std::size_t> cuts;
  if (!data.empty()) {
    const unsigned seed = static_cast<unsigned char>(data[0]);
    data.remove_prefix(1);
    for (unsigned i = 0; i < 4; ++i) cuts.push_back(1 + ((seed >> (2 * i)) & 3u) * 7);
  }
  const Run whole = parse(data, {});
  const Run pieces = parse(data, cuts);
  if (whole.replies != pieces.replies || whole.error != pieces.error) std::abort();
  return 0;
}
