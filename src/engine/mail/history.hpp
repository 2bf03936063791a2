#pragma once
// The history fetch: a folder's older messages (all of them, or those the server dates on or
// after a day), newest first in batches of 200, with a progress message after each batch and
// a cancel flag read before each.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "engine/mail/folder_sync.hpp"

namespace mervok::mail {

// "YYYY-MM-DD" naming a day that exists; none otherwise.
std::optional<std::chrono::year_month_day> history_date_parse(std::string_view text);

struct HistoryProgress {
  std::string folder;
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  std::uint32_t known = 0;
  std::uint32_t present = 0;
};
boost::json::value history_progress_value(const HistoryProgress& progress);

struct HistoryResult {
  std::uint32_t fetched = 0;
  std::uint32_t remaining = 0;
  bool cancelled = false;
  std::uint32_t known = 0;
  std::uint32_t present = 0;
};
boost::json::value history_result_value(const HistoryResult& result);

// Sends one progress message; a message that cannot be delivered is dropped.
using HistoryProgressSink = std::function<void(const boost::json::value&)>;

struct HistoryCounts {
  std::uint32_t known = 0;
  std::uint32_t present = 0;
};
HistoryCounts folder_cache_counts(MailCache& cache, const std::string& account_id, const std::string& folder);

// mail_history. An invalid `since` is invalid_configuration "Date invalide." before anything
// else; every other end flushes the folder and drops the job's cancel flag.
runtime::Task<Result<HistoryResult>> mail_history(MailContext ctx, std::string account_id, std::string folder,
                                                  std::optional<std::string> since, std::string job,
                                                  HistoryProgressSink progress);

// mail_history_cancel: sets the job's flag, creating it when the job has not started.
void mail_history_cancel(MailCache& cache, const std::string& job);

}  // namespace mervok::mail
