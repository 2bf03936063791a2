// Building message-list summaries from the items of a header fetch, per message, on headers
// shaped like mail that went through real servers (relay lines, a DKIM signature, list
// headers, an encoded subject; 1 to 3 KB each), and on headers with raw 8-bit text and several
// encoded words, which take the general decoders.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/mail/summary_builder.hpp"

namespace mervok::mail {
namespace {

constexpr std::size_t kItems = 200;

std::string relayed_header(std::size_t index) {
  const std::string date =
      fmt::format("Wed, {:02} Jan 2025 {:02}:{:02}:00 +0000", 1 + index % 28, index % 24, index % 60);
  std::string h = fmt::format(
      "Message-ID: <{}.0@mervok.test>\r\nDate: {}\r\nFrom: Sender {} <sender{}@example.org>\r\n"
      "To: Test <test@example.org>\r\nSubject: =?UTF-8?Q?Re=3A_r=C3=A9union_{}?=\r\n"
      "MIME-Version: 1.0\r\n",
      index, date, index % 7, index % 7, index);
  for (std::size_t hop = 0; hop < 2 + index % 5; ++hop) {
    h += fmt::format(
        "Received: from mx{0}.relay{1}.example.net (mx{0}.relay{1}.example.net [192.0.2.{2}])\r\n"
        "\tby mx.example.org (Postfix) with ESMTPS id {3:08X}{0:02X}\r\n\tfor <test@example.org>; {4}\r\n",
        hop, index % 13, (index + hop) % 250, index, date);
  }
  h += "Authentication-Results: mx.example.org; dkim=pass header.d=example.net; spf=pass smtp.mailfrom=example.net; "
       "dmarc=pass header.from=example.net\r\n";
  h += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.net; s=sel; h=from:to:subject:date;\r\n\tbh=" +
       std::string(43, 'A') + "=;\r\n\tb=";
  for (std::size_t i = 0; i < 20 + index % 40; ++i) h += "Zm9v";
  h += fmt::format("\r\nList-Id: Liste {0} <liste{0}.example.net>\r\nReferences:", index % 9);
  for (std::size_t k = 1; k < 1 + index % 6; ++k) h += fmt::format(" <{}.0@mervok.test>", index - k);
  h += "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  return h;
}

std::string general_header(std::size_t index) {
  return fmt::format(
      "Message-ID: <{0}@host>\r\nDate: Fri, 3 Jan 2025 10:00:00 +0100 (CET)\r\n"
      "From: =?iso-8859-1?q?Ren=E9?= Dupr\xc3\xa9 <rene@example.org>\r\n"
      "To: \"D'Arc, Jeanne\" <jeanne@example.org>, Team: a@example.org, b@example.org;\r\n"
      "Subject: =?utf-8?b?w4l0w6k=?= =?iso-2022-jp?b?GyRCMnFEQxsoQg==?= {0}\r\n"
      "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\n",
      index);
}

std::vector<imap::FetchData> items_of(std::string (*header)(std::size_t)) {
  std::vector<imap::FetchData> items;
  for (std::size_t i = 0; i < kItems; ++i) {
    imap::FetchData item;
    item.uid = static_cast<std::uint32_t>(100'000 - i);
    item.flags = std::vector<std::string>{"\\Seen", "$Label1"};
    item.internal_date = "01-Jan-2025 10:00:00 +0000";
    item.rfc822_size = 4000;
    item.bodies.push_back(imap::BodySection{"HEADER", std::nullopt, header(1000 + i)});
    items.push_back(std::move(item));
  }
  return items;
}

void run(benchmark::State& state, std::string (*header)(std::size_t)) {
  const std::vector<imap::FetchData> items = items_of(header);
  for (auto _ : state) benchmark::DoNotOptimize(summaries_from_fetch(items));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

void BM_SummariesRelayedHeaders(benchmark::State& state) { run(state, relayed_header); }
void BM_SummariesGeneralHeaders(benchmark::State& state) { run(state, general_header); }
BENCHMARK(BM_SummariesRelayedHeaders);
BENCHMARK(BM_SummariesGeneralHeaders);

}  // namespace
}  // namespace mervok::mail
