// Contacts figures, each beside a reference measured in the same run:
// - contacts_local on a 5,000-card cache holding 200 groups of 50 members, its first call after
//   a save and a repeated call with the cache unchanged, beside a Boost.JSON parse of the same
//   cache file;
// - a group save (PUT and read-back) in a 5,000-card book on Radicale, beside a raw PUT and
//   GET of the same card.
//
//   scripts/peers/start /tmp/peers dav; set -a; . /tmp/peers/peers.env; set +a
//   build/main/bench/dav/contacts_bench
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

#include "bench_run.hpp"
#include "contacts_test_support.hpp"
#include "engine/dav/contact_groups.hpp"
#include "engine/dav/contacts_snapshot.hpp"
#include "engine/dav/dav_sync.hpp"
#include "engine/dav/dav_xml.hpp"
#include "peers/test_peers.hpp"
#include "util/base64.hpp"

namespace {

namespace asio = boost::asio;
using namespace mervok;
using namespace mervok::dav;
using Clock = std::chrono::steady_clock;

constexpr int kCards = 5000;
constexpr int kGroups = 200;
constexpr int kGroupMembers = 50;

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

double time_of(const std::function<void()>& fn, int rounds) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) fn();
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

std::string card_text(int i) {
  return fmt::format(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card{0}\r\nFN:Personne {0}\r\nN:{0};Personne;;;\r\n"
      "item1.EMAIL;TYPE=INTERNET,pref:personne{0}@example.org\r\nitem1.X-ABLABEL:_$!<Work>!$_\r\n"
      "TEL;TYPE=CELL:+33 6 00 00 {1:02} {2:02}\r\nORG:Société {0};Service\r\nEND:VCARD\r\n",
      i, i % 100, (i / 100) % 100);
}

std::string group_text(int g) {
  std::vector<std::string> members;
  members.reserve(kGroupMembers);
  for (int m = 0; m < kGroupMembers; ++m) members.push_back(fmt::format("card{}", (g * 37 + m * 101) % kCards));
  return vcard_group_write(fmt::format("group{}", g), fmt::format("Groupe {}", g), members);
}

void local_figures() {
  testing::ContactsWorld world;
  world.add_account("bench", "bench", "pw", "https://dav.example.org/");
  DavCache cache;
  DavAddressBook book;
  book.id = "book";
  book.account_id = "bench";
  book.name = "Contacts";
  book.url = "https://dav.example.org/bench/contacts/";
  cache.address_books = {book};
  const auto add = [&](std::string name, std::string body) {
    const std::string url = book.url + name + ".vcf";
    cache.contact_resources[dav_resource_key(book.url, url)] = CachedResource{book.url, url, "\"1\"", std::move(body)};
  };
  for (int i = 0; i < kCards; ++i) add(fmt::format("card{}", i), card_text(i));
  for (int g = 0; g < kGroups; ++g) add(fmt::format("group{}", g), group_text(g));
  world.seed("bench", cache);

  std::ifstream in(dav_cache_path(world.dav.dav_dir, "bench"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto ctx = world.context(DavClientOptions{});
  std::size_t answer_bytes = 0;
  const double parse = time_of([&] { (void)boost::json::parse(text); }, 5);
  // The row copies the text into its answer; both figures include that copy.
  const auto answer = [&] {
    auto text = contacts_local_text(ctx, "bench");
    const std::string copy = text ? **text : std::string();
    answer_bytes = copy.size();
  };
  // First call: every round after a save of the cache (the save itself not timed).
  double first = 0;
  for (int i = 0; i < 5; ++i) {
    world.seed("bench", cache);
    first += time_of(answer, 1) / 5;
  }
  const double again = time_of(answer, 5);
  const auto loaded = dav_cache_load(world.dav.dav_dir, "bench");
  const double load = time_of([&] { (void)dav_cache_load(world.dav.dav_dir, "bench"); }, 5);
  const double read = time_of([&] { (void)contacts_snapshot_text("bench", *loaded); }, 5);
  std::printf("  of which: cache load %.1f ms, cards read and answer written %.1f ms\n", load * 1e3, read * 1e3);
  std::printf(
      "contacts_local, %d cards and %d groups of %d (cache file %zu B, answer %zu B): first call %.1f ms (x%.2f), "
      "repeated with the cache unchanged %.2f ms (x%.2f) | Boost.JSON parse of the file %.1f ms (goal x2)\n",
      kCards, kGroups, kGroupMembers, text.size(), answer_bytes, first * 1e3, parse > 0 ? first / parse : 0.0,
      again * 1e3, parse > 0 ? again / parse : 0.0, parse * 1e3);
}

std::shared_ptr<runtime::TlsConfig> tls() {
  runtime::TlsTrust trust;
  trust.anchor_files.push_back(test::test_peers().ca_file());
  return *runtime::TlsConfig::create(trust);
}

asio::awaitable<Status> sync_books(DavPass pass, DavCache& cache) {
  std::vector<std::string> errors;
  co_return co_await dav_sync_collections(std::move(pass), cache, errors);
}

// A raw PUT then GET of the card, on one client of its own.
asio::awaitable<std::uint64_t> raw_exchange(const test::PeerUser& user, std::string path, std::string body) {
  const auto& dav = test::test_peers().dav();
  http::HttpClient client(http::HttpClientOptions{tls()});
  for (const char* method : {"PUT", "GET"}) {
    http::HttpRequest r;
    r.method = method;
    r.to = http::HttpTarget{http::HttpScheme::https, dav.host, dav.https_port, path};
    r.headers.emplace_back("Authorization", "Basic " + base64_encode(user.name + ":" + user.password));
    if (r.method == "PUT") {
      r.headers.emplace_back("Content-Type", "text/vcard; charset=utf-8");
      r.headers.emplace_back("If-None-Match", "*");
      r.body = body;
    }
    auto head = co_await client.send(std::move(r));
    if (!head) co_return 0;
    (void)co_await head->read_body();
  }
  co_return client.stats().requests;
}

// Radicale builds its cache of a card's parsed form when the card is PUT. The cards written
// straight into its storage have none, so its first listing of the book parses all of them,
// which on a busy machine takes longer than the client's 45 s request limit. One listing with a
// limit of its own builds that cache, as the PUTs of a real book would have.
asio::awaitable<bool> list_once(const test::PeerUser& user, std::string path) {
  const auto& dav = test::test_peers().dav();
  http::HttpClientOptions options{tls()};
  options.limits.exchange = std::chrono::minutes(10);
  http::HttpClient client(std::move(options));
  http::HttpRequest r;
  r.method = "PROPFIND";
  r.to = http::HttpTarget{http::HttpScheme::https, dav.host, dav.https_port, path};
  r.headers.emplace_back("Authorization", "Basic " + base64_encode(user.name + ":" + user.password));
  r.headers.emplace_back("Depth", "1");
  r.headers.emplace_back("Content-Type", "application/xml; charset=utf-8");
  r.body = std::string(body::kAddressBookMembers);
  auto head = co_await client.send(std::move(r));
  if (!head) co_return false;
  co_return (co_await head->read_body()).has_value();
}

void group_save_figures() {
  const test::PeerUser user = test::test_peers().claim_user();
  const auto root = test::test_peers().dav().storage_dir / "collection-root" / user.name / "contacts";
  for (int i = 0; i < kCards; ++i) {
    std::ofstream(root / fmt::format("card{}.vcf", i), std::ios::binary) << card_text(i);
  }
  if (!run(list_once(user, fmt::format("/{}/contacts/", user.name))).value_or(false)) {
    std::printf("group save: the book could not be listed\n");
    return;
  }
  testing::ContactsWorld world;
  const AccountConfig account =
      world.add_account("bench", user.name, user.password, test::test_peers().dav().https_url);
  DavCache cache;
  DavPass pass;
  pass.account_id = account.id;
  pass.user = user.name;
  pass.password = user.password;
  pass.base_url = account.carddav.base_url;
  pass.kind = DavKind::address_books;
  pass.client = DavClientOptions{tls()};
  auto synced = run(sync_books(std::move(pass), cache));
  if (!synced || !*synced || cache.address_books.empty()) {
    std::printf("group save: the book could not be synchronised\n");
    return;
  }
  world.seed(account.id, cache);
  std::vector<std::string> members;
  members.reserve(kGroupMembers);
  for (int m = 0; m < kGroupMembers; ++m) members.push_back(fmt::format("card{}", m * 97));

  std::uint64_t requests = 0;
  DavClientOptions options{tls()};
  options.observer = [&requests](const http::HttpRequest&) { ++requests; };
  auto ctx = world.context(options);
  std::optional<Result<DavContactGroup>> saved;
  const auto start = Clock::now();
  saved = run(
      dav_group_save(ctx, account.id,
                     DavGroupWrite{cache.address_books[0].id, std::nullopt, std::nullopt, "Groupe du banc", members}));
  const double ours = std::chrono::duration<double>(Clock::now() - start).count();
  if (!saved || !*saved) {
    std::printf("group save failed: %s\n", saved && !*saved ? saved->error().message.c_str() : "no answer");
    return;
  }
  const std::string url = (*saved)->resource_id;
  const std::string path = url.substr(url.find('/', std::string("https://").size()));
  // The same card created afresh under a name of its own, as the save created it.
  const std::string copy_uid = (*saved)->uid + "-copie";
  const std::string body = vcard_group_write(copy_uid, "Groupe du banc", members);
  std::string copy_path = path;
  copy_path.replace(copy_path.rfind(".vcf"), 4, "-copie.vcf");
  const auto raw_start = Clock::now();
  const auto raw_requests = run(raw_exchange(user, copy_path, body));
  const double raw = std::chrono::duration<double>(Clock::now() - raw_start).count();
  const auto loaded = dav_cache_load(world.dav.dav_dir, account.id);
  const double local = time_of(
      [&] {
        auto again = dav_cache_load(world.dav.dav_dir, account.id);
        (void)vcard_read_contacts(account.id, *again);
        (void)dav_cache_save(world.dav.dav_dir, account.id, *again);
      },
      3);
  std::printf("  of which on this computer (cache load, cards read, cache save): %.1f ms\n", local * 1e3);
  std::printf(
      "group save in a %d-card book: %.1f ms, %llu requests | raw PUT and GET %.1f ms, %llu requests | x%.2f (goal "
      "x2)\n",
      kCards, ours * 1e3, static_cast<unsigned long long>(requests), raw * 1e3,
      static_cast<unsigned long long>(raw_requests.value_or(0)), raw > 0 ? ours / raw : 0.0);
}

}  // namespace

// The figures, or the first failure that stops the run.
int run() {
  local_figures();
  group_save_figures();
  return 0;
}

int main() {
  return mervok::bench::main_of([] { return run(); });
}
