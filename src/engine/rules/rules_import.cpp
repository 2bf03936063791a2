/*
 * Compares the rules of an import file with the user's own and adds the chosen ones to the rule
 * list. Both commands parse the file text, find the account and load the rules before any server
 * work. The preview then describes each item in a JSON reply, while the commit runs its selections
 * one after another, collecting rules, created folders and error texts in a shared CommitState,
 * and saves the collected rules in a single update. Selections refer to items by position, so the
 * commit must receive the same file content as the preview that produced the indexes.
 */
#include "engine/rules/rules_import.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <boost/json/array.hpp>

#include "engine/imap/folder_names.hpp"
#include "engine/imap/folder_ops.hpp"
#include "engine/rules/rules_store.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

namespace mervok {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The result points into the rule's own action list and is valid only as long as that rule is.
// Null means that the rule moves nothing and needs no folder.
const PortableMoveTo* first_move(const PortableRule& rule) {
  for (const auto& a : rule.actions) {
    if (const auto* move = std::get_if<PortableMoveTo>(&a)) return move;
  }
  return nullptr;
}

boost::json::value text_or_null(const std::optional<std::string>& text) {
  return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

}  // namespace

const imap::ImapFolder* folder_match_segments(const std::vector<imap::ImapFolder>& folders,
                                              const std::vector<std::string>& wanted) {
  // The wanted segments are lowered once, ahead of the loop, instead of once per folder.
  std::vector<std::string> lowered;
  lowered.reserve(wanted.size());
  for (const auto& w : wanted) lowered.push_back(to_lower(w));
  for (const auto& folder : folders) {
    if (!folder.selectable) continue;
    const auto segments = imap::folder_path_segments(folder.path, folder.delimiter);
    // Depth must agree as well as names: wanted "clients", "PARIS" matches a folder with the
    // segments "Clients", "Paris", but not "Clients" alone.
    if (segments.size() != lowered.size()) continue;
    if (std::ranges::equal(segments, lowered,
                           [](const std::string& s, const std::string& w) { return to_lower(s) == w; })) {
      // The pointer goes into the caller's vector, so it must be used before that vector is
      // changed or destroyed.
      return &folder;
    }
  }
  return nullptr;
}

// Existing rules count because rule_to_portable works from the delimiters of the listed folders.
// Items that could not be read have no rule and ask for nothing.
bool import_preview_needs_folders(const std::vector<ImportItem>& items, const std::vector<Rule>& rules) {
  if (!rules.empty()) return true;
  return std::ranges::any_of(
      items, [](const ImportItem& item) { return item.rule() != nullptr && first_move(*item.rule()) != nullptr; });
}

// Works only on data already read and awaits nothing. When the listing failed, `listed.folders` is
// empty, so each "matchedPath" is null and "foldersError" tells why.
boost::json::object import_preview_reply(const std::vector<ImportItem>& items, const std::vector<Rule>& rules,
                                         std::string_view account_id, bool read_only, const PreviewFolders& listed) {
  FolderDelimiterMap delimiters;
  folder_delimiter_map(delimiters, listed.folders);

  // The account's own rules by signature; a later rule with the same signature names it.
  std::map<std::string, std::string, std::less<>> known;
  for (const auto& rule : rules) {
    // Rules of other accounts cannot make an item "identical", but they can still make it
    // "sameName", since the name list below covers all rules.
    if (!rule_concerns_account(rule, account_id)) continue;
    auto portable = rule_to_portable(rule, delimiters);
    if (const auto* p = std::get_if<PortableRule>(&portable))
      known.insert_or_assign(portable_rule_signature(*p), rule.name);
  }
  // Kept parallel to `rules`: the same index is used in both further down, so no rule may be
  // skipped here.
  std::vector<std::string> trimmed_names;
  trimmed_names.reserve(rules.size());
  for (const auto& rule : rules) trimmed_names.push_back(to_lower(trim_white_space(rule.name)));

  std::map<std::string, std::string, std::less<>> earlier;  // signature -> label of the first item
  boost::json::array out_items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ImportItem& item = items[i];
    boost::json::object o;
    o["index"] = i;
    o["name"] = item.label;
    const PortableRule* rule = item.rule();
    // An unreadable item carries the same keys as a readable one, with null in place of what is
    // unknown, so the reader of the reply finds one shape.
    if (rule == nullptr) {
      o["error"] = *item.error();
      o["rule"] = nullptr;
      o["duplicate"] = nullptr;
      o["duplicateOf"] = nullptr;
      o["folder"] = nullptr;
      out_items.push_back(std::move(o));
      continue;
    }
    const std::string signature = portable_rule_signature(*rule);
    std::optional<std::string> duplicate;
    std::optional<std::string> duplicate_of;
    // The strongest match wins: a rule already on the account, then an earlier item of the file,
    // then a mere equality of names. An item that fits both of the first two is reported as
    // "identical".
    if (auto k = known.find(signature); k != known.end()) {
      duplicate = "identical";
      duplicate_of = k->second;
    } else if (auto e = earlier.find(signature); e != earlier.end()) {
      duplicate = "file";
      duplicate_of = e->second;
    } else {
      const std::string label = to_lower(item.label);
      for (std::size_t r = 0; r < rules.size(); ++r) {
        if (trimmed_names[r] == label) {
          duplicate = "sameName";
          duplicate_of = rules[r].name;
          break;
        }
      }
    }
    // Done after the lookup, so an item does not match itself. try_emplace keeps the first label:
    // of three equal items not already known, the second and third are both "file" duplicates of
    // the first.
    earlier.try_emplace(signature, item.label);
    o["error"] = nullptr;
    o["rule"] = portable_rule_to_value(*rule);
    o["duplicate"] = text_or_null(duplicate);
    o["duplicateOf"] = text_or_null(duplicate_of);
    if (const auto* move = first_move(*rule)) {
      boost::json::object f;
      boost::json::array wanted;
      for (const auto& s : move->folder) wanted.emplace_back(s);
      f["wanted"] = std::move(wanted);
      f["label"] = join(move->folder, " / ");
      const auto* matched = folder_match_segments(listed.folders, move->folder);
      f["matchedPath"] = matched != nullptr ? boost::json::value(matched->path) : boost::json::value(nullptr);
      o["folder"] = std::move(f);
    } else {
      o["folder"] = nullptr;
    }
    out_items.push_back(std::move(o));
  }

  // Only selectable folders are offered, which agrees with has_selectable_path, the test a chosen
  // path must pass in the commit.
  std::vector<imap::ImapFolder> selectable;
  std::ranges::copy_if(listed.folders, std::back_inserter(selectable),
                       [](const imap::ImapFolder& f) { return f.selectable; });
  boost::json::object reply;
  reply["readOnly"] = read_only;
  reply["items"] = std::move(out_items);
  reply["folders"] = imap::folders_to_json(selectable);
  reply["foldersError"] = text_or_null(listed.error);
  return reply;
}

runtime::Task<Result<boost::json::object>> rules_import_preview(ImportPreviewContext ctx, std::string content,
                                                                std::string account_id) {
  auto items = portable_rules_parse(content);
  if (!items) co_return std::move(items).error();
  // The text is no longer needed; a large file is not kept across the listing.
  std::string().swap(content);
  auto account = account_find(ctx.sessions.accounts, account_id);
  if (!account) co_return std::move(account).error();
  auto rules = rules_load(ctx.rules);
  if (!rules) co_return std::move(rules).error();
  PreviewFolders listed;
  if (import_preview_needs_folders(*items, *rules)) {
    auto folders = co_await imap::list_folders(ctx.sessions, account_id);
    if (folders) {
      listed.folders = std::move(*folders);
    } else {
      // A failed listing does not end the preview; the items are still described, without matched
      // folders.
      listed.error = folders.error().message;
    }
  }
  co_return import_preview_reply(*items, *rules, account_id, account->read_only, listed);
}

}  // namespace mervok

namespace mervok {
namespace {

struct PendingRule {
  // Points into the item list held by rules_import_commit, which must stay unchanged until the
  // rules are saved.
  const PortableRule* item;
  std::optional<std::string> path;  // the move's server path, when the rule moves
};

std::string segments_label(const std::vector<std::string>& segments) { return join(segments, " / "); }

// What one call keeps between its selections.
struct CommitState {
  // Indexes already handled, whether they succeeded or not.
  std::set<std::uint64_t> met;
  std::map<std::string, std::string, std::less<>> created;  // lower-cased segments -> path
  // Empty until a selection first needs it, and emptied again by obtain_folder.
  std::optional<std::vector<imap::ImapFolder>> listed;      // for selections naming a folder
  std::vector<PendingRule> pending;
  boost::json::array folders_created;
  boost::json::array errors;
};

// The path is compared exactly, unlike the case-blind match on segments, because it is a server
// path and not a name from the file.
bool has_selectable_path(const std::vector<imap::ImapFolder>& folders, std::string_view path) {
  return std::ranges::any_of(folders, [&](const imap::ImapFolder& f) { return f.selectable && f.path == path; });
}

// The folder for the segments, found or created; the error's message otherwise.
runtime::Task<Result<std::string>> obtain_folder(const ImportCommitContext& ctx, const std::string& account_id,
                                                 const std::vector<std::string>& segments, CommitState& state) {
  // Lower-cased like the comparison in folder_match_segments, so two items naming "Clients" and
  // "clients" share one folder.
  const std::string key = to_lower(join(segments, "/"));
  // A folder obtained earlier in this call is reused without another listing or a second CREATE.
  if (auto known = state.created.find(key); known != state.created.end()) co_return known->second;
  if (auto writable = account_writable_check(ctx.sessions.accounts, account_id); !writable) {
    co_return std::move(writable).error();
  }
  auto listed = co_await imap::list_folders(ctx.sessions, account_id);
  if (!listed) co_return std::move(listed).error();
  std::string path;
  if (const auto* existing = folder_match_segments(*listed, segments)) {
    path = existing->path;
  } else {
    auto wanted = imap::folder_path_for_create(*listed, segments);
    if (!wanted) co_return std::move(wanted).error();
    // The path is copied into the operation because `wanted` is still needed afterwards to check
    // the new listing.
    imap::SessionOperation<void> create = [path = *wanted, limit = ctx.create_limit](imap::ImapSession& session) {
      return imap::create_folder_op(session, path, imap::FolderOpOptions{limit});
    };
    Status made = co_await imap::with_session_once<void>(ctx.sessions, account_id, std::move(create));
    // The next listing decides: a refused CREATE of a folder that exists after all still counts.
    auto after = co_await imap::list_folders(ctx.sessions, account_id);
    if (!after) co_return std::move(after).error();
    // A listed path is a success whatever CREATE answered. If it is absent, the error of the
    // failed CREATE is returned, or the text below when CREATE reported success.
    if (!has_selectable_path(*after, *wanted)) {
      if (!made) co_return std::move(made).error();
      co_return error_new(ErrorCode::server_refused, "Le serveur n’a pas créé le dossier.");
    }
    path = std::move(*wanted);
  }
  state.folders_created.emplace_back(segments_label(segments));
  state.created.insert_or_assign(key, path);
  // The cached listing may be older than the new folder. Without the reset, a later selection
  // naming that folder by its path would be told that it no longer exists.
  state.listed.reset();
  co_return path;
}

// A selection ends as one pending rule or one error text, or leaves no trace when its index was
// already met. Errors go into the state instead of being returned, so one bad selection does not
// stop the next.
runtime::Task<void> handle_selection(const ImportCommitContext& ctx, const std::string& account_id,
                                     const std::vector<ImportItem>& items, const ImportSelection& selection,
                                     CommitState& state) {
  // The first selection of an index wins, even if it failed or a later one names another folder.
  // This keeps a rule from being imported twice in one call.
  if (!state.met.insert(selection.index).second) co_return;
  // Must come before the indexing below. In a file of 3 rules, index 2 is the last valid one and 3
  // gives the error.
  if (selection.index >= items.size()) {
    state.errors.emplace_back("Une règle choisie ne figure pas dans le fichier.");
    co_return;
  }
  const ImportItem& item = items[selection.index];
  if (item.error() != nullptr) {
    state.errors.emplace_back(fmt::format("{} : {}", item.label, *item.error()));
    co_return;
  }
  const PortableRule* rule = item.rule();
  const PortableMoveTo* move = first_move(*rule);
  if (move == nullptr) {
    state.pending.push_back({rule, std::nullopt});
    co_return;
  }
  // Tested before `folder`, so createFolder wins when a selection gives both.
  if (selection.create_folder) {
    auto path = co_await obtain_folder(ctx, account_id, move->folder, state);
    if (!path) {
      state.errors.emplace_back(fmt::format("{} : dossier « {} » non créé. {}", item.label,
                                            segments_label(move->folder), path.error().message));
    } else {
      state.pending.push_back({rule, std::move(*path)});
    }
    co_return;
  }
  if (selection.folder) {
    // One listing serves the selections that name a folder. After a failure nothing is cached, so
    // the next such selection asks the server again.
    if (!state.listed) {
      auto listed = co_await imap::list_folders(ctx.sessions, account_id);
      if (!listed) {
        state.errors.emplace_back(fmt::format("{} : {}", item.label, listed.error().message));
        co_return;
      }
      state.listed = std::move(*listed);
    }
    // The path was chosen before this call, so it is checked against a listing made during it.
    if (has_selectable_path(*state.listed, *selection.folder)) {
      state.pending.push_back({rule, *selection.folder});
    } else {
      state.errors.emplace_back(fmt::format("{} : le dossier choisi n’existe plus sur ce compte.", item.label));
    }
    co_return;
  }
  state.errors.emplace_back(
      fmt::format("{} : aucun dossier choisi pour « {} ».", item.label, segments_label(move->folder)));
}

// The copy gets its own id, belongs to the receiving account alone and starts disabled, with no
// active_since.
Rule imported_rule(const PendingRule& pending, const std::string& account_id, std::string name) {
  Rule rule = portable_rule_candidate(*pending.item);
  rule.id = "rule-" + uuid_v4();
  rule.name = std::move(name);
  rule.enabled = false;
  rule.accounts = {account_id};
  rule.active_since.reset();
  for (auto& a : rule.actions) {
    if (auto* move = std::get_if<action::MoveTo>(&a); move != nullptr && pending.path) move->folder = *pending.path;
  }
  return rule;
}

}  // namespace

std::string import_rule_name(const std::vector<std::string>& names, std::string_view name) {
  std::string trimmed(trim_white_space(name));
  if (rule_name_is_free(names, trimmed)) return trimmed;
  // `base` is a view into `trimmed`, which must outlive it. With "Factures" and "Factures
  // (importée)" taken, the loop starts at 2 and gives "Factures (importée 2)".
  const std::string_view base = utf8_prefix(trimmed, 100);
  std::string candidate = fmt::format("{} (importée)", base);
  // Each taken name rules out at most one suffix, so this ends within names.size() + 2 tries.
  for (std::size_t n = 2; !rule_name_is_free(names, candidate); ++n) {
    candidate = fmt::format("{} (importée {})", base, n);
  }
  return candidate;
}

// Only the shape is checked here. Whether an index lies within the file is decided by
// handle_selection, which has the items.
JsonResult<std::vector<ImportSelection>> import_selections_from_value(const boost::json::value& v) {
  return json_as_list<ImportSelection>(v, [](const boost::json::value& e) -> JsonResult<ImportSelection> {
    return json_as_record(e, [](const boost::json::object& o) -> JsonResult<ImportSelection> {
      ImportSelection s;
      auto index = json_required<std::uint64_t>(o, "index");
      if (!index) return index.error();
      s.index = *index;
      auto folder = json_optional<std::string>(o, "folder");
      if (!folder) return folder.error();
      s.folder = std::move(*folder);
      auto create = json_or<bool>(o, "createFolder", false);
      if (!create) return create.error();
      s.create_folder = *create;
      return s;
    });
  });
}

runtime::Task<Result<boost::json::object>> rules_import_commit(ImportCommitContext ctx, std::string content,
                                                               std::string account_id,
                                                               std::vector<ImportSelection> selections) {
  auto items = portable_rules_parse(content);
  if (!items) co_return std::move(items).error();
  // Swapping with an empty temporary releases the buffer, which clear() need not do. The parsed
  // items must therefore not refer to this text.
  std::string().swap(content);
  auto account = account_find(ctx.sessions.accounts, account_id);
  if (!account) co_return std::move(account).error();
  // Loaded before the selections so that a rule list that cannot be read ends the command before a
  // folder is created. It is also the list replied when nothing is saved.
  auto loaded = rules_load(ctx.rules);
  if (!loaded) co_return std::move(loaded).error();

  CommitState state;
  // Handled strictly in turn, because each selection may use the folders and the listing left in
  // the state by those before it.
  for (const auto& selection : selections) {
    co_await handle_selection(ctx, account_id, *items, selection, state);
  }

  boost::json::array imported;
  std::vector<Rule> rules = std::move(*loaded);
  if (!state.pending.empty()) {
    // The list as it stands when saving: a rule saved by another command while this call
    // waited on the server is kept, and the new names are chosen against it.
    auto saved = rules_update_all(ctx.rules, [&](std::vector<Rule> stored) -> Result<std::vector<Rule>> {
      // Starting from empty keeps the names from doubling should the callback be run again.
      imported.clear();
      std::vector<std::string> names;
      names.reserve(stored.size() + state.pending.size());
      for (const auto& r : stored) names.push_back(r.name);
      for (const auto& pending : state.pending) {
        std::string name = import_rule_name(names, pending.item->name);
        // Names given in this batch count as taken too: two items called "Factures" become
        // "Factures" and "Factures (importée)" when neither name is in use.
        names.push_back(name);
        imported.emplace_back(name);
        stored.push_back(imported_rule(pending, account_id, std::move(name)));
      }
      return stored;
    });
    if (!saved) co_return std::move(saved).error();
    rules = std::move(*saved);
  }
  // The reply is a success even if no selection could be imported; the reasons are then in
  // "errors".
  boost::json::object reply;
  reply["imported"] = std::move(imported);
  reply["foldersCreated"] = std::move(state.folders_created);
  reply["errors"] = std::move(state.errors);
  reply["rules"] = rules_to_value(rules);
  co_return reply;
}

}  // namespace mervok
