// A 2,000-task list on Radicale: a first and an idle dav_tasks_sync, each beside a minimal
// client that sends the very same requests and only reads the answers, and dav_tasks_cached
// of those tasks (up to its answer's text) beside a Boost.JSON parse of the tasks file alone,
// each the median of 21 rounds taken in turn.
//
//   scripts/peers/start /tmp/peers dav; set -a; . /tmp/peers/peers.env; set +a
//   build/main/bench/dav/dav_tasks_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include "bench_run.hpp"
#include "engine/dav_tasks/task_snapshot.hpp"
#include "engine/dav_tasks/task_sync.hpp"
#include "peers/test_peers.hpp"
#include "util/base64.hpp"

namespace {

namespace asio = boost::asio;
using namespace mervok;
using namespace mervok::dav;
using Clock = std::chrono::steady_clock;

// fill_tasks writes this many files. The tasks figure printed at the end comes from the cache
// instead, so comparing the two shows whether the sync brought everything.
constexpr int kTasks = 2000;

// Blocks until the coroutine is done, on an io_context of its own, so that plain code can time it
// from start to end. An exception inside the task is not rethrown: it comes back as an empty
// optional.
template <class T>
std::optional<T> finish(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(io, std::move(task), [&out](std::exception_ptr failed, T value) {
    if (!failed) out.emplace(std::move(value));
  });
  io.run();
  return out;
}

// Trusts the test peers' own CA file. The sync under test and the minimal client both take their
// TLS settings from here, so their handshakes are verified against the same anchors.
std::shared_ptr<runtime::TlsConfig> peers_trust() {
  runtime::TlsTrust trust;
  trust.anchor_files.push_back(test::test_peers().ca_file());
  return *runtime::TlsConfig::create(trust);
}

// Written straight into Radicale's storage: 2,000 uploads would take a while.
void fill_tasks(const std::string& user) {
  // An ofstream creates a file but never its folder, so the user's tasks collection must already
  // exist here.
  const auto folder = test::test_peers().dav().storage_dir / "collection-root" / user / "tasks";
  for (int i = 0; i < kTasks; ++i) {
    // The temporary stream closes at the end of the statement, so each file is flushed before the
    // next. Days stay within 01 to 28, all valid in February: task 27 is due on 20260228, task 28
    // on 20260201. Priorities cycle through 0 to 9.
    std::ofstream(folder / fmt::format("task{}.ics", i), std::ios::binary) << fmt::format(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VTODO\r\nUID:task{0}\r\n"
        "DTSTAMP:20260101T000000Z\r\nCREATED:20260101T000000Z\r\nSUMMARY:Tâche numéro {0}\r\n"
        "DESCRIPTION:Quelques mots de plus\\, pour ressembler à une vraie tâche.\r\nDUE;VALUE=DATE:202602{1:02}\r\n"
        "PRIORITY:{2}\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
        i, 1 + i % 28, i % 10);
  }
}

// The defaults describe a failure: a run that stops early and returns its Run untouched is
// reported with zero seconds and marked FAILED.
struct Run {
  double seconds = 0;
  std::uint64_t requests = 0;
  bool ok = false;
};

// Times one sync and leaves in `sent` a copy of each request the client showed its observer, ready
// for resend. What `dir` already holds is what makes the sync a first or an idle one.
Run synchronise(const TaskAccount& account, const std::filesystem::path& dir, std::vector<http::HttpRequest>& sent) {
  // The observer keeps a reference to `sent`, so it is set on a local copy; the caller's account
  // never carries it.
  TaskAccount observed = account;
  sent.clear();
  observed.client.observer = [&sent](const http::HttpRequest& r) { sent.push_back(r); };
  TaskSyncStats stats;
  const auto start = Clock::now();
  auto done = finish(dav_tasks_sync(dir, observed, false, &stats));
  Run out;
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out.requests = stats.http.requests;
  // Three layers must hold: the coroutine did not throw, the sync returned a value, and that value
  // lists no errors.
  out.ok = done && done->has_value() && (*done)->errors.empty();
  return out;
}

// The parameters are taken by value because the coroutine owns them across its suspensions and
// moves each request out as it sends it; the caller's list stays intact. The client is built
// before the clock starts, so loading the CA file is not counted.
asio::awaitable<Run> resend(std::vector<http::HttpRequest> requests, std::string authorization) {
  http::HttpClient client(http::HttpClientOptions{peers_trust()});
  Run out;
  const auto start = Clock::now();
  for (auto& request : requests) {
    for (auto& [name, value] : request.headers) {
      // Puts the real credentials in whatever the observer recorded. Only an existing header with
      // exactly this spelling is changed; none is added.
      if (name == "Authorization") value = authorization;
    }
    // Requests go strictly one after another, each body read to its end before the next is sent.
    // Only a failed exchange stops the run; the status code is not looked at.
    auto head = co_await client.send(std::move(request));
    if (!head) co_return out;
    auto body = co_await head->read_body();
    if (!body) co_return out;
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out.requests = client.stats().requests;
  out.ok = true;
  co_return out;
}

// The last column is our time over the minimal client's: 0.30 s against 0.20 s prints x1.50. A
// minimal run that failed has zero seconds, and prints x0.00 rather than dividing by it.
void report(const char* phase, const Run& ours, const Run& raw) {
  std::printf("%-11s dav_tasks_sync %7.3f s %5llu req | minimal %7.3f s %5llu req | x%.2f%s\n", phase, ours.seconds,
              static_cast<unsigned long long>(ours.requests), raw.seconds,
              static_cast<unsigned long long>(raw.requests), raw.seconds > 0 ? ours.seconds / raw.seconds : 0.0,
              ours.ok && raw.ok ? "" : "  (FAILED)");
}

template <class Fn>
double seconds_of(Fn& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median round of each, the two measured in turn so that a busy machine weighs on both
// alike.
template <class A, class B>
std::pair<double, double> medians_in_turn(A a, B b, int rounds) {
  std::vector<double> as;
  std::vector<double> bs;
  as.reserve(static_cast<std::size_t>(rounds));
  bs.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    as.push_back(seconds_of(a));
    bs.push_back(seconds_of(b));
  }
  const auto median = [](std::vector<double>& v) {
    // nth_element only puts the middle value in its place, which is cheaper than a sort but
    // reorders the vector. With 21 rounds that is index 10, with ten values on either side. At
    // least one round is needed.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  return {median(as), median(bs)};
}

}  // namespace

// The figures, or the first failure that stops the run.
int run() {
  const test::PeerUser user = test::test_peers().claim_user();
  fill_tasks(user.name);
  TaskAccount account;
  account.account_id = "bench";
  account.user = user.name;
  account.password = user.password;
  account.base_url = test::test_peers().dav().https_url;
  account.client = DavClientOptions{peers_trust()};
  const std::string authorization = "Basic " + base64_encode(user.name + ":" + user.password);

  const auto root = test::test_peers().run_dir() / ("bench-tasks-" + user.name);
  std::vector<http::HttpRequest> sent;
  // Radicale builds its item cache at the first listing: paid once, outside the figures.
  std::filesystem::create_directories(root / "warm-up");
  (void)synchronise(account, root / "warm-up", sent);

  // A folder apart from the warm-up's, so that the first sync starts with no local cache even
  // though the server's is already warm.
  const auto dir = root / "cache";
  std::filesystem::create_directories(dir);
  // The names are only labels: the order of the passes makes the difference. Both use the same
  // `dir`, so the second finds what the first wrote.
  for (const char* phase : {"first sync", "idle sync"}) {
    const Run ours = synchronise(account, dir, sent);
    // Must follow synchronise, which has just refilled `sent` with this phase's requests.
    auto raw = finish(resend(sent, authorization));
    report(phase, ours, raw.value_or(Run{}));
  }

  // Read once, before any timing: the parse rounds work from memory, while each snapshot round
  // starts again from the cache folder.
  std::ifstream in(task_cache_path(dir, "bench"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t shown = 0;
  std::size_t answer = 0;
  // `shown` and `answer` are overwritten at each round, so the last one's values are printed. A
  // snapshot that fails leaves both at 0.
  const auto [parse, snapshot] = medians_in_turn([&] { (void)boost::json::parse(text); },
                                                 [&] {
                                                   auto s = task_snapshot_from_cache(dir, "bench", local_time_zone());
                                                   shown = s ? s->tasks.size() : 0;
                                                   answer = s ? task_snapshot_write_json(*s).size() : 0;
                                                 },
                                                 21);
  std::printf(
      "tasks file %zu B, %zu tasks (answer %zu B): Boost.JSON parse %.1f ms | dav_tasks_cached %.1f ms (x%.2f)\n",
      text.size(), shown, answer, parse * 1e3, snapshot * 1e3, parse > 0 ? snapshot / parse : 0.0);
  return 0;
}

int main() {
  return mervok::bench::main_of([] { return run(); });
}
