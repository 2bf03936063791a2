#pragma once
// The shell's own state, on the main thread only. Not part of the public interface.

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <boost/json/value.hpp>

#include "shell/app_context.hpp"
#include "shell/shell.hpp"

namespace mervok::shell {

// A delivery waiting for its page to announce it is ready.
struct Delivery {
  std::string kind;  // "event", "channel", "closeRequested", "answer", "held"
  std::string data;  // JSON text
  // Channel messages belong to one page; 0 for deliveries to whatever page is loaded.
  std::uint64_t page_generation = 0;
};

// Deliveries kept for a page that has not announced itself; past this the oldest are dropped
// (a page that never becomes ready must not grow the queue without end).
inline constexpr std::size_t kMaxPendingDeliveries = 4096;

// Answers of this length and more wait in the shell until their page takes them: the page's
// engine converts a delivery as soon as it comes, ahead of drawing, and a folder's list of tens
// of megabytes would hold back the rows the page has just laid out.
inline constexpr std::size_t kHeldAnswerBytes = 1u << 20;

struct ShellWindow {
  std::uint64_t serial = 0;
  std::string label;
  std::string bridge_key;  // random, known to the bridge script of its top frame alone
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::uint64_t page_generation = 0;
  bool page_ready = false;
  bool intercept_close = false;
  int crash_reloads = 0;
  std::deque<Delivery> pending;
  // Long answers of the loaded page's calls (their delivery texts), by call number, until it
  // asks for them.
  std::unordered_map<std::uint64_t, std::string> held;
  // Inline documents the page announced for its message frame, each good for one load until
  // the deadline (monotonic microseconds).
  int message_frame_permits = 0;
  std::int64_t message_frame_deadline = 0;
};

// The message frame: the page asks before it draws the frame, and the next inline sub-frame
// document of that window is let through once; every other inline document stays refused.
inline constexpr int kMaxMessageFramePermits = 2;
inline constexpr std::int64_t kMessageFramePermitMicros = 10'000'000;
void message_frame_grant(ShellWindow& w);
bool message_frame_take(ShellWindow& w);

inline constexpr int kMaxCrashReloads = 3;

struct Shell {
  const AppContext* context = nullptr;
  Hooks hooks;
  App app;
  GtkApplication* gtk_app = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<ShellWindow>> windows;  // in order of creation
  std::uint64_t next_serial = 1;
  bool automation = false;
  bool started = false;
  bool exiting = false;
  bool media_prepared = false;  // media_prepare ran
  int exit_code = 0;
  ColourScheme scheme = ColourScheme::system;
  std::optional<bool> desktop_prefers_dark;
  std::future<bool> gl_probe;       // started at start-up
  std::optional<bool> software_gl;  // its answer, taken by the first window
};

// The running shell, or null outside run (main thread only).
Shell* shell_current();

ShellWindow* window_by_label(Shell& shell, std::string_view label);
ShellWindow* window_by_serial(Shell& shell, std::uint64_t serial);

// window.cpp
ShellWindow* window_open(Shell& shell, std::string label, std::string_view page, std::string_view title,
                         const WindowConfig& size);
void window_deliver(ShellWindow& w, Delivery delivery);
// Without waiting for the page to announce itself: for what the loaded page asked for itself.
void window_deliver_now(ShellWindow& w, const Delivery& delivery);
void window_page_ready(ShellWindow& w);
void window_request_close(ShellWindow& w);
// Applies the shell's colour scheme to every window's GTK settings and pages.
void colour_scheme_apply(Shell& shell);

// scheme.cpp
void asset_scheme_register(Shell& shell);
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
bool uri_is_app(std::string_view uri);

// bridge.cpp: the script message handler of one window's user content manager.
void bridge_attach(Shell& shell, WebKitUserContentManager* manager, std::uint64_t window_serial);
// Sends an event to every window (queued for pages not ready).
void shell_broadcast(Shell& shell, std::string_view event, const boost::json::value& payload);

// shell.cpp
void shell_exit(Shell& shell, std::optional<int> code);
void shell_window_destroyed(Shell& shell, std::uint64_t serial);

// rendering.cpp: reads the desktop's GL renderer off the main thread, and whether it renders on
// the CPU (false when GL is unavailable; waits for the reading the first time).
void gl_probe_start(Shell& shell);
bool gl_is_software(Shell& shell);

// menu.cpp
ShellResult<void> menu_install(Shell& shell);

// media.cpp: writes GStreamer's plugin registry off the main thread, once a run.
void media_prepare(Shell& shell);

// colour.cpp: follows the desktop's light or dark setting.
void desktop_scheme_watch(Shell& shell);

// automation.cpp (test builds)
void automation_enable(Shell& shell);

}  // namespace mervok::shell
