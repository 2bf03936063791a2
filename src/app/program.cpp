/*
 * Joins the shell's callbacks to the command table, the Engine and the runtime. The hooks hold a
 * reference to the Program, which must therefore outlive them. Commands come in as shell
 * invocations and are dispatched as CommandCalls; file and dialog calls go the other way, as
 * coroutines that wait for a shell callback and resume on their own executor. The Engine pointer
 * is null until manage is called, so the handlers that can run earlier test it.
 */
#include "app/program.hpp"

#include <functional>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/quit_protocol.hpp"
#include "util/journal.hpp"

namespace mervok::app {

std::int64_t millis_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

Program::Program(std::chrono::steady_clock::time_point start)
    : start_(start), commands_(command_table_build()), runtime_(std::make_unique<runtime::Runtime>()) {}

Program::~Program() { shutdown(); }

// The destructor calls this too, so after an explicit call each step runs a second time and must
// bear it. The runtime stops first, so that no worker uses the sessions while they are cleared.
void Program::shutdown() {
  runtime_->shutdown();
  // Kept IMAP sessions are sockets of the runtime's io_context: they must close while it still
  // exists, and the Engine itself must outlive the unfinished tasks the io_context destroys.
  if (engine_owner_) {
    engine_owner_->imap.sessions.clear();
    // So are the handles of the watcher tasks: each holds its task's strand, which must not
    // outlive the io_context either.
    engine_owner_->watch.watch_tasks.abort_all();
  }
}

void Program::spawn(boost::asio::awaitable<void> task) { runtime_->spawn(std::move(task)); }

namespace {

// Waits for a shell call that reports on the main thread and resumes on the caller's executor.
template <class Start>
boost::asio::awaitable<bool> shell_call(Start start) {
  // Runs when the coroutine is awaited. The completion handler can only be moved, while
  // std::function needs a copyable callback, so the handler is kept behind a shared_ptr.
  auto initiate = [start = std::move(start)](auto handler) mutable {
    auto resume_on = boost::asio::get_associated_executor(handler);
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    start([held, resume_on](std::optional<std::string> failure) {
      const bool ok = !failure.has_value();
      // Posted rather than called, so that the coroutine does not go on running on the main
      // thread. The handler is consumed by the call, so the shell must report only once. The
      // failure's text is dropped: the caller learns only true or false.
      boost::asio::post(resume_on, [held, ok]() mutable { std::move (*held)(ok); });
    });
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(bool)>(
      std::move(initiate), boost::asio::use_awaitable);
}

}  // namespace

boost::asio::awaitable<bool> Program::open_file(std::filesystem::path file) {
  auto start = [app = app_, file](std::function<void(std::optional<std::string>)> done) {
    app.open_default(file.string(), std::move(done));
  };
  co_return co_await shell_call(std::move(start));
}

boost::asio::awaitable<void> Program::reveal_file(std::filesystem::path file) {
  auto start = [app = app_, file](std::function<void(std::optional<std::string>)> done) {
    app.reveal(file, std::move(done));
  };
  // The result is ignored: the caller waits for the shell's report but does not learn of a
  // failure.
  co_await shell_call(std::move(start));
}

boost::asio::awaitable<std::optional<std::filesystem::path>> Program::save_file_dialog(SaveFileRequest request) {
  // No title and no starting folder: the dialog's own defaults.
  shell::SaveDialogRequest dialog;
  dialog.suggested_name = std::move(request.suggested_name);
  dialog.filter_name = std::move(request.filter_name);
  dialog.filter_pattern = std::move(request.filter_pattern);
  using Answer = std::optional<std::filesystem::path>;
  // The same path as shell_call, except that the completion carries the chosen path; an empty
  // answer is passed on as it is.
  auto initiate = [app = app_, dialog = std::move(dialog)](auto handler) mutable {
    auto resume_on = boost::asio::get_associated_executor(handler);
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    app.save_dialog(std::move(dialog), [held, resume_on](Answer chosen) {
      boost::asio::post(resume_on,
                        [held, chosen = std::move(chosen)]() mutable { std::move (*held)(std::move(chosen)); });
    });
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Answer)>(
      std::move(initiate), boost::asio::use_awaitable);
}

// Returns success whatever the shell does with the event.
Status Program::emit(std::string_view event, const boost::json::value& payload) {
  app_.emit(event, payload);
  return {};
}

void Program::manage(std::unique_ptr<Engine> engine) {
  if (engine_owner_) return;
  engine_owner_ = std::move(engine);
  // Published after the owner is set, so a thread that reads a non-null pointer sees a fully built
  // Engine.
  engine_.store(engine_owner_.get());
}

namespace {

// Lets the quit protocol act on the shell through the QuitShell interface. It keeps its own copy
// of the application handle, and turns a refused close into its error text, with nullopt for
// success.
class ShellQuit final : public QuitShell {
 public:
  explicit ShellQuit(const shell::App& app) : app_(app) {}
  std::vector<std::string> window_labels() override { return app_.window_labels(); }
  std::optional<std::string> request_close(std::string_view label) override {
    auto sent = app_.request_close(label);
    if (!sent) return sent.error().text;
    return std::nullopt;
  }
  void exit(int code) override { app_.exit(code); }
  void emit_drafts_changed() override { app_.emit(kDraftsChangedEvent, nullptr); }

 private:
  shell::App app_;
};

bool command_handle(Program& program, shell::Invocation& invocation) {
  CommandCall call;
  call.name = invocation.command;
  call.args = invocation.args;
  // Without a source window the label stays unset.
  if (invocation.from_window) call.window_label = invocation.window_label;
  // The shell's responder answers once and rejects a call dropped unanswered.
  call.respond = [responder = invocation.responder](CommandReply reply) {
    // The text case must come first, since the next branch takes every other successful reply.
    // Failures split the same way: a JSON string is rejected as plain text, any other value as
    // JSON.
    if (reply.ok && reply.text) {
      responder.resolve_text(std::move(*reply.text));
    } else if (reply.ok) {
      responder.resolve(std::move(reply.value));
    } else if (reply.value.is_string()) {
      responder.reject_text(std::string(reply.value.get_string()));
    } else {
      responder.reject(std::move(reply.value));
    }
  };
  // Only the calling page's identity, not the arguments or the responder.
  shell::Invocation caller;
  caller.window_serial = invocation.window_serial;
  caller.page_generation = invocation.page_generation;
  // The lambda owns its copy of the caller, and each sink its copy of the channel, so progress can
  // still be sent after this function has returned. A value that gives no channel yields no sink.
  call.channel_of = [caller = std::move(caller)](const boost::json::value& value) -> std::optional<ProgressSink> {
    auto channel = caller.channel(value);
    if (!channel) return std::nullopt;
    return ProgressSink([channel = *channel](boost::json::value message) { channel.send(std::move(message)); });
  };
  return program.commands().dispatch(program, call);
}

void window_event_handle(Program& program, shell::App& app, std::string_view label, shell::WindowEvent event) {
  if (event != shell::WindowEvent::destroyed) return;
  Engine* engine = program.engine();
  // Before the Engine is managed no window can hold a draft.
  OpenDraftRegistry none;
  ShellQuit shell(app);
  // Both operands are lvalues of one type, so the Engine's own registry is passed, not a copy, and
  // the drafts released are released there.
  window_destroyed_handle(shell, engine != nullptr ? engine->drafts.open_drafts : none, *program.quit_state(), label);
}

void exit_requested(Program& program, shell::App& app, shell::ExitRequest& request) {
  Engine* engine = program.engine();
  ExitDecision decision = exit_requested_handle(engine, request.code(), program.exit_deferred());
  if (decision.prevent) request.prevent();
  if (decision.start_wait) {
    // start_wait is set only when there is an Engine, so the dereference holds. The task outlives
    // this call, which is why the lambda takes its own copy of the handle.
    program.spawn(quit_wait_task(*engine, [app = shell::App(app)](int code) { app.exit(code); }));
  }
}

}  // namespace

void page_load_log(Program& program, std::string_view label, shell::PageLoad load) {
  if (label != "main") return;
  const char* what = load == shell::PageLoad::started ? "page : début" : "page : fin";
  journal_append("info", "startup", fmt::format("{} à {} ms", what, millis_since(program.start())));
}

shell::MenuItem quit_item_build() {
  shell::MenuItem item;
  item.id = std::string(kQuitItemId);
  item.text = std::string(kQuitItemText);
  item.enabled = true;
  // A shortcut that the shell cannot translate for GTK is left out, and the item then works by
  // click alone.
  if (shell::accelerator_gtk(kQuitAccelerator)) item.accelerator = std::string(kQuitAccelerator);
  return item;
}

shell::ShellResult<shell::Menu> menu_build(shell::Menu menu) {
  // A menu that does not begin with a submenu is returned unchanged, without the quit item.
  if (menu.items.empty() || !menu.items.front().is_submenu) return menu;
  std::vector<shell::MenuItem>& first = menu.items.front().submenu;
  // The default Quit is taken to be the last entry: a submenu of two items keeps the first and
  // gets the new one in second place. An empty submenu just gains the item.
  if (!first.empty()) first.pop_back();
  first.push_back(quit_item_build());
  return menu;
}

shell::Hooks program_hooks(Program& program) {
  shell::Hooks hooks;
  hooks.page_load = [&program](shell::App&, std::string_view label, shell::PageLoad load) {
    page_load_log(program, label, load);
  };
  hooks.menu_build = [](shell::App&, shell::Menu menu) { return menu_build(std::move(menu)); };
  hooks.menu_event = [&program](shell::App& app, std::string_view item_id) {
    ShellQuit shell(app);
    quit_menu_handle(shell, *program.quit_state(), item_id);
  };
  hooks.command = [&program](shell::App&, shell::Invocation& invocation) {
    return command_handle(program, invocation);
  };
  hooks.window_event = [&program](shell::App& app, std::string_view label, shell::WindowEvent event) {
    window_event_handle(program, app, label, event);
  };
  hooks.setup = [&program](shell::App& app) { return engine_setup(program, app); };
  hooks.exit_requested = [&program](shell::App& app, shell::ExitRequest& request) {
    exit_requested(program, app, request);
  };
  return hooks;
}

}  // namespace mervok::app
