// The program's end with an account's IMAP session still kept: the session is a socket of the
// runtime's io_context, so it must close before the io_context goes away.

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>

#include "app/program.hpp"
#include "runtime/tls_config.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

TEST(ProgramShutdown, AKeptImapSessionClosesBeforeTheRuntimeGoesAway) {
  util_test::TempDir dir;
  auto program = std::make_unique<app::Program>(std::chrono::steady_clock::now());
  auto engine = std::make_unique<Engine>(engine_paths(dir.path()), nullptr, nullptr);
  Engine* managed = engine.get();
  program->manage(std::move(engine));

  boost::asio::ip::tcp::socket socket(program->runtime().executor());
  boost::system::error_code opened;
  socket.open(boost::asio::ip::tcp::v4(), opened);  // registered with the io_context's reactor
  ASSERT_FALSE(opened) << opened.message();
  auto tls = runtime::TlsConfig::create();
  ASSERT_TRUE(tls);
  managed->imap.sessions.get("acc-1")->session.emplace(std::move(socket), *tls);
  ASSERT_TRUE(managed->imap.sessions.contains("acc-1"));

  program.reset();  // a socket closed after its io_context would write into freed memory
}

}  // namespace
}  // namespace mervok
