/*
 * Runs the IMAP commands that create, rename, delete and count folders. Each public operation
 * except examine_inbox hands a coroutine of steps to within_limit, which puts the whole sequence
 * under one limit. Within a sequence, the first failure that matters ends it, and subscription
 * changes come last, once the folder command has succeeded. The steps share the session and its
 * selected folder, so the order of the EXAMINE commands counts.
 */
#include "engine/imap/folder_ops.hpp"

#include <fmt/format.h>

#include "engine/imap/examine.hpp"
#include "engine/imap/folder_names.hpp"

namespace mervok::imap {
namespace {

// A command whose outcome does not matter (SUBSCRIBE, UNSUBSCRIBE). A lost connection still
// shows at the next step or at the slot's next check.
Task<void> run_ignored(ImapSession& session, MailboxVerb verb, std::string path) {
  Command command = MailboxCommand{verb, std::move(path)};
  auto ignored = co_await session.run(std::move(command));
  (void)ignored;
}

// A command whose refusal is explained with `verb`.
Task<Status> run_folder_command(ImapSession& session, Command command, std::string_view verb) {
  // `verb` is a view held across this suspension; the callers here pass string literals, which
  // outlive it.
  auto answer = co_await session.run(std::move(command));
  if (!answer) co_return classify_folder_refusal(answer.error(), verb);
  co_return Status();
}

Task<Status> create_steps(ImapSession& session, std::string path) {
  // The path is copied into the command because SUBSCRIBE needs it again afterwards.
  Command create = MailboxCommand{MailboxVerb::create, path};
  auto created = co_await run_folder_command(session, std::move(create), "créer");
  if (!created) co_return created;
  co_await run_ignored(session, MailboxVerb::subscribe, std::move(path));
  co_return Status();
}

Task<Status> rename_steps(ImapSession& session, std::string from, std::string to) {
  // A failure here returns before RENAME is sent, so the tree is unchanged.
  auto inbox = co_await examine_inbox(session);
  if (!inbox) co_return inbox;
  Command rename = Rename{from, to};
  auto renamed = co_await run_folder_command(session, std::move(rename), "renommer");
  if (!renamed) co_return renamed;
  // From here on the rename is reported as done, even if the connection drops during either
  // subscription command.
  co_await run_ignored(session, MailboxVerb::unsubscribe, std::move(from));
  co_await run_ignored(session, MailboxVerb::subscribe, std::move(to));
  co_return Status();
}

Task<Status> delete_steps(ImapSession& session, std::string path, std::uint32_t confirmed, bool selectable,
                          FolderOpOptions options) {
  // A folder that cannot be opened has no count to compare, so `confirmed` is not read for it.
  if (selectable) {
    auto count = co_await count_folder_messages(session, path, options);
    if (!count) co_return count.error();
    // Any difference stops the delete, fewer messages as well as more: with 12 confirmed, both 11
    // and 13 return folder_changed.
    if (*count != confirmed) {
      co_return error_new(code::folder_changed,
                          fmt::format("Ce dossier contient maintenant {} message(s), et non {} : rien n’a été "
                                      "supprimé. Vérifiez son contenu, puis recommencez.",
                                      *count, confirmed));
    }
  }
  // The count above left this very folder selected, so INBOX must be opened after it and not
  // before.
  auto inbox = co_await examine_inbox(session);
  if (!inbox) co_return inbox;
  Command remove = MailboxCommand{MailboxVerb::delete_, path};
  auto deleted = co_await run_folder_command(session, std::move(remove), "supprimer");
  if (!deleted) co_return deleted;
  co_await run_ignored(session, MailboxVerb::unsubscribe, std::move(path));
  co_return Status();
}

Task<Result<std::uint32_t>> count_steps(ImapSession& session, std::string path) {
  auto examined = co_await examine_folder(session, std::move(path));
  if (!examined) co_return classify_folder_refusal(examined.error(), "lire");
  // Checked before the count is used, so an incomplete answer cannot pass for a folder of 0
  // messages and let a delete through.
  if (!examined->uid_validity) co_return protocol_error();
  co_return examined->exists;
}

}  // namespace

Task<Status> create_folder_op(ImapSession& session, std::string path, FolderOpOptions options) {
  return within_limit(session, options.limit, create_steps(session, std::move(path)));
}

Task<Status> rename_folder_op(ImapSession& session, std::string from, std::string to, FolderOpOptions options) {
  return within_limit(session, options.limit, rename_steps(session, std::move(from), std::move(to)));
}

Task<Status> delete_folder_op(ImapSession& session, std::string path, std::uint32_t confirmed, bool selectable,
                              FolderOpOptions options) {
  return within_limit(session, options.limit, delete_steps(session, std::move(path), confirmed, selectable, options));
}

Task<Result<std::uint32_t>> count_folder_messages(ImapSession& session, std::string path, FolderOpOptions options) {
  return within_limit(session, options.limit, count_steps(session, std::move(path)));
}

// Refusals go through map_imap_error and not classify_folder_refusal, whose sentences speak of the
// folder the user acted on, not of INBOX.
Task<Status> examine_inbox(ImapSession& session) {
  Command examine = MailboxCommand{MailboxVerb::examine, "INBOX"};
  auto answer = co_await session.run(std::move(examine));
  if (!answer) co_return map_imap_error(answer.error());
  co_return Status();
}

}  // namespace mervok::imap
