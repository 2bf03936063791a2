// The pages' sounds play through WebKit's GStreamer back end. GStreamer's first use without a
// plugin registry in the user's cache (a first run, a new home, plugins updated since) scans
// every installed plugin before it answers, and in a web process that scan runs on the page's
// main thread: the first sound of a window then froze it for a few hundred milliseconds, the
// first draft saved in a composer included. The shell brings that cache up to date once, on a
// thread of its own, as soon as the first page is ready; the pages then find it written.
//
// libgstreamer is already loaded with WebKit, so its entry point is looked up at run time:
// the shell needs no GStreamer headers, and without GStreamer nothing happens.

#include <dlfcn.h>

#include <string>

#include "shell/shell_state.hpp"
#include "util/journal.hpp"

namespace mervok::shell {
namespace {

using GstInitCheck = gboolean (*)(int* argc, char*** argv, GError** error);

void prepare(GTask* task, gpointer, gpointer, GCancellable*) {
  auto init = reinterpret_cast<GstInitCheck>(dlsym(RTLD_DEFAULT, "gst_init_check"));
  if (init == nullptr) {
    g_task_return_boolean(task, FALSE);
    return;
  }
  GError* error = nullptr;
  if (init(nullptr, nullptr, &error) == FALSE) {
    g_task_return_error(task, error);
    return;
  }
  g_task_return_boolean(task, TRUE);
}

void on_prepared(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  g_task_propagate_boolean(G_TASK(result), &error);
  if (error != nullptr) {
    // The pages' own first sound does the work then, as it would without the shell.
    journal_append("warn", "son", std::string("préparation de GStreamer impossible : ") + error->message);
    g_error_free(error);
  }
}

}  // namespace

void media_prepare(Shell& shell) {
  if (shell.media_prepared) return;
  shell.media_prepared = true;
  GTask* task = g_task_new(nullptr, nullptr, on_prepared, nullptr);
  g_task_run_in_thread(task, prepare);
  g_object_unref(task);
}

}  // namespace mervok::shell
