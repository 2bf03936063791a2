#pragma once
// Time stamps in the one form the program writes: UTC in RFC 3339, the offset as "+00:00",
// a fraction of a second only when it is not zero, with 3, 6 or 9 digits (the fewest that
// show it exactly): 2026-03-01T13:05:09.123+00:00.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace mervok {

std::string rfc3339_utc(std::chrono::system_clock::time_point t);
std::string rfc3339_utc_now();

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)" ("T" and "Z" in either case); the fraction
// takes 1 to 9 digits. None for anything else, or for a date or time that does not exist.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace mervok
