#include "engine/rules/rule_matching.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "engine/mime/part_content.hpp"
#include "engine/mime/part_tree.hpp"
#include "engine/rules/rule_checks.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace mervok {
namespace {

using O = ConditionOperator;

std::string normalise(std::string_view text) { return to_lower(trim_white_space(text)); }

void address_candidates(std::vector<std::string>& out, std::string_view entry) {
  out.push_back(normalise(entry));
  const std::size_t open = entry.find('<');
  if (open == std::string_view::npos) return;
  out.push_back(normalise(entry.substr(0, open)));
  std::string_view address = entry.substr(open + 1);
  while (!address.empty() && address.back() == '>') address.remove_suffix(1);
  out.push_back(normalise(address));
}

bool text_test(const std::vector<std::string>& candidates, O op, const std::string& v) {
  auto any = [&](auto&& pred) { return std::any_of(candidates.begin(), candidates.end(), pred); };
  switch (op) {
    case O::contains:
      return any([&](const std::string& c) { return c.find(v) != std::string::npos; });
    case O::not_contains:
      return !any([&](const std::string& c) { return c.find(v) != std::string::npos; });
    case O::is:
      return any([&](const std::string& c) { return c == v; });
    case O::is_not:
      return !any([&](const std::string& c) { return c == v; });
    case O::starts_with:
      return any([&](const std::string& c) { return c.starts_with(v); });
    case O::ends_with:
      return any([&](const std::string& c) { return c.ends_with(v); });
    case O::is_empty:
      return candidates.empty();
    case O::is_not_empty:
      return !candidates.empty();
    default:
      return false;
  }
}

// The calendar date of an RFC 3339 text, in the offset it is written in.
std::optional<std::chrono::year_month_day> message_day(std::string_view date) {
  if (!parse_rfc3339(date)) return std::nullopt;
  return rule_date_value(date.substr(0, date.find_first_of("Tt")));
}

MatchResult condition_result(const Condition& c, const MatchContext& ctx) {
  const mail::MessageSummary& s = ctx.summary;
  switch (c.field) {
    case ConditionField::from:
    case ConditionField::to:
    case ConditionField::cc:
    case ConditionField::subject:
    case ConditionField::body: {
      std::vector<std::string> candidates;
      if (c.field == ConditionField::from) {
        if (!s.from_name.empty() || !s.from_address.empty()) {
          candidates = {normalise(s.from_name), normalise(s.from_address),
                        normalise(fmt::format("{} <{}>", s.from_name, s.from_address))};
        }
      } else if (c.field == ConditionField::to || c.field == ConditionField::cc) {
        for (const std::string& entry : c.field == ConditionField::to ? s.to : s.cc) {
          address_candidates(candidates, entry);
        }
      } else {
        const std::optional<std::string>& text =
            c.field == ConditionField::subject ? std::optional<std::string>(s.subject) : ctx.cache.body;
        if (!text) return MatchResult::undecided;
        std::string n = normalise(*text);
        if (!n.empty()) candidates.push_back(std::move(n));
      }
      return text_test(candidates, c.op, normalise(c.value)) ? MatchResult::yes : MatchResult::no;
    }
    case ConditionField::date: {
      auto wanted = rule_date_value(trim_white_space(c.value));
      auto day = message_day(s.date);
      if (!wanted || !day) return MatchResult::no;
      if (c.op == O::before) return *day < *wanted ? MatchResult::yes : MatchResult::no;
      if (c.op == O::after) return *day > *wanted ? MatchResult::yes : MatchResult::no;
      return MatchResult::no;
    }
    case ConditionField::size: {
      const double value = rule_size_number(trim_white_space(c.value)).value_or(std::numeric_limits<double>::max());
      const double kib = static_cast<double>(s.size) / 1024.0;
      if (c.op == O::greater) return kib > value ? MatchResult::yes : MatchResult::no;
      if (c.op == O::less) return kib < value ? MatchResult::yes : MatchResult::no;
      return MatchResult::no;
    }
    case ConditionField::has_attachments: {
      bool has = false;
      if (ctx.cache.attachments != AttachmentState::undetermined) {
        has = ctx.cache.attachments == AttachmentState::yes;
      } else if (s.has_attachments) {
        return MatchResult::undecided;
      }
      const bool holds = c.op == O::is_empty ? !has : has;
      return holds ? MatchResult::yes : MatchResult::no;
    }
    case ConditionField::account: {
      const bool same = c.value == ctx.account_id || normalise(c.value) == normalise(ctx.account_email);
      const bool holds = c.op == O::is_not ? !same : same;
      return holds ? MatchResult::yes : MatchResult::no;
    }
  }
  return MatchResult::no;
}

}  // namespace

MatchResult rule_matches(const Rule& rule, const MatchContext& ctx) {
  const bool all = rule.match_mode == MatchMode::all;
  if (rule.conditions.empty()) return all ? MatchResult::yes : MatchResult::no;
  bool undecided = false;
  for (std::size_t i = 0; i < rule.conditions.size(); ++i) {
    const MatchResult r = condition_result(rule.conditions[i], ctx);
    if (r == MatchResult::undecided) {
      // An undecided last condition settles nothing that a later one could.
      if (i + 1 == rule.conditions.size()) return MatchResult::undecided;
      undecided = true;
      continue;
    }
    if (all && r == MatchResult::no) return MatchResult::no;
    if (!all && r == MatchResult::yes) return MatchResult::yes;
  }
  if (undecided) return MatchResult::undecided;
  return all ? MatchResult::yes : MatchResult::no;
}

void body_cache_fill(BodyCache& cache, std::string_view raw) {
  auto parsed = mime::mime_message_parse(raw);
  if (!parsed) {
    cache.body = std::string();
    cache.attachments = AttachmentState::no;
    return;
  }
  cache.body = mime::first_text_body(*parsed).value_or(std::string());
  cache.attachments = parsed->attachments().empty() ? AttachmentState::no : AttachmentState::yes;
}

void body_cache_fill_unfetchable(BodyCache& cache, bool has_attachments_hint) {
  cache.body = std::string();
  cache.attachments = has_attachments_hint ? AttachmentState::yes : AttachmentState::no;
}

runtime::Task<Result<bool>> rule_evaluate_message(const Rule& rule, std::string account_id, std::string account_email,
                                                  const mail::MessageSummary& summary, BodyCache& cache,
                                                  const RawMessageFetch& fetch) {
  const MatchResult first = rule_matches(rule, MatchContext{account_id, account_email, summary, cache});
  if (first != MatchResult::undecided) co_return first == MatchResult::yes;
  if (cache.refused) co_return *cache.refused;
  auto raw = co_await fetch(summary);
  if (!raw) {
    if (raw.error().code != code::too_large) co_return raw.error();
    body_cache_fill_unfetchable(cache, summary.has_attachments);
  } else {
    body_cache_fill(cache, *raw);
  }
  co_return rule_matches(rule, MatchContext{account_id, account_email, summary, cache}) == MatchResult::yes;
}

}  // namespace mervok
