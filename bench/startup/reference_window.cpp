// The smallest program that does what Mervok's start does: one GTK window with a WebKit view
// that loads a small page. It prints "painted" once the page has drawn two frames, the same
// moment at which Mervok writes its start-up journal line.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* kPage = R"(<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Référence</title>
<style>body{margin:0;font:16px sans-serif;background:#b8e986}</style></head>
<body><p>Référence</p><script>
requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.painted.postMessage(1)));
</script></body></html>)";

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::puts("painted");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "app://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
