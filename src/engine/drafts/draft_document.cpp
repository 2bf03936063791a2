/*
 * Converts drafts between their JSON form and DraftDocument, and loads the right one of a draft's
 * two stored files. The readers ending in _from fill one record each and are nested through
 * document_from; the writers mirror them key for key, so a new field has to be added on both
 * sides. load_draft reads both files through read_draft_file and uses draft_time_after to decide
 * whether the autosave or the explicit save is returned.
 */
#include "engine/drafts/draft_document.hpp"

#include <fmt/format.h>

#include "engine/drafts/drafts_state.hpp"
#include "util/journal.hpp"
#include "util/json_write.hpp"

namespace mervok {
namespace {

using Texts = std::vector<std::string>;

// The pattern shared by the readers here: each get fills one field or notes a failure, and finish
// answers with the record or with the failure. A record is therefore never handed on half read.
JsonResult<DraftOriginal> original_from(const boost::json::object& o) {
  DraftOriginal r;
  JsonFields f;
  f.get(json_required<std::string>(o, "folder"), r.folder);
  f.get(json_required<std::uint32_t>(o, "uid"), r.uid);
  return f.finish(std::move(r));
}

JsonResult<DraftGroupMember> member_from(const boost::json::object& o) {
  DraftGroupMember r;
  JsonFields f;
  f.get(json_required<std::string>(o, "email"), r.email);
  f.get(json_or<std::string>(o, "name", ""), r.name);
  return f.finish(std::move(r));
}

// A group needs its field, id and name; a missing account, member list or exclusion list is
// accepted as empty.
JsonResult<DraftGroup> group_from(const boost::json::object& o) {
  DraftGroup r;
  JsonFields f;
  f.get(json_required<std::string>(o, "field"), r.field);
  f.get(json_required<std::string>(o, "groupId"), r.group_id);
  f.get(json_optional<std::string>(o, "accountId"), r.account_id);
  f.get(json_required<std::string>(o, "name"), r.name);
  f.get(json_record_list_or_empty(o, "members", member_from), r.members);
  f.get(json_or<Texts>(o, "excluded", {}), r.excluded);
  return f.finish(std::move(r));
}

// All four keys are required, so one incomplete attachment entry makes the draft that lists it
// unreadable.
JsonResult<DraftAttachmentRef> attachment_from(const boost::json::object& o) {
  DraftAttachmentRef r;
  JsonFields f;
  f.get(json_required<std::string>(o, "id"), r.id);
  f.get(json_required<std::string>(o, "name"), r.name);
  f.get(json_required<std::string>(o, "mimeType"), r.mime_type);
  f.get(json_required<std::uint64_t>(o, "size"), r.size);
  return f.finish(std::move(r));
}

// Only id, accountId and mode are required. A key added later should have a default as well, or
// drafts already saved without it would be refused as corrupt.
JsonResult<DraftDocument> document_from(const boost::json::object& o) {
  DraftDocument r;
  JsonFields f;
  f.get(json_required<std::string>(o, "id"), r.id);
  f.get(json_required<std::string>(o, "accountId"), r.account_id);
  f.get(json_required<std::string>(o, "mode"), r.mode);
  // The original may be absent, but once present it needs both folder and uid.
  f.get(json_optional_record(o, "original", original_from), r.original);
  f.get(json_optional<std::string>(o, "inReplyTo"), r.in_reply_to);
  f.get(json_or<Texts>(o, "references", {}), r.references);
  f.get(json_or<Texts>(o, "to", {}), r.to);
  f.get(json_or<Texts>(o, "cc", {}), r.cc);
  f.get(json_or<Texts>(o, "bcc", {}), r.bcc);
  f.get(json_record_list_or_empty(o, "groups", group_from), r.groups);
  f.get(json_or<std::string>(o, "subject", ""), r.subject);
  f.get(json_or<std::string>(o, "body", ""), r.body);
  f.get(json_or<std::string>(o, "quoted", ""), r.quoted);
  f.get(json_or<std::string>(o, "signatureText", ""), r.signature_text);
  f.get(json_or<bool>(o, "includeSignature", false), r.include_signature);
  f.get(json_or<bool>(o, "signatureEdited", false), r.signature_edited);
  f.get(json_or<bool>(o, "includeOriginalFiles", false), r.include_original_files);
  f.get(json_record_list_or_empty(o, "attachments", attachment_from), r.attachments);
  f.get(json_optional<std::string>(o, "updatedAt"), r.updated_at);
  return f.finish(std::move(r));
}

boost::json::array texts_json(const Texts& texts) {
  boost::json::array a;
  a.reserve(texts.size());
  for (const std::string& t : texts) a.emplace_back(t);
  return a;
}

boost::json::value optional_text_json(const std::optional<std::string>& text) {
  // Absent text is written as null, so the key is present in every saved draft.
  if (!text) return nullptr;
  return boost::json::value(*text);
}

// Uses the same keys as group_from; a name changed on one side only would lose the value or make
// the draft unreadable.
boost::json::object group_json(const DraftGroup& g) {
  boost::json::array members;
  for (const DraftGroupMember& m : g.members) {
    boost::json::object member;
    member["email"] = m.email;
    member["name"] = m.name;
    members.emplace_back(std::move(member));
  }
  boost::json::object o;
  o["field"] = g.field;
  o["groupId"] = g.group_id;
  o["accountId"] = optional_text_json(g.account_id);
  o["name"] = g.name;
  o["members"] = std::move(members);
  o["excluded"] = texts_json(g.excluded);
  return o;
}

}  // namespace

JsonResult<DraftDocument> draft_document_from_json(const boost::json::value& v) {
  return json_as_record(v, document_from);
}

JsonResult<DraftAttachmentRef> draft_attachment_ref_from_json(const boost::json::value& v) {
  return json_as_record(v, attachment_from);
}

boost::json::object draft_attachment_ref_to_json(const DraftAttachmentRef& ref) {
  boost::json::object o;
  o["id"] = ref.id;
  o["name"] = ref.name;
  o["mimeType"] = ref.mime_type;
  o["size"] = ref.size;
  return o;
}

boost::json::object draft_document_to_json(const DraftDocument& d) {
  boost::json::object o;
  // One slot for each of the 19 keys set below, which spares the object from growing. Boost.JSON
  // keeps insertion order, so the order of these assignments is also the order in the file.
  o.reserve(19);
  o["id"] = d.id;
  o["accountId"] = d.account_id;
  o["mode"] = d.mode;
  if (d.original) {
    boost::json::object original;
    original["folder"] = d.original->folder;
    original["uid"] = d.original->uid;
    o["original"] = std::move(original);
  } else {
    o["original"] = nullptr;
  }
  o["inReplyTo"] = optional_text_json(d.in_reply_to);
  o["references"] = texts_json(d.references);
  o["to"] = texts_json(d.to);
  o["cc"] = texts_json(d.cc);
  o["bcc"] = texts_json(d.bcc);
  boost::json::array groups;
  for (const DraftGroup& g : d.groups) groups.emplace_back(group_json(g));
  o["groups"] = std::move(groups);
  o["subject"] = d.subject;
  o["body"] = d.body;
  o["quoted"] = d.quoted;
  o["signatureText"] = d.signature_text;
  o["includeSignature"] = d.include_signature;
  o["signatureEdited"] = d.signature_edited;
  o["includeOriginalFiles"] = d.include_original_files;
  boost::json::array attachments;
  for (const DraftAttachmentRef& a : d.attachments) attachments.emplace_back(draft_attachment_ref_to_json(a));
  o["attachments"] = std::move(attachments);
  o["updatedAt"] = optional_text_json(d.updated_at);
  return o;
}

std::string write_draft_json(const DraftDocument& draft) { return json_write_compact(draft_document_to_json(draft)); }

// Has three outcomes that callers must tell apart: an error when the file cannot be read or
// understood, an empty optional when there is no file, and otherwise the draft.
Result<std::optional<DraftDocument>> read_draft_file(const std::filesystem::path& path) {
  auto bytes = read_file_if_exists(path);
  if (!bytes) return draft_storage_error(draft_step::read, file_error_text(bytes.error()));
  if (!*bytes) return std::optional<DraftDocument>{};
  // A repeated key is refused, because keeping either value would silently discard the other.
  auto parsed = json_parse(**bytes, DuplicateKeys::refuse);
  // Broken JSON and valid JSON of the wrong shape are brought into one result, so both take the
  // same path below.
  JsonResult<DraftDocument> document =
      parsed ? draft_document_from_json(*parsed) : JsonResult<DraftDocument>(parsed.error());
  if (!document) {
    // The path and the exact cause go to the journal, while the caller gets a general message. The
    // file itself is not touched.
    journal_append("error", "drafts",
                   fmt::format("brouillon illisible {} : {}", path.string(), json_error_text(document.error())));
    return error_new(code::draft_corrupt, "Ce brouillon est illisible. Le fichier a été préservé.");
  }
  return std::optional<DraftDocument>(std::move(*document));
}

// Compares the times as text, which follows the clock only when both are written in the same
// fixed-width form and zone: "2024-05-01T10:00:00Z" comes after "2024-05-01T09:59:59Z". Equal
// times are not after one another, and a missing time is older than any present one.
bool draft_time_after(const std::optional<std::string>& later, const std::optional<std::string>& earlier) {
  if (!later) return false;
  if (!earlier) return true;
  return *later > *earlier;
}

Result<LoadedDraft> load_draft(const std::filesystem::path& drafts_dir, std::string_view draft_id) {
  auto folder = draft_dir(drafts_dir, draft_id);
  if (!folder) return std::move(folder).error();
  auto autosave = read_draft_file(*folder / kAutoDraftFile);
  // An autosave that exists but cannot be read ends the load here, even when manual.json is good;
  // only an absent one lets the explicit save take over.
  if (!autosave) return std::move(autosave).error();
  auto manual = read_draft_file(*folder / kManualDraftFile);
  if (*autosave) {
    // An explicit save writes manual.json and only then removes auto.json: a crash between
    // the two, or a removal that failed, leaves an autosave older than the explicit save,
    // which must not hide it. Any trouble with manual.json leaves the autosave in charge.
    if (manual && *manual && draft_time_after((*manual)->updated_at, (*autosave)->updated_at)) {
      // The flag tells the caller whether the draft came from the autosave. With an explicit save
      // at 10:05 and an autosave at 10:00 this line answers; with equal times the autosave does.
      return LoadedDraft{std::move(**manual), false};
    }
    return LoadedDraft{std::move(**autosave), true};
  }
  // With no autosave to fall back on, trouble with manual.json is now reported, and the draft
  // counts as not found only when neither file exists.
  if (!manual) return std::move(manual).error();
  if (!*manual) return error_not_found("Brouillon");
  return LoadedDraft{std::move(**manual), false};
}

}  // namespace mervok
