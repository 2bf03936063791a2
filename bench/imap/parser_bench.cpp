// The response parser on the largest answers a session meets, fed as the network delivers
// them (64 KiB reads): the time per byte must not grow with the size of a response.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/imap/wire/parser.hpp"

namespace {

using mervok::imap::NeedMore;
using mervok::imap::ParseOutcome;
using mervok::imap::ResponseParser;

constexpr std::size_t kReadSize = 64 * 1024;

std::size_t parse_in_reads(const std::string& stream) {
  ResponseParser parser;
  std::size_t responses = 0;
  for (std::size_t at = 0; at < stream.size(); at += kReadSize) {
    parser.feed(std::string_view(stream).substr(at, kReadSize));
    for (;;) {
      ParseOutcome outcome = parser.next();
      if (!std::holds_alternative<mervok::imap::Response>(outcome)) break;
      ++responses;
    }
  }
  return responses;
}

// One message body of n bytes as a literal.
void BM_WholeMessageLiteral(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string stream = "* 1 FETCH (UID 7 FLAGS (\\Seen) BODY[] {" + std::to_string(size) + "}\r\n" +
                             std::string(size, 'x') + ")\r\nm1 OK done\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(parse_in_reads(stream));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_WholeMessageLiteral)->Arg(1 << 20)->Arg(40 << 20);

// A SEARCH answer listing n UIDs on one line.
void BM_LongSearchLine(benchmark::State& state) {
  std::string stream = "* SEARCH";
  for (std::int64_t uid = 1; uid <= state.range(0); ++uid) stream += " " + std::to_string(uid);
  stream += "\r\nm1 OK done\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(parse_in_reads(stream));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_LongSearchLine)->Arg(10'000)->Arg(500'000);

// A header batch: n FETCH responses, each with flags, date, size and a header literal.
void BM_HeaderBatch(benchmark::State& state) {
  std::string stream;
  const std::string header(1500, 'h');
  for (std::int64_t i = 1; i <= state.range(0); ++i) {
    stream += "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) +
              " FLAGS (\\Seen $Important) INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" RFC822.SIZE 44827 "
              "BODY[HEADER] {" +
              std::to_string(header.size()) + "}\r\n" + header + ")\r\n";
  }
  stream += "m1 OK done\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(parse_in_reads(stream));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HeaderBatch)->Arg(200)->Arg(5000);

// One response carrying n small literals, each arriving in its own read, as a server that
// sends slowly delivers them: the time per byte must stay flat from 5,000 to 80,000.
void BM_LiteralsOneARead(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> reads;
  reads.reserve(count + 2);
  reads.emplace_back("* 1 FETCH (UID 5");
  std::size_t bytes = reads.back().size();
  for (std::size_t i = 0; i < count; ++i) {
    reads.push_back(" BODY[" + std::to_string(i) + "] {8}\r\n12345678");
    bytes += reads.back().size();
  }
  reads.emplace_back(")\r\n");
  bytes += 3;
  for (auto _ : state) {
    ResponseParser parser;
    std::size_t responses = 0;
    for (const std::string& read : reads) {
      parser.feed(read);
      if (std::holds_alternative<mervok::imap::Response>(parser.next())) ++responses;
    }
    benchmark::DoNotOptimize(responses);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LiteralsOneARead)->Arg(5'000)->Arg(10'000)->Arg(20'000)->Arg(40'000)->Arg(80'000);

}  // namespace
