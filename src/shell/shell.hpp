#pragma once
// The desktop shell: a GTK application whose windows each hold a WebKit view of the embedded
// front end, the command bridge between those pages and the back end, and the few native
// facilities the back end uses directly (save dialog, default application, file manager).
//
// Threads. GTK and WebKit live on the main thread, which runs the event loop and every hook
// below. Functions marked "any thread" hop to the main thread inside and never block; the
// others must be called on the main thread (every hook already runs there).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include "shell/app_context.hpp"
#include "util/error.hpp"

namespace mervok::shell {

// A failure of the shell itself (a refused permission, an unknown window, a malformed channel
// value): plain text, never an {code, message} object.
struct ShellError {
  std::string text;

  friend bool operator==(const ShellError&, const ShellError&) = default;
};

// Reading the value of a failed ShellResult is a bug.
[[noreturn]] void throw_exception_from_error(const ShellError& error, const boost::source_location& loc);

template <class T>
using ShellResult = boost::system::result<T, ShellError>;

namespace detail {
struct ReplyState;
struct ChannelTarget;
}  // namespace detail

// The one answer of a command call, usable from any thread. The first answer wins and later
// ones are ignored. Copies share the call: when the last copy goes away unanswered, the call
// is rejected with "Command {} ended without an answer", so no promise is left hanging. An
// answer for a window closed meanwhile is dropped.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::shared_ptr<detail::ReplyState> state);

  // False once answered (or for an empty responder).
  bool pending() const;

  // The promise resolves with this value.
  void resolve(boost::json::value value) const;
  // The promise resolves with the value this compact JSON text holds (written by the command).
  void resolve_text(std::string json_text) const;
  // The promise rejects with this value, as given: the {code, message} object of an EngineError.
  void reject(boost::json::value value) const;
  void reject(const EngineError& error) const;
  // The promise rejects with a plain text (failures of the command road, "Command {} not found").
  void reject_text(std::string text) const;

 private:
  std::shared_ptr<detail::ReplyState> state_;
};

// A page's progress channel ("onProgress" of mail_history): messages arrive at the page in the
// order they were sent; messages for a page that is gone or reloaded are dropped.
class Channel {
 public:
  Channel() = default;
  explicit Channel(std::shared_ptr<const detail::ChannelTarget> target);

  std::uint64_t id() const;
  // Any thread.
  void send(boost::json::value message) const;

 private:
  std::shared_ptr<const detail::ChannelTarget> target_;
};

// The prefix of a channel value as the page sends it: "__CHANNEL__:" followed by the id.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// One command call from a page, handed to the command handler after the permission check.
struct Invocation {
  std::string command;
  // The calling window's label ("main", "compose-…"); empty when the caller is not a window.
  std::string window_label;
  bool from_window = false;
  // The JSON arguments as the page sent them (normally an object; an empty one when the page
  // sent none). Bytes travel inside them as base64 text.
  boost::json::value args;
  Responder responder;

  // The channel named by an argument value (a text "__CHANNEL__:<id>" made by the calling page),
  // or the text "invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format".
  ShellResult<Channel> channel(const boost::json::value& value) const;

  // Opaque: which page of which window called, so channels and replies reach only that page.
  std::uint64_t window_serial = 0;
  std::uint64_t page_generation = 0;
};

enum class PageLoad { started, finished };
enum class WindowEvent { close_requested, destroyed };
enum class ColourScheme { system, light, dark };

// An exit about to happen: after App::exit(code), or when the last window has closed (no code).
// A hook that calls prevent() keeps the program running.
class ExitRequest {
 public:
  explicit ExitRequest(std::optional<int> code) : code_(code) {}
  std::optional<int> code() const { return code_; }
  void prevent() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  std::optional<int> code_;
  bool prevented_ = false;
};

// The application menu. On Linux it is not drawn (the page fills the window); its items are
// reachable through their accelerators, and choosing one reports its id to the menu hook.
// Accelerators are written "CmdOrCtrl+Q", "CmdOrCtrl+Shift+N"; one that cannot be read is
// left out and the item keeps working without it.
struct MenuItem {
  std::string id;
  std::string text;
  std::string accelerator;
  bool enabled = true;
  bool is_submenu = false;
  std::vector<MenuItem> submenu;
};

struct Menu {
  std::vector<MenuItem> items;
};

// The id of the default Quit item, which exits with status 0.
inline constexpr std::string_view kShellQuitItemId = "shell-quit";

// The menu the shell starts from: one submenu "Mervok" whose last item is the default Quit.
Menu default_menu();

// The GTK form ("<Primary>q") of an accelerator text, or none when it cannot be read.
std::optional<std::string> accelerator_gtk(std::string_view accelerator);

struct SaveDialogRequest {
  std::string title;
  std::string suggested_name;
  // The folder shown first, when not empty (e.g. the Downloads folder).
  std::filesystem::path folder;
  // Shown as the only filter when not empty, e.g. {"Règles Mervok", "*.json"}.
  std::string filter_name;
  std::string filter_pattern;
};

// The application handle, cheap to copy; valid for the whole run.
class App {
 public:
  // Any thread: sends the event with its payload to every window (queued for pages not ready).
  void emit(std::string_view event, boost::json::value payload) const;
  // Any thread: requests the end of the program with this status; the exit hook may prevent it.
  void exit(int code) const;

  // The labels of the open windows, "main" first.
  std::vector<std::string> window_labels() const;
  // Window operations by label; an unknown label gives the text "window {label} not found".
  // A close request goes to the page, which may keep the window.
  ShellResult<void> request_close(std::string_view label) const;
  ShellResult<void> destroy_window(std::string_view label) const;
  ShellResult<void> focus_window(std::string_view label) const;
  ShellResult<void> set_window_title(std::string_view label, std::string_view title) const;
  // The colour scheme of every window: the desktop's setting, or the front end's choice.
  void set_colour_scheme(ColourScheme scheme) const;

  // Any thread. Each callback runs once, on the main thread.
  // The native save dialog: the chosen path, an empty path for a choice without a local path,
  // or none when the user cancelled.
  void save_dialog(SaveDialogRequest request, std::function<void(std::optional<std::filesystem::path>)> done) const;
  // Opens a file path or an address ("https:", "mailto:") with the default application;
  // done gets none on success, else a French failure text.
  void open_default(std::string path_or_uri, std::function<void(std::optional<std::string>)> done) const;
  // Shows the file selected in the file manager, or opens its folder when none answers.
  void reveal(std::filesystem::path file, std::function<void(std::optional<std::string>)> done) const;

  // Any thread. Folders named after the application identifier; none is created here.
  // XDG data home + identifier.
  Result<std::filesystem::path> data_dir() const;
  // XDG state home + identifier.
  Result<std::filesystem::path> log_dir() const;
  // The user's Downloads folder (XDG user dir), "~/Downloads" when none is configured.
  Result<std::filesystem::path> downloads_dir() const;
};

struct Hooks {
  // Called once on the main thread when the loop is ready, before any window opens, so no
  // command is answered before it returns. An error text ends the program with
  // "échec de la préparation de Mervok : {text}" and status 1.
  std::function<std::optional<std::string>(App&)> setup;
  // Handles a permitted call. Returns false when the name is not one it knows (the shell then
  // rejects with "Command {} not found" if the responder is still pending); otherwise it answers
  // through the invocation's responder, now or later from any thread.
  std::function<bool(App&, Invocation&)> command;
  std::function<void(App&, std::string_view label, PageLoad)> page_load;
  std::function<void(App&, std::string_view label, WindowEvent)> window_event;
  // Builds the application menu from the default one; an error stops the start.
  std::function<ShellResult<Menu>(App&, Menu)> menu_build;
  std::function<void(App&, std::string_view item_id)> menu_event;
  std::function<void(App&, ExitRequest&)> exit_requested;
};

// Builds the shell from the context and runs the event loop until the program exits; returns
// the exit status. argv may hold "--automation" in test builds (WebDriver sessions).
int run(const AppContext& context, Hooks hooks, int argc, char** argv);

}  // namespace mervok::shell
