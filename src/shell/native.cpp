// The native facilities the back end uses directly: the save dialog, opening with the default
// application and showing a file in the file manager.

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "shell/gobject_ptr.hpp"
#include "shell/main_queue.hpp"
#include "shell/shell.hpp"
#include "shell/shell_state.hpp"

namespace mervok::shell {
namespace {

// How long the file manager may take to answer before its folder is opened instead.
constexpr int kShowItemsTimeoutMs = 5000;

using Done = std::function<void(std::optional<std::string>)>;

// Carries the callback through GLib's `gpointer`. It is allocated when the launch starts, and
// `on_opened` takes it back into a `unique_ptr`, so every return there frees it. `Done` receives
// no value on success and a message for the user on failure.
struct OpenCall {
  Done done;
};

void on_opened(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OpenCall> call(static_cast<OpenCall*>(data));
  GError* raw = nullptr;
  bool ok = g_app_info_launch_default_for_uri_finish(result, &raw);
  GErrorPtr error(raw);
  if (ok) {
    if (call->done) call->done(std::nullopt);
    return;
  }
  if (call->done) call->done(fmt::format("Ouverture impossible : {}", error ? error->message : "erreur inconnue"));
}

// An absolute path is a file, whatever its name holds ("/dl/a:b.pdf"); otherwise a text with a
// scheme is an address and anything else a path.
std::optional<std::string> as_uri(const std::string& path_or_uri) {
  bool absolute = !path_or_uri.empty() && path_or_uri.front() == '/';
  if (GCharPtr scheme(absolute ? nullptr : g_uri_parse_scheme(path_or_uri.c_str())); scheme) return path_or_uri;
  // `g_filename_to_uri` accepts absolute paths only, so a relative one is first resolved against
  // the current directory. Null means the path could not be converted.
  GCharPtr uri(g_filename_to_uri(std::filesystem::absolute(path_or_uri).c_str(), nullptr, nullptr));
  if (!uri) return std::nullopt;
  return std::string(uri.get());
}

// Main thread only. `done` runs before the return when the path is invalid, and otherwise later
// from `on_opened`, so callers must not count on either order.
void open_on_main(const std::string& path_or_uri, Done done) {
  auto uri = as_uri(path_or_uri);
  if (!uri) {
    if (done) done(std::string("Ouverture impossible : chemin invalide."));
    return;
  }
  GdkDisplay* display = gdk_display_get_default();
  // Without a display the context stays null, and the launch goes ahead without one.
  GObjectPtr<GAppLaunchContext> launch(display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                               : nullptr);
  g_app_info_launch_default_for_uri_async(uri->c_str(), launch.get(), nullptr, on_opened,
                                          new OpenCall{std::move(done)});
}

// Keeps the path beside the callback, because `on_shown` needs the file's folder if the file
// manager fails.
struct RevealCall {
  std::filesystem::path file;
  Done done;
};

// An error here, the timeout included, is not reported to the caller. `done` moves on to the
// folder opening, whose outcome becomes the result.
void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealCall> call(static_cast<RevealCall*>(data));
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error(raw);
  if (reply) {
    if (call->done) call->done(std::nullopt);
    return;
  }
  // No file manager answers on the bus: open the folder that holds the file.
  open_on_main(call->file.parent_path().string(), std::move(call->done));
}

void reveal_on_main(std::filesystem::path file, Done done) {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // The URI is built before `file` is moved into the `RevealCall` below.
  auto uri = as_uri(file.string());
  // With no session bus or no usable URI, `ShowItems` cannot be asked, so the containing folder is
  // opened at once.
  if (!bus || !uri) {
    open_on_main(file.parent_path().string(), std::move(done));
    return;
  }
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri->c_str());
  // `(ass)` is the list of URIs followed by a startup id, empty here. `g_variant_new` consumes the
  // builder and the call consumes the resulting floating variant, so neither is released by hand.
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, on_shown,
                         new RevealCall{std::move(file), std::move(done)});
}

struct SaveCall {
  std::function<void(std::optional<std::filesystem::path>)> done;
};

// The caller can tell three outcomes apart: no value when the dialog was dismissed, an empty path
// for a choice that is not local, and otherwise the chosen path.
void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<SaveCall> call(static_cast<SaveCall*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // A choice that is not a local file (a remote location) comes back as an empty path.
    GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    chosen = name ? std::filesystem::path(name.get()) : std::filesystem::path();
  }
  // Gives up the reference from `gtk_file_chooser_native_new`. The file name had to be read before
  // this, and the callback runs only once the dialog is done with.
  g_object_unref(dialog);
  if (call->done) call->done(std::move(chosen));
}

}  // namespace

// Returns at once, from any thread; `done` runs later on the main thread. If the main queue is
// already closed, the work is dropped and `done` is not called.
void App::save_dialog(SaveDialogRequest request, std::function<void(std::optional<std::filesystem::path>)> done) const {
  main_post([request = std::move(request), done = std::move(done)]() mutable {
    Shell* shell = shell_current();
    // The active window becomes the parent so that the modal dialog belongs to it; with no shell
    // the dialog has no parent.
    GtkWindow* parent = shell ? gtk_application_get_active_window(shell->gtk_app) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Enregistrer", "_Annuler");
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    if (!request.folder.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request.folder.c_str());
    if (!request.suggested_name.empty())
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), request.suggested_name.c_str());
    if (!request.filter_pattern.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, request.filter_name.c_str());
      gtk_file_filter_add_pattern(filter, request.filter_pattern.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the filter
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The connection has no destroy notifier: the response handler alone frees the `SaveCall` and
    // the dialog, so both live until the user answers.
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), new SaveCall{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

// `done` is called on the main thread, whichever thread asked. The lambda is `mutable` so that the
// callback can be moved out of it instead of copied.
void App::open_default(std::string path_or_uri, std::function<void(std::optional<std::string>)> done) const {
  main_post([path_or_uri = std::move(path_or_uri), done = std::move(done)]() mutable {
    open_on_main(path_or_uri, std::move(done));
  });
}

void App::reveal(std::filesystem::path file, std::function<void(std::optional<std::string>)> done) const {
  main_post(
      [file = std::move(file), done = std::move(done)]() mutable { reveal_on_main(std::move(file), std::move(done)); });
}

}  // namespace mervok::shell
