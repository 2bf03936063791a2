/*
 * Builds the ordered list of steps that a scripted connection plays, and turns a single step into
 * text for error reports. The builder methods append to steps_ and return the same object, so the
 * order of the chained calls is the order of the script. Helpers for lines, garbage and literal
 * announcements compose their bytes and go through send(), which makes them ordinary Send steps.
 * Nothing here does I/O: a step holds data that is played later.
 */
#include "fake/transcript.hpp"

#include <array>

namespace mervok::test {
namespace {

// How much of a step's text the verdict quotes.
constexpr std::size_t kDescribeLimit = 80;

// Makes control bytes visible, so that a report stays on one line: CR becomes \r, LF becomes \n,
// and byte 0x1b becomes \x1b from its high and low four bits. Bytes from 0x80 up pass through
// unchanged. The limit counts input bytes, before escaping, so the result can be longer than 80
// characters.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text.substr(0, kDescribeLimit)) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += "\\x" + std::string(1, "0123456789abcdef"[(c >> 4) & 0xf]) + "0123456789abcdef"[c & 0xf];
    } else {
      out += c;
    }
  }
  if (text.size() > kDescribeLimit) out += "...";
  return out + "\"";
}

// Merges several lambdas into one object with all their call operators, so that std::visit can
// pick one by the type of the step.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// There is no catch-all lambda, so a new alternative in Step fails to compile until it gets a
// description here. std::visit also needs one return type, which is why the fixed texts are
// wrapped in std::string.
std::string describe(const Step& s) {
  return std::visit(
      Overloaded{
          [](const step::ExpectLine& e) { return "expect " + quoted(e.line); },
          [](const step::ExpectIf& e) { return "expect a line that is " + e.what; },
          [](const step::ExpectBytes& e) { return "expect bytes " + quoted(e.bytes); },
          [](const step::ReadSlowly& e) { return "read slowly " + quoted(e.bytes); },
          [](const step::ExpectSmtpData& e) { return "expect DATA " + quoted(e.message); },
          [](const step::ExpectHttp& e) { return "expect HTTP " + e.request.method + " " + e.request.target; },
          [](const step::ExpectClose&) { return std::string("expect the client to close"); },
          [](const step::Send& e) { return "send " + quoted(e.bytes); },
          [](const step::Drip& e) { return "drip " + quoted(e.bytes); },
          [](const step::Flood& e) { return "flood " + quoted(e.bytes); },
          [](const step::StartTls&) { return std::string("TLS handshake"); },
          [](const step::Close&) { return std::string("close"); },
          [](const step::Hang&) { return std::string("hang"); },
          [](const step::Stall&) { return std::string("stall"); },
      },
      s);
}

Transcript& Transcript::expect(std::string line) {
  steps_.emplace_back(std::in_place_type<step::ExpectLine>, step::ExpectLine{std::move(line)});
  return *this;
}

Transcript& Transcript::expect_if(std::string what, std::function<bool(std::string_view)> check) {
  steps_.emplace_back(std::in_place_type<step::ExpectIf>, step::ExpectIf{std::move(what), std::move(check)});
  return *this;
}

Transcript& Transcript::expect_bytes(std::string bytes) {
  steps_.emplace_back(std::in_place_type<step::ExpectBytes>, step::ExpectBytes{std::move(bytes)});
  return *this;
}

Transcript& Transcript::expect_bytes_slowly(std::string bytes, std::size_t piece, std::chrono::milliseconds gap) {
  steps_.emplace_back(std::in_place_type<step::ReadSlowly>, step::ReadSlowly{std::move(bytes), piece, gap});
  return *this;
}

Transcript& Transcript::expect_smtp_data(std::string message) {
  // The data before the final "." line ends in CRLF on the wire, so the expected text must too:
  // "hi" becomes "hi\r\n", and an empty message becomes "\r\n".
  if (!message.ends_with("\r\n")) message += "\r\n";
  steps_.emplace_back(std::in_place_type<step::ExpectSmtpData>, step::ExpectSmtpData{std::move(message)});
  return *this;
}

Transcript& Transcript::expect_http(HttpExpect request) {
  steps_.emplace_back(std::in_place_type<step::ExpectHttp>, step::ExpectHttp{std::move(request)});
  return *this;
}

Transcript& Transcript::expect_close() {
  steps_.emplace_back(std::in_place_type<step::ExpectClose>);
  return *this;
}

Transcript& Transcript::send(std::string bytes) {
  steps_.emplace_back(std::in_place_type<step::Send>, step::Send{std::move(bytes)});
  return *this;
}

Transcript& Transcript::send_line(std::string line) { return send(std::move(line) + "\r\n"); }

Transcript& Transcript::drip(std::string bytes, std::chrono::milliseconds gap) {
  steps_.emplace_back(std::in_place_type<step::Drip>, step::Drip{std::move(bytes), gap});
  return *this;
}

Transcript& Transcript::flood(std::string bytes, std::uint64_t limit) {
  steps_.emplace_back(std::in_place_type<step::Flood>, step::Flood{std::move(bytes), limit});
  return *this;
}

// Repeats the eight bytes of the table until count is reached, so the output is the same on every
// run: a count of 10 gives the whole table and then its first two bytes again. Appending char by
// char keeps the NUL, which a C string would end at.
Transcript& Transcript::send_garbage(std::size_t count) {
  static constexpr std::array<char, 8> kGarbage = {'\0', '\xff', '\r', 'x', '\n', '\x80', '\x1b', '\xfe'};
  std::string bytes;
  bytes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) bytes += kGarbage[i % kGarbage.size()];
  return send(std::move(bytes));
}

// The size is only written as text, so a huge literal can be announced without allocating it.
Transcript& Transcript::announce_literal(std::string prefix, std::uint64_t size) {
  return send(std::move(prefix) + "{" + std::to_string(size) + "}\r\n");
}

Transcript& Transcript::start_tls() {
  steps_.emplace_back(std::in_place_type<step::StartTls>);
  return *this;
}

Transcript& Transcript::close() {
  steps_.emplace_back(std::in_place_type<step::Close>);
  return *this;
}

Transcript& Transcript::hang() {
  steps_.emplace_back(std::in_place_type<step::Hang>);
  return *this;
}

Transcript& Transcript::stall() {
  steps_.emplace_back(std::in_place_type<step::Stall>);
  return *this;
}

std::string http_response(int status, std::string_view reason,
                          const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [name, value] : headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  // The length is counted in bytes from the actual body, 7 for "missing" and 0 for an empty one.
  // It is added after the caller's headers without looking at them, so callers leave
  // Content-Length out of their list.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace mervok::test
