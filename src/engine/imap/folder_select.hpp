#pragma once
// Opening a folder for writing, and what the server's answer allows: whether it opened the
// folder read-only, which flags it keeps, and the French refusal of a NO or BAD with an
// excerpt of the server's own words. Every operation that changes messages goes through
// these before it sends anything that writes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/imap/session.hpp"
#include "util/error.hpp"

namespace mervok::imap {

struct FolderSelection {
  // READ-ONLY seen on an untagged OK or on the tagged completion of this SELECT.
  bool opened_read_only = false;
  // The flags of the last PERMANENTFLAGS code, in the server's order and letter case; none
  // when the server sent no such code.
  std::optional<std::vector<std::string>> permanent_flags;
  friend bool operator==(const FolderSelection&, const FolderSelection&) = default;
};

// SELECT of the folder, read up to its own tagged completion. A NUL, CR or LF in the path is
// refused before anything is sent (invalid_configuration "Nom de dossier invalide."); a NO or
// BAD gives server_refused "Le serveur a refusé d’ouvrir ce dossier." with the server's
// excerpt; other failures are mapped by map_imap_error. No time limit of its own: callers
// wrap it in theirs.
Task<Result<FolderSelection>> select_folder(ImapSession& session, std::string folder);

// Whether the folder keeps `flag` (a system flag or keyword, exactly as sent): yes when the
// server named no permanent flags, no when it named none at all, otherwise yes when the list
// holds "\*" or the flag in any ASCII letter case.
bool flag_storable(const FolderSelection& selection, std::string_view flag);

// A NO or BAD to a message command: server_refused "Le serveur a refusé l’opération." with the
// server's excerpt; every other failure as map_imap_error gives it.
EngineError map_server_refusal(const ImapFailure& failure);

EngineError invalid_folder_name_error();
// folder_read_only "Ce dossier est en lecture seule sur le serveur : rien n’a été modifié."
EngineError folder_read_only_error();

}  // namespace mervok::imap
