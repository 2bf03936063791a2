#include "engine/message/attachment_file.hpp"

#include <array>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "engine/message/message_view.hpp"
#include "engine/mime/attachment_name.hpp"
#include "engine/mime/part_content.hpp"
#include "util/text.hpp"

namespace mervok::message {

namespace {

constexpr std::array<std::string_view, 24> kOpenable = {"pdf", "png", "jpg", "jpeg",  "gif",     "heic", "webp", "txt",
                                                        "csv", "rtf", "doc", "docx",  "xls",     "xlsx", "ppt",  "pptx",
                                                        "odt", "ods", "odp", "pages", "numbers", "key",  "ics",  "vcf"};

constexpr std::array<std::string_view, 30> kReserved = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$",    "CONOUT$",   "COM1",      "COM2",      "COM3",      "COM4",
    "COM5", "COM6", "COM7", "COM8", "COM9",      "LPT1",      "LPT2",      "LPT3",      "LPT4",      "LPT5",
    "LPT6", "LPT7", "LPT8", "LPT9", "COM\u00B9", "COM\u00B2", "COM\u00B3", "LPT\u00B9", "LPT\u00B2", "LPT\u00B3"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Decodes one character; an ill-formed byte counts as one character of its own.
std::size_t char_length(std::string_view text, std::size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + n > text.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

char32_t char_at(std::string_view text, std::size_t i, std::size_t n) {
  auto b = static_cast<unsigned char>(text[i]);
  if (n == 1) return b;
  char32_t c = b & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return c;
}

// The longest prefix of whole characters within `bytes`.
std::string_view byte_prefix(std::string_view text, std::size_t bytes) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = char_length(text, i);
    if (i + n > bytes) break;
    i += n;
  }
  return text.substr(0, i);
}

// The extension of a cleaned name: after its last dot when that dot is not the first
// character and 1 to `max_chars` characters follow.
std::optional<std::size_t> extension_dot(std::string_view name, std::size_t max_chars) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::size_t chars = utf8_length(name.substr(dot + 1));
  if (chars < 1 || chars > max_chars) return std::nullopt;
  return dot;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

}  // namespace

EngineError attachment_storage_error() {
  return error_new(code::storage, "La pièce jointe n’a pas pu être enregistrée.");
}

std::string attachment_name_clean(std::string_view input) {
  std::string valid = utf8_make_valid(input);
  std::string replaced;
  replaced.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    std::size_t n = char_length(valid, i);
    char32_t c = char_at(valid, i, n);
    if (is_control_char(c) ||
        (n == 1 && std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos)) {
      replaced += '_';
    } else {
      replaced.append(valid, i, n);
    }
    i += n;
  }
  std::string_view t = trim_white_space(replaced);
  while (!t.empty() && t.front() == '.') t.remove_prefix(1);
  std::string name(trim_white_space(t));
  if (utf8_length(name) > kAttachmentNameChars) {
    if (auto dot = extension_dot(name, kAttachmentExtensionChars)) {
      std::string ext = name.substr(*dot + 1);
      std::size_t keep = kAttachmentNameChars - 1 - utf8_length(ext);
      name = std::string(utf8_prefix(std::string_view(name).substr(0, *dot), keep)) + "." + ext;
    } else {
      name = std::string(utf8_prefix(name, kAttachmentNameChars));
    }
  }
  if (name.size() > kAttachmentNameBytes) {
    // Whole characters only, the extension kept whole.
    auto dot = extension_dot(name, kAttachmentExtensionChars);
    std::size_t ext_bytes = dot ? name.size() - *dot : 0;
    if (dot && ext_bytes < kAttachmentNameBytes / 2) {
      std::string ext = name.substr(*dot);
      name = std::string(byte_prefix(std::string_view(name).substr(0, *dot), kAttachmentNameBytes - ext_bytes)) + ext;
    } else {
      name = std::string(byte_prefix(name, kAttachmentNameBytes));
    }
  }
  if (name.empty()) return "piece-jointe";
  return name;
}

std::string attachment_file_name_make(std::string_view input) {
  std::string name = attachment_name_clean(input);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty()) return "piece-jointe";
  std::string first = upper_ascii(std::string_view(name).substr(0, name.find('.')));
  for (std::string_view reserved : kReserved) {
    if (first == reserved) return "_" + name;
  }
  return name;
}

std::string attachment_candidate_name(std::string_view file_name, std::uint32_t n) {
  if (n <= 1) return std::string(file_name);
  std::size_t dot = file_name.rfind('.');
  bool has_ext = dot != std::string_view::npos && dot != 0;
  std::string_view stem = has_ext ? file_name.substr(0, dot) : file_name;
  if (stem.empty()) stem = "piece-jointe";
  if (!has_ext) return fmt::format("{} ({})", stem, n);
  return fmt::format("{} ({}).{}", stem, n, ascii_lower(file_name.substr(dot + 1)));
}

bool attachment_openable(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext = ascii_lower(file_name.substr(dot + 1));
  for (std::string_view openable : kOpenable) {
    if (ext == openable) return true;
  }
  return false;
}

Result<SavedAttachment> attachment_save(const std::filesystem::path& dir, std::string_view name,
                                        std::string_view bytes) {
  std::string file_name = attachment_file_name_make(name);
  for (std::uint64_t n = 1; n <= UINT32_MAX; ++n) {
    std::string candidate = attachment_candidate_name(file_name, static_cast<std::uint32_t>(n));
    std::filesystem::path path = dir / candidate;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return attachment_storage_error();
    }
    bool ok = true;
    std::size_t written = 0;
    while (written < bytes.size()) {
      ssize_t w = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      written += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) {
      // A truncated file would pass for the attachment; the one just created goes.
      ::unlink(path.c_str());
      return attachment_storage_error();
    }
    return SavedAttachment{std::move(path), std::move(candidate)};
  }
  return attachment_storage_error();
}

Result<AttachmentContent> attachment_content(std::string_view raw, std::uint64_t index) {
  std::optional<mime::ParsedMessage> parsed = mime::mime_message_parse(raw);
  if (!parsed) return error_not_found("Pièce jointe");
  const mime::MimePart* part = parsed->attachment(static_cast<std::size_t>(index));
  if (part == nullptr || index >= parsed->attachments().size()) return error_not_found("Pièce jointe");
  AttachmentContent content;
  content.name = attachment_display_name(*part, static_cast<std::size_t>(index));
  content.bytes = mime::part_bytes(*part);
  return content;
}

}  // namespace mervok::message
