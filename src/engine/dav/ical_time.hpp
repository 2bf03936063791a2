#pragma once
// UTC instants as iCalendar writes them: "20250301T090000Z".

#include <chrono>
#include <string>

namespace mervok::dav {

std::string ical_utc_text(std::chrono::system_clock::time_point instant);

}  // namespace mervok::dav
