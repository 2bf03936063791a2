#include "engine/rules/rules_import.hpp"

#include <algorithm>
#include <map>

#include <boost/json/array.hpp>

#include "engine/imap/folder_names.hpp"
#include "engine/rules/rules_store.hpp"
#include "util/text.hpp"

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
  std::vector<std::string> lowered;
  lowered.reserve(wanted.size());
  for (const auto& w : wanted) lowered.push_back(to_lower(w));
  for (const auto& folder : folders) {
    if (!folder.selectable) continue;
    const auto segments = imap::folder_path_segments(folder.path, folder.delimiter);
    if (segments.size() != lowered.size()) continue;
    if (std::ranges::equal(segments, lowered, [](const std::string& s, const std::string& w) { return to_lower(s) == w; })) {
      return &folder;
    }
  }
  return nullptr;
}

bool import_preview_needs_folders(const std::vector<ImportItem>& items, const std::vector<Rule>& rules) {
  if (!rules.empty()) return true;
  return std::ranges::any_of(items, [](const ImportItem& item) {
    return item.rule() != nullptr && first_move(*item.rule()) != nullptr;
  });
}

boost::json::object import_preview_reply(const std::vector<ImportItem>& items, const std::vector<Rule>& rules,
                                         std::string_view account_id, bool read_only, const PreviewFolders& listed) {
  FolderDelimiterMap delimiters;
  folder_delimiter_map(delimiters, listed.folders);

  // The account's own rules by signature; a later rule with the same signature names it.
  std::map<std::string, std::string, std::less<>> known;
  for (const auto& rule : rules) {
    if (!rule_concerns_account(rule, account_id)) continue;
    auto portable = rule_to_portable(rule, delimiters);
    if (const auto* p = std::get_if<PortableRule>(&portable)) known.insert_or_assign(portable_rule_signature(*p), rule.name);
  }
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
      listed.error = folders.error().message;
    }
  }
  co_return import_preview_reply(*items, *rules, account_id, account->read_only, listed);
}

}  // namespace mervok
