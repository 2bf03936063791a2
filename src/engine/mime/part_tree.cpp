#include "engine/mime/part_tree.hpp"

#include <algorithm>

#include "engine/mime/attachment_name.hpp"
#include "util/text.hpp"

namespace mervok::mime {

namespace {

std::string_view text_or_empty(const char* text) { return text == nullptr ? std::string_view() : text; }

struct TypeOf {
  std::string_view type;
  std::string_view subtype;
};

TypeOf type_of(GMimeObject* object) {
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (type == nullptr) return {"text", "plain"};
  return {text_or_empty(g_mime_content_type_get_media_type(type)),
          text_or_empty(g_mime_content_type_get_media_subtype(type))};
}

bool inline_media(const TypeOf& t) {
  return ascii_iequals(t.type, "image") || ascii_iequals(t.type, "audio") || ascii_iequals(t.type, "video");
}

bool is_disposition_attachment(GMimeObject* object) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
  return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
}

enum class Multipart { alternative, related, other, none };

Multipart multipart_kind(std::string_view subtype) {
  if (ascii_iequals(subtype, "alternative")) return Multipart::alternative;
  if (ascii_iequals(subtype, "related")) return Multipart::related;
  return Multipart::other;
}

struct Frame {
  GMimeMultipart* multipart;  // null for the message's single root part
  int next = 0;
  Multipart kind = Multipart::none;
  bool in_alternative = false;
  bool text_on = true;  // this level still adds to the text bodies
  bool html_on = true;
  std::size_t text_length = 0;  // body counts when the level started
  std::size_t html_length = 0;
  std::size_t depth = 0;
};

struct ParseOptionsFree {
  void operator()(GMimeParserOptions* options) const noexcept { g_mime_parser_options_free(options); }
};

}  // namespace

const MimePart* ParsedMessage::attachment(std::size_t index) const {
  if (index >= attachments_.size()) return nullptr;
  return &parts_[attachments_[index]];
}

std::optional<std::string> last_header(GMimeObject* object, std::string_view name) {
  if (object == nullptr) return std::nullopt;
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  if (list == nullptr) return std::nullopt;
  for (int i = g_mime_header_list_get_count(list) - 1; i >= 0; --i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
    if (header == nullptr || !ascii_iequals(text_or_empty(g_mime_header_get_name(header)), name)) continue;
    // GMime keeps the folded lines and the final line break; unfold and trim them.
    std::string value;
    for (char c : text_or_empty(g_mime_header_get_raw_value(header))) {
      if (c != '\r' && c != '\n') value += c;
    }
    std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    std::size_t last = value.find_last_not_of(" \t");
    return value.substr(first, last - first + 1);
  }
  return std::nullopt;
}

std::optional<ParsedMessage> mime_message_parse(std::string_view raw, const MimeLimits& limits) {
  if (raw.empty()) return std::nullopt;
  gmime_ready();
  GObjectPtr<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(raw.data()), raw.size()));
  if (!stream) return std::nullopt;
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  if (!parser) return std::nullopt;
  std::unique_ptr<GMimeParserOptions, ParseOptionsFree> options(g_mime_parser_options_new());
  const char* fallback[] = {"utf-8", "windows-1252", nullptr};
  g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
  g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_parameter_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
  ParsedMessage parsed;
  parsed.message_.reset(g_mime_parser_construct_message(parser.get(), options.get()));
  if (!parsed.message_) return std::nullopt;

  GMimeObject* root = g_mime_message_get_mime_part(parsed.message_.get());
  if (root == nullptr) return parsed;

  std::vector<std::size_t>& text = parsed.text_bodies_;
  std::vector<std::size_t>& html = parsed.html_bodies_;
  std::vector<Frame> frames;
  // The root is read as the only child of a level of its own.
  auto add_leaf = [&](Frame& level, GMimeObject* object, int index) {
    if (parsed.parts_.size() >= limits.parts) return;
    // A multipart without parts (no boundary, or none found) keeps its content in its
    // prologue; it is read as a plain-text leaf so that the text stays in reach.
    bool broken_multipart = GMIME_IS_MULTIPART(object);
    TypeOf t = broken_multipart ? TypeOf{"text", "plain"} : type_of(object);
    bool is_text = ascii_iequals(t.type, "text");
    bool plain = is_text && ascii_iequals(t.subtype, "plain");
    bool is_html = is_text && ascii_iequals(t.subtype, "html");
    MimePart part{object, PartKind::other, level.depth};
    if (GMIME_IS_MESSAGE_PART(object)) {
      part.kind = PartKind::message;
    } else if (plain) {
      part.kind = PartKind::plain_text;
    } else if (is_html) {
      part.kind = PartKind::html;
    }
    bool body_type = plain || is_html || inline_media(t);
    bool in_place = !GMIME_IS_MESSAGE_PART(object) && !is_disposition_attachment(object) && body_type &&
                    (index == 0 || (level.kind != Multipart::related &&
                                    (inline_media(t) || !attachment_name_get(object).has_value())));
    if (in_place && inline_media(t)) part.kind = PartKind::other_inline;
    std::size_t position = parsed.parts_.size();
    parsed.parts_.push_back(part);
    if (!in_place) return;
    if (level.kind == Multipart::alternative) {
      if (plain && level.text_on) text.push_back(position);
      if (is_html && level.html_on) html.push_back(position);
      return;
    }
    if (level.in_alternative) {
      if (plain) level.html_on = false;
      if (is_html) level.text_on = false;
    }
    if (level.text_on) text.push_back(position);
    if (level.html_on) html.push_back(position);
  };

  Frame top{nullptr};
  top.depth = 0;
  auto has_parts = [](GMimeObject* o) {
    return GMIME_IS_MULTIPART(o) && g_mime_multipart_get_count(GMIME_MULTIPART(o)) > 0;
  };
  if (has_parts(root)) {
    parsed.parts_.push_back(MimePart{root, PartKind::multipart, 0});
    TypeOf t = type_of(root);
    Frame f{GMIME_MULTIPART(root)};
    f.kind = multipart_kind(t.subtype);
    f.in_alternative = f.kind == Multipart::alternative;
    f.depth = 1;
    frames.push_back(f);
  } else {
    add_leaf(top, root, 0);
  }
  while (!frames.empty()) {
    Frame& level = frames.back();
    int count = g_mime_multipart_get_count(level.multipart);
    if (level.next >= count || parsed.parts_.size() >= limits.parts) {
      Frame done = level;
      frames.pop_back();
      if (done.kind == Multipart::alternative && done.text_on && done.html_on) {
        // An alternative with only one of the two kinds shows that one as both.
        if (done.text_length == text.size() && done.html_length != html.size()) {
          text.insert(text.end(), html.begin() + static_cast<std::ptrdiff_t>(done.html_length), html.end());
        } else if (done.html_length == html.size() && done.text_length != text.size()) {
          html.insert(html.end(), text.begin() + static_cast<std::ptrdiff_t>(done.text_length), text.end());
        }
      }
      continue;
    }
    int index = level.next++;
    GMimeObject* child = g_mime_multipart_get_part(level.multipart, index);
    if (child == nullptr) continue;
    if (has_parts(child)) {
      if (level.depth >= limits.nesting) continue;
      parsed.parts_.push_back(MimePart{child, PartKind::multipart, level.depth});
      TypeOf t = type_of(child);
      Frame f{GMIME_MULTIPART(child)};
      f.kind = multipart_kind(t.subtype);
      f.in_alternative = level.in_alternative || f.kind == Multipart::alternative;
      f.text_on = level.text_on;
      f.html_on = level.html_on;
      f.text_length = text.size();
      f.html_length = html.size();
      f.depth = level.depth + 1;
      frames.push_back(f);  // `level` is not used past this point
      continue;
    }
    add_leaf(level, child, index);
  }

  // Every leaf that is not shown as a body is an attachment, in the message's order.
  std::optional<std::size_t> shown_text;
  std::optional<std::size_t> shown_html;
  if (!text.empty()) shown_text = text.front();
  if (!html.empty() && parsed.parts_[html.front()].kind == PartKind::html) shown_html = html.front();
  for (std::size_t i = 0; i < parsed.parts_.size(); ++i) {
    if (parsed.parts_[i].kind == PartKind::multipart) continue;
    if (shown_text == i || shown_html == i) continue;
    parsed.attachments_.push_back(i);
  }
  return parsed;
}

}  // namespace mervok::mime
