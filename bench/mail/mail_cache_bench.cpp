// The mail cache on a 100,000-message folder of the test Dovecot (1 to 3 KB of header each),
// each figure beside a reference measured in the same run:
//   - the whole-folder history against a minimal client sending the same 500 UID FETCH batches
//     on one TLS connection without EXAMINE and discarding the bytes (and against the same
//     client sending a NOOP before each batch, as the session rule does);
//   - the first mail_cached of the folder (file read, records, list, JSON) against Boost.JSON's
//     DOM parse of the same file, with the peak heap beside the file's size and the longest
//     hold of the cache's map lock;
//   - mail_messages of the unchanged folder against the minimal client's EXAMINE and scan.
// Run by scripts/bench-mail.sh, which starts the peers and fills the folder.

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <new>
#include <sstream>

#include <benchmark/benchmark.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>

#include "bench_run.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "engine/imap/connect.hpp"
#include "engine/mail/history.hpp"
#include "peers/test_peers.hpp"
#include "runtime/runtime.hpp"

// ---- Heap accounting for the peak-memory figure -------------------------------------------------

namespace {
std::atomic<std::size_t> g_heap_now{0};
std::atomic<std::size_t> g_heap_peak{0};

void* counted(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = g_heap_now.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void uncounted(void* p) {
  if (p == nullptr) return;
  g_heap_now.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(std::malloc(n == 0 ? 1 : n)); }
void* operator new[](std::size_t n) { return counted(std::malloc(n == 0 ? 1 : n)); }
void* operator new(std::size_t n, std::align_val_t a) {
  return counted(std::aligned_alloc(static_cast<std::size_t>(a),
                                    (n + static_cast<std::size_t>(a) - 1) & ~(static_cast<std::size_t>(a) - 1)));
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace mervok::mail {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
constexpr const char* kAccount = "acc-bench";
constexpr const char* kFolder = "Bench";
constexpr std::size_t kMessages = 100'000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using bench::run_on;

imap::TlsContextPtr peers_tls() {
  runtime::TlsTrust trust;
  trust.anchor_files.push_back(test::test_peers().ca_file());
  auto config = runtime::TlsConfig::create(trust);
  if (!config) throw std::runtime_error("no TLS configuration");
  return *config;
}

// Everything the three figures share: the filled folder, the account, the cache folder.
struct Setup {
  Setup() : user(test::test_peers().claim_user()) {
    dir = std::filesystem::temp_directory_path() / ("mervok-mail-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    test::test_peers().load_maildir(user.name, kFolder, kMessages, "relayed");
    settings = ImapSettings{test::test_peers().imap().host, test::test_peers().imap().tls_port, ConnectionSecurity::tls,
                            user.name};
    AccountConfig account;
    account.id = kAccount;
    account.email = "bench@example.org";
    account.imap = settings;
    if (!accounts_write(dir / "accounts.json", {account})) throw std::runtime_error("accounts.json");
    accounts = std::make_unique<AccountStore>(dir / "accounts.json");
    if (!run_on(rt, store.keychain_password_set(kAccount, user.password))) throw std::runtime_error("password");
    tls = peers_tls();
    cache = std::make_unique<MailCache>(dir / "mail-cache");
  }
  ~Setup() {
    slots.clear();
    std::filesystem::remove_all(dir);
  }

  MailContext mail() { return MailContext{*cache, imap::SessionContext{*accounts, credentials, store, slots, tls}}; }

  test::PeerUser user;
  std::filesystem::path dir;
  ImapSettings settings;
  runtime::Runtime rt;
  MemoryCredentialStore store;
  CredentialsCache credentials;
  imap::SessionSlots slots;
  std::unique_ptr<AccountStore> accounts;
  imap::TlsContextPtr tls;
  std::unique_ptr<MailCache> cache;
};

Setup& setup() {
  static Setup instance;
  return instance;
}

// ---- The minimal client -----------------------------------------------------------------------------

// Sends one command line and reads until its tagged completion, keeping nothing.
runtime::Task<std::size_t> raw_exchange(imap::ImapSession& session, std::string tag, std::string line) {
  auto sent = co_await session.send_raw(tag + " " + line + "\r\n");
  if (!sent) throw std::runtime_error("write failed");
  const std::string done = "\r\n" + tag + " ";
  std::string tail = "\r\n";  // the stream so far ends a line
  std::array<char, 256 * 1024> buffer{};
  std::size_t total = 0;
  for (;;) {
    auto [error, read] =
        co_await session.tls_stream().async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (error) throw std::runtime_error("read failed");
    total += read;
    tail.append(buffer.data(), read);
    if (tail.find(done) != std::string::npos) co_return total;
    if (tail.size() > done.size()) tail.erase(0, tail.size() - done.size());
  }
}

std::vector<std::uint32_t> all_uids_descending() {
  std::vector<std::uint32_t> uids;
  for (std::uint32_t uid = kMessages; uid >= 1; --uid) uids.push_back(uid);
  return uids;
}

std::string uid_set(const std::vector<std::uint32_t>& uids, std::size_t from, std::size_t count) {
  std::string text;
  for (std::size_t i = from; i < std::min(uids.size(), from + count); ++i) {
    if (!text.empty()) text += ',';
    text += std::to_string(uids[i]);
  }
  return text;
}

// EXAMINE once, untimed; then the batches on the same connection, each after a NOOP when
// `noop` is set (what the session rule sends before every operation on a kept session).
runtime::Task<double> minimal_history(ImapSettings settings, std::string password, imap::TlsContextPtr tls,
                                      bool noop = false) {
  auto connecting = imap::imap_connect(settings, password, tls);
  auto session = co_await std::move(connecting);
  if (!session) throw std::runtime_error("connect failed");
  co_await raw_exchange(*session, "b0", std::string("EXAMINE \"") + kFolder + "\"");
  const auto uids = all_uids_descending();
  const auto start = Clock::now();
  for (std::size_t from = 0, n = 1; from < uids.size(); from += kBatchUids, ++n) {
    if (noop) co_await raw_exchange(*session, "n" + std::to_string(n), "NOOP");
    co_await raw_exchange(
        *session, "b" + std::to_string(n),
        "UID FETCH " + uid_set(uids, from, kBatchUids) + " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])");
  }
  co_return seconds_since(start);
}

runtime::Task<double> minimal_scan(ImapSettings settings, std::string password, imap::TlsContextPtr tls) {
  auto connecting = imap::imap_connect(settings, password, tls);
  auto session = co_await std::move(connecting);
  if (!session) throw std::runtime_error("connect failed");
  const auto start = Clock::now();
  co_await raw_exchange(*session, "s1", std::string("EXAMINE \"") + kFolder + "\"");
  co_await raw_exchange(*session, "s2", "UID SEARCH UNDELETED");
  co_await raw_exchange(*session, "s3", std::to_string(kMessages - 1999) + ":* (UID FLAGS)");
  co_await raw_exchange(*session, "s4", "UID SEARCH UNSEEN");
  co_return seconds_since(start);
}

// ---- The figures --------------------------------------------------------------------------------------

void BM_HistoryWholeFolder(benchmark::State& state) {
  Setup& s = setup();
  // Dovecot builds its header cache over the first passes: warm it for both clients alike,
  // then take the minimal client's better time of one run before ours and one after.
  for (int warm = 0; warm < 2; ++warm) run_on(s.rt, minimal_history(s.settings, s.user.password, s.tls));
  double reference = 0;
  double with_noop = 0;
  double ours = 0;
  for (auto _ : state) {
    const double before = run_on(s.rt, minimal_history(s.settings, s.user.password, s.tls));
    const auto start = Clock::now();
    auto result = run_on(s.rt, mail_history(s.mail(), kAccount, kFolder, std::nullopt, "bench", nullptr));
    ours = seconds_since(start);
    if (!result || result->fetched != kMessages) state.SkipWithError("history failed");
    const double after = run_on(s.rt, minimal_history(s.settings, s.user.password, s.tls));
    reference = std::min(before, after);
    with_noop = run_on(s.rt, minimal_history(s.settings, s.user.password, s.tls, true));
  }
  state.counters["history_s"] = ours;
  state.counters["minimal_client_s"] = reference;
  state.counters["ratio"] = ours / reference;
  // Beside it, the same client with a NOOP before each batch: how much of the gap is the
  // session rule's round trip rather than our own work.
  state.counters["minimal_noop_client_s"] = with_noop;
  state.counters["ratio_to_noop_client"] = ours / with_noop;
  state.counters["longest_map_lock_ms"] =
      std::chrono::duration<double, std::milli>(s.cache->longest_map_hold()).count();
}

void BM_MailCachedFirst(benchmark::State& state) {
  Setup& s = setup();
  const auto file = mail_cache_path(s.cache->dir(), kAccount, kFolder);
  const auto file_bytes = static_cast<double>(std::filesystem::file_size(file));
  double ours = 0;
  double reference = 0;
  double peak = 0;
  double longest = 0;
  for (auto _ : state) {
    {
      const auto start = Clock::now();
      std::ifstream in(file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      boost::json::value dom = boost::json::parse(text.str());
      benchmark::DoNotOptimize(dom);
      reference = seconds_since(start);
    }
    MailCache fresh(s.cache->dir());
    const std::size_t before = g_heap_now.load();
    g_heap_peak.store(before);
    const auto start = Clock::now();
    const std::string answer = mail_cached(fresh, kAccount, kFolder);
    ours = seconds_since(start);
    peak = static_cast<double>(g_heap_peak.load() - before);
    longest = std::chrono::duration<double, std::milli>(fresh.longest_map_hold()).count();
    if (answer == "null") state.SkipWithError("no list");
  }
  {
    // Where the peak goes: the records kept in the cache, then the answer built from them.
    MailCache fresh(s.cache->dir());
    const std::size_t before = g_heap_now.load();
    g_heap_peak.store(before);
    fresh.entry_get(kAccount, kFolder, [](FolderCacheEntry&) {});
    state.counters["records_MB"] = static_cast<double>(g_heap_now.load() - before) / 1e6;
    state.counters["load_peak_MB"] = static_cast<double>(g_heap_peak.load() - before) / 1e6;
    const std::size_t loaded = g_heap_now.load();
    const std::string answer = mail_cached(fresh, kAccount, kFolder);
    state.counters["answer_MB"] = static_cast<double>(g_heap_now.load() - loaded) / 1e6;
  }
  state.counters["mail_cached_ms"] = ours * 1000;
  state.counters["dom_parse_ms"] = reference * 1000;
  state.counters["ratio"] = ours / reference;
  state.counters["file_MB"] = file_bytes / 1e6;
  state.counters["peak_heap_MB"] = peak / 1e6;
  state.counters["peak_per_file"] = peak / file_bytes;
  state.counters["longest_map_lock_ms"] = longest;
}

void BM_MailMessagesUnchanged(benchmark::State& state) {
  Setup& s = setup();
  double ours = 0;
  double reference = 0;
  for (auto _ : state) {
    reference = run_on(s.rt, minimal_scan(s.settings, s.user.password, s.tls));
    const auto start = Clock::now();
    auto listed = run_on(s.rt, mail_messages(s.mail(), kAccount, kFolder, 50));
    ours = seconds_since(start);
    if (!listed) state.SkipWithError("mail_messages failed");
  }
  state.counters["mail_messages_ms"] = ours * 1000;
  state.counters["minimal_scan_ms"] = reference * 1000;
  state.counters["ratio"] = ours / reference;
}

BENCHMARK(BM_HistoryWholeFolder)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MailCachedFirst)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MailMessagesUnchanged)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace mervok::mail
