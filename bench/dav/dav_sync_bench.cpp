// A 5,000-event calendar and a 5,000-card address book on Radicale: the first pass, an idle
// pass and a pass after one change, each beside a minimal client sending the very same
// requests (bodies read, nothing parsed or stored), with wall time, requests, body bytes and
// peak memory; then the cache file read by Boost.JSON alone beside our load and save.
//
//   scripts/peers/start /tmp/peers dav; set -a; . /tmp/peers/peers.env; set +a
//   build/main/bench/dav/dav_sync_bench
//
// Each measurement runs in a child process of its own, so its peak memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include "engine/dav/dav_sync.hpp"
#include "peers/test_peers.hpp"
#include "util/base64.hpp"

namespace {

namespace asio = boost::asio;
using namespace mervok;
using namespace mervok::dav;
using Clock = std::chrono::steady_clock;

constexpr int kObjects = 5000;

struct Figures {
  double seconds = 0;
  std::uint64_t requests = 0;
  std::uint64_t bytes = 0;
  long peak_kib = 0;
  bool ok = false;
};

template <class T>
asio::awaitable<void> keep(asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

template <class T>
std::optional<T> run(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(io, keep(std::move(task), out), [](std::exception_ptr) {});
  io.run();
  return out;
}

// Runs fn in a child; its figures come back through a pipe, with the child's peak memory.
Figures measured(const std::function<Figures()>& fn) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    Figures f = fn();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    f.peak_kib = usage.ru_maxrss;
    (void)!::write(pipe_ends[1], &f, sizeof f);
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  Figures f;
  if (::read(pipe_ends[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = {};
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return f;
}

std::shared_ptr<runtime::TlsConfig> tls() {
  runtime::TlsTrust trust;
  trust.anchor_files.push_back(test::test_peers().ca_file());
  return *runtime::TlsConfig::create(trust);
}

std::string event_text(int i, std::string_view summary) {
  return fmt::format(
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//"
      "EN\r\nBEGIN:VEVENT\r\nUID:ev{0}\r\nDTSTAMP:20260101T000000Z\r\n"
      "DTSTART:202601{1:02}T{2:02}0000Z\r\nDURATION:PT1H\r\nSUMMARY:{3} {0}\r\nDESCRIPTION:Une description assez "
      "longue pour ressembler à un vrai rendez-vous\\, avec quelques mots de plus.\r\nLOCATION:Salle {0}\r\n"
      "END:VEVENT\r\nEND:VCALENDAR\r\n",
      i, 1 + i % 28, i % 24, summary);
}

std::string card_text(int i) {
  return fmt::format(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card{0}\r\nFN:Personne {0}\r\nN:{0};Personne;;;\r\n"
      "EMAIL;TYPE=INTERNET:personne{0}@example.org\r\nTEL;TYPE=CELL:+33 6 00 00 {1:02} {2:02}\r\n"
      "ORG:Société {0}\r\nEND:VCARD\r\n",
      i, i % 100, (i / 100) % 100);
}

// Straight into Radicale's storage: uploading 10,000 objects one by one would take minutes.
void fill(const std::string& user) {
  const auto root = test::test_peers().dav().storage_dir / "collection-root" / user;
  for (int i = 0; i < kObjects; ++i) {
    std::ofstream(root / "calendar" / fmt::format("ev{}.ics", i), std::ios::binary) << event_text(i, "Réunion");
    std::ofstream(root / "contacts" / fmt::format("card{}.vcf", i), std::ios::binary) << card_text(i);
  }
}

struct Account {
  test::PeerUser user;
};

DavPass pass_of(const Account& account, DavKind kind, http::RequestObserver observer = {}) {
  DavPass pass;
  pass.account_id = "bench";
  pass.user = account.user.name;
  pass.password = account.user.password;
  pass.base_url = test::test_peers().dav().https_url;
  pass.kind = kind;
  using namespace std::chrono;
  pass.period = DavPeriod{sys_days{year{2026} / 1 / 1}, sys_days{year{2026} / 2 / 1}};
  pass.client = DavClientOptions{tls()};
  pass.client.observer = std::move(observer);
  return pass;
}

asio::awaitable<bool> both_passes(const Account& account, DavCache& cache, DavPassStats& calendars, DavPassStats& books,
                                  std::vector<http::HttpRequest>* recorded) {
  std::vector<std::string> errors;
  http::RequestObserver observer;
  if (recorded != nullptr) observer = [recorded](const http::HttpRequest& r) { recorded->push_back(r); };
  auto first = co_await dav_sync_collections(pass_of(account, DavKind::calendars, observer), cache, errors, &calendars);
  auto second =
      co_await dav_sync_collections(pass_of(account, DavKind::address_books, observer), cache, errors, &books);
  co_return first.has_value() && second.has_value() && errors.empty();
}

// The pass of ours: loads the cache, syncs both kinds, saves; records its requests on request.
Figures ours(const Account& account, const std::filesystem::path& dir, const std::filesystem::path& requests_file) {
  const auto start = Clock::now();
  auto cache = dav_cache_load(dir, "bench");
  if (!cache) return {};
  DavPassStats calendars, books;
  std::vector<http::HttpRequest> recorded;
  auto done = run(both_passes(account, *cache, calendars, books, &recorded));
  if (!done || !*done || !dav_cache_save(dir, "bench", *cache)) return {};
  Figures f;
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.requests = calendars.http.requests + books.http.requests;
  f.bytes = calendars.http.body_bytes + books.http.body_bytes;
  f.ok = true;
  // Method, target and body of each request, for the minimal client to send again.
  std::ofstream out(requests_file, std::ios::binary | std::ios::trunc);
  for (const auto& r : recorded) {
    std::string depth;
    for (const auto& [name, value] : r.headers) {
      if (name == "Depth") depth = value;
    }
    out << r.method << '\n' << r.to.target << '\n' << depth << '\n' << r.body.size() << '\n' << r.body;
  }
  return f;
}

asio::awaitable<Figures> replay_task(const Account& account, std::vector<http::HttpRequest> requests) {
  http::HttpClient client(http::HttpClientOptions{tls()});
  Figures f;
  for (auto& request : requests) {
    request.headers.emplace_back("Authorization",
                                 "Basic " + base64_encode(account.user.name + ":" + account.user.password));
    auto head = co_await client.send(std::move(request));
    if (!head) co_return f;
    auto body = co_await head->read_body();
    if (!body) co_return f;
  }
  f.requests = client.stats().requests;
  f.bytes = client.stats().body_bytes;
  f.ok = true;
  co_return f;
}

Figures minimal(const Account& account, const std::filesystem::path& requests_file) {
  std::ifstream in(requests_file, std::ios::binary);
  std::vector<http::HttpRequest> requests;
  const auto& dav = test::test_peers().dav();
  std::string method;
  while (std::getline(in, method)) {
    http::HttpRequest r;
    r.method = method;
    std::string depth, size;
    std::getline(in, r.to.target);
    std::getline(in, depth);
    std::getline(in, size);
    r.body.resize(std::stoul(size));
    in.read(r.body.data(), static_cast<std::streamsize>(r.body.size()));
    r.to.scheme = http::HttpScheme::https;
    r.to.host = dav.host;
    r.to.port = dav.https_port;
    if (!depth.empty()) r.headers.emplace_back("Depth", depth);
    if (!r.body.empty()) r.headers.emplace_back("Content-Type", "application/xml; charset=utf-8");
    requests.push_back(std::move(r));
  }
  const auto start = Clock::now();
  auto f = run(replay_task(account, std::move(requests)));
  if (!f) return {};
  f->seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return *f;
}

void print(std::string_view phase, const Figures& ours_f, const Figures& raw) {
  std::printf(
      "%-12s mervok %7.2f s %6llu req %10llu B %7ld KiB | minimal %7.2f s %6llu req %10llu B %7ld KiB | x%.2f%s\n",
      std::string(phase).c_str(), ours_f.seconds, static_cast<unsigned long long>(ours_f.requests),
      static_cast<unsigned long long>(ours_f.bytes), ours_f.peak_kib, raw.seconds,
      static_cast<unsigned long long>(raw.requests), static_cast<unsigned long long>(raw.bytes), raw.peak_kib,
      raw.seconds > 0 ? ours_f.seconds / raw.seconds : 0.0, ours_f.ok && raw.ok ? "" : "  (FAILED)");
}

double time_of(const std::function<void()>& fn, int rounds) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) fn();
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

}  // namespace

int main() {
  const Account account{test::test_peers().claim_user()};
  fill(account.user.name);
  const std::filesystem::path dir = test::test_peers().run_dir() / ("bench-dav-" + account.user.name);
  const std::filesystem::path requests_file = dir / "requests";
  std::filesystem::create_directories(dir);
  // Radicale builds its own item cache on the first listing of a collection: pay that once,
  // outside the figures, so both clients meet the same warm server.
  const std::filesystem::path warm = dir / "warm-up";
  std::filesystem::create_directories(warm);
  (void)measured([&] { return ours(account, warm, warm / "requests"); });

  for (const char* phase : {"first pass", "idle pass", "one change"}) {
    if (std::string_view(phase) == "one change") {
      const auto root = test::test_peers().dav().storage_dir / "collection-root" / account.user.name;
      std::ofstream(root / "calendar" / "ev7.ics", std::ios::binary) << event_text(7, "Déplacée");
    }
    // The minimal client replays what our pass has just sent, against the same server state.
    const Figures ours_f = measured([&] { return ours(account, dir, requests_file); });
    const Figures raw = measured([&] { return minimal(account, requests_file); });
    print(phase, ours_f, raw);
  }

  std::ifstream in(dav_cache_path(dir, "bench"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double parse = time_of([&] { (void)boost::json::parse(text); }, 5);
  const double load = time_of([&] { (void)dav_cache_load(dir, "bench"); }, 5);
  const auto cache = dav_cache_load(dir, "bench");
  const double save = time_of([&] { (void)dav_cache_save(dir, "bench", *cache); }, 5);
  std::printf("cache file %zu B: Boost.JSON parse %.1f ms | dav_cache_load %.1f ms (x%.2f) | dav_cache_save %.1f ms\n",
              text.size(), parse * 1e3, load * 1e3, parse > 0 ? load / parse : 0.0, save * 1e3);
  return 0;
}
