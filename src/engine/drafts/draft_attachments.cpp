/*
 * Stores attachment bytes in a draft's folder and reads them back as Base64. The id returned by
 * draft_attachment_put is the one draft_attachment_get needs to find the file again, so the caller
 * has to keep it.
 */
#include "engine/drafts/draft_attachments.hpp"

#include "util/base64.hpp"
#include "util/uuid.hpp"

namespace mervok {

Result<DraftAttachmentRef> draft_attachment_put(DraftsState& store, std::string_view draft_id, std::string name,
                                                std::string mime_type, std::string_view data, std::uint64_t max_bytes) {
  auto folder = draft_dir(store.drafts_dir, draft_id);
  if (!folder) return std::move(folder).error();
  std::optional<std::string> bytes = base64_decode(data);
  if (!bytes) return error_new(code::invalid_configuration, "Pièce jointe illisible.");
  // Measured on the decoded bytes, before the lock is taken and before anything is created on
  // disk.
  if (bytes->size() > max_bytes) {
    return error_new(code::draft_attachment_too_large,
                     "La pièce jointe « " + name + " » est trop volumineuse pour être conservée dans le brouillon.");
  }
  return store.drafts_lock.with([&]() -> Result<DraftAttachmentRef> {
    // The parent comes first, as the draft's folder is made inside it.
    for (const std::filesystem::path& dir : {store.drafts_dir, *folder}) {
      FileStatus made = create_private_dir(dir);
      if (!made) return draft_storage_error(made.error());
    }
    // The name is moved from here on; the message above still needed it.
    DraftAttachmentRef ref{uuid_v4(), std::move(name), std::move(mime_type), bytes->size()};
    if (auto written = store.write_file(*folder / draft_attachment_file_name(ref.id), *bytes); !written) {
      return std::move(written).error();
    }
    return ref;
  });
}

Result<std::string> draft_attachment_get(const DraftsState& store, std::string_view draft_id,
                                         std::string_view attachment_id) {
  auto folder = draft_dir(store.drafts_dir, draft_id);
  if (!folder) return std::move(folder).error();
  // The id becomes part of a file name, so it is checked before the path is built.
  if (auto checked = check_draft_id(attachment_id); !checked) return std::move(checked).error();
  auto bytes = read_file_if_exists(*folder / draft_attachment_file_name(attachment_id));
  // A failed read and an absent file are separate outcomes with separate errors.
  if (!bytes) return draft_storage_error(draft_step::read_attachment, file_error_text(bytes.error()));
  if (!*bytes) return error_not_found("Pièce jointe du brouillon");
  return Result<std::string>(boost::system::in_place_value, base64_encode(**bytes));
}

}  // namespace mervok
