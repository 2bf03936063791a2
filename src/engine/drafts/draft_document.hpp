#pragma once
// A draft: everything a composer needs to reopen a message being written, with references to
// the attachments stored beside it. One JSON form for the draft files, the `draft` argument of
// draft_save and the `document` of draft_load.
//
// Reading is strict and the same everywhere: required fields must be there, null only where a
// field is optional, integers within their width, unknown keys skipped (so a rewrite drops
// them). The writer always writes all 19 keys in order.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "util/error.hpp"
#include "util/json.hpp"

namespace mervok {

struct DraftOriginal {
  std::string folder;
  std::uint32_t uid = 0;

  friend bool operator==(const DraftOriginal&, const DraftOriginal&) = default;
};

struct DraftGroupMember {
  std::string email;
  std::string name;

  friend bool operator==(const DraftGroupMember&, const DraftGroupMember&) = default;
};

struct DraftGroup {
  std::string field;  // "to", "cc" or "bcc" as the composer writes it
  std::string group_id;
  std::optional<std::string> account_id;
  std::string name;
  std::vector<DraftGroupMember> members;
  std::vector<std::string> excluded;

  friend bool operator==(const DraftGroup&, const DraftGroup&) = default;
};

struct DraftAttachmentRef {
  std::string id;  // its bytes are "att-<id>.bin" in the draft's folder
  std::string name;
  std::string mime_type;
  std::uint64_t size = 0;

  friend bool operator==(const DraftAttachmentRef&, const DraftAttachmentRef&) = default;
};

struct DraftDocument {
  std::string id;
  std::string account_id;
  std::string mode;  // any text is read; draft_save accepts only the four modes
  std::optional<DraftOriginal> original;
  std::optional<std::string> in_reply_to;
  std::vector<std::string> references;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  std::vector<DraftGroup> groups;
  std::string subject;
  std::string body;
  std::string quoted;
  std::string signature_text;
  bool include_signature = false;
  bool signature_edited = false;
  bool include_original_files = false;
  std::vector<DraftAttachmentRef> attachments;
  std::optional<std::string> updated_at;  // set to the save time by draft_save

  friend bool operator==(const DraftDocument&, const DraftDocument&) = default;
};

JsonResult<DraftDocument> draft_document_from_json(const boost::json::value& v);
boost::json::object draft_document_to_json(const DraftDocument& draft);
// The compact text of the document, as the draft files hold it.
std::string write_draft_json(const DraftDocument& draft);

JsonResult<DraftAttachmentRef> draft_attachment_ref_from_json(const boost::json::value& v);
boost::json::object draft_attachment_ref_to_json(const DraftAttachmentRef& ref);

// None when the file does not exist. A file that cannot be read: draft_storage (step
// "lecture"). One that does not hold a document: draft_corrupt "Ce brouillon est illisible. Le
// fichier a été préservé.", journalled as "brouillon illisible {path} : {error}"; the file is
// left as it is.
Result<std::optional<DraftDocument>> read_draft_file(const std::filesystem::path& path);

struct LoadedDraft {
  DraftDocument document;
  bool recovered = false;  // read from the autosave
};

// The draft's current document: its autosave ("recovered") when there is one, else its
// explicit save; not_found "Brouillon introuvable." when it has neither. An autosave older than
// the explicit save (a crash or a failed removal between writing "manual.json" and removing
// "auto.json") gives way to the explicit save. Takes no lock: the atomic renames let it read
// whole files only.
Result<LoadedDraft> load_draft(const std::filesystem::path& drafts_dir, std::string_view draft_id);

// True when `later`, a stored updatedAt, is newer than `earlier`: byte order, an absent time
// older than any.
bool draft_time_after(const std::optional<std::string>& later, const std::optional<std::string>& earlier);

}  // namespace mervok
