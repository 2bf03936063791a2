/*
 * Fetches the remote pictures of a message page and writes them into the page as data: URLs.
 * remote_images_inline starts a bounded number of detached fetches, each running
 * remote_image_fetch, which follows redirects one request_once at a time. Targets are judged
 * twice: remote_url_check looks at each URL before it is requested, and the client's filter looks
 * at the IP addresses the host resolved to. Results meet in a shared Batch, are accepted in number
 * order within a byte total, and place_images puts them into the page in a single pass.
 */
#include "engine/message/remote_images.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "util/base64.hpp"

namespace mervok::message {

namespace asio = boost::asio;

namespace {

bool in_v4(std::uint32_t a, std::uint32_t net, int bits) {
  std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (a & mask) == (net & mask);
}

constexpr std::uint32_t v4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

bool public_v4(std::uint32_t a) {
  struct Net {
    std::uint32_t net;
    int bits;
  };
  static constexpr std::array<Net, 10> kRefused = {{
      {v4(0, 0, 0, 0), 8},
      {v4(10, 0, 0, 0), 8},
      {v4(100, 64, 0, 0), 10},
      {v4(127, 0, 0, 0), 8},
      {v4(169, 254, 0, 0), 16},
      {v4(172, 16, 0, 0), 12},
      {v4(192, 0, 2, 0), 24},
      {v4(192, 168, 0, 0), 16},
      {v4(198, 51, 100, 0), 24},
      {v4(203, 0, 113, 0), 24},
  }};
  if (a == 0xFFFFFFFFu) return false;
  for (const Net& n : kRefused) {
    if (in_v4(a, n.net, n.bits)) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with_bytes(std::string_view body, std::string_view prefix) {
  return body.substr(0, prefix.size()) == prefix;
}

bool usable_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool public_ip_check(const boost::asio::ip::address& address) {
  if (address.is_v4()) return public_v4(address.to_v4().to_uint());
  auto bytes = address.to_v6().to_bytes();
  bool mapped = std::all_of(bytes.begin(), bytes.begin() + 10, [](unsigned char b) { return b == 0; }) &&
                bytes[10] == 0xFF && bytes[11] == 0xFF;
  if (mapped) return public_v4(v4(bytes[12], bytes[13], bytes[14], bytes[15]));
  bool zero_prefix = std::all_of(bytes.begin(), bytes.begin() + 15, [](unsigned char b) { return b == 0; });
  if (zero_prefix && (bytes[15] == 0 || bytes[15] == 1)) return false;  // :: and ::1
  if ((bytes[0] & 0xFE) == 0xFC) return false;                          // fc00::/7
  if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return false;      // fe80::/10
  return true;
}

bool remote_url_check(boost::urls::url_view url) {
  std::string scheme = ascii_lower(url.scheme());
  if (scheme != "http" && scheme != "https") return false;
  if (url.has_userinfo()) return false;
  if (!url.has_authority()) return false;
  // An IPv6 host arrives in brackets, which make_address does not accept, and a final dot would
  // keep "localhost." from matching the comparisons below, so both are removed first.
  std::string host = ascii_lower(url.encoded_host());
  while (!host.empty() && host.front() == '[') host.erase(host.begin());
  while (!host.empty() && (host.back() == ']' || host.back() == '.')) host.pop_back();
  if (host.empty()) return false;
  boost::system::error_code error;
  auto address = boost::asio::ip::make_address(host, error);
  if (!error) return public_ip_check(address);
  if (host == "localhost" || ends_with(host, ".localhost") || ends_with(host, ".local")) return false;
  return host.find('.') != std::string::npos;
}

// requested already holds the first address, so its size equals the number of the redirect being
// judged. With a limit of 3, sizes 1 to 3 pass and the fourth redirect is refused.
bool remote_redirect_policy(const std::vector<std::string>& requested, boost::urls::url_view target) {
  return requested.size() <= kRemoteRedirects && remote_url_check(target);
}

std::optional<std::string> image_media_type(std::optional<std::string_view> content_type, std::string_view body) {
  if (content_type) {
    std::string_view value = content_type->substr(0, content_type->find(';'));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::string type = ascii_lower(value);
    // The type ends up between quotes in the page, so quotes, spaces and other characters outside
    // this set must not get in. "Image/PNG; q=1" has become "image/png" by here.
    bool allowed = std::all_of(type.begin(), type.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '+' || c == '.' || c == '-';
    });
    if (type.size() > 6 && type.rfind("image/", 0) == 0 && allowed) return type;
  }
  if (body.size() >= 4 && starts_with_bytes(body, "\x89PNG")) return "image/png";
  if (body.size() >= 3 && starts_with_bytes(body, "\xFF\xD8\xFF")) return "image/jpeg";
  if (body.size() >= 4 && starts_with_bytes(body, "GIF8")) return "image/gif";
  // Other formats start with RIFF too, so the name at bytes 8 to 11 decides. The size test must
  // come first, because substr throws when its start lies past the end.
  if (body.size() >= 13 && starts_with_bytes(body, "RIFF") && body.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

http::Endpoints checked_endpoints_only(const std::function<bool(const boost::asio::ip::address&)>& check,
                                       http::Endpoints resolved) {
  // One refused address among the answers refuses the name: a name that resolves to the
  // user's own network must not be reachable by trying its addresses in turn.
  for (const auto& endpoint : resolved) {
    if (!check(endpoint.address())) return {};
  }
  return resolved;
}

namespace {

// One request under the whole-request limit: the head, then the body.
struct Answer {
  unsigned status = 0;
  std::optional<std::string> location;
  std::optional<std::string> content_type;
  // Unset when the status is outside 200 to 299, the declared length is over the limit or the read
  // failed. Apart from redirects, remote_image_fetch ends each of these without an image.
  std::optional<std::string> body;
};

runtime::Task<std::optional<Answer>> request_once(http::HttpClient& client, http::HttpTarget to,
                                                  const RemoteImageOptions& options) {
  http::HttpRequest request;
  request.to = std::move(to);
  request.headers = {{"User-Agent", std::string(kRemoteUserAgent)}, {"Accept", "*/*"}};
  auto head = co_await client.send(std::move(request));
  if (!head) co_return std::nullopt;
  Answer answer;
  answer.status = head->status();
  if (auto location = head->header("Location")) answer.location = std::string(*location);
  if (auto type = head->header("Content-Type")) {
    if (usable_header_text(*type)) answer.content_type = std::string(*type);
  }
  if (answer.status < 200 || answer.status > 299) co_return answer;
  if (auto length = head->content_length(); length && *length > options.image_bytes) co_return answer;
  auto body = co_await head->read_body(options.image_bytes);
  if (body) answer.body = std::move(*body);
  co_return answer;
}

}  // namespace

runtime::Task<std::optional<RemoteImage>> remote_image_fetch(http::HttpClient& client, std::string address,
                                                             const RemoteImageOptions& options) {
  auto parsed = boost::urls::parse_uri(address);
  if (!parsed) co_return std::nullopt;
  boost::urls::url current(*parsed);
  if (!remote_url_check(current)) co_return std::nullopt;
  std::vector<std::string> requested{std::string(current.buffer())};
  for (;;) {
    std::optional<http::HttpTarget> to = http::http_target_from_url(current);
    if (!to) co_return std::nullopt;
    auto step = request_once(client, std::move(*to), options);
    // Each request gets the full time anew, so a chain of redirects may take several times
    // options.request.
    auto timed = co_await runtime::with_deadline(options.request, std::move(step), [] {});
    if (timed.timed_out() || !*timed) co_return std::nullopt;
    Answer answer = std::move(**timed);
    if (is_redirect(answer.status) && answer.location) {
      auto reference = boost::urls::parse_uri_reference(*answer.location);
      if (!reference) co_return std::nullopt;
      // The policy must see the resolved target, because a Location may be relative: "../b.png"
      // answered for /x/a.png leads to /b.png on the same host.
      boost::urls::url target;
      if (auto resolved = boost::urls::resolve(current, *reference, target); !resolved) co_return std::nullopt;
      if (!remote_redirect_policy(requested, target)) co_return std::nullopt;
      requested.emplace_back(target.buffer());
      current = std::move(target);
      continue;
    }
    if (answer.status < 200 || answer.status > 299 || !answer.body) co_return std::nullopt;
    std::optional<std::string_view> type;
    if (answer.content_type) type = *answer.content_type;
    std::optional<std::string> media = image_media_type(type, *answer.body);
    if (!media) co_return std::nullopt;
    co_return RemoteImage{std::move(*media), std::move(*answer.body)};
  }
}

namespace {

// State shared by the page's coroutine and its fetches. It has no lock, so the executor must not
// run them at the same time. The timer serves as a signal: its expiry is set out of reach, and
// cancelling it wakes the waiter.
struct Batch {
  explicit Batch(runtime::Executor executor) : wake(executor) {}
  std::map<std::size_t, std::optional<RemoteImage>> finished;  // by number, not yet decided
  std::size_t running = 0;
  asio::steady_timer wake;
};

// Runs detached, so it owns its arguments: remote_image_fetch takes the client and options by
// reference, and this frame keeps both alive. A fetch that yields no image still stores an empty
// entry; without it the page would never get past that number. The entry must be in place before
// the timer is cancelled.
runtime::Task<void> fetch_into(std::shared_ptr<http::HttpClient> client, std::shared_ptr<Batch> batch,
                               std::size_t number, std::string address, RemoteImageOptions options) {
  std::optional<RemoteImage> image = co_await remote_image_fetch(*client, std::move(address), options);
  batch->finished[number] = std::move(image);
  --batch->running;
  batch->wake.cancel();
}

// Replaces every "\"cid:mervok-remote-{n}\"" of a placed number by the quoted data URL, in one
// pass over the page.
std::string place_images(const std::string& page, const std::map<std::size_t, std::string>& urls) {
  static constexpr std::string_view kMark = "\"cid:mervok-remote-";
  std::string out;
  out.reserve(page.size());
  std::size_t from = 0;
  for (std::size_t at = page.find(kMark); at != std::string::npos; at = page.find(kMark, at + 1)) {
    std::size_t digits = at + kMark.size();
    std::size_t end = digits;
    std::size_t number = 0;
    // Nine digits at most keep the number within 32 bits. A tenth leaves end on a digit, which
    // fails the closing quote test, and the mark stays as it is.
    while (end < page.size() && page[end] >= '0' && page[end] <= '9' && end - digits < 9) {
      number = number * 10 + static_cast<std::size_t>(page[end] - '0');
      ++end;
    }
    if (end == digits || end >= page.size() || page[end] != '"') continue;
    auto url = urls.find(number);
    if (url == urls.end()) continue;
    out.append(page, from, at - from);
    out += '"';
    out += url->second;
    out += '"';
    from = end + 1;
  }
  out.append(page, from, std::string::npos);
  return out;
}

}  // namespace

runtime::Task<RemoteImagesResult> remote_images_inline(std::string page, std::vector<std::string> addresses,
                                                       RemoteImageOptions options) {
  RemoteImagesResult result;
  const std::size_t count = addresses.size();
  if (count == 0) {
    result.page = std::move(page);
    co_return result;
  }
  auto tls = runtime::TlsConfig::create(options.trust);
  if (!tls) {
    result.page = std::move(page);
    result.blocked = count;
    co_return result;
  }
  http::HttpClientOptions client_options;
  client_options.tls = *tls;
  client_options.limits.connect = options.connect;
  client_options.limits.exchange = options.request;
  client_options.limits.body = options.image_bytes;
  client_options.resolver = options.resolver;
  client_options.filter = [check = options.address_check](const http::HttpTarget&, http::Endpoints resolved) {
    return checked_endpoints_only(check, std::move(resolved));
  };
  auto client = std::make_shared<http::HttpClient>(std::move(client_options));

  auto executor = co_await asio::this_coro::executor;
  auto batch = std::make_shared<Batch>(executor);
  batch->wake.expires_at(asio::steady_timer::time_point::max());
  const std::size_t fetched = std::min(count, options.per_page);
  std::size_t next = 0;     // next number to start
  std::size_t decided = 0;  // numbers below are placed or dropped
  std::uint64_t total = 0;
  std::map<std::size_t, std::string> urls;
  // Bodies are decided in number order as soon as every lower number is; a fetch starts only
  // while fewer than `at_once` numbers are running or waiting to be decided, so no more than
  // that many bodies wait at any time.
  while (decided < fetched) {
    // With at_once 4, numbers 0 to 3 start. If 2 finishes first, next - decided is still 4 and
    // nothing starts; once 0 is decided the difference is 3 and number 4 starts. at_once must be
    // at least 1, or the loop would wait with nothing running.
    while (next < fetched && next - decided < options.at_once) {
      auto work = fetch_into(client, batch, next, addresses[next], options);
      asio::co_spawn(executor, std::move(work), asio::detached);
      ++batch->running;
      ++next;
    }
    while (decided < fetched) {
      auto done = batch->finished.find(decided);
      if (done == batch->finished.end()) break;
      // Decoded sizes count here. With a total of 10 and bodies of 6, 5 and 3, the first fits, the
      // second would make 11 and is dropped, and the third brings the total to 9. Going by number
      // makes the choice independent of which fetch ends first.
      if (done->second && total + done->second->body.size() <= options.total_bytes) {
        total += done->second->body.size();
        urls[decided] = "data:" + done->second->media_type + ";base64," + base64_encode(done->second->body);
        ++result.loaded;
      }
      batch->finished.erase(done);
      ++decided;
    }
    if (decided >= fetched) break;
    if (next < fetched && next - decided < options.at_once) continue;  // room for more fetches
    // A cancel with nobody waiting leaves no trace, so finished must be looked at before the wait.
    // A wake for another number just leads round the loop and back here.
    if (batch->finished.count(decided) == 0) {
      batch->wake.expires_at(asio::steady_timer::time_point::max());
      co_await batch->wake.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }
  result.page = urls.empty() ? std::move(page) : place_images(page, urls);
  // Loaded and blocked add up to the number of addresses: those that failed, went over the total
  // or lay beyond per_page all land in blocked.
  result.blocked = count - result.loaded;
  co_return result;
}

}  // namespace mervok::message
