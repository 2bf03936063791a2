#pragma once
// What the command bodies may ask of the desktop shell and of the program around them.
//
// The command table sits below the shell and never sees GTK or WebKit; the program implements
// this interface over the real shell, and the tests over a fake one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "util/error.hpp"

namespace mervok {

namespace runtime {
class BlockingPool;
}

struct Engine;
struct QuitState;

class CommandHost {
 public:
  virtual ~CommandHost() = default;

  // Managed state: null until the setup hook has handed it over, then the same object until
  // the process ends. Any thread.
  virtual Engine* engine() noexcept = 0;
  virtual QuitState* quit_state() noexcept = 0;

  // Starts a task on the worker pool; nothing waits for it. Any thread.
  virtual void spawn(boost::asio::awaitable<void> task) = 0;

  // Sends an event with its JSON payload to every window. Any thread.
  virtual Status emit(std::string_view event, const boost::json::value& payload) = 0;

  // The pool for CPU-heavy or blocking steps (parsing a large message, writing a file), so that
  // they never hold up the network workers; none runs them in place (tests).
  virtual runtime::BlockingPool* blocking_pool() noexcept { return nullptr; }

  // Desktop services of the attachment commands; a host without a desktop has no Downloads
  // folder and opens nothing. Any thread.
  virtual Result<std::filesystem::path> downloads_dir() {
    return error_new(code::storage, "Le dossier Téléchargements est introuvable.");
  }
  // True when the default application took the file.
  virtual boost::asio::awaitable<bool> open_file(std::filesystem::path file);
  // Shows the file in the file manager; failures are ignored.
  virtual boost::asio::awaitable<void> reveal_file(std::filesystem::path file);

  // The native save dialog over the calling window, asking before it overwrites a file: the
  // chosen path, an empty path for a choice that is not a local file, none when the user
  // cancelled (or the host has no desktop).
  struct SaveFileRequest {
    std::string suggested_name;
    std::string filter_name;     // the only filter, e.g. "Règles Mervok"
    std::string filter_pattern;  // e.g. "*.json"
  };
  virtual boost::asio::awaitable<std::optional<std::filesystem::path>> save_file_dialog(SaveFileRequest request);
};

}  // namespace mervok
