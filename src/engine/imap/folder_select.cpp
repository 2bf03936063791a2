#include "engine/imap/folder_select.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace mervok::imap {
namespace {

bool breaks_the_line(std::string_view path) {
  return path.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// What one response says about the selection; nothing is kept.
void note(FolderSelection& selection, const std::optional<ResponseCode>& code) {
  if (!code) return;
  if (const auto* flags = std::get_if<CodePermanentFlags>(&*code)) {
    selection.permanent_flags = flags->flags;  // the last one received wins
  } else if (std::holds_alternative<CodeReadOnly>(*code)) {
    selection.opened_read_only = true;
  }
}

}  // namespace

EngineError invalid_folder_name_error() { return error_new(code::invalid_configuration, "Nom de dossier invalide."); }

EngineError folder_read_only_error() {
  return error_new(code::folder_read_only, "Ce dossier est en lecture seule sur le serveur : rien n’a été modifié.");
}

Task<Result<FolderSelection>> select_folder(ImapSession& session, std::string folder) {
  if (breaks_the_line(folder)) co_return invalid_folder_name_error();
  FolderSelection selection;
  std::optional<std::uint32_t> validity;
  UntaggedFilter observe = [&selection, &validity](const Response& response) {
    const auto* status = std::get_if<UntaggedStatus>(&response);
    if (status != nullptr && status->condition == Condition::ok) {
      note(selection, status->code);
      if (status->code) {
        if (const auto* v = std::get_if<CodeUidValidity>(&*status->code)) validity = v->value;
      }
    }
    return false;
  };
  Command select = MailboxCommand{MailboxVerb::select, folder};
  Retention retention{std::move(observe), {}};
  auto answer = co_await session.run(std::move(select), std::move(retention));
  if (!answer) {
    const ImapFailure& failure = answer.error();
    if (failure.kind == FailureKind::no || failure.kind == FailureKind::bad) {
      co_return with_server_detail(error_new(code::server_refused, "Le serveur a refusé d’ouvrir ce dossier."),
                                   failure.text);
    }
    co_return map_imap_error(failure);
  }
  // A READ-WRITE code here never clears a READ-ONLY seen before.
  if (answer->completion.code && std::holds_alternative<CodeReadOnly>(*answer->completion.code)) {
    selection.opened_read_only = true;
  }
  // Remembered like an EXAMINE, so that a read which follows (the manual scan's header batches)
  // does not open the folder once more: on a large folder every opening costs a full re-read.
  if (validity) {
    session.remember_examined(std::move(folder), *validity, !selection.opened_read_only, answer->counters.exists);
  }
  co_return selection;
}

bool flag_storable(const FolderSelection& selection, std::string_view flag) {
  if (!selection.permanent_flags) return true;
  const auto& flags = *selection.permanent_flags;
  return std::any_of(flags.begin(), flags.end(),
                     [flag](const std::string& entry) { return entry == "\\*" || ascii_iequals(entry, flag); });
}

EngineError map_server_refusal(const ImapFailure& failure) {
  if (failure.kind == FailureKind::no || failure.kind == FailureKind::bad) {
    return with_server_detail(error_new(code::server_refused, "Le serveur a refusé l’opération."), failure.text);
  }
  return map_imap_error(failure);
}

}  // namespace mervok::imap
