#include "engine/mail/history.hpp"

#include <boost/json/object.hpp>

namespace mervok::mail {
namespace {

bool read_number(std::string_view text, std::size_t from, std::size_t count, int& out) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  out = value;
  return true;
}

EngineError invalid_date() { return EngineError{code::invalid_configuration, "Date invalide."}; }

}  // namespace

std::optional<std::chrono::year_month_day> history_date_parse(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int year = 0;
  int month = 0;
  int day = 0;
  if (!read_number(text, 0, 4, year) || !read_number(text, 5, 2, month) || !read_number(text, 8, 2, day)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || year < 1) return std::nullopt;
  return date;
}

boost::json::value history_progress_value(const HistoryProgress& p) {
  boost::json::object o;
  o.emplace("folder", p.folder);
  o.emplace("done", p.done);
  o.emplace("total", p.total);
  o.emplace("known", p.known);
  o.emplace("present", p.present);
  return o;
}

boost::json::value history_result_value(const HistoryResult& r) {
  boost::json::object o;
  o.emplace("fetched", r.fetched);
  o.emplace("remaining", r.remaining);
  o.emplace("cancelled", r.cancelled);
  o.emplace("known", r.known);
  o.emplace("present", r.present);
  return o;
}

HistoryCounts folder_cache_counts(MailCache& cache, const std::string& account_id, const std::string& folder) {
  return cache.entry_get(account_id, folder, [](const FolderCacheEntry& entry) {
    return HistoryCounts{static_cast<std::uint32_t>(entry.cache.messages.size()), entry.cache.present};
  });
}

void mail_history_cancel(MailCache& cache, const std::string& job) { cache.history_flag(job)->store(true); }

namespace {

runtime::Task<Result<HistoryResult>> history_steps(MailContext ctx, std::string account_id, std::string folder,
                                                   std::optional<std::chrono::year_month_day> since,
                                                   std::shared_ptr<std::atomic<bool>> cancel,
                                                   HistoryProgressSink progress) {
  RefreshMode mode = AllUids{};
  if (since) {
    UidsSince by_date;
    by_date.day = *since;
    mode = by_date;
  }
  auto refreshed = co_await folder_cache_refresh(ctx, account_id, folder, mode);
  if (!refreshed) co_return refreshed.error();

  const auto total = static_cast<std::uint32_t>(refreshed->to_fetch.size());
  auto report = [&ctx, &account_id, &folder, &progress, total](std::uint32_t done, std::uint32_t held_back) {
    const HistoryCounts counts = folder_cache_counts(ctx.cache, account_id, folder);
    HistoryProgress message;
    message.folder = folder;
    message.done = done;
    message.total = total;
    message.known = counts.known + held_back;
    message.present = counts.present;
    if (progress) progress(history_progress_value(message));
  };
  report(0, 0);

  BatchHooks hooks;
  hooks.may_start = [cancel] { return !cancel->load(); };
  hooks.merged = report;
  auto batches = co_await folder_cache_fetch_batches(ctx, account_id, folder, std::move(refreshed->to_fetch),
                                                     refreshed->uid_validity, std::move(hooks), true);
  if (batches.error) co_return *batches.error;

  const HistoryCounts counts = folder_cache_counts(ctx.cache, account_id, folder);
  HistoryResult result;
  result.fetched = batches.done;
  result.remaining = total - batches.done;
  result.cancelled = cancel->load();
  result.known = counts.known;
  result.present = counts.present;
  co_return result;
}

}  // namespace

runtime::Task<Result<HistoryResult>> mail_history(MailContext ctx, std::string account_id, std::string folder,
                                                  std::optional<std::string> since, std::string job,
                                                  HistoryProgressSink progress) {
  std::optional<std::chrono::year_month_day> day;
  if (since) {
    day = history_date_parse(*since);
    if (!day) co_return invalid_date();
  }
  std::shared_ptr<std::atomic<bool>> cancel = ctx.cache.history_flag(job);
  Result<HistoryResult> result =
      co_await history_steps(ctx, account_id, folder, day, std::move(cancel), std::move(progress));
  ctx.cache.flush(account_id, folder, Flush::force);
  ctx.cache.history_job_end(job);
  co_return result;
}

}  // namespace mervok::mail
