#include "engine/rules/inbox_marks.hpp"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "util/files.hpp"
#include "util/json_write.hpp"

namespace mervok {
namespace {

boost::json::array texts(const std::vector<std::string>& list) {
  boost::json::array out;
  out.reserve(list.size());
  for (const std::string& s : list) out.emplace_back(s);
  return out;
}

JsonResult<InboxMark> read_mark(const boost::json::object& o) {
  InboxMark m;
  JsonFields f;
  f.get(json_optional<std::uint32_t>(o, "uidValidity"), m.uid_validity);
  f.get(json_required<std::uint32_t>(o, "lastUid"), m.last_uid);
  f.get(json_or<std::vector<std::string>>(o, "handled", {}), m.handled);
  if (auto it = o.find("ruleHandled"); f.ok() && it != o.end()) {
    auto map = json_as_object(it->value());
    if (!map) return json_error_within(map.error(), "ruleHandled");
    for (const auto& entry : **map) {
      auto list = json_detail::read_as<std::vector<std::string>>(entry.value());
      if (!list) return json_error_within(list.error(), "ruleHandled");
      m.rule_handled[std::string(entry.key())] = std::move(*list);
    }
  }
  f.get(json_or<std::vector<std::string>>(o, "moved", {}), m.moved);
  f.get(json_or<std::vector<std::string>>(o, "legacyHandled", {}), m.legacy_handled);
  f.get(json_or<bool>(o, "migrated", false), m.migrated);
  f.get(json_or<bool>(o, "reseed", false), m.reseed);
  return f.finish(std::move(m));
}

boost::json::object mark_to_object(const InboxMark& m) {
  boost::json::object o;
  if (m.uid_validity) {
    o["uidValidity"] = *m.uid_validity;
  } else {
    o["uidValidity"] = nullptr;
  }
  o["lastUid"] = m.last_uid;
  o["handled"] = texts(m.handled);
  boost::json::object rule_handled;
  for (const auto& [signature, list] : m.rule_handled) rule_handled[signature] = texts(list);
  o["ruleHandled"] = std::move(rule_handled);
  o["moved"] = texts(m.moved);
  o["legacyHandled"] = texts(m.legacy_handled);
  o["migrated"] = m.migrated;
  o["reseed"] = m.reseed;
  return o;
}

RunState read_state_file(const std::filesystem::path& path) {
  auto bytes = read_file_if_exists(path);
  if (!bytes || !*bytes) return {};
  auto state = rules_state_parse(**bytes);
  if (!state) return {};
  return std::move(*state);
}

}  // namespace

JsonResult<RunState> rules_state_parse(std::string_view text) {
  std::vector<JsonRepeatedKey> repeated;
  JsonDuplicatePolicy policy{DuplicateKeys::keep_last, {}, &repeated};
  auto document = json_parse(text, policy);
  if (!document) return document.error();
  auto root = json_as_object(*document);
  if (!root) return root.error();
  RunState state;
  if (auto it = (*root)->find("accounts"); it != (*root)->end()) {
    auto marks = json_as_object(it->value());
    if (!marks) return json_error_within(marks.error(), "accounts");
    for (const auto& entry : **marks) {
      auto mark = json_as_record(entry.value(), read_mark);
      if (!mark) return json_error_within(mark.error(), "accounts");
      state.accounts[std::string(entry.key())] = std::move(*mark);
    }
  }
  // The two maps keep the later value of a repeated key; the records refuse theirs.
  for (const JsonRepeatedKey& repeat : repeated) {
    const bool in_record =
        repeat.object.empty() || (repeat.object.starts_with("accounts.") &&
                                  state.accounts.contains(repeat.object.substr(std::string_view("accounts.").size())));
    if (in_record) {
      return JsonError{JsonErrorKind::duplicate_key, repeat.key, "duplicate field `" + repeat.key + "`"};
    }
  }
  return state;
}

std::string rules_state_to_json(const RunState& state) {
  boost::json::object marks;
  for (const auto& [account, mark] : state.accounts) marks[account] = mark_to_object(mark);
  boost::json::object root;
  root["accounts"] = std::move(marks);
  return json_write_compact(root);
}

EngineError rules_storage_write_error() {
  return error_new(code::rules_storage, "Les règles n’ont pas pu être enregistrées.");
}

Status write_rules_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  // The kit's settings writer syncs before the rename: without it a crash could leave an
  // empty rules.json, which reads as corrupt and stops every rule and every save.
  if (!write_file_atomic(target, bytes, AtomicFile::settings)) return rules_storage_write_error();
  return {};
}

void inbox_mark_migrate(InboxMark& mark) {
  if (mark.migrated) return;
  mark.legacy_handled = mark.handled;
  mark.migrated = true;
}

RunState rules_state_read(RulesState& rules) {
  RunState state = rules.rules_files_lock.with([&] { return read_state_file(rules.rules_state_path); });
  for (auto& [account, mark] : state.accounts) inbox_mark_migrate(mark);
  return state;
}

Status inbox_mark_update(RulesState& rules, std::string_view account_id,
                         const std::function<void(InboxMark&)>& change) {
  return rules.rules_files_lock.with([&]() -> Status {
    RunState state = read_state_file(rules.rules_state_path);
    InboxMark& mark = state.accounts[std::string(account_id)];
    inbox_mark_migrate(mark);
    change(mark);
    return write_rules_file_atomic(rules.rules_state_path, rules_state_to_json(state));
  });
}

Status inbox_mark_save(RulesState& rules, std::string_view account_id, const InboxMark& mark) {
  return rules.rules_files_lock.with([&]() -> Status {
    RunState state = read_state_file(rules.rules_state_path);
    state.accounts[std::string(account_id)] = mark;
    return write_rules_file_atomic(rules.rules_state_path, rules_state_to_json(state));
  });
}

std::string rule_signature(const Rule& rule) {
  return rule.id + "|" + json_write_compact(actions_to_value(rule.actions));
}

void mark_list_add(std::vector<std::string>& list, const std::string& message_id) {
  if (std::find(list.begin(), list.end(), message_id) == list.end()) list.push_back(message_id);
  if (list.size() > kMarkListMax)
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMarkListMax));
}

void rule_marks_add(InboxMark& mark, const std::string& signature, const std::string& message_id, bool moved) {
  mark_list_add(mark.rule_handled[signature], message_id);
  if (moved) mark_list_add(mark.moved, message_id);
}

}  // namespace mervok
