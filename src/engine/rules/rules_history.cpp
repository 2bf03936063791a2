/*
 * Turns rule outcomes into history entries and keeps them as one JSON array on disk. A batch of
 * built entries goes to rules_history_append, which reads the stored list, puts the new entries
 * ahead of it and writes the whole file back. The functions that touch the files take
 * rules_files_lock from RulesState; read_history_file does not, so its callers must hold it.
 */
#include "engine/rules/rules_history.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "engine/rules/inbox_marks.hpp"
#include "util/files.hpp"

namespace mervok {
namespace {

boost::json::value optional_text(const std::optional<std::string>& text) {
  if (text) return boost::json::value(*text);
  return nullptr;
}

// The keys must stay in step with history_entry_to_value. A required key renamed on one side only
// would make stored entries fail to convert, and read_history_file then answers with an empty
// list.
JsonResult<HistoryEntry> read_entry(const boost::json::object& o) {
  HistoryEntry e;
  JsonFields f;
  f.get(json_required<std::string>(o, "at"), e.at);
  f.get(json_required<std::string>(o, "ruleId"), e.rule_id);
  f.get(json_required<std::string>(o, "ruleName"), e.rule_name);
  f.get(json_required<std::string>(o, "accountId"), e.account_id);
  f.get(json_required<std::string>(o, "folder"), e.folder);
  f.get(json_required<std::uint32_t>(o, "uid"), e.uid);
  f.get(json_required<std::string>(o, "subject"), e.subject);
  f.get(json_required<std::string>(o, "sender"), e.sender);
  f.get(json_required<std::vector<std::string>>(o, "actions"), e.actions);
  f.get(json_required<std::string>(o, "status"), e.status);
  f.get(json_optional<std::string>(o, "detail"), e.detail);
  f.get(json_required<std::string>(o, "trigger"), e.trigger);
  f.get(json_optional<std::string>(o, "runId"), e.run_id);
  return f.finish(std::move(e));
}

std::vector<HistoryEntry> read_history_file(const std::filesystem::path& path) {
  auto bytes = read_file_if_exists(path);
  if (!bytes || !*bytes) return {};
  auto document = json_parse(**bytes);
  if (!document) return {};
  auto entries =
      json_as_list<HistoryEntry>(*document, [](const boost::json::value& v) { return json_as_record(v, read_entry); });
  // A failed conversion gives up the list as a whole; no partial list is returned.
  if (!entries) return {};
  return std::move(*entries);
}

// Only `a` has its status tested here, because the caller has already checked that `b` is an
// error. Time and folder do not count, so the same failure an hour later is still a repeat, while
// a different detail text is not.
bool same_failure(const HistoryEntry& a, const HistoryEntry& b) {
  return a.status == "error" && a.rule_id == b.rule_id && a.account_id == b.account_id && a.uid == b.uid &&
         a.detail == b.detail;
}

// Whether the 50 newest entries hold the same failure.
bool seen_in_window(const std::vector<HistoryEntry>& added, const std::vector<HistoryEntry>& list,
                    const HistoryEntry& entry) {
  // The count runs on through both loops. With 30 entries in `added`, only the first 20 of `list`
  // are compared. Entries with status "ok" use up the window too.
  std::size_t looked = 0;
  for (auto it = added.rbegin(); it != added.rend() && looked < kHistoryRepeatWindow; ++it, ++looked) {
    if (same_failure(*it, entry)) return true;
  }
  for (auto it = list.begin(); it != list.end() && looked < kHistoryRepeatWindow; ++it, ++looked) {
    if (same_failure(*it, entry)) return true;
  }
  return false;
}

}  // namespace

boost::json::value history_entry_to_value(const HistoryEntry& e) {
  boost::json::object o;
  o["at"] = e.at;
  o["ruleId"] = e.rule_id;
  o["ruleName"] = e.rule_name;
  o["accountId"] = e.account_id;
  o["folder"] = e.folder;
  o["uid"] = e.uid;
  o["subject"] = e.subject;
  o["sender"] = e.sender;
  boost::json::array actions;
  actions.reserve(e.actions.size());
  for (const std::string& label : e.actions) actions.emplace_back(label);
  o["actions"] = std::move(actions);
  o["status"] = e.status;
  // An absent text is written as null rather than left out, so the key is present in each entry.
  o["detail"] = optional_text(e.detail);
  o["trigger"] = e.trigger;
  o["runId"] = optional_text(e.run_id);
  return o;
}

JsonResult<HistoryEntry> history_entry_from_value(const boost::json::value& v) { return json_as_record(v, read_entry); }

boost::json::value history_to_value(const std::vector<HistoryEntry>& entries) {
  boost::json::array out;
  out.reserve(entries.size());
  for (const HistoryEntry& e : entries) out.push_back(history_entry_to_value(e));
  return out;
}

std::string action_done_label(const RuleAction& a) {
  // std::visit needs the same return type from each lambda, hence the explicit std::string around
  // the fixed texts.
  return std::visit(ActionVisitor{
                        [](const action::MoveTo& m) { return fmt::format("Déplacé vers {}", m.folder); },
                        [](const action::Archive&) { return std::string("Archivé"); },
                        [](const action::Trash&) { return std::string("Mis à la corbeille"); },
                        [](const action::MarkRead&) { return std::string("Marqué comme lu"); },
                        [](const action::MarkUnread&) { return std::string("Marqué comme non lu"); },
                        [](const action::AddFlag&) { return std::string("Drapeau ajouté"); },
                        [](const action::RemoveFlag&) { return std::string("Drapeau retiré"); },
                        [](const action::MarkImportant&) { return std::string("Marqué comme important"); },
                        [](const action::RemoveImportant&) { return std::string("Mention « important » retirée"); },
                        [](const action::AutoReply&) { return std::string("Réponse automatique (inactive)"); },
                        [](const action::AutoForward&) { return std::string("Transfert automatique (inactif)"); },
                    },
                    a);
}

std::string sender_label(const mail::MessageSummary& summary) {
  if (summary.from_name.empty() || summary.from_name == summary.from_address) return summary.from_address;
  return fmt::format("{} <{}>", summary.from_name, summary.from_address);
}

HistoryEntry history_entry_build(const Rule& rule, std::string_view account_id, std::string_view folder,
                                 const mail::MessageSummary& summary, RuleOutcomeOnMessage outcome, std::string at) {
  HistoryEntry e;
  e.at = std::move(at);
  e.rule_id = rule.id;
  e.rule_name = rule.name;
  e.account_id = std::string(account_id);
  e.folder = std::string(folder);
  e.uid = summary.uid;
  e.subject = summary.subject;
  e.sender = sender_label(summary);
  e.actions = std::move(outcome.labels);
  // The presence of an error alone decides the status. A rule that failed after some of its
  // actions gives an "error" entry that still lists the labels of those actions.
  e.status = outcome.error ? "error" : "ok";
  e.detail = std::move(outcome.error);
  e.trigger = "auto";
  return e;
}

void rules_history_append(RulesState& rules, const std::vector<HistoryEntry>& entries) {
  if (entries.empty()) return;
  // Reading, merging and writing happen under one hold of the lock. Otherwise two appends could
  // start from the same list and the later write would lose the entries of the earlier one.
  rules.rules_files_lock.with([&] {
    std::vector<HistoryEntry> list = read_history_file(rules.rules_history_path);
    // The list as it grows is `added` read backwards, then `list`.
    std::vector<HistoryEntry> added;
    for (const HistoryEntry& entry : entries) {
      // Successes are added without a lookup. Since `added` is searched as well, a failure
      // repeated within one batch is recorded once.
      if (entry.status == "error" && seen_in_window(added, list, entry)) continue;
      added.push_back(entry);
    }
    std::vector<HistoryEntry> merged;
    merged.reserve(std::min(kHistoryMax, added.size() + list.size()));
    // Walking `added` backwards puts the newest first: A then B added to a file holding Z, Y gives
    // B, A, Z, Y. The cap cuts at the old end: 5 new entries and 1998 stored ones keep 1995 of the
    // stored, and the 3 oldest drop out.
    for (auto it = added.rbegin(); it != added.rend() && merged.size() < kHistoryMax; ++it) {
      merged.push_back(std::move(*it));
    }
    for (auto it = list.begin(); it != list.end() && merged.size() < kHistoryMax; ++it)
      merged.push_back(std::move(*it));
    // The loops above left moved-from entries in `list`, so it must be replaced before it is
    // serialized.
    list = std::move(merged);
    (void)write_rules_file_atomic(rules.rules_history_path, json_write_compact(history_to_value(list)));
  });
}

std::vector<HistoryEntry> rules_history(RulesState& rules) {
  return rules.rules_files_lock.with([&] { return read_history_file(rules.rules_history_path); });
}

Status rules_history_clear(RulesState& rules) {
  // One hold of the lock covers both files, so no append can fall between the two writes.
  return rules.rules_files_lock.with([&]() -> Status {
    if (auto runs = write_rules_file_atomic(rules.rules_runs_path, "[]"); !runs) return runs;
    return write_rules_file_atomic(rules.rules_history_path, "[]");
  });
}

}  // namespace mervok
