// The manual rules job against the test Dovecot:
//   (a) the scan of a 100,000-message INBOX: the newest 5,000 read in 25 batches of 200, beside
//       a minimal client that opens INBOX once and fetches the same 25 sequence ranges with the
//       same items on an identical copy of the mailbox in the same run, best of three each
//       (target: within 1.3×);
//   (b) the apply of 1,000 actionable messages (mark read, then move), beside a minimal client
//       that sends one UID STORE and one UID MOVE per chunk of 25 on its own copy.
// Each prints the commands sent (counted at the session) and the wall times with their ratio.
// Run by scripts/bench-rule-job.sh, which starts the peers.

#include <benchmark/benchmark.h>

#include "engine/rules/rule_apply.hpp"
#include "engine/rules/rule_job.hpp"
#include "engine/rules/rules_store.hpp"
#include "rules_bench_mailbox.hpp"

namespace mervok {
namespace {

using bench::raw_exchange;
using bench::run_on;
using bench::seconds_since;
using bench::settings_of;
using Clock = bench::BenchClock;
constexpr std::uint32_t kLargeInbox = 100'000;
constexpr std::uint32_t kApplied = 1000;
const char* const kHeaderItems = "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])";

// A client of its own that sends the lines one after another; the wall time and the count.
runtime::Task<std::pair<double, std::uint64_t>> minimal_client(ImapSettings settings, std::string password,
                                                               imap::TlsContextPtr tls,
                                                               std::vector<std::string> lines) {
  auto connecting = imap::imap_connect(std::move(settings), std::move(password), tls);
  auto session = co_await std::move(connecting);
  if (!session) throw std::runtime_error("connect failed");
  const auto start = Clock::now();
  std::uint64_t sent = 0;
  for (const std::string& line : lines) {
    ++sent;
    co_await raw_exchange(*session, "r" + std::to_string(sent), line);
  }
  co_return std::pair{seconds_since(start), sent};
}

// The scan's ranges: the newest 5,000 of `exists` by 200, from the top down.
std::vector<std::string> scan_lines(std::uint32_t exists) {
  std::vector<std::string> lines = {"EXAMINE \"INBOX\""};
  for (std::uint32_t top = exists, read = 0; top > 0 && read < 5000; read += 200) {
    const std::uint32_t from = top > 200 ? top - 199 : 1;
    lines.push_back("FETCH " + std::to_string(from) + ":" + std::to_string(top) + " " + kHeaderItems);
    top = from - 1;
  }
  return lines;
}

std::string message_of(std::uint32_t n) {
  return "From: Fournisseur <f@example.org>\r\nTo: moi@example.org\r\nSubject: Facture " + std::to_string(n) +
         "\r\nDate: Mon, 01 Jan 2035 10:00:00 +0000\r\nMessage-ID: <job-" + std::to_string(n) +
         "@example.org>\r\n\r\nBonjour.\r\n";
}

runtime::Task<bool> finished(runtime::Task<void> task) {
  co_await std::move(task);
  co_return true;
}

// Runs the lines on a connection of the user's, answers discarded: filling and warming.
void prepare(runtime::Runtime& rt, const test::PeerUser& user, std::vector<std::string> lines) {
  (void)run_on(rt, minimal_client(settings_of(user), user.password, test::peers_tls(), std::move(lines)));
}

struct Mailbox : bench::RulesBenchMailbox {
  using RulesBenchMailbox::RulesBenchMailbox;
  RuleJobContext context() {
    return RuleJobContext{*rules, *accounts, sessions(),
                          *cache, {},        [this](runtime::Task<void> task) { tasks.push_back(std::move(task)); }};
  }
  void drain() {
    while (!tasks.empty()) {
      runtime::Task<void> task = std::move(tasks.front());
      tasks.erase(tasks.begin());
      (void)run_on(rt, finished(std::move(task)));
    }
  }
  RuleJob job() { return *rules->rule_job.copy(); }

  std::vector<runtime::Task<void>> tasks;
};

Rule rule_of(std::string id, Condition condition, std::vector<RuleAction> actions) {
  Rule r;
  r.id = std::move(id);
  r.name = r.id;
  r.enabled = true;
  r.conditions = {std::move(condition)};
  r.actions = std::move(actions);
  return r;
}

void counters(benchmark::State& state, std::uint64_t sent, std::uint64_t reference, double wall,
              double reference_wall) {
  state.counters["commands"] = static_cast<double>(sent);
  state.counters["reference_commands"] = static_cast<double>(reference);
  state.counters["job_s"] = wall;
  state.counters["minimal_client_s"] = reference_wall;
  state.counters["time_ratio"] = wall / reference_wall;
}

void BM_ScanOfAHundredThousandMessageInbox(benchmark::State& state) {
  for (auto _ : state) {
    Mailbox ours("scan-ours");
    Mailbox copy("scan-copy");
    test::test_peers().load_maildir(ours.user.name, "INBOX", kLargeInbox, "plain");
    test::test_peers().load_maildir(copy.user.name, "INBOX", kLargeInbox, "plain");
    // Dovecot builds its index on the first open, and a first SELECT takes the new mail's
    // \Recent marks off, which a mail client in use has long done: both copies alike.
    std::vector<std::string> warm = scan_lines(kLargeInbox);
    warm.insert(warm.begin(), "SELECT \"INBOX\"");
    prepare(ours.rt, ours.user, warm);
    prepare(copy.rt, copy.user, warm);
    if (!rules_save_all(*ours.rules, {rule_of("none", {ConditionField::subject, ConditionOperator::contains, "zzz"},
                                              {action::MarkRead{}})})) {
      state.SkipWithError("rules");
    }
    // The machine is shared: each side runs three times, turn about, and its best time counts.
    double wall = 1e9;
    double reference_wall = 1e9;
    std::uint64_t sent = 0;
    std::uint64_t reference = 0;
    for (int round = 0; round < 3; ++round) {
      rules_job_dismiss(ours.context());
      const std::uint64_t before = ours.commands();
      const auto start = Clock::now();
      if (!rules_job_start(ours.context(), std::nullopt)) state.SkipWithError("start");
      ours.drain();
      wall = std::min(wall, seconds_since(start));
      sent = ours.commands() - before;
      const RuleJob job = ours.job();
      if (job.plans.size() != 1 || job.plans[0].scanned != 5000) state.SkipWithError("scan failed");
      auto [client_wall, client_sent] = run_on(
          copy.rt, minimal_client(settings_of(copy.user), copy.user.password, copy.tls, scan_lines(kLargeInbox)));
      reference_wall = std::min(reference_wall, client_wall);
      reference = client_sent;
    }
    counters(state, sent, reference, wall, reference_wall);
  }
}

void BM_ApplyOfAThousandMessages(benchmark::State& state) {
  for (auto _ : state) {
    Mailbox ours("apply-ours");
    Mailbox copy("apply-copy");
    std::vector<std::string> fill = {"CREATE \"Classes\""};
    for (std::uint32_t n = 1; n <= kApplied; ++n) {
      const std::string m = message_of(n);
      fill.push_back("APPEND \"INBOX\" {" + std::to_string(m.size()) + "+}\r\n" + m);
    }
    prepare(ours.rt, ours.user, fill);
    prepare(copy.rt, copy.user, fill);
    if (!rules_save_all(*ours.rules, {rule_of("all", {ConditionField::subject, ConditionOperator::contains, "facture"},
                                              {action::MarkRead{}, action::MoveTo{"Classes"}})})) {
      state.SkipWithError("rules");
    }
    if (!rules_job_start(ours.context(), std::nullopt)) state.SkipWithError("start");
    ours.drain();
    if (ours.job().executable != kApplied) state.SkipWithError("scan failed");

    const std::uint64_t before = ours.commands();
    const auto start = Clock::now();
    if (!rules_job_apply(ours.context(), ours.job().job_id)) state.SkipWithError("apply refused");
    ours.drain();
    const double wall = seconds_since(start);
    const RuleJob job = ours.job();
    if (job.reports.size() != 1 || job.reports[0].messages_ok != kApplied) state.SkipWithError("apply failed");

    // The scan gives the newest first: the chunks go down from the highest UID.
    std::vector<std::string> lines = {"SELECT \"INBOX\""};
    for (std::uint32_t last = kApplied; last > 0; last -= 25) {
      std::string set;
      for (std::uint32_t uid = last; uid > last - 25; --uid) set += (set.empty() ? "" : ",") + std::to_string(uid);
      lines.push_back("UID STORE " + set + " +FLAGS.SILENT (\\Seen)");
      lines.push_back("UID MOVE " + set + " \"Classes\"");
    }
    auto [reference_wall, reference] =
        run_on(copy.rt, minimal_client(settings_of(copy.user), copy.user.password, copy.tls, lines));
    counters(state, ours.commands() - before, reference, wall, reference_wall);
  }
}

BENCHMARK(BM_ScanOfAHundredThousandMessageInbox)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyOfAThousandMessages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace mervok
