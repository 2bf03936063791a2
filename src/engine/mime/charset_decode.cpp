#include "engine/mime/charset_decode.hpp"

#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include "util/text.hpp"

namespace mervok::mime {

namespace {

struct ConverterClose {
  void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterClose>;

std::string ascii_lower_trimmed(std::string_view label) {
  while (!label.empty() && (label.front() == ' ' || label.front() == '\t' || label.front() == '"'))
    label.remove_prefix(1);
  while (!label.empty() && (label.back() == ' ' || label.back() == '\t' || label.back() == '"')) label.remove_suffix(1);
  std::string out(label);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool is_utf8_label(std::string_view l) { return l == "utf-8" || l == "utf8" || l == "unicode-1-1-utf-8"; }

bool is_ascii_label(std::string_view l) {
  return l == "us-ascii" || l == "ascii" || l == "ansi_x3.4-1968" || l == "iso646-us" || l == "us";
}

bool is_latin1_label(std::string_view l) {
  return l == "iso-8859-1" || l == "iso8859-1" || l == "iso_8859-1" || l == "latin1" || l == "l1" ||
         l == "iso-ir-100" || l == "cp819" || l == "ibm819" || l == "iso_8859-1:1987" || l == "x-user-defined";
}

// Converts with ICU; none when ICU knows no converter of that name.
std::optional<std::string> convert(std::string_view bytes, const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name, &status));
  if (U_FAILURE(status) || !converter) return std::nullopt;
  // Ill-formed input becomes U+FFFD rather than stopping the conversion.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  std::u16string wide;
  wide.resize(bytes.size() + 16);
  const char* source = bytes.data();
  const char* source_end = bytes.data() + bytes.size();
  std::string out;
  out.reserve(bytes.size());
  char16_t* buffer = wide.data();
  for (;;) {
    UChar* target = reinterpret_cast<UChar*>(buffer);
    UChar* target_end = target + wide.size();
    status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, target_end, &source, source_end, nullptr, true, &status);
    std::size_t produced = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(buffer));
    int32_t needed = 0;
    UErrorCode utf8_status = U_ZERO_ERROR;
    std::string piece(produced * 3 + 4, '\0');
    u_strToUTF8WithSub(piece.data(), static_cast<int32_t>(piece.size()), &needed,
                       reinterpret_cast<const UChar*>(buffer), static_cast<int32_t>(produced), 0xFFFD, nullptr,
                       &utf8_status);
    if (U_SUCCESS(utf8_status)) {
      piece.resize(static_cast<std::size_t>(needed));
      out += piece;
    }
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    break;
  }
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::string windows_1252(std::string_view bytes) {
  if (auto out = convert(bytes, "windows-1252")) return *std::move(out);
  return utf8_make_valid(bytes);
}

}  // namespace

std::string text_to_utf8(std::string_view bytes, std::optional<std::string_view> charset) {
  std::string label = charset ? ascii_lower_trimmed(*charset) : std::string();
  if (label.empty() || is_utf8_label(label) || is_ascii_label(label)) {
    if (utf8_is_valid(bytes)) return std::string(bytes);
    if (is_utf8_label(label)) return utf8_make_valid(bytes);
    return windows_1252(bytes);
  }
  if (is_latin1_label(label)) return windows_1252(bytes);
  if (auto out = convert(bytes, label.c_str())) {
    // The converter may pass through control bytes; the result is UTF-8 either way.
    return *std::move(out);
  }
  if (utf8_is_valid(bytes)) return std::string(bytes);
  return windows_1252(bytes);
}

}  // namespace mervok::mime
