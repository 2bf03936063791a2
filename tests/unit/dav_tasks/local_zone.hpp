#pragma once
// The tests of this folder run as on a computer whose local zone is Europe/Paris (UTC+2 in
// June), whatever the machine's own zone.

#include <date/tz.h>

namespace mervok::dav::tasks_test {

inline const date::time_zone& paris() { return *date::locate_zone("Europe/Paris"); }

}  // namespace mervok::dav::tasks_test
