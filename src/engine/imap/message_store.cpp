/*
 * Sets or clears one flag or keyword on messages through UID STORE. The list operations select the
 * folder, check that it can be written and, where needed, that it keeps the flag, then send the
 * UIDs chunk by chunk. The single-message path shares only the command builder with them: it runs
 * SELECT and STORE directly under one limit. Selection always comes first, because a UID has
 * meaning only within the selected folder. The chunking helper also serves the message move.
 */
#include "engine/imap/message_store.hpp"

#include <array>

#include "engine/imap/examine.hpp"
#include "engine/mime/keywords.hpp"

namespace mervok::imap {
namespace {

// The order must match the enumerators of MessageFlag: message_flag_from_json casts an index in
// this array straight to the enum.
constexpr std::array<std::string_view, 3> kFlagNames = {"seen", "flagged", "important"};

// The silent reply form asks the server not to send back the new flags of each message. Add and
// remove leave a message's other flags as they are.
Command store_command(const std::vector<std::uint32_t>& uids, std::string flag, bool value) {
  return Store{Addressing::uid,
               SequenceSet::of(uids),
               value ? StoreMode::add : StoreMode::remove,
               StoreReply::silent,
               {std::move(flag)}};
}

Task<Result<FolderSelection>> select_step(ImapSession& session, std::string folder) {
  co_return co_await select_folder(session, std::move(folder));
}

// The chunks in order; the first refusal ends them, those before it staying stored. FETCH
// answers a server sends all the same are read and dropped (the default retention).
Task<Status> store_chunks(ImapSession& session, const std::vector<std::uint32_t>& uids, std::string flag, bool value,
                          runtime::Duration limit) {
  // The temporary vector of chunks lives until the loop ends, so the chunk reference stays valid
  // across the co_await.
  for (const auto& chunk : uid_chunks(uids)) {
    // The flag is copied, not moved, because every later chunk needs it again.
    Command store = store_command(chunk, flag, value);
    // Each chunk gets the full limit anew. When it runs out, run_with_limit closes the session, so
    // the caller cannot go on using that connection.
    auto stored = co_await run_with_limit(session, limit, std::move(store));
    if (!stored) co_return map_server_refusal(stored.error());
  }
  co_return Status();
}

// The SELECT under its own limit, and the refusal of a folder opened read-only.
Task<Result<FolderSelection>> select_for_writing(ImapSession& session, std::string folder, runtime::Duration limit) {
  auto step = select_step(session, std::move(folder));
  auto selected = co_await within_limit(session, limit, std::move(step));
  if (!selected) co_return selected.error();
  // The selection itself succeeded here, so the session stays on this folder even though the
  // caller receives an error.
  if (selected->opened_read_only) co_return folder_read_only_error();
  co_return selected;
}

// Neither the read-only state nor the permanent flags are looked at. Both commands count against
// the single limit that store_flag_op puts around this task.
Task<Status> store_flag_steps(ImapSession& session, std::string folder, std::uint32_t uid, MessageFlag flag,
                              bool value) {
  Command select = MailboxCommand{MailboxVerb::select, std::move(folder)};
  auto selected = co_await session.run(std::move(select));
  if (!selected) co_return map_imap_error(selected.error());
  Command store = store_command({uid}, std::string(message_flag_imap(flag)), value);
  auto stored = co_await session.run(std::move(store));
  if (!stored) co_return map_imap_error(stored.error());
  co_return Status();
}

}  // namespace

JsonResult<MessageFlag> message_flag_from_json(const boost::json::value& value) {
  if (const auto* object = value.if_object()) {
    // The size is tested first, since begin() may not be dereferenced on an empty object.
    if (object->size() != 1 || !object->begin()->value().is_null()) {
      return json_invalid_value(value, "a mark name or an object with one null member");
    }
    const boost::json::string_view key = object->begin()->key();
    for (std::size_t i = 0; i < kFlagNames.size(); ++i) {
      // For example, {"flagged": null} matches at index 1, which is MessageFlag::flagged.
      if (key == kFlagNames[i]) return static_cast<MessageFlag>(i);
    }
    return json_invalid_value(value, "seen, flagged or important");
  }
  auto chosen = json_as_choice(value, kFlagNames);
  if (!chosen) return chosen.error();
  // The position in kFlagNames becomes the enum value, as in the object form above.
  return static_cast<MessageFlag>(*chosen);
}

std::string_view message_flag_imap(MessageFlag flag) {
  switch (flag) {
    case MessageFlag::seen:
      return "\\Seen";
    case MessageFlag::flagged:
      return "\\Flagged";
    case MessageFlag::important:
      return "$Important";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast; the switch covers
  // all the named ones.
  return "\\Seen";
}

EngineError important_unsupported_error() {
  return error_new(code::keywords_unsupported, "Ce serveur n’accepte pas la mention « important » sur ce dossier.");
}

EngineError keywords_unsupported_error() {
  return error_new(code::keywords_unsupported,
                   "Ce serveur n’enregistre pas d’étiquettes personnalisées sur ce dossier.");
}

EngineError invalid_keyword_error() { return error_new(code::invalid_configuration, "Mot-clé d’étiquette invalide."); }

std::vector<std::vector<std::uint32_t>> uid_chunks(const std::vector<std::uint32_t>& uids) {
  std::vector<std::vector<std::uint32_t>> chunks;
  // The division rounds up: 401 UIDs give (401 + 199) / 200 = 3 chunks, while 400 give 599 / 200 =
  // 2, and an empty list gives 0.
  chunks.reserve((uids.size() + kChunkUids - 1) / kChunkUids);
  for (std::size_t at = 0; at < uids.size(); at += kChunkUids) {
    // The last chunk is cut at the end of the list: with 401 UIDs and at = 400, end is 401 and the
    // chunk holds one UID.
    const std::size_t end = std::min(uids.size(), at + kChunkUids);
    chunks.emplace_back(uids.begin() + static_cast<std::ptrdiff_t>(at),
                        uids.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return chunks;
}

Task<Status> store_flags_op(ImapSession& session, std::string folder, std::vector<std::uint32_t> uids, MessageFlag flag,
                            bool value, StoreOptions options) {
  auto selected = co_await select_for_writing(session, std::move(folder), options.select);
  if (!selected) co_return selected.error();
  const std::string imap_flag(message_flag_imap(flag));
  // A server answers OK to a STORE of a flag it does not keep, and keeps nothing (Dovecot on a
  // folder shared with the right to mark messages read only: PERMANENTFLAGS (\Seen)). The list
  // would show the mark until the next refresh, so the mark is refused before anything is sent.
  if (!flag_storable(*selected, imap_flag)) {
    // Only the important mark is a keyword, so only it gets the keyword error; seen and flagged
    // are system flags, and their refusal reads as a read-only folder.
    co_return flag == MessageFlag::important ? important_unsupported_error() : folder_read_only_error();
  }
  co_return co_await store_chunks(session, uids, imap_flag, value, options.chunk);
}

Task<Status> store_flag_op(ImapSession& session, std::string folder, std::uint32_t uid, MessageFlag flag, bool value,
                           StoreOptions options) {
  // This is a plain function that returns the task, not a coroutine. The session is held by
  // reference and must outlive that task.
  return within_limit(session, options.whole, store_flag_steps(session, std::move(folder), uid, flag, value));
}

Task<Status> store_keyword_op(ImapSession& session, std::string folder, std::vector<std::uint32_t> uids,
                              std::string keyword, bool value, StoreOptions options) {
  // The check comes ahead of the SELECT, so an invalid keyword leaves the session's current folder
  // selected.
  if (!mime::user_keyword_check(keyword)) co_return invalid_keyword_error();
  auto selected = co_await select_for_writing(session, std::move(folder), options.select);
  if (!selected) co_return selected.error();
  if (value && !flag_storable(*selected, keyword)) co_return keywords_unsupported_error();
  co_return co_await store_chunks(session, uids, std::move(keyword), value, options.chunk);
}

Task<Status> message_set_flag(SessionContext ctx, std::string account_id, std::string folder, std::uint32_t uid,
                              MessageFlag flag, bool value, StoreOptions options) {
  // An account that may not be written to is turned away before a session is requested.
  auto writable = account_writable_check(ctx.accounts, account_id);
  if (!writable) co_return writable.error();
  // The captures are copies, so the operation does not depend on this function's parameters. The
  // folder is passed on as a copy too, which leaves the captured one intact after a call.
  SessionOperation<void> operation = [folder, uid, flag, value, options](ImapSession& session) {
    return store_flag_op(session, folder, uid, flag, value, options);
  };
  co_return co_await with_session<void>(ctx, std::move(account_id), std::move(operation));
}

}  // namespace mervok::imap
