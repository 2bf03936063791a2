#pragma once
// The commands the automatic pass sends on a held session, each over a whole set of UIDs: the
// rules act on a batch of new messages one rule at a time, so a rule that reads and files 200
// messages costs one UID STORE and one UID MOVE rather than a whole operation per message.
// INBOX stays selected for writing across the batches of a pass (the session remembers it).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/imap/folder_list.hpp"
#include "engine/imap/message_store.hpp"
#include "engine/imap/session.hpp"
#include "util/error.hpp"

namespace mervok {

struct InboxSelection {
  std::uint32_t uid_validity = 0;
  bool read_only = false;
};

// SELECT of the folder unless the session has it open for writing under `uid_validity`.
imap::Task<Result<InboxSelection>> inbox_select(imap::ImapSession& session, std::string folder,
                                                std::uint32_t uid_validity, runtime::Duration limit);

// What the server allows for moves, asked once per pass.
struct MoveCapabilities {
  bool move = false;
  bool uidplus = false;
};
imap::Task<Result<MoveCapabilities>> move_capabilities(imap::ImapSession& session, runtime::Duration limit);

// Each UID's result of a set command: none for success, or its error.
struct SetOutcome {
  std::map<std::uint32_t, EngineError> failed;
  // Set when the connection failed: the command's UIDs without an entry in `failed` were not
  // reached; the pass ends.
  std::optional<EngineError> connection;
  std::vector<std::uint32_t> moved;  // moves: the UIDs that left the folder
  bool pending_expunge = false;      // moves: copied and marked \Deleted, not expunged
};

// UID STORE +FLAGS.SILENT or -FLAGS.SILENT over the set; a refused set is sent again one UID at
// a time, so a refusal fails only its own messages.
imap::Task<SetOutcome> inbox_store(imap::ImapSession& session, const std::vector<std::uint32_t>& uids,
                                   imap::MessageFlag flag, bool value, runtime::Duration limit);

// UID MOVE of the set to `target`, or UID COPY, \Deleted and UID EXPUNGE of the copied UIDs
// (without UIDPLUS the copies stay marked \Deleted until the server's next purge). Moved UIDs
// come from COPYUID when the server gives it, else every UID of an accepted command. A refused
// set is sent again one UID at a time.
imap::Task<SetOutcome> inbox_move(imap::ImapSession& session, const std::vector<std::uint32_t>& uids,
                                  const std::string& target, MoveCapabilities caps, runtime::Duration limit);

// The path a move action names: a role's first selectable folder, or a listed selectable path;
// not_found "Dossier introuvable." otherwise.
Result<std::string> move_target_path(const std::vector<imap::ImapFolder>& folders,
                                     const std::optional<std::string>& role, const std::string& path);

// The UIDs of an IMAP uid-set text ("4,7:9"); none when it does not read. Ranges are walked
// only within `wanted`, so a hostile "1:4294967295" costs no more than the UIDs asked about.
std::optional<std::vector<std::uint32_t>> uid_set_members(std::string_view text,
                                                          const std::vector<std::uint32_t>& wanted);

}  // namespace mervok
