// The automatic rules pass over 1,000 new messages in the test Dovecot's INBOX, in two shapes:
//   (a) one rule marks every message read and moves it;
//   (b) three rules: marks of three kinds, two destinations, and a body condition on a tenth.
// Each prints the commands the pass sent (counted at the session), the commands the work
// needs (one SELECT, one LIST, per batch of 200 one UID SEARCH, one header FETCH, one UID STORE
// per rule and mark, one UID MOVE per rule and destination, one FETCH per body a condition
// reads), their ratio, and the wall time beside a minimal client that sends just those
// commands to an identical copy of the mailbox in the same run.
// Run by scripts/bench-rules.sh, which starts the peers.

#include <map>

#include <benchmark/benchmark.h>

#include "engine/rules/rules_pass.hpp"
#include "engine/rules/rules_store.hpp"
#include "rules_bench_mailbox.hpp"

namespace mervok {
namespace {

using Clock = bench::BenchClock;
using bench::kBenchAccount;
using bench::raw_exchange;
using bench::run_on;
using bench::seconds_since;
using bench::settings_of;
constexpr const char* kAccount = kBenchAccount;
constexpr std::uint32_t kMessages = 1000;
constexpr std::uint32_t kBatch = 200;

// Message n of the mailbox (UID n in a fresh INBOX): a letter every tenth, else an invoice or an
// order; the letters of every other tenth say "urgent" in their body.
std::string subject_of(std::uint32_t n) {
  if (n % 10 == 0) return "Lettre " + std::to_string(n);
  return (n % 2 == 0 ? "Facture " : "Commande ") + std::to_string(n);
}
std::string message_of(std::uint32_t n) {
  const std::string body = n % 20 == 0 ? "C'est urgent." : "Rien de pressé.";
  return "From: Fournisseur <f@example.org>\r\nTo: moi@example.org\r\nSubject: " + subject_of(n) +
         "\r\nDate: Mon, 01 Jan 2035 10:00:00 +0000\r\nMessage-ID: <bench-" + std::to_string(n) +
         "@example.org>\r\n\r\n" + body + "\r\n";
}

// Folders and 1,000 messages for a user, through its own connection.
runtime::Task<bool> fill(ImapSettings settings, std::string password, imap::TlsContextPtr tls) {
  auto connecting = imap::imap_connect(settings, password, tls);
  auto session = co_await std::move(connecting);
  if (!session) throw std::runtime_error("connect failed");
  for (const char* folder : {"Classes", "Factures", "Commandes"}) {
    imap::Command create = imap::MailboxCommand{imap::MailboxVerb::create, folder};
    auto creating = session->run(std::move(create));
    (void)co_await std::move(creating);
  }
  for (std::uint32_t n = 1; n <= kMessages; ++n) {
    imap::Command append = imap::Append{"INBOX", {}, message_of(n)};
    auto appending = session->run(std::move(append));
    auto appended = co_await std::move(appending);
    if (!appended) co_return false;
  }
  // Dovecot builds its caches on the first reads: warm both copies alike before either run.
  imap::Command examine = imap::MailboxCommand{imap::MailboxVerb::examine, "INBOX"};
  auto examining = session->run(std::move(examine));
  if (!co_await std::move(examining)) co_return false;
  imap::Command headers = imap::Fetch{imap::Addressing::sequence,
                                      imap::SequenceSet::from_to_end(1),
                                      {imap::FetchItem::uid, imap::FetchItem::flags, imap::FetchItem::internal_date,
                                       imap::FetchItem::rfc822_size, imap::FetchItem::body_peek}};
  auto fetching = session->run(std::move(headers));
  co_return static_cast<bool>(co_await std::move(fetching));
}

std::string uid_set(const std::vector<std::uint32_t>& uids) {
  std::string text;
  for (std::uint32_t uid : uids) text += (text.empty() ? "" : ",") + std::to_string(uid);
  return text;
}

struct Shape {
  std::vector<Rule> rules;
  // The minimal client's work per batch: (command text over a UID set, the UIDs it needs).
  std::function<std::vector<std::pair<std::string, std::vector<std::uint32_t>>>(std::uint32_t first,
                                                                                std::uint32_t last)>
      batch;
};

Rule rule_of(std::string id, std::vector<Condition> conditions, std::vector<RuleAction> actions) {
  Rule r;
  r.id = std::move(id);
  r.name = r.id;
  r.enabled = true;
  r.conditions = std::move(conditions);
  r.actions = std::move(actions);
  return r;
}

Shape one_rule() {
  Shape s;
  s.rules = {rule_of("all", {Condition{ConditionField::size, ConditionOperator::greater, "0"}},
                     {action::MarkRead{}, action::MoveTo{"Classes"}})};
  s.batch = [](std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> all;
    for (std::uint32_t n = first; n <= last; ++n) all.push_back(n);
    return std::vector<std::pair<std::string, std::vector<std::uint32_t>>>{{"UID STORE {} +FLAGS.SILENT (\\Seen)", all},
                                                                           {"UID MOVE {} \"Classes\"", all}};
  };
  return s;
}

Shape three_rules() {
  using F = ConditionField;
  using O = ConditionOperator;
  Shape s;
  s.rules = {
      rule_of("letters", {{F::subject, O::contains, "lettre"}, {F::body, O::contains, "urgent"}},
              {action::MarkImportant{}}),
      rule_of("invoices", {{F::subject, O::contains, "facture"}}, {action::MarkRead{}, action::MoveTo{"Factures"}}),
      rule_of("orders", {{F::subject, O::contains, "commande"}}, {action::AddFlag{}, action::MoveTo{"Commandes"}})};
  s.batch = [](std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> urgent;
    std::vector<std::uint32_t> invoices;
    std::vector<std::uint32_t> orders;
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> work;
    for (std::uint32_t n = first; n <= last; ++n) {
      if (n % 10 == 0) {
        work.push_back({"UID FETCH {} (UID FLAGS BODY.PEEK[])", {n}});
        if (n % 20 == 0) urgent.push_back(n);
      } else {
        (n % 2 == 0 ? invoices : orders).push_back(n);
      }
    }
    work.push_back({"UID STORE {} +FLAGS.SILENT ($Important)", urgent});
    work.push_back({"UID STORE {} +FLAGS.SILENT (\\Seen)", invoices});
    work.push_back({"UID MOVE {} \"Factures\"", invoices});
    work.push_back({"UID STORE {} +FLAGS.SILENT (\\Flagged)", orders});
    work.push_back({"UID MOVE {} \"Commandes\"", orders});
    return work;
  };
  return s;
}

// The commands the work needs, sent one after another on one connection; answers discarded.
runtime::Task<std::pair<double, std::uint64_t>> minimal_client(ImapSettings settings, std::string password,
                                                               imap::TlsContextPtr tls, Shape shape) {
  auto connecting = imap::imap_connect(settings, password, tls);
  auto session = co_await std::move(connecting);
  if (!session) throw std::runtime_error("connect failed");
  std::uint64_t sent = 0;
  auto send = [&](const std::string& line) -> runtime::Task<void> {
    ++sent;
    co_await raw_exchange(*session, "r" + std::to_string(sent), line);
  };
  const auto start = Clock::now();
  co_await send("SELECT \"INBOX\"");
  co_await send("LIST \"\" *");
  for (std::uint32_t first = 1; first <= kMessages; first += kBatch) {
    const std::uint32_t last = std::min(kMessages, first + kBatch - 1);
    std::vector<std::uint32_t> uids;
    for (std::uint32_t n = first; n <= last; ++n) uids.push_back(n);
    co_await send("UID SEARCH UID " + std::to_string(first) + ":*");
    co_await send("UID FETCH " + uid_set(uids) + " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])");
    for (auto& [pattern, set] : shape.batch(first, last)) {
      if (set.empty()) continue;
      std::string line = pattern;
      line.replace(line.find("{}"), 2, uid_set(set));
      co_await send(line);
    }
  }
  co_return std::pair{seconds_since(start), sent};
}

struct Mailbox : bench::RulesBenchMailbox {
  using RulesBenchMailbox::RulesBenchMailbox;
  RulesPassContext context() { return RulesPassContext{*rules, *accounts, sessions(), *cache}; }
};

void run_shape(benchmark::State& state, const Shape& shape, const char* name) {
  for (auto _ : state) {
    Mailbox ours(std::string(name) + "-ours");
    Mailbox copy(std::string(name) + "-copy");
    if (!rules_save_all(*ours.rules, shape.rules)) state.SkipWithError("rules");
    // The first pass seeds the threshold on the empty INBOX and keeps the session.
    if (!run_on(ours.rt, rules_run_account(ours.context(), kAccount))) state.SkipWithError("seed");
    if (!run_on(ours.rt, fill(settings_of(ours.user), ours.user.password, ours.tls)) ||
        !run_on(copy.rt, fill(settings_of(copy.user), copy.user.password, copy.tls))) {
      state.SkipWithError("fill");
    }

    const std::uint64_t before = ours.commands();
    const auto start = Clock::now();
    auto outcome = run_on(ours.rt, rules_run_account(ours.context(), kAccount));
    const double wall = seconds_since(start);
    const std::uint64_t sent = ours.commands() - before;
    if (!outcome || outcome->scanned != kMessages || !outcome->errors.empty()) state.SkipWithError("pass failed");
    auto [reference_wall, reference] =
        run_on(copy.rt, minimal_client(settings_of(copy.user), copy.user.password, copy.tls, shape));
    state.counters["applied"] = outcome ? static_cast<double>(outcome->applied) : 0;
    state.counters["commands"] = static_cast<double>(sent);
    state.counters["reference_commands"] = static_cast<double>(reference);
    state.counters["commands_ratio"] = static_cast<double>(sent) / static_cast<double>(reference);
    state.counters["pass_s"] = wall;
    state.counters["minimal_client_s"] = reference_wall;
    state.counters["time_ratio"] = wall / reference_wall;
  }
}

void BM_OneRuleReadsAndMovesAll(benchmark::State& state) { run_shape(state, one_rule(), "a"); }
void BM_ThreeRulesFlagsTwoTargetsBodyOnATenth(benchmark::State& state) { run_shape(state, three_rules(), "b"); }

BENCHMARK(BM_OneRuleReadsAndMovesAll)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreeRulesFlagsTwoTargetsBodyOnATenth)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace mervok
