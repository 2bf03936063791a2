#pragma once
// Whether one rule applies to one message. rule_matches tests the conditions against what is
// known (the summary, and the body once fetched) and answers yes, no or undecided: undecided
// when a condition needs the body or the attachment list and they have not been fetched.
// rule_evaluate_message fetches the whole message only then, once per message: the body and
// attachment state it keeps serve every later rule of the same message.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/mail/message_summary.hpp"
#include "engine/rules/rule_model.hpp"
#include "runtime/runtime.hpp"
#include "util/error.hpp"

namespace mervok {

enum class MatchResult { no, yes, undecided };
enum class AttachmentState { no, yes, undetermined };

// One message's body as the rules read it, empty until fetched. Body and attachments are those
// of the reading pane: the first text body (HTML rendered as text) and the attachment list.
struct BodyCache {
  std::optional<std::string> body;
  AttachmentState attachments = AttachmentState::undetermined;
  // A fetch refused for good: later rules needing the body fail with it, without a new fetch.
  std::optional<EngineError> refused;
};

struct MatchContext {
  std::string_view account_id;
  std::string_view account_email;
  const mail::MessageSummary& summary;
  const BodyCache& cache;
};

MatchResult rule_matches(const Rule& rule, const MatchContext& ctx);

// The body and attachment state from the raw message; a message that does not parse has an
// empty body and no attachments.
void body_cache_fill(BodyCache& cache, std::string_view raw);
// A message too large to fetch: empty body, attachments as the summary's hint says.
void body_cache_fill_unfetchable(BodyCache& cache, bool has_attachments_hint);

// The raw bytes of the summary's message, or the fetch's error.
using RawMessageFetch = std::function<runtime::Task<Result<std::string>>(const mail::MessageSummary&)>;

// Tests the rule; on undecided fetches the message through `fetch` (too_large gives the empty
// body, any other error is answered and the cache stays as it was) and tests again, undecided
// then counting as no.
runtime::Task<Result<bool>> rule_evaluate_message(const Rule& rule, std::string account_id, std::string account_email,
                                                  const mail::MessageSummary& summary, BodyCache& cache,
                                                  const RawMessageFetch& fetch);

}  // namespace mervok
