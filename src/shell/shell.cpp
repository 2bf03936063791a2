// run and the application handle: the GTK application, its start-up order (GL renderer, web
// context, menu, setup hook, main window) and the exit protocol.

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "shell/main_queue.hpp"
#include "shell/shell.hpp"
#include "shell/shell_state.hpp"

namespace mervok::shell {
namespace {

Shell* g_shell = nullptr;  // main thread only

// WebKit reads each web process's memory footprint on that process's main thread by parsing
// /proc/self/smaps: 50-110 ms for our page (~250 MB resident, ~1,900 mappings), one dropped
// frame in whatever scroll runs then, every 30 s by default. The reading only decides when the
// page trims its own caches (from a third of its 3 GB limit on, harder from half); by default
// it kills nothing. The system's memory does not wait for it: WebKit's monitor thread in this
// process reads /proc/meminfo every 1-5 s and tells every web process to release memory when
// the machine runs short. Every ten minutes keeps the trimming, at one such frame per ten
// minutes of use.
constexpr double kPageFootprintPollSeconds = 600;

WebKitWebContext* web_context_new(WebKitWebsiteDataManager* data_manager) {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kPageFootprintPollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                                  "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

ShellError not_on_main() { return ShellError{"window operations run on the main thread"}; }
ShellError no_window(std::string_view label) { return ShellError{fmt::format("window {} not found", label)}; }

template <class Op>
ShellResult<void> with_window(std::string_view label, Op op) {
  if (!on_main_thread()) return not_on_main();
  Shell* shell = shell_current();
  ShellWindow* w = shell ? window_by_label(*shell, label) : nullptr;
  if (!w) return no_window(label);
  op(*shell, *w);
  return {};
}

void fail_start(Shell& shell, std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  shell.exiting = true;
  shell.exit_code = 1;
  g_application_quit(G_APPLICATION(shell.gtk_app));
}

void on_startup(GApplication*, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  // The shell decides when the program ends (exit hook, automation sessions), not GTK.
  g_application_hold(G_APPLICATION(shell.gtk_app));
  // Once GTK has its display (without one it ends the process at once, and a reading still
  // running then touches what the exit frees), alongside the rest of the start-up.
  gl_probe_start(shell);

  WebKitWebsiteDataManager* data_manager = nullptr;
  auto data_dir = shell.app.data_dir();
  // Test sessions keep their storage on disk too, in the test's own folders: a restart must find
  // the page's preferences, and the checks that nothing secret reaches the web view's files
  // must look at real files.
  if (data_dir) {
    std::string base = (*data_dir / "web").string();
    std::string cache =
        (std::filesystem::path(g_get_user_cache_dir()) / shell.context->identity.identifier / "web").string();
    data_manager = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                   cache.c_str(), nullptr);
  } else {
    data_manager = webkit_website_data_manager_new_ephemeral();
  }
  shell.web_context = web_context_new(data_manager);
  g_object_unref(data_manager);
  asset_scheme_register(shell);
#ifdef MERVOK_TESTING
  if (shell.automation) automation_enable(shell);
#endif
  desktop_scheme_watch(shell);

  if (auto menu = menu_install(shell); !menu) {
    fail_start(shell, fmt::format("échec du démarrage de Mervok : {}", menu.error().text));
    return;
  }
  if (shell.hooks.setup) {
    if (auto error = shell.hooks.setup(shell.app)) {
      fail_start(shell, fmt::format("échec de la préparation de Mervok : {}", *error));
      return;
    }
  }
  shell.started = true;
}

void on_activate(GApplication*, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  // Under automation the session asks for the main window itself.
  if (!shell.started || shell.exiting || shell.automation) return;
  if (ShellWindow* main = window_by_label(shell, shell.context->main_window.label)) {
    gtk_window_present(main->window);
    return;
  }
  const WindowConfig& config = shell.context->main_window;
  window_open(shell, std::string(config.label), config.page, config.title, config);
}

}  // namespace

Shell* shell_current() { return g_shell; }

ShellWindow* window_by_label(Shell& shell, std::string_view label) {
  for (auto& w : shell.windows)
    if (w->label == label) return w.get();
  return nullptr;
}

ShellWindow* window_by_serial(Shell& shell, std::uint64_t serial) {
  for (auto& w : shell.windows)
    if (w->serial == serial) return w.get();
  return nullptr;
}

void shell_exit(Shell& shell, std::optional<int> code) {
  if (shell.exiting) return;
  ExitRequest request(code);
  if (shell.hooks.exit_requested) shell.hooks.exit_requested(shell.app, request);
  if (request.prevented()) return;
  shell.exiting = true;
  shell.exit_code = code.value_or(0);
  std::vector<GtkWindow*> windows;
  for (auto& w : shell.windows) windows.push_back(w->window);
  for (GtkWindow* w : windows) gtk_widget_destroy(GTK_WIDGET(w));
  g_application_quit(G_APPLICATION(shell.gtk_app));
}

void shell_window_destroyed(Shell& shell, std::uint64_t serial) {
  auto it = std::find_if(shell.windows.begin(), shell.windows.end(), [&](auto& w) { return w->serial == serial; });
  if (it == shell.windows.end()) return;
  std::unique_ptr<ShellWindow> gone = std::move(*it);
  shell.windows.erase(it);
  if (shell.exiting) return;
  if (shell.hooks.window_event) shell.hooks.window_event(shell.app, gone->label, WindowEvent::destroyed);
  if (shell.windows.empty() && !shell.automation) shell_exit(shell, std::nullopt);
}

void App::emit(std::string_view event, boost::json::value payload) const {
  main_post([event = std::string(event), payload = std::move(payload)] {
    if (Shell* shell = shell_current()) shell_broadcast(*shell, event, payload);
  });
}

void App::exit(int code) const {
  main_post([code] {
    if (Shell* shell = shell_current()) shell_exit(*shell, code);
  });
}

std::vector<std::string> App::window_labels() const {
  std::vector<std::string> labels;
  Shell* shell = on_main_thread() ? shell_current() : nullptr;
  if (!shell) return labels;
  for (auto& w : shell->windows)
    if (w->label == shell->context->main_window.label) labels.push_back(w->label);
  for (auto& w : shell->windows)
    if (w->label != shell->context->main_window.label) labels.push_back(w->label);
  return labels;
}

ShellResult<void> App::request_close(std::string_view label) const {
  return with_window(label, [](Shell&, ShellWindow& w) { window_request_close(w); });
}

ShellResult<void> App::destroy_window(std::string_view label) const {
  return with_window(label, [](Shell&, ShellWindow& w) { gtk_widget_destroy(GTK_WIDGET(w.window)); });
}

ShellResult<void> App::focus_window(std::string_view label) const {
  return with_window(label, [](Shell&, ShellWindow& w) { gtk_window_present(w.window); });
}

ShellResult<void> App::set_window_title(std::string_view label, std::string_view title) const {
  return with_window(
      label, [title = std::string(title)](Shell&, ShellWindow& w) { gtk_window_set_title(w.window, title.c_str()); });
}

void App::set_colour_scheme(ColourScheme scheme) const {
  main_post([scheme] {
    if (Shell* shell = shell_current()) {
      shell->scheme = scheme;
      colour_scheme_apply(*shell);
    }
  });
}

int run(const AppContext& context, Hooks hooks, int argc, char** argv) {
  Shell shell;
  shell.context = &context;
  shell.hooks = std::move(hooks);
#ifdef MERVOK_TESTING
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") shell.automation = true;
#endif
  main_queue_bind();
  g_shell = &shell;
  g_set_prgname(std::string(context.identity.identifier).c_str());
  g_set_application_name(std::string(context.identity.product_name).c_str());

  GApplicationFlags flags = shell.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  shell.gtk_app = gtk_application_new(std::string(context.identity.identifier).c_str(), flags);
  g_signal_connect(shell.gtk_app, "startup", G_CALLBACK(on_startup), &shell);
  g_signal_connect(shell.gtk_app, "activate", G_CALLBACK(on_activate), &shell);

  // Our own options are read above; GTK sees only the program name.
  char* gtk_argv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  int status = g_application_run(G_APPLICATION(shell.gtk_app), argc > 0 ? 1 : 0, gtk_argv);

  main_queue_close();
  shell.windows.clear();
  if (shell.web_context) g_object_unref(shell.web_context);
  g_object_unref(shell.gtk_app);
  g_shell = nullptr;
  return shell.exiting ? shell.exit_code : status;
}

}  // namespace mervok::shell
