// Rows of the draft commands: each reads its arguments, then runs the drafts' file work on the
// blocking pool (DraftsState::run), so a synced 40 MiB attachment never holds up a worker, and
// emits "drafts-changed" after the commands that change what the drafts list shows.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/drafts/draft_attachments.hpp"
#include "engine/drafts/draft_operations.hpp"

namespace mervok {
namespace {

// Depends on the order of kDraftKindNames: index 0 is manual, and any other index becomes auto_. A
// third name added to that list would be read as auto_ until this line changes.
JsonResult<DraftKind> read_draft_kind(const boost::json::value& v) {
  auto index = json_as_choice(v, kDraftKindNames);
  if (!index) return index.error();
  return *index == 0 ? DraftKind::manual : DraftKind::auto_;
}

// "drafts-changed" with an empty payload to every window.
Status emit_drafts_changed(CommandHost& host) { return host.emit(kDraftsChangedEvent, nullptr); }

// The event after a change; a failed emission is of no interest.
void notify_drafts_changed(CommandHost& host) { (void)emit_drafts_changed(host); }

// For commands with nothing to return: success becomes a JSON null, failure keeps its EngineError.
CommandAnswer null_answer(Status done) {
  if (!done) return CommandAnswer(std::in_place_type<EngineError>, std::move(done).error());
  return CommandAnswer(std::in_place_type<boost::json::value>, nullptr);
}

// Reads the window before the engine, so a caller that is not a window gets that failure first.
// Unlike load, discard and delete, this row sends no "drafts-changed" itself.
boost::asio::awaitable<CommandAnswer> draft_save_row(CommandContext& call) {
  auto window = call.calling_window();
  if (!window) co_return std::move(window).error();
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto draft = call.args().record("draft", draft_document_from_json);
  if (!draft) co_return std::move(draft).error();
  auto kind = call.args().record("kind", read_draft_kind);
  if (!kind) co_return std::move(kind).error();
  // A reference into the engine, which therefore has to outlive the job on the blocking pool.
  DraftsState& store = (*engine)->drafts;
  // The job runs on another thread, so it owns the draft and the label and shares the store alone
  // by reference. It is mutable because the draft is moved out of it, so it can be run just once.
  auto work = [&store, draft = std::move(*draft), kind = *kind, label = std::move(*window)]() mutable {
    return draft_save(store, std::move(draft), kind, label);
  };
  Result<std::string> saved = co_await store.run(std::move(work));
  // The page gets an object with the single key "savedAt", not the bare text.
  co_return answer_from(std::move(saved), [](std::string saved_at) {
    boost::json::object o;
    o["savedAt"] = saved_at;
    return boost::json::value(std::move(o));
  });
}

// Passes the window's label along with the id, so the store knows which window is loading the
// draft. A successful load is announced like a change.
boost::asio::awaitable<CommandAnswer> draft_load_row(CommandContext& call) {
  auto window = call.calling_window();
  if (!window) co_return std::move(window).error();
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto draft_id = call.args().text("draftId");
  if (!draft_id) co_return std::move(draft_id).error();
  DraftsState& store = (*engine)->drafts;
  // Needs no mutable: id and label are handed over as they are, nothing is moved out.
  auto work = [&store, id = std::move(*draft_id), label = std::move(*window)] { return draft_load(store, id, label); };
  Result<LoadedDraft> loaded = co_await store.run(std::move(work));
  // A failed load sends no event. The test has to come before loaded is moved into the answer
  // below.
  if (loaded) notify_drafts_changed(call.host());
  co_return answer_from(std::move(loaded),
                        [](const LoadedDraft& l) { return boost::json::value(loaded_draft_to_json(l)); });
}

// Takes no arguments, so a missing engine is the one failure before the listing itself; the job
// captures just the store.
boost::asio::awaitable<CommandAnswer> drafts_list_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  DraftsState& store = (*engine)->drafts;
  auto work = [&store] { return drafts_list(store); };
  Result<std::vector<DraftSummary>> listed = co_await store.run(std::move(work));
  co_return answer_from(std::move(listed), [](const std::vector<DraftSummary>& summaries) {
    return boost::json::value(draft_summaries_to_json(summaries));
  });
}

// Same steps as draft_delete_row; the two differ in the operation they run on the store.
boost::asio::awaitable<CommandAnswer> draft_discard_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto draft_id = call.args().text("draftId");
  if (!draft_id) co_return std::move(draft_id).error();
  DraftsState& store = (*engine)->drafts;
  auto work = [&store, id = std::move(*draft_id)] { return draft_discard(store, id); };
  Status discarded = co_await store.run(std::move(work));
  // Sent after the work on the blocking pool has finished, so a window that lists the drafts again
  // on this event finds the change already made.
  if (discarded) notify_drafts_changed(call.host());
  co_return null_answer(std::move(discarded));
}

// Answers null on success, like the discard, and tells the windows when the deletion succeeded,
// not when it failed.
boost::asio::awaitable<CommandAnswer> draft_delete_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto draft_id = call.args().text("draftId");
  if (!draft_id) co_return std::move(draft_id).error();
  DraftsState& store = (*engine)->drafts;
  auto work = [&store, id = std::move(*draft_id)] { return draft_delete(store, id); };
  Status deleted = co_await store.run(std::move(work));
  if (deleted) notify_drafts_changed(call.host());
  co_return null_answer(std::move(deleted));
}

// The attachment's content arrives as text in the "data" argument. All four texts are read before
// the job starts, so a missing one leaves the store untouched.
boost::asio::awaitable<CommandAnswer> draft_attachment_put_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto draft_id = call.args().text("draftId");
  if (!draft_id) co_return std::move(draft_id).error();
  auto name = call.args().text("name");
  if (!name) co_return std::move(name).error();
  auto mime_type = call.args().text("mimeType");
  if (!mime_type) co_return std::move(mime_type).error();
  auto data = call.args().text("data");
  if (!data) co_return std::move(data).error();
  DraftsState& store = (*engine)->drafts;
  // On the right of each "=" the name means the argument's result outside, on the left the string
  // owned by the job. Moving spares a second copy of the content, which can be large.
  auto work = [&store, id = std::move(*draft_id), name = std::move(*name), mime_type = std::move(*mime_type),
               data = std::move(*data)]() mutable {
    // Name and type are moved out, hence the mutable above; data is passed as it is and stays
    // owned by the job during the call.
    return draft_attachment_put(store, id, std::move(name), std::move(mime_type), data);
  };
  Result<DraftAttachmentRef> stored = co_await store.run(std::move(work));
  co_return answer_from(std::move(stored), [](const DraftAttachmentRef& ref) {
    return boost::json::value(draft_attachment_ref_to_json(ref));
  });
}

// Both ids are required, and the row changes nothing in the list, so no event follows.
boost::asio::awaitable<CommandAnswer> draft_attachment_get_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto draft_id = call.args().text("draftId");
  if (!draft_id) co_return std::move(draft_id).error();
  auto attachment_id = call.args().text("attachmentId");
  if (!attachment_id) co_return std::move(attachment_id).error();
  DraftsState& store = (*engine)->drafts;
  auto work = [&store, id = std::move(*draft_id), attachment = std::move(*attachment_id)] {
    return draft_attachment_get(store, id, attachment);
  };
  Result<std::string> data = co_await store.run(std::move(work));
  // The content goes back as a bare JSON string, without an object around it.
  co_return answer_from(std::move(data), [](std::string text) { return boost::json::value(text); });
}

}  // namespace

// Each name has to be in the catalogue as asynchronous and may be added once; otherwise the
// program stops at startup of the table.
void add_draft_command_rows(CommandTable& table) {
  table.add_async("draft_save", draft_save_row);
  table.add_async("draft_load", draft_load_row);
  table.add_async("drafts_list", drafts_list_row);
  table.add_async("draft_discard", draft_discard_row);
  table.add_async("draft_delete", draft_delete_row);
  table.add_async("draft_attachment_put", draft_attachment_put_row);
  table.add_async("draft_attachment_get", draft_attachment_get_row);
}

}  // namespace mervok
