// WebDriver sessions (test builds only): with --automation the program opens no window itself;
// the session asks for the main window, and WebDriver's Close Window destroys a window.

#include "shell/shell_state.hpp"

namespace mervok::shell {
#ifdef MERVOK_TESTING
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  const WindowConfig& config = shell.context->main_window;
  ShellWindow* main = window_by_label(shell, config.label);
  if (!main) main = window_open(shell, std::string(config.label), config.page, config.title, config);
  return main->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(shell->context->identity.product_name).c_str());
  webkit_application_info_set_version(info, 1, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), shell);
}

}  // namespace

void automation_enable(Shell& shell) {
  webkit_web_context_set_automation_allowed(shell.web_context, TRUE);
  g_signal_connect(shell.web_context, "automation-started", G_CALLBACK(on_automation_started), &shell);
}
#endif
}  // namespace mervok::shell
