#pragma once
// Saving one attachment into the Downloads folder under a safe name that is not taken yet.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/mime/part_tree.hpp"
#include "util/error.hpp"

namespace mervok::message {

// Characters a cleaned name keeps; a longer one is cut, keeping an extension of up to 16.
inline constexpr std::size_t kAttachmentNameChars = 120;
inline constexpr std::size_t kAttachmentExtensionChars = 16;
// Bytes a cleaned name keeps, so that "_" in front and " (4294967295)" still fit in the 255
// bytes a Linux file name may have: 120 CJK characters are 360 bytes.
inline constexpr std::size_t kAttachmentNameBytes = 240;

// Control characters and * / : < > ? \ | " become "_", blanks and leading dots go, long names
// are cut; never empty ("piece-jointe").
std::string attachment_name_clean(std::string_view name);

// The cleaned name without trailing dots and spaces, with "_" in front of a reserved device
// name ("con.txt" gives "_con.txt"); never empty.
std::string attachment_file_name_make(std::string_view name);

// The name as it is, or "{stem} ({n}).{ext}" (the extension in lower case) for n ≥ 2.
std::string attachment_candidate_name(std::string_view file_name, std::uint32_t n);

// True for the extensions opened with their default application (pdf, png, ics, ...).
bool attachment_openable(std::string_view file_name);

struct SavedAttachment {
  std::filesystem::path path;
  std::string file_name;
};

// Creates the first free candidate of the name in the folder (exclusively, mode 0666 before the
// umask) and writes all the bytes. A write that fails removes the file it created, so nothing
// that looks like the attachment is left half-written. Failures: storage.
Result<SavedAttachment> attachment_save(const std::filesystem::path& dir, std::string_view name,
                                        std::string_view bytes);

// What opening attachment `index` of a message saves: its name (or "piece-jointe-{index+1}")
// and its transfer-decoded bytes exactly as sent.
struct AttachmentContent {
  std::string name;
  std::string bytes;
};

// Parses the message; not_found "Pièce jointe introuvable." when it does not parse or has no
// attachment at that position.
Result<AttachmentContent> attachment_content(std::string_view raw, std::uint64_t index);

EngineError attachment_storage_error();

}  // namespace mervok::message
