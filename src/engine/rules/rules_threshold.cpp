#include "engine/rules/rules_threshold.hpp"

#include <fmt/format.h>

#include "util/files.hpp"
#include "util/journal.hpp"
#include "util/json.hpp"
#include "util/json_write.hpp"

namespace mervok {

namespace {

void reset_locked(const std::filesystem::path& path, std::string_view account_id) {
  auto bytes = read_file_if_exists(path);
  if (!bytes || !*bytes) return;
  // The rules pass owns this file; only the account's own record is touched, and every other
  // member of it is written back as read.
  auto document = json_parse(**bytes, DuplicateKeys::keep_last);
  if (!document || !document->is_object()) return;
  boost::json::object& root = document->get_object();
  auto accounts = root.find("accounts");
  if (accounts == root.end() || !accounts->value().is_object()) return;
  boost::json::object& marks = accounts->value().get_object();
  auto mark = marks.find(account_id);
  if (mark == marks.end() || !mark->value().is_object()) return;
  mark->value().get_object()["reseed"] = true;

  if (!write_file_atomic(path, json_write_compact(*document), AtomicFile::settings)) {
    journal_append("warn", "rules",
                   fmt::format("seuil non réinitialisé : {}", "Les règles n’ont pas pu être enregistrées."));
  }
}

}  // namespace

void rules_threshold_reset(const RulesStateFile& state, std::string_view account_id) {
  state.under_lock([&] { reset_locked(state.path, account_id); });
}

}  // namespace mervok
