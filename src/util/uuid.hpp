#pragma once
// Random (version 4) UUIDs from OpenSSL's generator, as lower-case hyphenated text:
// "3f2b8c4e-9a1d-4e7f-b2c3-5d6e7f8a9b0c".

#include <string>

namespace mervok {

// Ends the program if the system's random generator fails: an id that might repeat would
// be worse than stopping.
std::string uuid_v4();

}  // namespace mervok
