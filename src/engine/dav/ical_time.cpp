#include "engine/dav/ical_time.hpp"

#include <date/date.h>

namespace mervok::dav {

std::string ical_utc_text(std::chrono::system_clock::time_point instant) {
  return date::format("%Y%m%dT%H%M%SZ", std::chrono::floor<std::chrono::seconds>(instant));
}

}  // namespace mervok::dav
