/*
 * Translates between the page's JSON text and the shell's typed messages. Incoming text passes the
 * size limit, the JSON reader and the object test in bridge_envelope_parse, then message_of picks
 * a message type by its kind; a failure at any step becomes a ShellError whose text can be sent
 * back. Outgoing replies are built as text, and can then be given their call number and reduced to
 * ASCII. Nothing here decides who may do what: the key is only extracted, and labels and window
 * addresses are judged by validators that the caller has to run.
 */
#include "shell/bridge_protocol.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include <fmt/format.h>
#include <boost/json/object.hpp>

#include "util/json.hpp"

namespace mervok::shell {
namespace {

// Counts the value as written in JSON, quotes included: a plain string of 62 characters is still
// quoted back, one of 63 is not.
constexpr std::size_t kMaxQuotedChannelBytes = 64;

ShellError malformed(std::string_view why) { return ShellError{fmt::format("invalid IPC message: {}", why)}; }

// An absent field and one of another type both give null, so callers report them alike. The
// pointer leads into o and is good only as long as o lives unchanged.
const boost::json::string* text_field(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string()) return nullptr;
  return &it->value().get_string();
}

// Works on bytes and ASCII ranges, independent of the locale, so any byte of an accented letter
// fails. Empty text passes, which is why the callers test for it themselves.
bool identifier_chars(std::string_view s, std::string_view extra) {
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              extra.find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Checks only that the needed fields are there with the right type. Label and address are passed
// on as sent and are checked when the operation is carried out; fields an operation does not use
// keep their defaults.
ShellResult<BridgeMessage> window_message(const boost::json::object& o) {
  const auto* op = text_field(o, "op");
  if (!op) return malformed("window operation missing");
  WindowMessage m;
  if (*op == "create") {
    const auto* label = text_field(o, "label");
    const auto* url = text_field(o, "url");
    const auto* title = text_field(o, "title");
    if (!label || !url || !title) return malformed("window creation needs label, url and title");
    m.op = WindowOp::create_composer;
    m.label = std::string(*label);
    m.url = std::string(*url);
    m.title = std::string(*title);
  } else if (*op == "close") {
    m.op = WindowOp::close;
  } else if (*op == "destroy") {
    m.op = WindowOp::destroy;
  } else if (*op == "focus") {
    m.op = WindowOp::focus;
  } else if (*op == "messageFrame") {
    m.op = WindowOp::allow_message_frame;
  } else if (*op == "colourScheme") {
    const auto* scheme = text_field(o, "scheme");
    m.op = WindowOp::set_colour_scheme;
    if (scheme && *scheme == "light")
      m.scheme = ColourScheme::light;
    else if (scheme && *scheme == "dark")
      m.scheme = ColourScheme::dark;
    else if (scheme && *scheme == "system")
      m.scheme = ColourScheme::system;
    else
      return malformed("colour scheme must be light, dark or system");
  } else if (*op == "interceptClose") {
    auto it = o.find("enabled");
    if (it == o.end() || !it->value().is_bool()) return malformed("interceptClose needs enabled");
    m.op = WindowOp::intercept_close;
    m.enabled = it->value().get_bool();
  } else {
    return malformed("unknown window operation");
  }
  return BridgeMessage(std::move(m));
}

// Declared ahead because bridge_envelope_parse calls it; the definition further down, in a
// reopened unnamed namespace, is the same function.
ShellResult<BridgeMessage> message_of(const boost::json::object& o);

// The page's number of a call, which its answer carries back.
std::optional<std::uint64_t> call_of(const boost::json::object& o) {
  auto it = o.find("call");
  if (it == o.end()) return std::nullopt;
  // A number that does not fit an unsigned 64-bit integer counts as no call at all, so callers
  // answer "call missing" for it too.
  auto n = json_as_u64(it->value());
  if (!n) return std::nullopt;
  return *n;
}

}  // namespace

// Boost's result type finds this by the error's namespace when value() is called on a failed
// result. Code that tests the result first, as the functions here do, does not reach it.
void throw_exception_from_error(const ShellError& error, const boost::source_location&) {
  throw std::runtime_error("unchecked shell failure: " + error.text);
}

// Drops the key, so a caller that must know whether the window's own page sent the text needs
// bridge_envelope_parse instead.
ShellResult<BridgeMessage> bridge_message_parse(std::string_view text) {
  auto envelope = bridge_envelope_parse(text);
  if (!envelope) return envelope.error();
  return std::move(envelope->message);
}

ShellResult<BridgeEnvelope> bridge_envelope_parse(std::string_view text) {
  // Measured before parsing, so an oversized text costs no parser work; a text of exactly the
  // limit is accepted.
  if (text.size() > kMaxMessageBytes) return malformed("message too large");
  auto parsed = json_parse(text);
  // A repeated key is named by the reader; the page sent it, so it is not echoed.
  if (!parsed && parsed.error().kind == JsonErrorKind::duplicate_key) return malformed("duplicate field");
  if (!parsed) return malformed(json_error_text(parsed.error()));
  if (!parsed->is_object()) return malformed("not an object");
  const auto& o = parsed->get_object();
  std::string key;
  // A key that is absent or not a string is no parse error: it stays empty, and the bridge's
  // comparison then refuses the message.
  if (const auto* k = text_field(o, "key")) key = std::string(*k);
  // The message copies what it needs out of o, because the parsed document ends with this
  // function.
  auto message = message_of(o);
  if (!message) return message.error();
  return BridgeEnvelope{std::move(key), std::move(*message)};
}

namespace {

ShellResult<BridgeMessage> message_of(const boost::json::object& o) {
  const auto* kind = text_field(o, "kind");
  if (!kind) return malformed("kind missing");

  if (*kind == "invoke") {
    const auto* command = text_field(o, "command");
    if (!command) return malformed("command missing");
    auto call = call_of(o);
    if (!call) return malformed("call missing");
    InvokeMessage m{std::string(*command), boost::json::object(), *call};
    // Arguments may be any JSON value; without the field the command gets an empty object. An
    // event's payload defaults to null instead.
    if (auto it = o.find("args"); it != o.end()) m.args = it->value();
    return BridgeMessage(std::move(m));
  }
  if (*kind == "emit") {
    const auto* event = text_field(o, "event");
    if (!event || !event_name_valid(*event)) return malformed("invalid event name");
    EmitMessage m{std::string(*event), nullptr};
    if (auto it = o.find("payload"); it != o.end()) m.payload = it->value();
    return BridgeMessage(std::move(m));
  }
  if (*kind == "ready") return BridgeMessage(ReadyMessage{});
  if (*kind == "take") {
    auto call = call_of(o);
    if (!call) return malformed("call missing");
    return BridgeMessage(TakeMessage{*call});
  }
  if (*kind == "window") return window_message(o);
  if (*kind == "testStream") {
    auto channel = o.find("channel");
    auto count = o.find("count");
    if (channel == o.end() || count == o.end()) return malformed("testStream needs channel and count");
    auto n = json_as_u32(count->value());
    // The limit itself and zero are both accepted. The channel is kept as sent, without a check of
    // its form here.
    if (!n || *n > kMaxTestStreamCount) return malformed("testStream count out of range");
    return BridgeMessage(TestStreamMessage{channel->value(), *n});
  }
  if (*kind == "testNative") {
    const auto* op = text_field(o, "op");
    const auto* target = text_field(o, "target");
    auto call = call_of(o);
    if (!op || !target || !call) return malformed("testNative needs op, target and call");
    return BridgeMessage(TestNativeMessage{std::string(*op), std::string(*target), *call});
  }
  return malformed("unknown kind");
}

}  // namespace

std::string bridge_reply_ok(const boost::json::value& value) {
  std::string out = "{\"ok\":true,\"value\":";
  json_append_compact(out, value);
  out += '}';
  return out;
}

// The text must already be one complete JSON value, as it is wrapped without a check: [1] becomes
// {"ok":true,"value":[1]}.
std::string bridge_reply_ok_text(std::string json_text) {
  // In place: an answer of many megabytes is not copied into a second buffer when its
  // capacity has room for the envelope.
  json_text.insert(0, "{\"ok\":true,\"value\":");
  json_text += '}';
  return json_text;
}

std::string bridge_reply_error(const boost::json::value& error) {
  std::string out = "{\"ok\":false,\"error\":";
  json_append_compact(out, error);
  out += '}';
  return out;
}

namespace {

// The code point of the UTF-8 sequence at text[at], and its length; length 0 when the bytes
// there are not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};

// The position must lie inside the text. For E2 80 99 the lead gives 2, the next byte 0x80 and the
// last 0x2019, with length 3.
Decoded utf8_decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  // C0 and C1 could only begin overlong forms, and leads from F5 up would pass U+10FFFF, so these
  // ranges leave them out.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    return {};
  }
  // Subtracting cannot wrap, since the position is inside the text; a sequence cut off at the end
  // is invalid.
  if (text.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0u) != 0x80u) return {};
    code = (code << 6) | (next & 0x3Fu);
  }
  // The lead ranges alone do not catch everything: E0 80 80 decodes to 0, below its least value
  // 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

// Writes exactly four digits, highest first, so the unit must fit in 16 bits; larger code points
// have to be split before.
void append_unit(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xFu];
}

}  // namespace

std::string bridge_reply_ascii(std::string envelope) {
  const auto wide = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  const auto first = std::find_if(envelope.begin(), envelope.end(), wide);
  // The common all-ASCII reply is handed back without a second buffer. Escaping the others keeps
  // their meaning because JSON allows non-ASCII characters only inside strings, where an escape
  // stands for the same character.
  if (first == envelope.end()) return envelope;
  const std::string_view text(envelope);
  std::string out;
  // Mostly ASCII as a rule: room for the text and a few escapes.
  out.reserve(text.size() + text.size() / 16);
  // Start of the stretch not yet copied; ASCII runs are appended whole when the next wide
  // character or the end is reached.
  std::size_t plain = 0;
  std::size_t at = static_cast<std::size_t>(first - envelope.begin());
  while (at < text.size()) {
    if (!wide(text[at])) {
      ++at;
      continue;
    }
    const Decoded d = utf8_decode_at(text, at);
    // One invalid sequence gives up the whole conversion and returns the envelope as it came, so
    // the result can still hold non-ASCII bytes.
    if (d.length == 0) return envelope;
    out.append(text.substr(plain, at - plain));
    if (d.code >= 0x10000) {
      // JSON escapes hold UTF-16 units, so higher code points need a surrogate pair: U+1F600
      // leaves 0xF600, whose upper bits 0x3D give D83D and lower bits 0x200 give DE00.
      const char32_t v = d.code - 0x10000;
      append_unit(out, 0xD800 + (v >> 10));
      append_unit(out, 0xDC00 + (v & 0x3FFu));
    } else {
      append_unit(out, d.code);
    }
    at += d.length;
    plain = at;
  }
  out.append(text.substr(plain));
  return out;
}

std::string bridge_answer_text(std::uint64_t call, std::string reply) {
  // In place, as the reply itself: an answer of many megabytes is not copied again.
  reply.insert(0, "{\"call\":" + std::to_string(call) + ",\"reply\":");
  reply += '}';
  return reply;
}

// Carries the number but no reply field; the page can send that number back in a "take" message.
std::string bridge_held_text(std::uint64_t call) { return "{\"call\":" + std::to_string(call) + "}"; }

bool event_name_valid(std::string_view name) {
  return !name.empty() && name.size() <= kMaxEventNameBytes && identifier_chars(name, "-_:/");
}

bool composer_label_valid(std::string_view label) {
  constexpr std::string_view prefix = "compose-";
  // The bare prefix is refused, and the byte limit includes it. Requiring the prefix also keeps a
  // composer from taking the label "main".
  return label.size() > prefix.size() && label.size() <= kMaxLabelBytes && label.starts_with(prefix) &&
         identifier_chars(label.substr(prefix.size()), "-_");
}

bool page_address_valid(std::string_view url) {
  // Without a question mark the whole address is the path. The comparison is exact, so an address
  // with a scheme or host fails.
  std::string_view path = url.substr(0, url.find('?'));
  if (path != "/" && path != "/index.html") return false;
  // Needed besides the path test, which does not see a fragment placed after the query.
  return url.find('#') == std::string_view::npos;
}

ShellResult<std::uint64_t> channel_id_parse(const boost::json::value& value) {
  // The value is quoted only when short: the page sent it, at any length.
  auto failure = [&] {
    const std::string written = json_write_compact(value);
    if (written.size() > kMaxQuotedChannelBytes) {
      return ShellError{fmt::format("invalid channel value, expected a string in the `{}ID` format", kChannelPrefix)};
    }
    return ShellError{
        fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format", written, kChannelPrefix)};
  };
  if (!value.is_string()) return failure();
  std::string_view text = value.get_string();
  if (!text.starts_with(kChannelPrefix)) return failure();
  std::string_view digits = text.substr(kChannelPrefix.size());
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The digits must fill the rest of the text: "12x" stops early, a sign is not accepted for an
  // unsigned number, and a value past 64 bits sets ec. Leading zeros pass, so "007" is channel 7.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return failure();
  return id;
}

}  // namespace mervok::shell
