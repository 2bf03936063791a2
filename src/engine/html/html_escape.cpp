/*
 * Copies text into an output string so that an HTML parser reads back the same characters, with
 * U+FFFD in place of those it could not read back. The text and attribute writers share one
 * template and differ only in the double quote, while style text gets its own loop because
 * references are not decoded there. These writers first repair invalid UTF-8, then copy unchanged
 * runs whole and append to what the caller's string already holds. The tag stripper stands apart
 * and works on markup that was never parsed.
 */
#include "engine/html/html_escape.hpp"

#include "util/text.hpp"

namespace mervok::html {

namespace {

// U+FFFD itself passes through the escaping unchanged, since EF BF BD matches neither noncharacter
// test.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The first byte at or above 0x80 settles the answer by validating the whole text, so pure ASCII
// input needs no validation or copy.
bool needs_repair(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return !utf8_is_valid(text);
  }
  return false;
}

template <bool kAttribute>
void append_escaped(std::string& out, std::string_view input) {
  // Gumbo can write an out-of-range character reference as bytes that are not UTF-8.
  std::string repaired;
  // text views either the input or the repaired copy, so repaired has to outlive the loop.
  std::string_view text = input;
  if (needs_repair(input)) {
    repaired = utf8_make_valid(input);
    text = repaired;
  }
  // Everything before start is already written. For "a<b" the loop flushes "a" at index 1, appends
  // "&lt;" and sets start to 2, and the last flush writes "b".
  std::size_t start = 0;
  char reference[] = "&#x00;";
  auto flush = [&](std::size_t i) { out.append(text.data() + start, i - start); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view replacement;
    std::size_t skip = 1;
    switch (text[i]) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '"':
        // In text the replacement stays empty, so the quote remains part of the current run.
        if (kAttribute) replacement = "&quot;";
        break;
      case '\0':
        replacement = kReplacement;
        break;
      // These three are below 0x20 but survive raw, so they must be caught before the default
      // branch. CR is left out on purpose of that branch and becomes "&#x0D;".
      case '\t':
      case '\n':
      case '\f':
        break;
      case '\xC2':
        if (i + 1 < text.size() && text[i + 1] == '\xA0') {
          replacement = "&nbsp;";
          skip = 2;
        } else if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
          // A C1 control (from a reference such as &#x90;): read raw, the parser makes it
          // U+FFFD, and written as a reference some of them become windows-1252 characters.
          replacement = kReplacement;
          skip = 2;
        }
        break;
      case '\xEF':
        // Noncharacters U+FDD0..U+FDEF, U+FFFE and U+FFFF: like C1 controls, raw ones become
        // U+FFFD when read again.
        if (i + 2 < text.size()) {
          auto b1 = static_cast<unsigned char>(text[i + 1]);
          auto b2 = static_cast<unsigned char>(text[i + 2]);
          // U+FDD0 is EF B7 90 and U+FFFE is EF BF BE. The repair above guarantees whole
          // sequences, so skipping three bytes lands on the next character.
          if ((b1 == 0xB7 && b2 >= 0x90 && b2 <= 0xAF) || (b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF))) {
            replacement = kReplacement;
            skip = 3;
          }
        }
        break;
      case '\xF0':
      case '\xF1':
      case '\xF2':
      case '\xF3':
      case '\xF4':
        if (i + 3 < text.size()) {
          auto b1 = static_cast<unsigned char>(text[i + 1]);
          auto b2 = static_cast<unsigned char>(text[i + 2]);
          auto b3 = static_cast<unsigned char>(text[i + 3]);
          // Matches the last two code points of each plane above the first: U+1FFFE is F0 9F BF
          // BE, where 9F & 0F gives 0F.
          if ((b1 & 0x0F) == 0x0F && b2 == 0xBF && (b3 == 0xBE || b3 == 0xBF)) {
            replacement = kReplacement;
            skip = 4;
          }
        }
        break;
      default:
        // Control characters come only from character references; the parser would read them
        // raw as U+FFFD (and a raw CR as LF), so they are written as references again.
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == '\x7F') {
          static constexpr const char* kHex = "0123456789ABCDEF";
          auto byte = static_cast<unsigned char>(text[i]);
          reference[3] = kHex[byte >> 4];
          reference[4] = kHex[byte & 15];
          // The view points into the local buffer and leaves out its final null. It is appended
          // before the next control character overwrites the two digits.
          replacement = std::string_view(reference, 6);
        }
        break;
    }
    if (!replacement.empty()) {
      flush(i);
      out += replacement;
      start = i + skip;
      // The loop's own increment supplies the last step, so only skip - 1 is added here.
      i += skip - 1;
    }
  }
  flush(text.size());
}

}  // namespace

// A two-state scan: "a<b>c" gives "ac". A ">" outside a tag is kept, and a "<" that is never
// closed drops the rest.
std::string markup_text(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  bool in_tag = false;
  for (char c : html) {
    if (in_tag) {
      in_tag = c != '>';
    } else if (c == '<') {
      in_tag = true;
    } else {
      out += c;
    }
  }
  return out;
}

void append_escaped_text(std::string& out, std::string_view text) { append_escaped<false>(out, text); }

void append_escaped_attribute(std::string& out, std::string_view value) { append_escaped<true>(out, value); }

void append_raw_style_text(std::string& out, std::string_view input) {
  std::string repaired;
  std::string_view text = input;
  if (needs_repair(input)) {
    repaired = utf8_make_valid(input);
    text = repaired;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      out.append(text.data() + start, i - start);
      out += kReplacement;
      start = i + 1;
      continue;
    }
    // Seven bytes are needed for "</style", which keeps the name comparison below within the text.
    if (text[i] != '<' || i + 7 > text.size() || text[i + 1] != '/') continue;
    static constexpr std::string_view kName = "style";
    bool same = true;
    for (std::size_t k = 0; k < kName.size(); ++k) {
      char c = text[i + 2 + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != kName[k]) {
        same = false;
        break;
      }
    }
    if (same) {
      // The run is written up to and including "<", and start stays on the slash so that it
      // follows the backslash. The result no longer matches "</", so a second pass adds nothing.
      out.append(text.data() + start, i + 1 - start);
      out += '\\';
      start = i + 1;
    }
  }
  out.append(text.data() + start, text.size() - start);
}

}  // namespace mervok::html
