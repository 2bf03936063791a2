#pragma once
// The program around the shell: the state that lives from `run` to the end of the process, and
// the hooks that the shell calls.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "commands/command_host.hpp"
#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/quit_state.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"

namespace mervok::app {

// Whole milliseconds since `start` on the monotonic clock that stops while the machine sleeps.
std::int64_t millis_since(std::chrono::steady_clock::time_point start);

class Program final : public CommandHost {
 public:
  explicit Program(std::chrono::steady_clock::time_point start);
  ~Program() override;

  // CommandHost
  Engine* engine() noexcept override { return engine_.load(); }
  QuitState* quit_state() noexcept override { return &quit_; }
  void spawn(boost::asio::awaitable<void> task) override;
  Status emit(std::string_view event, const boost::json::value& payload) override;
  runtime::BlockingPool* blocking_pool() noexcept override { return &runtime_->blocking(); }
  Result<std::filesystem::path> downloads_dir() override { return app_.downloads_dir(); }
  boost::asio::awaitable<bool> open_file(std::filesystem::path file) override;
  boost::asio::awaitable<void> reveal_file(std::filesystem::path file) override;
  boost::asio::awaitable<std::optional<std::filesystem::path>> save_file_dialog(SaveFileRequest request) override;

  // Hands the Engine over as managed state; a second one is dropped and the first kept.
  void manage(std::unique_ptr<Engine> engine);

  // The shell's application handle, kept by the setup hook for tasks and events.
  void set_app(const shell::App& app) { app_ = app; }
  const shell::App& app() const { return app_; }

  std::chrono::steady_clock::time_point start() const { return start_; }
  runtime::Runtime& runtime() { return *runtime_; }
  const CommandTable& commands() const { return *commands_; }
  std::atomic<bool>& exit_deferred() { return exit_deferred_; }

  // Stops the workers; called once the shell's loop has ended, before anything is destroyed.
  void shutdown();

 private:
  std::chrono::steady_clock::time_point start_;
  QuitState quit_;
  std::atomic<bool> exit_deferred_{false};
  std::unique_ptr<CommandTable> commands_;
  std::unique_ptr<Engine> engine_owner_;
  std::atomic<Engine*> engine_{nullptr};
  shell::App app_;
  // Last, so that it stops before the Engine its tasks use goes away.
  std::unique_ptr<runtime::Runtime> runtime_;
};

// The shell's hooks over the program.
shell::Hooks program_hooks(Program& program);

// The setup hook: folders, journal, TLS, keychain, paths, accounts, notifier, Engine, wake
// check. An error text ends the start.
std::optional<std::string> engine_setup(Program& program, shell::App& app);

// The page-load lines of the main window.
void page_load_log(Program& program, std::string_view label, shell::PageLoad load);

// The application menu: the default one whose first submenu ends with "Quitter Mervok"
// instead of the default Quit.
shell::ShellResult<shell::Menu> menu_build(shell::Menu menu);
shell::MenuItem quit_item_build();

// The program's entry: returns the exit status when the shell's loop ends.
int run(int argc, char** argv);

}  // namespace mervok::app
