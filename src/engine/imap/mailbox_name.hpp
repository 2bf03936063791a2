#pragma once
// Folder names in the modified UTF-7 of IMAP: servers list and expect names in it, the
// user reads and types Unicode. Neither direction fails: text that cannot be decoded is
// shown as the server wrote it.

#include <string>
#include <string_view>

namespace mervok::imap {

// One segment of a raw path (or any text) decoded for display, as UTF-8.
std::string decode_mailbox_name(std::string_view raw);

// A name typed by the user (UTF-8) in the form a server expects.
std::string encode_mailbox_name(std::string_view name);

}  // namespace mervok::imap
