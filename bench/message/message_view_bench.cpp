// Peak memory of showing one large message with its remote images: a 40 MiB message whose HTML
// body names 80 remote images, rendered, then the 80 images (4 MiB each, the most one may be)
// fetched from a loopback server and placed within the 20 MiB page budget. Reports the peak
// resident memory the whole view adds (VmHWM after a reset), beside the message's own size.
//
//   build/main/bench/message/message_view_bench
#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "engine/message/message_view.hpp"
#include "engine/message/remote_images.hpp"
#include "http/image_server.hpp"
#include "util/base64.hpp"

namespace {

namespace asio = boost::asio;
using namespace mervok;

constexpr std::size_t kMessageBytes = 40 * 1024 * 1024;
constexpr std::size_t kImages = 80;

std::string large_message() {
  std::string html = "<html><body>";
  for (std::size_t i = 0; i < kImages; ++i) {
    html += "<p>Image " + std::to_string(i) + "</p><img src=\"http://images.example/i" + std::to_string(i) + "\">";
  }
  html += "</body></html>";
  std::string message =
      "From: a@example.org\r\nSubject: Grand\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
      "--m\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
      html + "\r\n";
  // Attachments fill the rest: Base64 lines of 76 characters.
  const std::size_t chunk = 3 * 1024 * 1024;
  int n = 0;
  while (message.size() + chunk * 4 / 3 + 200 < kMessageBytes) {
    std::string encoded = base64_encode(std::string(chunk, static_cast<char>('a' + n % 26)));
    message += "--m\r\nContent-Type: application/octet-stream; name=\"f" + std::to_string(n++) +
               ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    for (std::size_t at = 0; at < encoded.size(); at += 76) message += encoded.substr(at, 76) + "\r\n";
  }
  return message + "--m--\r\n";
}

std::size_t peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

std::size_t current_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

template <class T>
asio::awaitable<void> keep(asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

void BM_MailMessagePeakMemory(benchmark::State& state) {
  std::map<std::string, test::ImageServer::Reply> routes;
  const std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(message::kRemoteImageBytes - 8, 'p');
  for (std::size_t i = 0; i < kImages; ++i)
    routes["/i" + std::to_string(i)] = {200, {{"Content-Type", "image/png"}}, image};
  test::ImageServer server(routes);
  message::RemoteImageOptions options;
  options.resolver = [port = server.port()](std::string, std::uint16_t,
                                            runtime::Duration) -> asio::awaitable<runtime::Net<http::Endpoints>> {
    co_return http::Endpoints{{asio::ip::make_address("127.0.0.1"), port}};
  };
  options.address_check = [](const asio::ip::address& a) { return a.is_loopback(); };
  for (auto _ : state) {
    state.PauseTiming();
    std::string raw = large_message();
    const std::size_t before = current_kib();
    reset_peak();
    state.ResumeTiming();
    auto built = message::message_view_build(raw, 1, false, false, html::RemoteImages::placeholder);
    raw = std::string();
    asio::io_context io;
    std::optional<message::RemoteImagesResult> placed;
    auto inline_images =
        message::remote_images_inline(std::move(*built->detail.html), built->remote_addresses, options);
    asio::co_spawn(io, keep(std::move(inline_images), placed), asio::detached);
    io.run();
    state.PauseTiming();
    state.counters["peak_MiB_added"] = static_cast<double>(peak_kib() - before) / 1024.0;
    state.counters["loaded"] = static_cast<double>(placed->loaded);
    state.counters["page_MiB"] = static_cast<double>(placed->page.size()) / (1024.0 * 1024.0);
    state.ResumeTiming();
  }
  state.counters["message_MiB"] = static_cast<double>(kMessageBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_MailMessagePeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
