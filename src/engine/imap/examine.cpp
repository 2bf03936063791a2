/*
 * Sends EXAMINE, takes UIDVALIDITY and UIDNEXT from the kept status lines and the message count
 * from the counters, then records the folder on the session if a UIDVALIDITY came.
 */
#include "engine/imap/examine.hpp"

namespace mervok::imap {

Task<LayerResult<ExamineAnswer>> examine_folder(ImapSession& session, std::string folder) {
  Command examine = MailboxCommand{MailboxVerb::examine, folder};
  // Only the status lines with a code are read; EXISTS comes folded in the counters.
  UntaggedFilter coded = [](const Response& r) {
    const auto* status = std::get_if<UntaggedStatus>(&r);
    return status != nullptr && status->code && status->condition == Condition::ok;
  };
  Retention retention{std::move(coded), {}};
  auto answer = co_await session.run(std::move(examine), std::move(retention));
  if (!answer) co_return answer.error();
  ExamineAnswer result;
  for (const Response& response : answer->untagged) {
    if (const auto* status = std::get_if<UntaggedStatus>(&response)) {
      // The code is dereferenced unchecked because the filter above keeps only status lines that
      // carry one; the two must change together.
      if (const auto* validity = std::get_if<CodeUidValidity>(&*status->code)) result.uid_validity = validity->value;
      if (const auto* next = std::get_if<CodeUidNext>(&*status->code)) result.uid_next = next->value;
    }
  }
  // Without an EXISTS the result stays 0, while the session below is given the optional itself.
  if (answer->counters.exists) result.exists = *answer->counters.exists;
  if (result.uid_validity)
    session.remember_examined(std::move(folder), *result.uid_validity, false, answer->counters.exists);
  co_return result;
}

}  // namespace mervok::imap
