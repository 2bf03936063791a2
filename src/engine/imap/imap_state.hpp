#pragma once
// What the Engine keeps for IMAP access: each account's kept session.

#include "engine/imap/session_slots.hpp"

namespace mervok::imap {

struct ImapState {
  SessionSlots sessions;
};

}  // namespace mervok::imap
