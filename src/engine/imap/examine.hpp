#pragma once
// Opening a folder read-only, and the one time limit that covers a whole read operation.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/imap/session.hpp"
#include "util/error.hpp"

namespace mervok::imap {

// What an EXAMINE answer tells about the folder.
struct ExamineAnswer {
  std::optional<std::uint32_t> uid_validity;
  std::optional<std::uint32_t> uid_next;
  std::uint32_t exists = 0;
};

// EXAMINE of the folder. With a UIDVALIDITY in the answer, the session remembers the folder as
// the one it has open read-only (see ImapSession::examined).
Task<LayerResult<ExamineAnswer>> examine_folder(ImapSession& session, std::string folder);

// Runs a whole operation under one time limit; on expiry the connection is closed and the
// result is timeout "Le serveur a mis trop de temps à répondre.".
template <class T>
Task<Result<T>> within_limit(ImapSession& session, runtime::Duration limit, Task<Result<T>> operation) {
  auto timed = co_await runtime::with_deadline(limit, std::move(operation), [&session] { session.close(); });
  if (timed.timed_out()) co_return timeout_error();
  co_return std::move(*timed);
}

}  // namespace mervok::imap
