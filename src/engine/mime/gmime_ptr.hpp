#pragma once
// Owning handles for GMime and GLib values, so that no reference count or string is ever
// released by hand. Every getter of the library may answer null: callers check each one.

#include <memory>
#include <string>

#include <gmime/gmime.h>

namespace mervok::mime {

// GMime keeps process-wide tables (charsets, the default parser options); this sets them up
// once, from any thread, before the first use.
void gmime_ready();

struct GObjectUnref {
  void operator()(void* object) const noexcept {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(void* memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GDateTimeUnref {
  void operator()(GDateTime* value) const noexcept {
    if (value != nullptr) g_date_time_unref(value);
  }
};
using GDateTimePtr = std::unique_ptr<GDateTime, GDateTimeUnref>;

struct ReferencesFree {
  void operator()(GMimeReferences* value) const noexcept {
    if (value != nullptr) g_mime_references_free(value);
  }
};
using ReferencesPtr = std::unique_ptr<GMimeReferences, ReferencesFree>;

// The text of a string GLib handed over, or "" for null.
inline std::string take_text(char* owned) {
  GCharPtr held(owned);
  return held ? std::string(held.get()) : std::string();
}

}  // namespace mervok::mime
