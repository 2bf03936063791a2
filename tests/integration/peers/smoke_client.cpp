/*
 * Gives the peer tests a small line-based client over TCP or TLS, together with TLS contexts and a
 * base64 encoder. Reads collect in pending_, from which read_line() cuts one line at a time;
 * imap() and smtp_reply() build whole replies on top of it. connect() comes first and records the
 * host that start_tls() later checks the certificate against. After start_tls(), reads and writes
 * go through the TLS stream.
 */
#include "smoke_client.hpp"

#include <openssl/evp.h>

#include <array>
#include <exception>
#include <stdexcept>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace mervok::test {
namespace asio = boost::asio;
using asio::use_awaitable;

namespace {
// Requires a valid peer certificate but loads no roots; the two functions below each add one.
asio::ssl::context client_context() {
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_options(asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  tls.set_verify_mode(asio::ssl::verify_peer);
  return tls;
}
}  // namespace

asio::ssl::context client_tls(const std::filesystem::path& ca_file) {
  auto tls = client_context();
  tls.load_verify_file(ca_file.string());
  return tls;
}

asio::ssl::context client_tls_trusting(const std::string& ca_pem) {
  auto tls = client_context();
  tls.add_certificate_authority(asio::buffer(ca_pem));
  return tls;
}

std::string base64(std::string_view bytes) {
  // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock writes.
  // Five bytes give 4 * 2 + 1 = 9; the call returns 8 and the resize drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

asio::awaitable<void> LineClient::connect(std::string host, std::uint16_t port) {
  host_ = std::move(host);
  asio::ip::tcp::resolver resolver(socket_.get_executor());
  auto endpoints = co_await resolver.async_resolve(host_, std::to_string(port), use_awaitable);
  co_await asio::async_connect(socket_, endpoints, use_awaitable);
}

asio::awaitable<void> LineClient::start_tls(asio::ssl::context& tls) {
  // Bytes left over from the clear-text phase would otherwise be read later as if they had come
  // through TLS.
  if (!pending_.empty()) throw std::runtime_error("bytes in clear text before the TLS handshake");
  tls_.emplace(socket_, tls);
  tls_->set_verify_callback(asio::ssl::host_name_verification(host_));
  boost::system::error_code ec;
  // Used only as a test: an error means host_ is a name, not an IP address, and SNI does not allow
  // addresses.
  asio::ip::make_address(host_, ec);
  if (ec) SSL_set_tlsext_host_name(tls_->native_handle(), host_.c_str());  // SNI only for names
  co_await tls_->async_handshake(asio::ssl::stream_base::client, use_awaitable);
}

asio::awaitable<std::optional<std::string>> LineClient::read_some() {
  std::array<char, 4096> buf;
  boost::system::error_code ec;
  std::size_t n = 0;
  if (tls_) {
    n = co_await tls_->async_read_some(asio::buffer(buf), asio::redirect_error(use_awaitable, ec));
  } else {
    n = co_await socket_.async_read_some(asio::buffer(buf), asio::redirect_error(use_awaitable, ec));
  }
  // A peer that drops TCP without a TLS close counts as closed as well; other errors are thrown.
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) co_return std::nullopt;
  if (ec) throw boost::system::system_error(ec);
  co_return std::string(buf.data(), n);
}

asio::awaitable<std::string> LineClient::read_line() {
  std::size_t lf = 0;
  while ((lf = pending_.find('\n')) == std::string::npos) {
    auto more = co_await read_some();
    if (!more) throw std::runtime_error("connection closed; had \"" + pending_ + "\"");
    pending_ += *more;
  }
  std::string line = pending_.substr(0, lf + 1);
  // What follows the line feed stays for the next call: "a\r\nb" returns "a" and keeps "b".
  pending_.erase(0, lf + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  co_return line;
}

// Taking the string by value keeps it in the coroutine frame until the write completes.
asio::awaitable<void> LineClient::write(std::string bytes) {
  if (tls_) {
    co_await asio::async_write(*tls_, asio::buffer(bytes), use_awaitable);
  } else {
    co_await asio::async_write(socket_, asio::buffer(bytes), use_awaitable);
  }
}

asio::awaitable<void> LineClient::write_line(std::string line) {
  line += "\r\n";
  co_await write(std::move(line));
}

asio::awaitable<std::vector<std::string>> LineClient::imap(std::string tag, std::string command) {
  // The trailing space keeps tag a1 from matching a line that starts with a10.
  const std::string prefix = tag + " ";
  co_await write_line(prefix + command);
  std::vector<std::string> lines;
  do {
    lines.push_back(co_await read_line());
  } while (!lines.back().starts_with(prefix));
  co_return lines;
}

asio::awaitable<std::vector<std::string>> LineClient::smtp_reply() {
  std::vector<std::string> lines;
  do {
    // "250-SIZE" announces another line and "250 OK" ends the reply. The length check protects the
    // index and lets a shorter line end it too.
    lines.push_back(co_await read_line());
  } while (lines.back().size() > 3 && lines.back()[3] == '-');
  co_return lines;
}

asio::awaitable<std::vector<std::string>> LineClient::smtp(std::string line) {
  co_await write_line(std::move(line));
  auto reply = co_await smtp_reply();
  co_return reply;
}

}  // namespace mervok::test
