// A whole command's answer as the session reads it: arbitrary bytes through the response
// parser, each response through the command's UntaggedIntake, with a filter and a small
// budget chosen by the input. What is kept never exceeds the budget, a budget once exceeded
// stays exceeded, and the counters agree with the EXISTS, RECENT and EXPUNGE responses seen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine/imap/wire/parser.hpp"
#include "engine/imap/wire/retention.hpp"

namespace {

using namespace mervok::imap;

constexpr ParserLimits kLimits{.max_line_bytes = 4096,
                               .max_literal_bytes = 4096,
                               .max_response_literal_bytes = 6144,
                               .max_depth = 8,
                               .max_field_bytes = 512};

Retention retention_for(std::uint8_t choice) {
  const RetentionBudget budget{static_cast<std::size_t>(choice % 8) * 256 + sizeof(Response),
                               static_cast<std::size_t>(choice % 5) + 1, static_cast<std::size_t>(choice % 16) * 64};
  switch ((choice >> 4) % 4) {
    case 0:
      return Retention{{}, budget};
    case 1:
      return keep_kinds<FetchData, ListData>(budget);
    case 2:
      return keep_kinds<ExistsData, UntaggedStatus>(budget);
    default: {
      UntaggedFilter every = [](const Response&) { return true; };
      return Retention{std::move(every), budget};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t choice = data[0];
  const std::size_t step = (data[1] % 31) + 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  Retention retention = retention_for(choice);
  const RetentionBudget budget = retention.budget;
  UntaggedIntake intake(std::move(retention));
  ResponseParser parser(kLimits);

  std::optional<std::uint32_t> exists;
  std::optional<std::uint32_t> recent;
  std::uint32_t expunged = 0;
  bool over = false;
  for (std::size_t at = 0; at < text.size(); at += step) {
    parser.feed(text.substr(at, step));
    for (;;) {
      ParseOutcome outcome = parser.next();
      auto* response = std::get_if<Response>(&outcome);
      if (response == nullptr) break;
      if (std::holds_alternative<Tagged>(*response) || std::holds_alternative<Continuation>(*response)) continue;
      if (const auto* e = std::get_if<ExistsData>(response)) exists = e->count;
      if (const auto* r = std::get_if<RecentData>(response)) recent = r->count;
      if (std::holds_alternative<ExpungeData>(*response)) {
        ++expunged;
        if (exists && *exists > 0) --*exists;
      }
      const Intake got = intake.take(std::move(*response), parser.last_response_bytes());
      if (over && got != Intake::over_budget) std::abort();
      if (got == Intake::over_budget) over = true;
      if (intake.kept_bytes() > budget.kept_bytes || intake.kept().size() > budget.kept_responses) std::abort();
      if (intake.unrequested_bytes() > budget.unrequested_bytes) std::abort();
      if (!over && (intake.counters().exists != exists || intake.counters().recent != recent ||
                    intake.counters().expunged != expunged)) {
        std::abort();
      }
    }
  }
  return 0;
}
