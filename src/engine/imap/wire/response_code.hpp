#pragma once
// Reads the text between the brackets of a status response ("UIDVALIDITY 3857529045",
// "PERMANENTFLAGS (\Seen \*)") into a typed response code.

#include <string_view>

#include "engine/imap/wire/response.hpp"

namespace mervok::imap {

// A code this program does not know, or a known one whose arguments are malformed, comes
// back as CodeOther: a server's odd code never ends the conversation.
ResponseCode decode_response_code(std::string_view raw);

}  // namespace mervok::imap
