#include "engine/imap/examine.hpp"

namespace mervok::imap {

Task<LayerResult<ExamineAnswer>> examine_folder(ImapSession& session, std::string folder) {
  Command examine = MailboxCommand{MailboxVerb::examine, folder};
  auto answer = co_await session.run(std::move(examine));
  if (!answer) co_return answer.error();
  ExamineAnswer result;
  for (const Response& response : answer->untagged) {
    if (const auto* status = std::get_if<UntaggedStatus>(&response)) {
      if (!status->code || status->condition != Condition::ok) continue;
      if (const auto* validity = std::get_if<CodeUidValidity>(&*status->code)) result.uid_validity = validity->value;
      if (const auto* next = std::get_if<CodeUidNext>(&*status->code)) result.uid_next = next->value;
    } else if (const auto* exists = std::get_if<ExistsData>(&response)) {
      result.exists = exists->count;
    }
  }
  if (result.uid_validity) session.remember_examined(std::move(folder), *result.uid_validity);
  co_return result;
}

}  // namespace mervok::imap
