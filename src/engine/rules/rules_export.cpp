/*
 * Turns a choice of stored rules into a portable file, from picking the rules to writing the text
 * on disk. The prepare and build coroutines take the same route: select the rules, gather a
 * context of own addresses and folder delimiters, then hand both to portable_rules_document.
 * Prepare answers with counts and reasons, while build gives the file's text and a default name,
 * which comes from export_slug when a single rule was asked for. The mail servers are contacted
 * only when a selected rule moves mail. Writing to disk is a separate call that knows nothing of
 * rules.
 */
#include "engine/rules/rules_export.hpp"

#include <algorithm>
#include <fstream>

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <boost/json/array.hpp>

#include "engine/accounts/account_store.hpp"
#include "engine/imap/folder_list.hpp"
#include "engine/rules/rules_store.hpp"
#include "util/text.hpp"

namespace mervok {
namespace {

constexpr std::size_t kSlugChars = 60;

bool moves_mail(const std::vector<Rule>& rules) {
  return std::ranges::any_of(rules, [](const Rule& r) {
    return std::ranges::any_of(r.actions,
                               [](const RuleAction& a) { return std::holds_alternative<action::MoveTo>(a); });
  });
}

}  // namespace

Result<std::vector<Rule>> rules_export_select(RulesState& rules, const std::optional<std::vector<std::string>>& ids) {
  auto stored = rules_load(rules);
  // Without ids the whole list goes back as loaded, and a load error takes the same exit.
  if (!stored || !ids) return stored;
  std::vector<Rule> chosen;
  for (auto& rule : *stored) {
    // The walk is over the stored rules, not the ids, so an unknown id is ignored without an error
    // and an id listed twice selects its rule once.
    if (std::ranges::find(*ids, rule.id) != ids->end()) chosen.push_back(std::move(rule));
  }
  return chosen;
}

// Both parameters are references, so the caller must keep them alive until the task ends; prepare
// and build do so by awaiting it at once with objects of their own frames.
runtime::Task<Result<ExportContext>> rules_export_context(const ExportServices& services,
                                                          const std::vector<Rule>& chosen) {
  auto accounts = accounts_snapshot(services.sessions.accounts);
  if (!accounts) co_return std::move(accounts).error();
  ExportContext out;
  for (const auto& account : *accounts) out.own_addresses.push_back(account.email);
  if (!moves_mail(chosen)) co_return out;

  // The connection steps share the listing's bound, and the listing runs once: a cut listing
  // is a failure of the session, which is then dropped rather than left half-read.
  imap::SessionContext limited = services.sessions;
  // Taking the minimum can only tighten a limit: against a listing limit of 5 s, a step of 10 s
  // becomes 5 s and one of 3 s stays 3 s.
  limited.connect_limits.connect_step = std::min(limited.connect_limits.connect_step, services.listing_limit);
  limited.connect_limits.login = std::min(limited.connect_limits.login, services.listing_limit);
  limited.noop_limit = std::min(limited.noop_limit, services.listing_limit);
  for (const auto& account : *accounts) {
    imap::SessionOperation<std::vector<imap::ImapFolder>> list =
        [limit = services.listing_limit](imap::ImapSession& session) { return imap::list_folders_op(session, limit); };
    auto folders =
        co_await imap::with_session_once<std::vector<imap::ImapFolder>>(limited, account.id, std::move(list));
    // A failed listing adds nothing to the map, and rule_to_portable then guesses the delimiter
    // from the path itself.
    if (folders) folder_delimiter_map(out.delimiters, *folders);
  }
  co_return out;
}

// The services and ids are taken by value so that they live in the coroutine's frame across its
// suspensions; the RulesState inside is still a reference and must outlive the task.
runtime::Task<Result<boost::json::object>> rules_export_prepare(ExportServices services,
                                                                std::optional<std::vector<std::string>> ids) {
  auto chosen = rules_export_select(services.rules, ids);
  if (!chosen) co_return std::move(chosen).error();
  auto context = co_await rules_export_context(services, *chosen);
  if (!context) co_return std::move(context).error();
  const PortableExport exported =
      portable_rules_document(*chosen, context->own_addresses, context->delimiters, /*exclude_personal=*/false);
  boost::json::array excluded;
  for (const auto& e : exported.excluded)
    excluded.push_back(boost::json::object{{"name", e.name}, {"reason", e.reason}});
  boost::json::array personal;
  for (const auto& p : exported.personal) {
    boost::json::array addresses;
    for (const auto& a : p.addresses) addresses.emplace_back(a);
    personal.push_back(boost::json::object{{"name", p.name}, {"addresses", std::move(addresses)}});
  }
  boost::json::object reply;
  // Personal rules are included in this count. With 5 rules chosen, 1 excluded and 2 personal, it
  // is 4, and a build that excludes personal rules writes 2.
  reply["count"] = exported.document.rules.size();
  reply["excluded"] = std::move(excluded);
  reply["personal"] = std::move(personal);
  co_return reply;
}

runtime::Task<Result<ExportFile>> rules_export_build(ExportServices services,
                                                     std::optional<std::vector<std::string>> ids,
                                                     bool exclude_personal) {
  auto chosen = rules_export_select(services.rules, ids);
  if (!chosen) co_return std::move(chosen).error();
  auto context = co_await rules_export_context(services, *chosen);
  if (!context) co_return std::move(context).error();
  const PortableExport exported =
      portable_rules_document(*chosen, context->own_addresses, context->delimiters, exclude_personal);
  // Nothing is left when no rule was selected, when none can be shared, or when exclude_personal
  // dropped the remaining ones.
  if (exported.document.rules.empty()) {
    co_return error_new(ErrorCode::invalid_configuration, "Aucune règle à exporter.");
  }
  ExportFile file{portable_rules_to_text(exported.document), {}};
  // The name follows the list as it stands now, which the listings may have outlasted.
  auto again = rules_export_select(services.rules, ids);
  if (!again) co_return std::move(again).error();
  // The name depends on the rules selected, not on those written: two selected rules of which one
  // cannot be shared still give the general name.
  file.default_name = export_default_name(ids.has_value(), *again);
  co_return file;
}

Status rules_export_write(const std::filesystem::path& path, std::string_view text) {
  if (path.empty()) return error_new(ErrorCode::rules_export_failed, "Cet emplacement ne peut pas être utilisé.");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so a full disk may show up only here; the stream is therefore
  // tested after it.
  if (out) out.close();
  if (!out) {
    return error_new(ErrorCode::rules_export_failed, "Le fichier n’a pas pu être enregistré à cet emplacement.");
  }
  return {};
}

std::string export_slug(std::string_view name) {
  std::string mapped;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative value for an ill-formed sequence and still advances, so bad bytes
    // end up as dashes and the loop ends.
    if (c >= 0 && u_isalnum(c)) {
      const UChar32 lower = u_tolower(c);
      char buffer[U8_MAX_LENGTH];
      std::int32_t n = 0;
      U8_APPEND_UNSAFE(buffer, n, lower);
      mapped.append(buffer, static_cast<std::size_t>(n));
    } else {
      mapped += '-';
    }
  }
  std::string slug;
  std::size_t start = 0;
  // Joins the pieces between dashes and skips the empty ones. "Été & co" is mapped to "été---co",
  // whose two empty pieces vanish to give "été-co"; a name without any letter or digit gives an
  // empty slug.
  while (start <= mapped.size()) {
    const std::size_t end = std::min(mapped.find('-', start), mapped.size());
    if (end > start) {
      if (!slug.empty()) slug += '-';
      slug.append(mapped, start, end - start);
    }
    start = end + 1;
  }
  return std::string(utf8_prefix(slug, kSlugChars));
}

std::string export_default_name(bool ids_given, const std::vector<Rule>& chosen) {
  if (ids_given && chosen.size() == 1) return "regle-" + export_slug(chosen.front().name) + ".json";
  return "regles-mervok.json";
}

}  // namespace mervok
