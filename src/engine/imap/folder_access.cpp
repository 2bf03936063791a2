/*
 * Finds out what can be done in a folder by asking the server for its capabilities and then
 * selecting the folder. Both steps run on one session under a shared time limit, and the answers
 * are gathered into a single FolderAccess. The account's own read-only mode is checked first and
 * ends the call before a session is requested.
 */
#include "engine/imap/folder_access.hpp"

#include <algorithm>

#include "engine/imap/examine.hpp"
#include "engine/imap/folder_select.hpp"

namespace mervok::imap {
namespace {

Task<Result<FolderAccess>> access_steps(ImapSession& session, std::string path) {
  Command capability = Capability{};
  Retention kept = keep_kinds<CapabilityData>();
  auto answered = co_await session.run(std::move(capability), std::move(kept));
  if (!answered) co_return map_imap_error(answered.error());
  FolderAccess access;
  for (const Response& response : answered->untagged) {
    // std::get throws on any other response type, so this loop depends on keep_kinds having kept
    // CapabilityData alone.
    for (const std::string& atom : std::get<CapabilityData>(response).capabilities) {
      access.supports_move = access.supports_move || atom == "MOVE";
      access.uidplus = access.uidplus || atom == "UIDPLUS";
    }
  }
  // The folder has to be opened with SELECT: EXAMINE is read-only by definition and would say
  // nothing about whether the folder can be written to.
  auto selected = co_await select_folder(session, std::move(path));
  if (!selected) co_return selected.error();
  access.read_only = selected->opened_read_only;
  access.keywords = flag_storable(*selected, "$Important");
  access.custom_keywords = custom_keywords_allowed(selected->permanent_flags);
  co_return access;
}

}  // namespace

boost::json::object folder_access_to_json(const FolderAccess& access) {
  boost::json::object o;
  o.emplace("readOnly", access.read_only);
  o.emplace("supportsMove", access.supports_move);
  o.emplace("uidplus", access.uidplus);
  o.emplace("keywords", access.keywords);
  o.emplace("customKeywords", access.custom_keywords);
  return o;
}

bool custom_keywords_allowed(const std::optional<std::vector<std::string>>& permanent_flags) {
  // A server that sends no PERMANENTFLAGS is taken to keep every flag, whereas an empty list
  // allows nothing new: absent gives true, {} gives false, {"\Seen", "\*"} gives true.
  if (!permanent_flags) return true;
  return std::find(permanent_flags->begin(), permanent_flags->end(), "\\*") != permanent_flags->end();
}

Task<Result<FolderAccess>> folder_access_op(ImapSession& session, std::string path, FolderOpOptions options) {
  return within_limit(session, options.limit, access_steps(session, std::move(path)));
}

Task<Result<FolderAccess>> folder_access(SessionContext ctx, std::string account_id, std::string path,
                                         FolderOpOptions options) {
  auto account = account_find(ctx.accounts, account_id);
  if (!account) co_return account.error();
  if (account->read_only) co_return FolderAccess{true, false, false, false, false};
  // The lambda owns the path and passes a copy on each call, so the operation stays callable after
  // its first run.
  SessionOperation<FolderAccess> operation = [path = std::move(path), options](ImapSession& session) {
    return folder_access_op(session, path, options);
  };
  co_return co_await with_session<FolderAccess>(ctx, std::move(account_id), std::move(operation));
}

}  // namespace mervok::imap
