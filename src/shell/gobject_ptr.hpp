/*
 * Each pointer takes over one reference or allocation that the caller already owns, adds none of
 * its own, and frees it with the matching GLib call; `unique_ptr` skips the deleter for null, so
 * failed calls can be wrapped directly.
 */
#pragma once
// Owning pointers for the GLib objects the shell holds across returns.

#include <memory>

#include <glib-object.h>

namespace mervok::shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Expects a full reference. A floating variant just built with `g_variant_new` is normally handed
// to the call that consumes it instead.
struct GVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

}  // namespace mervok::shell
