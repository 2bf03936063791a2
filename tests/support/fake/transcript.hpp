#pragma once
// What one connection to a FakeServer must look like: the lines the client has to write and
// what the server answers, in order, with the faults a real server does not produce on
// demand (silence, a connection closed mid-reply, garbage, a huge literal, slow bytes).
//
//   Transcript t;
//   t.send_line("* OK fake IMAP ready")
//    .expect("{tag} LOGIN \"user\" \"secret\"")     // {tag}: whatever tag the client chose
//    .send_line("{tag} OK logged in")               // ... sent back as the client chose it
//    .expect("{tag} SELECT INBOX")
//    .send("* 1 FETCH (BODY[] {100}\r\nonly part")  // then close(): closed mid-literal
//    .close();

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mervok::test {

// One HTTP request the client must send. Header names compare without regard to case,
// values exactly; headers not listed may be present. An absent body is not checked.
struct HttpExpect {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

namespace step {
struct ExpectLine {
  std::string line;
};  // without its CRLF
struct ExpectIf {
  std::string what;
  std::function<bool(std::string_view)> check;
};
struct ExpectBytes {
  std::string bytes;
};
struct ReadSlowly {
  std::string bytes;
  std::size_t piece = 0;
  std::chrono::milliseconds gap{0};
};
struct ExpectSmtpData {
  std::string message;
};
struct ExpectHttp {
  HttpExpect request;
};
struct ExpectClose {};
struct Send {
  std::string bytes;
};
struct Drip {
  std::string bytes;
  std::chrono::milliseconds gap;
};
struct Flood {
  std::string bytes;
  std::uint64_t limit;
};
struct StartTls {};
struct Close {};
struct Hang {};
struct Stall {};
}  // namespace step

using Step = std::variant<step::ExpectLine, step::ExpectIf, step::ExpectBytes, step::ReadSlowly, step::ExpectSmtpData,
                          step::ExpectHttp, step::ExpectClose, step::Send, step::Drip, step::Flood, step::StartTls,
                          step::Close, step::Hang, step::Stall>;

// A short description of a step for the verdict ("expect \"a1 LOGIN ...\"").
std::string describe(const Step& s);

class Transcript {
 public:
  // ---- What the client must write -------------------------------------------------------
  // One line, CRLF-terminated. A line starting with "{tag} " accepts any first word there and
  // remembers it as the tag that later "{tag}" in sent text stands for.
  Transcript& expect(std::string line);
  // One line (given to `check` without its CRLF) that `check` accepts; `what` names it.
  Transcript& expect_if(std::string what, std::function<bool(std::string_view)> check);
  // Exactly these bytes, e.g. the contents of an IMAP literal.
  Transcript& expect_bytes(std::string bytes);
  // Exactly these bytes, read as a slow reader would: at most `piece` bytes, then a pause of
  // `gap`, again and again, with a small receive buffer so that the client's writes wait on it.
  Transcript& expect_bytes_slowly(std::string bytes, std::size_t piece, std::chrono::milliseconds gap);
  // SMTP DATA contents up to the line "." alone; dot-stuffing is undone and the result must
  // equal `message` (with a final CRLF added when it has none).
  Transcript& expect_smtp_data(std::string message);
  // One HTTP/1.1 request with its Content-Length body.
  Transcript& expect_http(HttpExpect request);
  // The client closes the connection (anything it sends instead is a mismatch).
  Transcript& expect_close();

  // ---- What the server does --------------------------------------------------------------
  // Sends bytes as they are; "{tag}" becomes the last tag the client used.
  Transcript& send(std::string bytes);
  // Sends the line and CRLF.
  Transcript& send_line(std::string line);
  // Sends one byte at a time with `gap` between them.
  Transcript& drip(std::string bytes, std::chrono::milliseconds gap);
  // Sends `bytes` again and again, as fast as the client reads, until the client closes the
  // connection (which ends the transcript there) or `limit` bytes were sent (0: no limit).
  Transcript& flood(std::string bytes, std::uint64_t limit = 0);
  // Sends `count` bytes no protocol accepts: NUL, 0xFF, a bare CR, a lone LF, high bytes.
  Transcript& send_garbage(std::size_t count);
  // Sends prefix followed by "{size}" and CRLF, announcing a literal of `size` bytes; what
  // comes after is up to the next steps (hang(), close(), a few bytes).
  Transcript& announce_literal(std::string prefix, std::uint64_t size);
  // Runs the server side of a TLS handshake (after the STARTTLS reply was sent). Needs a
  // FakeServer built with a TLS context.
  Transcript& start_tls();
  // Closes the connection at once; after a partial send, that is a close mid-reply.
  Transcript& close();
  // Never answers again: keeps the connection open and records what the client sends
  // until it gives up. The transcript counts as done once this step is reached.
  Transcript& hang();

  // Stops reading for good, with a small receive buffer: once the socket buffers are full the
  // client's writes make no progress. The transcript counts as done once this step is reached.
  Transcript& stall();

  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// An HTTP/1.1 response with a Content-Length header for `body`.
std::string http_response(int status, std::string_view reason,
                          const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body);

}  // namespace mervok::test
