#include "engine/mime/gmime_ptr.hpp"

#include <mutex>

namespace mervok::mime {

void gmime_ready() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

}  // namespace mervok::mime
