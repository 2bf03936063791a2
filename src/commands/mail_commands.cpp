// Rows of the message-list and history commands: each reads its arguments, borrows the mail
// cache and the IMAP sessions of the Engine and runs the body of the mail cache.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/mail/folder_sync.hpp"
#include "engine/mail/history.hpp"

namespace mervok {
namespace {

// Pairs the mail cache with a fresh session context, for the operations that need the cached list
// and the server together.
mail::MailContext mail_context(Engine& engine) { return mail::MailContext{engine.mail_cache, session_context(engine)}; }

// The converter for a result that is already the answer's text: it hands the string through
// unchanged.
std::string same(std::string text) { return text; }

// Answers with ready text instead of a JSON value built here. The limit is required and goes on as
// given, with no cap applied in this row.
boost::asio::awaitable<CommandAnswer> mail_messages_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto folder = call.args().text("folder");
  if (!folder) co_return std::move(folder).error();
  auto limit = call.args().u32("limit");
  if (!limit) co_return std::move(limit).error();
  auto listed =
      co_await mail::mail_messages(mail_context(**engine), std::move(*account_id), std::move(*folder), *limit);
  co_return text_answer_from(std::move(listed), same);
}

// Reads from the mail cache alone, with no session context and nothing awaited. It is still a
// coroutine because of co_return, which is why it is registered with add_async.
boost::asio::awaitable<CommandAnswer> mail_cached_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto folder = call.args().text("folder");
  if (!folder) co_return std::move(folder).error();
  co_return json_text_answer(mail::mail_cached((*engine)->mail_cache, *account_id, *folder));
}

// The progress channel is taken before the Engine and the arguments, so a call without a usable
// channel ends before anything else is looked at.
boost::asio::awaitable<CommandAnswer> mail_history_row(CommandContext& call) {
  auto sink = call.channel("onProgress");
  if (!sink) co_return std::move(sink).error();
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto folder = call.args().text("folder");
  if (!folder) co_return std::move(folder).error();
  auto since = call.args().optional_text("since");
  if (!since) co_return std::move(since).error();
  auto job = call.args().text("job");
  if (!job) co_return std::move(job).error();
  // The channel moves into the closure and the closure into mail_history, so the fetch owns its
  // way of reporting and does not depend on this row's local variables.
  mail::HistoryProgressSink progress = [send = std::move(*sink)](const boost::json::value& message) { send(message); };
  auto fetched = co_await mail::mail_history(mail_context(**engine), std::move(*account_id), std::move(*folder),
                                             std::move(*since), std::move(*job), std::move(progress));
  co_return answer_from(std::move(fetched), mail::history_result_value);
}

// A plain function, since nothing is awaited. It reads the same "job" argument as mail_history,
// and once that is read it answers null, so the caller does not learn from the answer whether such
// a job was running.
CommandAnswer mail_history_cancel_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  auto job = call.args().text("job");
  if (!job) return std::move(job).error();
  mail::mail_history_cancel((*engine)->mail_cache, *job);
  return CommandAnswer(std::in_place_type<boost::json::value>, nullptr);
}

}  // namespace

// The cancel row returns its answer directly and so needs add_sync; the others return awaitables.
void add_mail_command_rows(CommandTable& table) {
  table.add_async("mail_messages", mail_messages_row);
  table.add_async("mail_cached", mail_cached_row);
  table.add_async("mail_history", mail_history_row);
  table.add_sync("mail_history_cancel", mail_history_cancel_row);
}

}  // namespace mervok
