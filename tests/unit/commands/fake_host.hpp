#pragma once
// Command hosts without a shell: FakeHost runs tasks on a test's own io_context and records
// events; RuntimeHost runs them on a real worker pool, for tests against real peers.

#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include "commands/command_host.hpp"
#include "commands/command_table.hpp"
#include "runtime/runtime.hpp"
#include "util/json.hpp"
#include "util/json_write.hpp"

namespace mervok::testing {

class FakeHost : public CommandHost {
 public:
  Engine* engine() noexcept override { return engine_; }
  QuitState* quit_state() noexcept override { return quit_; }
  void spawn(boost::asio::awaitable<void> task) override {
    boost::asio::co_spawn(io, std::move(task), boost::asio::detached);
  }
  Status emit(std::string_view event, const boost::json::value& payload) override {
    events.emplace_back(std::string(event), payload);
    return {};
  }

  // The save dialog answers `save_choice` and records each request.
  boost::asio::awaitable<std::optional<std::filesystem::path>> save_file_dialog(SaveFileRequest request) override {
    save_requests.push_back(std::move(request));
    co_return save_choice;
  }

  void manage(Engine* engine) { engine_ = engine; }
  void manage(QuitState* quit) { quit_ = quit; }

  boost::asio::io_context io;
  std::optional<std::filesystem::path> save_choice;
  std::vector<SaveFileRequest> save_requests;
  std::vector<std::pair<std::string, boost::json::value>> events;

 private:
  Engine* engine_ = nullptr;
  QuitState* quit_ = nullptr;
};

class RuntimeHost final : public CommandHost {
 public:
  RuntimeHost(runtime::Runtime& rt, Engine& engine) : rt_(rt), engine_(engine) {}
  Engine* engine() noexcept override { return &engine_; }
  QuitState* quit_state() noexcept override { return nullptr; }
  void spawn(boost::asio::awaitable<void> task) override { rt_.spawn(std::move(task)); }
  Status emit(std::string_view, const boost::json::value&) override { return {}; }

 private:
  runtime::Runtime& rt_;
  Engine& engine_;
};

// A call whose reply lands in `out`.
inline CommandCall call_of(std::string name, boost::json::value args, std::vector<CommandReply>& out,
                           std::optional<std::string> window = "main") {
  CommandCall call;
  call.name = std::move(name);
  call.args = std::move(args);
  call.window_label = std::move(window);
  call.respond = [&out](CommandReply reply) { out.push_back(std::move(reply)); };
  return call;
}

// The reply's JSON as a value, parsed when the command wrote it as text.
inline boost::json::value reply_json(const CommandReply& reply) {
  return reply.text ? boost::json::parse(*reply.text) : reply.value;
}

// Dispatches the call, runs the host's tasks to their end, and gives the reply as the front end
// sees it: "ok <json>", "refused <json>", or "no reply".
inline std::string reply_text(const CommandTable& table, FakeHost& host, std::string name, std::string_view args) {
  std::vector<CommandReply> replies;
  auto parsed = json_parse(args);
  CommandCall call = call_of(std::move(name), parsed ? std::move(*parsed) : boost::json::value(), replies);
  if (!table.dispatch(host, call)) return "not dispatched";
  host.io.restart();
  host.io.run();
  if (replies.empty()) return "no reply";
  return (replies[0].ok ? "ok " : "refused ") + json_write_compact(reply_json(replies[0]));
}

}  // namespace mervok::testing
