// Windows: one GTK window holding one web view of the app origin, with its own user content
// manager (so the bridge knows which window calls), its navigation rules and its close protocol.

#include <algorithm>

#include <fmt/format.h>

#include "shell/bridge_script.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/main_queue.hpp"
#include "shell/shell_state.hpp"
#include "util/uuid.hpp"

namespace mervok::shell {
namespace {

struct WindowRef {
  Shell* shell;
  std::uint64_t serial;
};

ShellWindow* lookup(gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  return window_by_serial(*ref->shell, ref->serial);
}

void ref_free(gpointer data, GClosure*) { delete static_cast<WindowRef*>(data); }

void open_externally(const char* uri) {
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
}

bool opens_externally(std::string_view uri) {
  return uri.starts_with("http:") || uri.starts_with("https:") || uri.starts_with("mailto:") || uri.starts_with("tel:");
}

}  // namespace

void message_frame_grant(ShellWindow& w) {
  w.message_frame_permits = std::min(w.message_frame_permits + 1, kMaxMessageFramePermits);
  w.message_frame_deadline = g_get_monotonic_time() + kMessageFramePermitMicros;
}

bool message_frame_take(ShellWindow& w) {
  if (w.message_frame_permits <= 0) return false;
  if (g_get_monotonic_time() > w.message_frame_deadline) {
    w.message_frame_permits = 0;
    return false;
  }
  --w.message_frame_permits;
  return true;
}

namespace {

// Pages stay on the app origin: every other navigation, new windows and dropped files included,
// is refused. A link the user opens in a new window goes to the default application instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    const char* uri = webkit_uri_response_get_uri(response);
    if (uri && uri_is_app(uri))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(nav);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // A primary click on an outside link that asks for a new window (target _blank, or Ctrl or
  // Shift held, neither Alt nor Super) goes to the default application.
  guint modifiers = webkit_navigation_action_get_modifiers(nav);
  bool new_window =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  if (new_window && uri && !uri_is_app(uri)) {
    if (opens_externally(uri) && webkit_navigation_action_is_user_gesture(nav) &&
        webkit_navigation_action_get_mouse_button(nav) == 1 && (modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK)) == 0)
      open_externally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Frames with an inline document (about:srcdoc) are refused too: WebKit runs their scripts
  // whatever the page's policy says, with the page's origin and so its bridge. The one
  // exception is the message frame, which the page draws with a sandbox that grants nothing and
  // announces just before (one load per announcement); links inside it still go nowhere.
  if (uri && std::string_view(uri) == "about:srcdoc" && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    ShellWindow* w = lookup(data);
    if (w && message_frame_take(*w))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (uri && uri_is_app(uri))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open and friends never create a view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The default context menu keeps editing and clipboard items and loses the navigation ones.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  static const WebKitContextMenuAction kDropped[] = {
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD,
  };
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    for (auto dropped : kDropped)
      if (action == dropped) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // A menu left with only separators is not shown.
  bool any = false;
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next)
    if (!webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(it->data))) any = true;
  return any ? FALSE : TRUE;
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  ShellWindow* w = lookup(data);
  if (!w) return;
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) gtk_window_set_title(w->window, title);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  Shell& shell = *ref->shell;
  ShellWindow* w = lookup(data);
  if (!w) return;
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: it must announce itself again, and owns none of the old channels.
    ++w->page_generation;
    w->page_ready = false;
    w->intercept_close = false;
    w->message_frame_permits = 0;
    w->held.clear();
    return;
  }
  if ((event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) && shell.hooks.page_load) {
    std::string label = w->label;
    shell.hooks.page_load(shell.app, label, event == WEBKIT_LOAD_STARTED ? PageLoad::started : PageLoad::finished);
  }
}

// The view's close signal (WebDriver's Close Window, a script-opened page closing itself).
void on_view_close(WebKitWebView*, gpointer data) {
  if (ShellWindow* w = lookup(data)) gtk_widget_destroy(GTK_WIDGET(w->window));
}

// A crashed page comes back rather than leaving a blank window, a few times at most, so a page
// that crashes as it loads does not reload for ever.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  ShellWindow* w = lookup(data);
  if (!w || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (++w->crash_reloads > kMaxCrashReloads) {
    g_printerr("mervok: the page of window %s keeps ending unexpectedly\n", w->label.c_str());
    return;
  }
  g_printerr("mervok: the page of window %s ended unexpectedly; reloading it\n", w->label.c_str());
  webkit_web_view_reload(view);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  Shell& shell = *ref->shell;
  ShellWindow* w = lookup(data);
  if (!w) return FALSE;
  if (shell.hooks.window_event) {
    std::string label = w->label;
    shell.hooks.window_event(shell.app, label, WindowEvent::close_requested);
    w = lookup(data);
    if (!w) return TRUE;
  }
  if (!w->intercept_close) return FALSE;
  // The page decides: it destroys its window itself, or keeps it.
  window_deliver(*w, Delivery{"closeRequested", "null", w->page_generation});
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  shell_window_destroyed(*ref->shell, ref->serial);
}

void on_delivered(GObject* view, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  if (error) g_printerr("mervok: delivery to a page failed: %s\n", error->message);
}

void send_now(ShellWindow& w, const Delivery& d) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "kind", g_variant_new_string(d.kind.c_str()));
  g_variant_builder_add(&args, "{sv}", "data", g_variant_new_string(d.data.c_str()));
  webkit_web_view_call_async_javascript_function(w.view, kDeliverBody.data(), static_cast<gssize>(kDeliverBody.size()),
                                                 g_variant_builder_end(&args), nullptr, nullptr, nullptr, on_delivered,
                                                 nullptr);
}

template <class Callback>
void connect(gpointer object, const char* signal, Callback callback, Shell& shell, std::uint64_t serial) {
  g_signal_connect_data(object, signal, G_CALLBACK(callback), new WindowRef{&shell, serial}, ref_free,
                        GConnectFlags(0));
}

}  // namespace

ShellWindow* window_open(Shell& shell, std::string label, std::string_view page, std::string_view title,
                         const WindowConfig& size) {
  auto owned = std::make_unique<ShellWindow>();
  ShellWindow& w = *owned;
  w.serial = shell.next_serial++;
  w.label = std::move(label);

  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  w.bridge_key = uuid_v4();
  std::string script = bridge_script(w.label, w.bridge_key);
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager.get(), user_script);
  webkit_user_script_unref(user_script);
  bridge_attach(shell, manager.get(), w.serial);

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  // WebKit's composited path draws every layer through GL. On a CPU rasteriser that GL is
  // emulated on every core and a scrolling frame waits on the slowest of those threads: the
  // contacts list scrolled at 26-57 ms a frame (longest 55-158 ms) where the same page drawn
  // without compositing keeps the 60 Hz rate (longest 35-56 ms). A GPU keeps WebKit's default.
  if (gl_is_software(shell))
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef MERVOK_TESTING
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#endif

  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context, "user-content-manager",
                                        manager.get(), "settings", settings.get(), "is-controlled-by-automation",
                                        shell.automation ? TRUE : FALSE, nullptr));

  w.window = GTK_WINDOW(gtk_application_window_new(shell.gtk_app));
  gtk_window_set_title(w.window, std::string(title.empty() ? size.title : title).c_str());
  gtk_window_set_default_size(w.window, size.width, size.height);
  GdkGeometry geometry{};
  geometry.min_width = size.min_width;
  geometry.min_height = size.min_height;
  gtk_window_set_geometry_hints(w.window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (size.centred) gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));

  connect(w.view, "decide-policy", on_decide_policy, shell, w.serial);
  connect(w.view, "create", on_create, shell, w.serial);
  connect(w.view, "context-menu", on_context_menu, shell, w.serial);
  connect(w.view, "notify::title", on_title, shell, w.serial);
  connect(w.view, "load-changed", on_load_changed, shell, w.serial);
  connect(w.view, "close", on_view_close, shell, w.serial);
  connect(w.view, "web-process-terminated", on_web_process_terminated, shell, w.serial);
  connect(w.window, "delete-event", on_delete, shell, w.serial);
  connect(w.window, "destroy", on_destroy, shell, w.serial);

  shell.windows.push_back(std::move(owned));
  std::string uri = fmt::format("{}{}", kAppOrigin, page);
  webkit_web_view_load_uri(w.view, uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(w.window));
  colour_scheme_apply(shell);
  return &w;
}

void window_deliver(ShellWindow& w, Delivery delivery) {
  if (!w.page_ready) {
    if (w.pending.size() >= kMaxPendingDeliveries) {
      g_printerr("mervok: window %s is not ready, oldest delivery dropped\n", w.label.c_str());
      w.pending.pop_front();
    }
    w.pending.push_back(std::move(delivery));
    return;
  }
  send_now(w, delivery);
}

void window_deliver_now(ShellWindow& w, const Delivery& delivery) { send_now(w, delivery); }

void window_page_ready(ShellWindow& w) {
  w.page_ready = true;
  std::deque<Delivery> pending;
  pending.swap(w.pending);
  for (const auto& d : pending) {
    // Channel messages and close requests of an earlier document have no one to go to.
    if (d.page_generation != 0 && d.page_generation != w.page_generation) continue;
    send_now(w, d);
  }
}

void window_request_close(ShellWindow& w) { gtk_window_close(w.window); }

}  // namespace mervok::shell
