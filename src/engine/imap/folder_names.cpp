/*
 * Turns folder names into encoded server paths and server refusals into French errors, without I/O
 * or state of its own. Names are checked in decoded form, then encoded to modified UTF-7 one
 * segment at a time and joined with raw delimiters; paths taken from the folder list are already
 * encoded and are not encoded again. The path builders do not look for clashes: ensure_path_free
 * does that on the finished path. Refusals are sorted by searching the server's words, so the
 * order of those tests decides the message.
 */
#include "engine/imap/folder_names.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "engine/imap/mailbox_name.hpp"
#include "util/text.hpp"

namespace mervok::imap {
namespace {

EngineError invalid(std::string_view message) { return error_new(code::invalid_configuration, message); }

EngineError delimiter_refused(std::string_view delimiter) {
  return invalid(fmt::format("Un nom de dossier ne peut pas contenir « {} » sur ce serveur.", delimiter));
}

bool has_wildcard_or_control(std::string_view text) {
  return text.find_first_of("*%") != std::string_view::npos || contains_control_char(text);
}

// An absent and an empty delimiter both count as none, because a search for an empty string
// matches at once in any path.
bool has_delimiter(const ImapFolder& folder) { return folder.delimiter && !folder.delimiter->empty(); }

// The name a response code is written with, for the refusal tests that read it with the text.
std::string code_name(const ResponseCode& code) {
  // Needs an overload for each alternative of ResponseCode, or std::visit does not compile.
  // CodeOther returns the name it carries, so a code without a type of its own still reaches the
  // text tests.
  struct Namer {
    std::string operator()(const CodeAlert&) const { return "ALERT"; }
    std::string operator()(const CodeReadOnly&) const { return "READ-ONLY"; }
    std::string operator()(const CodeReadWrite&) const { return "READ-WRITE"; }
    std::string operator()(const CodeTryCreate&) const { return "TRYCREATE"; }
    std::string operator()(const CodeCapability&) const { return "CAPABILITY"; }
    std::string operator()(const CodePermanentFlags&) const { return "PERMANENTFLAGS"; }
    std::string operator()(const CodeUidValidity&) const { return "UIDVALIDITY"; }
    std::string operator()(const CodeUidNext&) const { return "UIDNEXT"; }
    std::string operator()(const CodeUnseen&) const { return "UNSEEN"; }
    std::string operator()(const CodeAppendUid&) const { return "APPENDUID"; }
    std::string operator()(const CodeCopyUid&) const { return "COPYUID"; }
    std::string operator()(const CodeOther& other) const { return other.name; }
  };
  return std::visit(Namer{}, code);
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [text](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

}  // namespace

std::string hierarchy_delimiter(const std::vector<ImapFolder>& folders) {
  for (const ImapFolder& folder : folders) {
    // A folder listed without a delimiter decides nothing and the search goes on. The result is
    // therefore never empty, and folder_path_for_create can search for it without a check.
    if (has_delimiter(folder)) return *folder.delimiter;
  }
  return "/";
}

Result<std::string> validate_folder_name(std::string_view name, std::string_view delimiter) {
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return invalid("Donnez un nom à ce dossier.");
  // Counted in code points: "Été" is 3 characters here, though 5 bytes in UTF-8.
  if (utf8_length(trimmed) > kFolderNameChars) {
    return invalid(fmt::format("Ce nom est trop long ({} caractères au plus).", kFolderNameChars));
  }
  if (has_wildcard_or_control(trimmed)) {
    return invalid("Un nom de dossier ne peut contenir ni « * », ni « % », ni caractère de contrôle.");
  }
  // The empty case must be skipped first: find("") succeeds at position 0 and would refuse every
  // name.
  if (!delimiter.empty() && trimmed.find(delimiter) != std::string_view::npos) return delimiter_refused(delimiter);
  return std::string(trimmed);
}

// Leaves the delimiter out, since it depends on the account; folder_path_for_create tests it
// separately.
bool is_valid_folder_segment(std::string_view segment) {
  return !trim_white_space(segment).empty() && utf8_length(segment) <= kFolderNameChars &&
         !has_wildcard_or_control(segment);
}

bool is_not_inbox(std::string_view text) { return !ascii_iequals(text, "INBOX"); }

std::vector<std::string> folder_path_segments(std::string_view path, const std::optional<std::string>& delimiter) {
  std::vector<std::string_view> pieces;
  // An empty delimiter must not enter the loop: it would match at `start` each time and `start`
  // would never advance.
  if (delimiter && !delimiter->empty()) {
    std::size_t start = 0;
    for (std::size_t at = path.find(*delimiter); at != std::string_view::npos; at = path.find(*delimiter, start)) {
      pieces.push_back(path.substr(start, at - start));
      start = at + delimiter->size();
    }
    pieces.push_back(path.substr(start));
  } else {
    pieces.push_back(path);
  }
  // Runs before empty pieces are dropped: "INBOX.Projets" gives {"Projets"}, "INBOX" alone stays
  // {"INBOX"}, and "INBOX." gives an empty list.
  if (pieces.size() >= 2 && !is_not_inbox(pieces.front())) pieces.erase(pieces.begin());
  std::vector<std::string> segments;
  segments.reserve(pieces.size());
  for (std::string_view piece : pieces) {
    if (!piece.empty()) segments.push_back(decode_mailbox_name(piece));
  }
  return segments;
}

Result<std::string> folder_path_for_create(const std::vector<ImapFolder>& folders,
                                           const std::vector<std::string>& segments) {
  if (segments.empty() || segments.size() > kFolderPathSegments ||
      !std::all_of(segments.begin(), segments.end(), [](const std::string& s) { return is_valid_folder_segment(s); })) {
    return invalid("Nom de dossier invalide.");
  }
  const std::string delimiter = hierarchy_delimiter(folders);
  for (const std::string& segment : segments) {
    // Refused rather than split: with "/", a segment "a/b" would silently create two levels where
    // the caller gave one.
    if (segment.find(delimiter) != std::string::npos) return delimiter_refused(delimiter);
  }
  // Servers that keep every folder under INBOX (INBOX.Sent, INBOX.Archives) refuse or hide a
  // folder made beside it, so a new top-level folder goes there too.
  const std::string prefix = "INBOX" + delimiter;
  // Stays false for an account that lists only INBOX; without it, all_under_inbox would still be
  // true there and the prefix would be added on no evidence.
  bool others = false;
  bool all_under_inbox = true;
  for (const ImapFolder& folder : folders) {
    if (!is_not_inbox(folder.path)) continue;
    others = true;
    all_under_inbox = all_under_inbox && folder.path.starts_with(prefix);
  }
  // With INBOX and INBOX.Sent listed, {"Clients", "Devis"} becomes "INBOX.Clients.Devis"; one more
  // folder "Archives" at the top level makes it "Clients.Devis".
  std::string path = others && all_under_inbox ? prefix : std::string();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) path += delimiter;
    // Validation accepts spaces around a segment, so they are removed here, before encoding.
    path += encode_mailbox_name(trim_white_space(segments[i]));
  }
  return path;
}

Result<std::string> build_child_path(const std::vector<ImapFolder>& folders, const ImapFolder* parent,
                                     std::string_view name) {
  if (parent == nullptr) return folder_path_for_create(folders, {std::string(name)});
  // The parent's own delimiter comes first, as it is the one its path is written with; the
  // account's serves only when the parent lists none.
  const std::string delimiter = has_delimiter(*parent) ? *parent->delimiter : hierarchy_delimiter(folders);
  return parent->path + delimiter + encode_mailbox_name(name);
}

std::string rename_target_path(const ImapFolder& folder, std::string_view name) {
  std::string encoded = encode_mailbox_name(name);
  if (!has_delimiter(folder)) return encoded;
  // Only the text after the last delimiter changes: "Clients/Devis" renamed to "Factures" gives
  // "Clients/Factures". Without a delimiter in the path, the new name is the whole path.
  const std::size_t last = folder.path.rfind(*folder.delimiter);
  if (last == std::string::npos) return encoded;
  return folder.path.substr(0, last + folder.delimiter->size()) + encoded;
}

Status ensure_path_free(const std::vector<ImapFolder>& folders, std::string_view path,
                        const std::optional<std::string>& ignored) {
  for (const ImapFolder& folder : folders) {
    // Compared byte for byte, unlike the clash test below, so a rename that passes its old path
    // can change letter case alone, "projets" to "Projets".
    if (ignored && folder.path == *ignored) continue;
    if (ascii_iequals(folder.path, path)) {
      return error_new(code::folder_exists, "Un dossier porte déjà ce nom à cet emplacement.");
    }
  }
  return {};
}

bool is_same_or_descendant(std::string_view path, std::string_view base, std::string_view delimiter) {
  if (path == base) return true;
  return !delimiter.empty() && path.size() > base.size() && path.starts_with(base) &&
         path.substr(base.size()).starts_with(delimiter);
}

EngineError classify_folder_refusal(const ImapFailure& failure, std::string_view verb) {
  if (failure.kind != FailureKind::no && failure.kind != FailureKind::bad) return map_imap_error(failure);
  // The bracketed code is part of what the server said: Dovecot's "[NONEXISTENT] Mailbox
  // doesn't exist" tells a missing folder only through it.
  const std::string said = failure.code ? "[" + code_name(*failure.code) + "] " + failure.text : failure.text;
  // The words searched for below are all lower-case, so the tests must read this copy; the quoted
  // excerpt keeps the server's own case.
  const std::string lowered = to_lower(said);
  const auto refused = [](std::string message) { return EngineError{code::server_refused, std::move(message)}; };
  const bool not_exist = lowered.find("not exist") != std::string::npos;
  // A bare "exists" is enough unless "not exist" is there too: "Mailbox exists" is a clash, while
  // "does not exists" falls through to the missing-folder answer.
  if (contains_any(lowered, {"alreadyexists", "already exists"}) ||
      (lowered.find("exists") != std::string::npos && !not_exist)) {
    return refused("Un dossier porte déjà ce nom à cet emplacement.");
  }
  // Tested before the missing-folder words, so a text holding both "denied" and "no such" is
  // explained as a matter of rights.
  if (contains_any(lowered, {"noperm", "permission", "denied", "not allowed", "forbidden"})) {
    return refused(fmt::format(
        "Le serveur ne vous autorise pas à {} ce dossier : vos droits sur ce compte ne le permettent pas.", verb));
  }
  if (not_exist || contains_any(lowered, {"nonexistent", "no such"})) {
    return refused("Ce dossier n’existe plus sur le serveur.");
  }
  const std::string excerpt = printable_excerpt(said, kRefusalExcerptChars);
  return refused(fmt::format("Le serveur a refusé de {} ce dossier ({}).", verb, trim_white_space(excerpt)));
}

}  // namespace mervok::imap
