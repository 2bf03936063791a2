#pragma once
// The attachments of a draft: one file of raw bytes per attachment in the draft's folder,
// named by a fresh UUID; the page sends and receives them as strict standard Base64.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/drafts/draft_document.hpp"
#include "engine/drafts/drafts_state.hpp"
#include "util/error.hpp"

namespace mervok {

// The most decoded bytes one attachment may hold (40 MiB).
inline constexpr std::uint64_t kDraftAttachmentMaxBytes = 41'943'040;

// Decodes `data`, checks its size, then stores it under the drafts lock as "att-<new id>.bin",
// creating the draft's folder when needed. The name and type are only handed back: the draft
// that lists the attachment records them.
Result<DraftAttachmentRef> draft_attachment_put(DraftsState& store, std::string_view draft_id, std::string name,
                                                std::string mime_type, std::string_view data,
                                                std::uint64_t max_bytes = kDraftAttachmentMaxBytes);

// The stored bytes as Base64; not_found "Pièce jointe du brouillon introuvable." when there is
// no such file. Takes no lock.
Result<std::string> draft_attachment_get(const DraftsState& store, std::string_view draft_id,
                                         std::string_view attachment_id);

}  // namespace mervok
