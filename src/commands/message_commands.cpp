// Rows of the message view and the attachment commands: the message is fetched on the
// account's session, then parsed, cleaned and written on the blocking pool, away from the
// network workers; remote images and the opening of a saved file come last.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/imap/message_fetch.hpp"
#include "engine/message/attachment_file.hpp"
#include "engine/message/message_view.hpp"
#include "engine/message/remote_images.hpp"
#include "runtime/blocking_pool.hpp"

namespace mervok {

// The default answers false, meaning not opened, so the attachment row goes on to reveal the file;
// the default reveal then does nothing.
boost::asio::awaitable<bool> CommandHost::open_file(std::filesystem::path) { co_return false; }
boost::asio::awaitable<void> CommandHost::reveal_file(std::filesystem::path) { co_return; }

namespace {

// Runs the work on the host's blocking pool, or in place without one.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> off_the_workers(CommandHost& host, F work) {
  // The work is held by value in this coroutine's frame, so it stays alive in both cases. Without
  // a pool it runs on the calling thread and blocks it until done.
  if (runtime::BlockingPool* pool = host.blocking_pool()) co_return co_await pool->run(std::move(work));
  co_return work();
}

// Owns the raw bytes and carries copies of the message's state, so it can run on another thread
// without reaching back into the row.
struct ViewJob {
  std::string raw;
  std::uint32_t uid;
  bool seen;
  bool flagged;
  html::RemoteImages remote;
  Result<message::MessageView> operator()() {
    auto built = message::message_view_build(raw, uid, seen, flagged, remote);
    raw = std::string();  // the raw message goes as soon as it is parsed
    return built;
  }
};

// Runs in three stages: fetch on the session, build the view off the workers, then load remote
// images if asked. A failure in the first two ends the command with that error.
boost::asio::awaitable<CommandAnswer> mail_message_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto folder = call.args().text("folder");
  if (!folder) co_return std::move(folder).error();
  auto uid = call.args().u32("uid");
  if (!uid) co_return std::move(uid).error();
  auto remote = call.args().optional_boolean("remoteImages");
  if (!remote) co_return std::move(remote).error();
  const bool remote_images = *remote;

  auto fetched =
      co_await imap::fetch_raw_message(session_context(**engine), std::move(*account_id), std::move(*folder), *uid);
  if (!fetched) co_return fetched.error();
  // Moving the bytes out leaves seen and flagged intact, so they can still be read. With
  // remoteImages true the page is built with placeholders for the later step to fill; with false
  // the images are blocked and that step is skipped.
  ViewJob job{std::move(fetched->bytes), *uid, fetched->seen, fetched->flagged,
              remote_images ? html::RemoteImages::placeholder : html::RemoteImages::block};
  auto built = co_await off_the_workers(call.host(), std::move(job));
  if (!built) co_return built.error();
  message::MessageView view = std::move(*built);
  // A message without an HTML part has nothing to fill in, even when images were asked for.
  if (remote_images && view.detail.html) {
    auto inlined =
        co_await message::remote_images_inline(std::move(*view.detail.html), std::move(view.remote_addresses));
    // The page was moved out for the call above, so it has to be put back here or the answer would
    // carry a moved-from string.
    view.detail.html = std::move(inlined.page);
    view.detail.remote_images_loaded = inlined.loaded;
    view.detail.blocked_remote_images = inlined.blocked;
  }
  co_return CommandAnswer(std::in_place_type<boost::json::value>, message::message_detail_to_json(view.detail));
}

// Carries the downloads folder as a result, error included, so a missing attachment is reported
// ahead of a missing folder.
struct SaveJob {
  std::string raw;
  std::uint64_t index;
  Result<std::filesystem::path> downloads;
  Result<message::SavedAttachment> operator()() {
    auto content = message::attachment_content(raw, index);
    // The raw message is dropped before the file is written, so content must not borrow from it.
    raw = std::string();
    if (!content) return content.error();
    if (!downloads) return message::attachment_storage_error();
    return message::attachment_save(*downloads, content->name, content->bytes);
  }
};

boost::asio::awaitable<CommandAnswer> mail_open_attachment_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto folder = call.args().text("folder");
  if (!folder) co_return std::move(folder).error();
  auto uid = call.args().u32("uid");
  if (!uid) co_return std::move(uid).error();
  auto index = call.args().u64("index");
  if (!index) co_return std::move(index).error();

  auto fetched =
      co_await imap::fetch_raw_message(session_context(**engine), std::move(*account_id), std::move(*folder), *uid);
  if (!fetched) co_return fetched.error();
  // The host is asked for the folder here, before the job leaves for the pool.
  SaveJob job{std::move(fetched->bytes), *index, call.host().downloads_dir()};
  auto saved = co_await off_the_workers(call.host(), std::move(job));
  if (!saved) co_return saved.error();
  // Three outcomes: a file that opens is not revealed; one that fails to open is revealed; one of
  // a kind that is not openable is revealed without trying to open it.
  bool opened = false;
  if (message::attachment_openable(saved->file_name)) opened = co_await call.host().open_file(saved->path);
  if (!opened) co_await call.host().reveal_file(saved->path);
  boost::json::object answer;
  // The name comes from the save result, so it matches the file on disk.
  answer["fileName"] = saved->file_name;
  answer["opened"] = opened;
  co_return CommandAnswer(std::in_place_type<boost::json::value>, std::move(answer));
}

}  // namespace

// Both rows await the fetch, so neither can be registered with add_sync.
void add_message_command_rows(CommandTable& table) {
  table.add_async("mail_message", mail_message_row);
  table.add_async("mail_open_attachment", mail_open_attachment_row);
}

}  // namespace mervok
