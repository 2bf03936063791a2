/*
 * Converts folder names between UTF-8 and IMAP's modified UTF-7, where printable ASCII stands for
 * itself and other text travels as base64 of UTF-16 between "&" and "-". Decoding cuts the name at
 * those marks and passes each run to decode_run; encoding reads one code point at a time, gathers
 * the non-ASCII ones as UTF-16 units and writes them through flush_run. A run that cannot be
 * decoded stays as written, while malformed UTF-8 is encoded as U+FFFD.
 */
#include "engine/imap/mailbox_name.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace mervok::imap {
namespace {

// A character's position is its 6-bit value. "," replaces the "/" of ordinary base64, because "/"
// often separates folder levels.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int alphabet_value(char c) {
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The text of one run between "&" and "-", or nothing when it is not valid modified
// base64 of valid UTF-16.
std::optional<std::string> decode_run(std::string_view run) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : run) {
    const int value = alphabet_value(c);
    if (value < 0) return std::nullopt;
    // Old bits are not cleared: they shift out at the top, and only the low `count` bits matter.
    // "AOk" gives 0, 14, 36, hence the bytes 00 E9 and the text "é".
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
    }
  }
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char32_t unit = (static_cast<char32_t>(bytes[i]) << 8) | bytes[i + 1];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate needs a whole second unit, two more bytes, before it can be read.
      if (i + 3 >= bytes.size()) return std::nullopt;
      const char32_t low = (static_cast<char32_t>(bytes[i + 2]) << 8) | bytes[i + 3];
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of 2 below skips the
      // low half, which would otherwise be refused as a lone surrogate.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

// Next scalar value of UTF-8 text; a malformed sequence reads as U+FFFD, one byte long.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length = 0;
  char32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    // Moving on by one byte even on bad input keeps the caller's loop advancing and lets it pick
    // up at the next valid character.
    ++i;
    return 0xFFFD;
  }
  if (i + static_cast<std::size_t>(length) > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Indexed by sequence length, the smallest value that needs it. C0 AF decodes to 0x2F, below the
  // 0x80 required for two bytes, so this overlong "/" is refused.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(length);
  return cp;
}

// Writes the pending units as one "&...-" run, high byte first, and empties it; with nothing
// pending it writes nothing, so callers need not check.
void flush_run(std::string& out, std::vector<char16_t>& run) {
  if (run.empty()) return;
  out.push_back('&');
  std::uint32_t bits = 0;
  int count = 0;
  for (char16_t unit : run) {
    for (int shift : {8, 0}) {
      bits = (bits << 8) | ((unit >> shift) & 0xFF);
      count += 8;
      while (count >= 6) {
        count -= 6;
        out.push_back(kAlphabet[(bits >> count) & 0x3F]);
      }
    }
  }
  // Two or four bits may remain; they are filled with zeros on the right, without "=" padding. For
  // "é" the last four, 1001, become 100100 = 36, "k", giving "&AOk-".
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
  out.push_back('-');
  run.clear();
}

}  // namespace

std::string decode_mailbox_name(std::string_view raw) {
  std::string out;
  std::size_t i = 0;
  for (;;) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out += raw.substr(i);
      return out;
    }
    out += raw.substr(i, amp - i);
    const std::size_t dash = raw.find('-', amp + 1);
    if (dash == std::string_view::npos) {
      // An "&" that is not closed is no run, so the rest is copied as it stands.
      out += raw.substr(amp);
      return out;
    }
    if (dash == amp + 1) {
      out.push_back('&');
    } else if (auto text = decode_run(raw.substr(amp + 1, dash - amp - 1))) {
      out += *text;
    } else {
      // The "&" and "-" are put back too, so the user sees exactly the server's text.
      out += raw.substr(amp, dash - amp + 1);
    }
    i = dash + 1;
  }
}

std::string encode_mailbox_name(std::string_view name) {
  std::string out;
  std::vector<char16_t> run;
  std::size_t i = 0;
  while (i < name.size()) {
    const char32_t cp = next_code_point(name, i);
    if (cp >= 0x20 && cp <= 0x7E) {
      // Pending characters come before this one, so they must be written first to keep the order.
      flush_run(out, run);
      out.push_back(static_cast<char>(cp));
      // A literal "&" would open a run, so "A&B" is sent as "A&-B".
      if (cp == '&') out.push_back('-');
    } else if (cp > 0xFFFF) {
      const char32_t v = cp - 0x10000;
      run.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      run.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      run.push_back(static_cast<char16_t>(cp));
    }
  }
  // A name that ends in non-ASCII text still has its last run pending here.
  flush_run(out, run);
  return out;
}

}  // namespace mervok::imap
