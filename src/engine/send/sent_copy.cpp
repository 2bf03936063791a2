/*
 * Files a sent message in the account's Sent folder over IMAP and turns the result into a
 * SentCopyOutcome. file_sent_copy wraps append_sent_copy as a session operation, and the two share
 * the append_started flag, which tells the session code whether the operation may still be run
 * again.
 */
#include "engine/send/sent_copy.hpp"

#include "engine/imap/folder_list.hpp"

namespace mervok::send {

imap::Task<Result<std::string>> append_sent_copy(imap::ImapSession& session, std::string& copy, bool& append_started,
                                                 runtime::Duration limit) {
  auto folders = co_await imap::list_folders_op(session);
  if (!folders) co_return folders.error();
  // Points into folders, which this coroutine keeps until the label is read after the APPEND.
  const imap::ImapFolder* sent = nullptr;
  for (const imap::ImapFolder& folder : *folders) {
    if (folder.role == "sent" && folder.selectable) {
      sent = &folder;
      break;
    }
  }
  if (sent == nullptr) co_return error_not_found("Dossier « Envoyés »");
  // Set before copy is moved from: a failure up to here leaves the flag false and the text intact
  // for another run, while a later run would append an emptied string.
  append_started = true;
  imap::Append append{sent->path, {"\\Seen"}, std::move(copy)};
  imap::Command command = std::move(append);
  auto answer = co_await session.run_paced(std::move(command), limit);
  if (!answer) co_return imap::map_imap_error(answer.error());
  co_return sent->label;
}

imap::Task<SentCopyOutcome> file_sent_copy(imap::SessionContext ctx, const AccountConfig& account, std::string copy,
                                           runtime::Duration limit) {
  if (account.read_only) {
    co_return SentCopyOutcome{
        "skipped",
        "Mode consultation : aucune copie n’a été déposée dans « Envoyés ». Pour l’autoriser : Réglages › Comptes › "
        "Général."};
  }
  // The session rule runs the operation a second time after a network or protocol failure on a
  // kept session; once the APPEND has been sent that could file the message twice.
  auto append_started = std::make_shared<bool>(false);
  // copy is captured by reference; it lives in this coroutine's frame, which outlasts the awaited
  // operation.
  imap::SessionOperation<std::string> operation =
      [&copy, append_started, limit](imap::ImapSession& session) -> imap::Task<Result<std::string>> {
    auto label = co_await append_sent_copy(session, copy, *append_started, limit);
    co_return label;
  };
  auto filed =
      co_await imap::with_session_until_committed<std::string>(ctx, account.id, std::move(operation), append_started);
  // A missing Sent folder also ends here, as "failed" with the not_found message.
  if (!filed) {
    co_return SentCopyOutcome{
        "failed",
        "Le message est parti, mais sa copie n’a pas pu être enregistrée dans « Envoyés » : " + filed.error().message};
  }
  co_return SentCopyOutcome{"saved", "Copie enregistrée dans « " + *filed + " »."};
}

}  // namespace mervok::send
