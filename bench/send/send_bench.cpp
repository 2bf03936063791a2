// Sending 25 MiB of attachments (five files of 5 MiB) through mail_send's pipeline to the test
// SMTP server on loopback over TLS, each figure beside a reference measured in the same run:
//   - the send (checks, Base64 decoding, composition, verification, the transaction) with the
//     account in read-only mode, against Python's smtplib sending the same message bytes over
//     the same TLS port, and GMime parsing those bytes alone;
//   - the same send with the copy filed in Dovecot's Sent folder.
// Wall time, and the peak resident memory each adds (VmHWM after a reset, less the memory in
// use before: the message as the page passes it, in Base64, is counted out).
// Run by scripts/bench-send.sh, which starts the peers.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "engine/accounts/memory_credential_store.hpp"
#include "engine/mime/part_tree.hpp"
#include "engine/send/send_message.hpp"
#include "peers/test_peers.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"

namespace {

namespace asio = boost::asio;
using namespace mervok;

constexpr std::size_t kFiles = 5;
// Raw size, before encoding: five files make 26,214,400 bytes, and Base64 turns each 3 bytes into
// 4 characters, so the attachments handed to the send take about 33.3 MiB.
constexpr std::size_t kFileBytes = 5 * 1024 * 1024;
constexpr const char* kAccount = "acc-bench";

// Finds the line that starts with the field's name and lets stoul skip the blanks and stop at the
// unit: "VmRSS:   20480 kB" gives 20480. A field that is not there, or a file that does not open,
// gives 0.
std::size_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    // rfind from position 0 can only match at the start of the line, and the colon in the key
    // keeps a name from matching a longer one.
    if (line.rfind(key, 0) == 0) return std::stoul(line.substr(key.size()));
  }
  return 0;
}

// Writing 5 makes the kernel lower VmHWM to the memory in use now. The temporary stream closes at
// the end of the statement, so the reset has happened when the function returns.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Carries a task's result out of co_spawn with detached, which would drop it. The coroutine holds
// a reference, so `out` must outlive it; it stays empty if the task throws.
template <class T>
asio::awaitable<void> keep(asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

imap::TlsContextPtr peers_tls() {
  runtime::TlsTrust trust;
  trust.anchor_files.push_back(test::test_peers().ca_file());
  auto config = runtime::TlsConfig::create(trust);
  if (!config) throw std::runtime_error("no TLS configuration");
  return *config;
}

struct Setup {
  explicit Setup(bool read_only) : user(test::test_peers().claim_user()) {
    // The process id keeps two processes apart. Both modes of one process use the same path in
    // turn, so what is left there is removed first.
    dir = std::filesystem::temp_directory_path() / ("mervok-send-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto& peers = test::test_peers();
    AccountConfig account;
    account.id = kAccount;
    account.email = user.name + "@example.org";
    account.read_only = read_only;
    account.imap = ImapSettings{peers.imap().host, peers.imap().tls_port, ConnectionSecurity::tls, user.name};
    account.smtp = SmtpSettings{peers.smtp().host, peers.smtp().tls_port, ConnectionSecurity::tls, false, true, ""};
    if (!accounts_write(dir / "accounts.json", {account})) throw std::runtime_error("accounts.json");
    // Held by pointer so that it can be built here, once the file it is given has been written.
    accounts = std::make_unique<AccountStore>(dir / "accounts.json");
    store.put(kAccount, user.password);
  }
  ~Setup() {
    slots.clear();
    std::filesystem::remove_all(dir);
  }

  send::SendContext context() {
    return send::SendContext{imap::SessionContext{*accounts, credentials, store, slots, tls}, registry};
  }

  test::PeerUser user;
  std::filesystem::path dir;
  MemoryCredentialStore store;
  CredentialsCache credentials;
  imap::SessionSlots slots;
  std::unique_ptr<AccountStore> accounts;
  // Member initializers run before the constructor's body, so a TLS failure throws before any
  // folder is created.
  imap::TlsContextPtr tls = peers_tls();
  send::SendRegistry registry;
};

// The seed is fixed, so each call gives the same attachment bytes and both modes send the same
// content; only the send id differs.
send::OutgoingMessage large_message(const std::string& send_id) {
  std::mt19937_64 random(42);
  send::OutgoingMessage m;
  m.send_id = send_id;
  m.to = {"a@example.org"};
  m.subject = "Pièces jointes";
  m.text = "Bonjour,\nvoici les fichiers.\n";
  for (std::size_t i = 0; i < kFiles; ++i) {
    std::string bytes(kFileBytes, '\0');
    // Keeps the low eight bits of each 64-bit draw, which gives binary content that takes all byte
    // values.
    for (char& c : bytes) c = static_cast<char>(random());
    m.attachments.push_back(
        {"fichier-" + std::to_string(i) + ".bin", "application/octet-stream", base64_encode(bytes)});
  }
  return m;
}

// What Python's smtplib takes to send the file over implicit TLS: {"seconds", "peakKiB"}.
const char* const kSmtplib = R"(
import json, resource, smtplib, ssl, sys, time
host, port, ca, path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
data = open(path, "rb").read()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.monotonic()
with smtplib.SMTP_SSL(host, port, context=ssl.create_default_context(cafile=ca)) as s:
    s.sendmail("bench@example.org", ["a@example.org"], data)
seconds = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": seconds, "peakKiB": peak - before}))
)";

// Runs the Python client as a child process on the bytes already delivered, and turns the JSON
// line it prints into counters. Anything else on its output skips the benchmark with that output
// as the message.
void smtplib_reference(benchmark::State& state, const std::filesystem::path& dir, const std::string& bytes) {
  const auto script = dir / "smtplib_send.py";
  const auto message = dir / "message.eml";
  // Both files are written through temporaries, which are flushed and closed at their semicolons,
  // before the child opens them.
  std::ofstream(script) << kSmtplib;
  std::ofstream(message, std::ios::binary) << bytes;
  const auto& smtp = test::test_peers().smtp();
  const std::string command = "python3 '" + script.string() + "' " + smtp.host + " " + std::to_string(smtp.tls_port) +
                              " '" + test::test_peers().ca_file().string() + "' '" + message.string() + "'";
  std::string output;
  // The pipe carries standard output only: a Python traceback goes to the terminal, not into the
  // text parsed below.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  auto doc = json_parse(output);
  if (!doc || !doc->is_object()) {
    state.SkipWithError(("smtplib gave: " + output).c_str());
    return;
  }
  state.counters["smtplib_s"] = doc->as_object().at("seconds").to_number<double>();
  // ru_maxrss is in KiB on Linux and never falls, so this is the growth past the level reached
  // once the file had been read.
  state.counters["smtplib_peak_MiB"] = doc->as_object().at("peakKiB").to_number<double>() / 1024.0;
}

// Argument 0 uses a read-only account, where the copy is skipped, and also runs the two
// references; argument 1 uses a writable account and expects a saved copy.
void BM_MailSend25MiB(benchmark::State& state) {
  const bool with_copy = state.range(0) == 1;
  Setup setup(!with_copy);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    send::OutgoingMessage message = large_message("bench-" + std::to_string(round++));
    asio::io_context io;
    // The order matters: the message is built first, so that its Base64 belongs to the baseline,
    // then the baseline is read, then the peak is reset.
    const std::size_t before = status_kib("VmRSS");
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    std::optional<Result<send::SendResult>> sent;
    asio::co_spawn(io, keep(send::send_message(setup.context(), kAccount, std::move(message)), sent), asio::detached);
    // Runs the whole send on this thread and returns when no work is left. An exception in the
    // task is dropped by detached and shows as an empty `sent`.
    io.run();
    state.PauseTiming();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read before anything else allocates, and before the parse below resets the peak.
    const std::size_t peak = status_kib("VmHWM");
    // Tells a task that never gave a result from one that returned an error. SkipWithError does
    // not leave the loop, hence the break.
    if (!sent || !*sent) {
      state.SkipWithError(sent ? (*sent).error().message.c_str() : "the send did not finish");
      break;
    }
    state.counters["send_s"] = seconds;
    // KiB to MiB: a baseline of 102400 and a peak of 140800 give 37.5.
    state.counters["send_peak_MiB_added"] = static_cast<double>(peak - before) / 1024.0;
    // The counter is 1 when the copy ended as the mode expects, and 0 otherwise.
    state.counters[with_copy ? "copy_saved" : "copy_skipped"] =
        (**sent).copy.status == (with_copy ? "saved" : "skipped") ? 1 : 0;

    const auto deliveries = test::test_peers().smtp().deliveries("anonymous");
    if (deliveries.empty()) {
      state.SkipWithError("nothing delivered");
      break;
    }
    const std::string bytes = deliveries.back().data;
    state.counters["wire_MiB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    if (!with_copy) {
      const std::size_t parse_before = status_kib("VmRSS");
      reset_peak();
      const auto parse_start = std::chrono::steady_clock::now();
      auto parsed = mime::mime_message_parse(bytes);
      state.counters["gmime_parse_s"] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - parse_start).count();
      state.counters["gmime_parse_peak_MiB_added"] = static_cast<double>(status_kib("VmHWM") - parse_before) / 1024.0;
      // -1 marks a failed parse, which 0 would confuse with a message without attachments.
      state.counters["gmime_attachments"] = parsed ? static_cast<double>(parsed->attachments().size()) : -1;
      smtplib_reference(state, setup.dir, bytes);
    }
    // The library stops the clock itself when the loop ends, so it must be running again here.
    state.ResumeTiming();
  }
}
// One send per mode, since counters are assigned and would keep only the last round. Real time is
// used because waiting on sockets costs no CPU time.
BENCHMARK(BM_MailSend25MiB)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
