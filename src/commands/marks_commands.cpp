// Rows of the commands that mark, label and move messages: each reads its arguments and runs
// the mail cache's operation, which changes the server and then the cached list.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/mail/message_marks.hpp"
#include "engine/mail/message_moves.hpp"

namespace mervok {
namespace {

// Has the same body as the helper of this name in the message-list rows. Both sit in unnamed
// namespaces, so the two definitions do not clash at link time.
mail::MailContext mail_context(Engine& engine) { return mail::MailContext{engine.mail_cache, session_context(engine)}; }

// Applies one flag with one value to a whole list of UIDs: uids [4, 7] with value false passes
// both messages in a single call. The list goes on as read, so an empty one or one with duplicates
// is left to messages_set_flags.
boost::asio::awaitable<CommandAnswer> mail_set_flags_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto folder = call.args().text("folder");
  if (!folder) co_return std::move(folder).error();
  auto uids = call.args().u32_list("uids");
  if (!uids) co_return std::move(uids).error();
  // The parser turns the JSON into a flag value here, so a flag it refuses ends the command before
  // the server is contacted.
  auto flag = call.args().record("flag", imap::message_flag_from_json);
  if (!flag) co_return std::move(flag).error();
  auto value = call.args().boolean("value");
  if (!value) co_return std::move(value).error();
  auto done = co_await mail::messages_set_flags(mail_context(**engine), std::move(*account_id), std::move(*folder),
                                                std::move(*uids), *flag, *value);
  // No converter is passed, because the operation has just success or failure to report.
  co_return answer_from(std::move(done));
}

// The form for a single message. It calls the IMAP layer directly with the session context, so
// unlike the list form above it does not pass the mail cache along.
boost::asio::awaitable<CommandAnswer> mail_set_flag_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto folder = call.args().text("folder");
  if (!folder) co_return std::move(folder).error();
  auto uid = call.args().u32("uid");
  if (!uid) co_return std::move(uid).error();
  auto flag = call.args().record("flag", imap::message_flag_from_json);
  if (!flag) co_return std::move(flag).error();
  auto value = call.args().boolean("value");
  if (!value) co_return std::move(value).error();
  // The uid, flag and value are passed by dereference without a move, while the strings are given
  // away.
  auto done = co_await imap::message_set_flag(session_context(**engine), std::move(*account_id), std::move(*folder),
                                              *uid, *flag, *value);
  co_return answer_from(std::move(done));
}

// Follows the list form of the flag command, but the keyword is free text: it is read as a plain
// string and no parser checks it in this row.
boost::asio::awaitable<CommandAnswer> mail_set_keyword_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto folder = call.args().text("folder");
  if (!folder) co_return std::move(folder).error();
  auto uids = call.args().u32_list("uids");
  if (!uids) co_return std::move(uids).error();
  auto keyword = call.args().text("keyword");
  if (!keyword) co_return std::move(keyword).error();
  auto value = call.args().boolean("value");
  if (!value) co_return std::move(value).error();
  // The value goes last, after the keyword, and says which way the change runs for the whole list.
  auto done = co_await mail::messages_set_keyword(mail_context(**engine), std::move(*account_id), std::move(*folder),
                                                  std::move(*uids), std::move(*keyword), *value);
  co_return answer_from(std::move(done));
}

// The destination is a record with its own parser instead of a folder name, so the kinds of target
// are defined by move_target_from_json and this row needs no change when they do.
boost::asio::awaitable<CommandAnswer> mail_move_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto folder = call.args().text("folder");
  if (!folder) co_return std::move(folder).error();
  auto uids = call.args().u32_list("uids");
  if (!uids) co_return std::move(uids).error();
  auto target = call.args().record("target", imap::move_target_from_json);
  if (!target) co_return std::move(target).error();
  auto moved = co_await mail::move_messages(mail_context(**engine), std::move(*account_id), std::move(*folder),
                                            std::move(*uids), std::move(*target));
  // Unlike the marking rows, a successful move answers with a report, which needs a converter to
  // become JSON.
  co_return answer_from(std::move(moved), [](const imap::MoveReport& report) {
    return boost::json::value(imap::move_report_to_json(report));
  });
}

}  // namespace

// "mail_set_flags" and "mail_set_flag" differ by one letter but take different arguments, "uids"
// and "uid", so swapping their handlers would make the argument reading fail.
void add_marks_command_rows(CommandTable& table) {
  table.add_async("mail_set_flags", mail_set_flags_row);
  table.add_async("mail_set_flag", mail_set_flag_row);
  table.add_async("mail_set_keyword", mail_set_keyword_row);
  table.add_async("mail_move", mail_move_row);
}

}  // namespace mervok
