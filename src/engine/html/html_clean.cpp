/*
 * Rebuilds message HTML from a parsed tree instead of editing the source text: what is written is
 * an allowed tag, an allowed attribute or escaped text. The input first passes the nesting guard,
 * then the parser, then one walk over the tree. An element that is refused loses its tags but its
 * children are still visited, except for a script, which goes with its content. The walk predicts
 * how a parser would read the output and avoids nesting that would be rearranged, so a second
 * cleaning finds the same structure. Attribute values go through a filter whose state, shared
 * across the whole message, counts blocked images and numbers remote addresses.
 */
#include "engine/html/html_clean.hpp"

#include <array>
#include <limits>

#include <gumbo.h>

#include "engine/html/gumbo_tree.hpp"
#include "engine/html/html_escape.hpp"
#include "util/text.hpp"

namespace mervok::html {

namespace {

// ---- Allow-lists ---------------------------------------------------------------------------

constexpr GumboTag kAllowedTags[] = {
    GUMBO_TAG_A,          GUMBO_TAG_ABBR,    GUMBO_TAG_ACRONYM,    GUMBO_TAG_AREA,   GUMBO_TAG_ARTICLE,
    GUMBO_TAG_ASIDE,      GUMBO_TAG_B,       GUMBO_TAG_BDI,        GUMBO_TAG_BDO,    GUMBO_TAG_BIG,
    GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BR,      GUMBO_TAG_CAPTION,    GUMBO_TAG_CENTER, GUMBO_TAG_CITE,
    GUMBO_TAG_CODE,       GUMBO_TAG_COL,     GUMBO_TAG_COLGROUP,   GUMBO_TAG_DATA,   GUMBO_TAG_DD,
    GUMBO_TAG_DEL,        GUMBO_TAG_DETAILS, GUMBO_TAG_DFN,        GUMBO_TAG_DIV,    GUMBO_TAG_DL,
    GUMBO_TAG_DT,         GUMBO_TAG_EM,      GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FONT,
    GUMBO_TAG_FOOTER,     GUMBO_TAG_H1,      GUMBO_TAG_H2,         GUMBO_TAG_H3,     GUMBO_TAG_H4,
    GUMBO_TAG_H5,         GUMBO_TAG_H6,      GUMBO_TAG_HEADER,     GUMBO_TAG_HGROUP, GUMBO_TAG_HR,
    GUMBO_TAG_I,          GUMBO_TAG_IMG,     GUMBO_TAG_INS,        GUMBO_TAG_KBD,    GUMBO_TAG_LI,
    GUMBO_TAG_MAP,        GUMBO_TAG_MARK,    GUMBO_TAG_NAV,        GUMBO_TAG_OL,     GUMBO_TAG_P,
    GUMBO_TAG_PRE,        GUMBO_TAG_Q,       GUMBO_TAG_RP,         GUMBO_TAG_RT,     GUMBO_TAG_RTC,
    GUMBO_TAG_RUBY,       GUMBO_TAG_S,       GUMBO_TAG_SAMP,       GUMBO_TAG_SMALL,  GUMBO_TAG_SPAN,
    GUMBO_TAG_STRIKE,     GUMBO_TAG_STRONG,  GUMBO_TAG_STYLE,      GUMBO_TAG_SUB,    GUMBO_TAG_SUMMARY,
    GUMBO_TAG_SUP,        GUMBO_TAG_TABLE,   GUMBO_TAG_TBODY,      GUMBO_TAG_TD,     GUMBO_TAG_TH,
    GUMBO_TAG_THEAD,      GUMBO_TAG_TIME,    GUMBO_TAG_TR,         GUMBO_TAG_TT,     GUMBO_TAG_U,
    GUMBO_TAG_UL,         GUMBO_TAG_VAR,     GUMBO_TAG_WBR,
};
// Ties the list to a known size, so adding or dropping a tag fails the build until this number is
// changed too.
static_assert(std::size(kAllowedTags) == 78);

// Accepted on each allowed tag. Being listed here is not the last word: a `style` value is still
// cleaned by html_attribute_filter.
constexpr std::string_view kGlobalAttributes[] = {
    "lang",   "title",       "style",       "align", "valign", "bgcolor", "width", "height",
    "border", "cellpadding", "cellspacing", "color", "face",   "size",    "dir",
};

// One tag's own attributes, on top of the global ones. Seven is the length of the longest row, th;
// shorter rows are padded with empty names, and a longer row needs a larger array.
struct ElementAttributes {
  GumboTag tag;
  std::array<std::string_view, 7> names;
};

constexpr ElementAttributes kElementAttributes[] = {
    {GUMBO_TAG_A, {"href", "hreflang"}},
    {GUMBO_TAG_BDO, {"dir"}},
    {GUMBO_TAG_BLOCKQUOTE, {"cite"}},
    {GUMBO_TAG_COL, {"align", "char", "charoff", "span"}},
    {GUMBO_TAG_COLGROUP, {"align", "char", "charoff", "span"}},
    {GUMBO_TAG_DEL, {"cite", "datetime"}},
    {GUMBO_TAG_HR, {"align", "size", "width"}},
    {GUMBO_TAG_IMG, {"align", "alt", "height", "src", "width"}},
    {GUMBO_TAG_INS, {"cite", "datetime"}},
    {GUMBO_TAG_OL, {"start"}},
    {GUMBO_TAG_Q, {"cite"}},
    {GUMBO_TAG_TABLE, {"align", "char", "charoff", "summary"}},
    {GUMBO_TAG_TBODY, {"align", "char", "charoff"}},
    {GUMBO_TAG_TD, {"align", "char", "charoff", "colspan", "headers", "rowspan"}},
    {GUMBO_TAG_TFOOT, {"align", "char", "charoff"}},
    {GUMBO_TAG_TH, {"align", "char", "charoff", "colspan", "headers", "rowspan", "scope"}},
    {GUMBO_TAG_THEAD, {"align", "char", "charoff"}},
    {GUMBO_TAG_TR, {"align", "char", "charoff"}},
};

// Per-tag facts the walk needs, indexed by GumboTag.
enum TagFact : std::uint16_t {
  kAllowed = 1 << 0,
  // Written as a start tag alone: it is never pushed as open, and its children are not visited.
  kVoidElement = 1 << 1,
  kClosesP = 1 << 2,     // its start tag would close an open p
  kBoundary = 1 << 3,    // ends the default scope: table, td, th, caption
  kSpecial = 1 << 4,     // the parser's "special" category
  kTablePart = 1 << 5,   // only valid in its table context
  kImpliedEnd = 1 << 6,  // closed by a ruby annotation's start tag
};

// Sized so that GUMBO_TAG_LAST itself is a valid index, which also covers the unknown tag.
constexpr std::size_t kTagCount = GUMBO_TAG_LAST + 1;

struct TagFacts {
  std::array<std::uint16_t, kTagCount> facts{};
  // Fills the table at compile time. Bits are OR-ed in, so a tag may appear in several loops:
  // table ends up with kAllowed, kClosesP, kBoundary and kSpecial, 1 + 4 + 8 + 16 = 29.
  constexpr TagFacts() {
    for (GumboTag t : kAllowedTags) facts[t] |= kAllowed;
    for (GumboTag t : {GUMBO_TAG_AREA, GUMBO_TAG_BR, GUMBO_TAG_COL, GUMBO_TAG_HR, GUMBO_TAG_IMG, GUMBO_TAG_WBR}) {
      facts[t] |= kVoidElement;
    }
    for (GumboTag t : {GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,  GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_CENTER, GUMBO_TAG_DETAILS,
                       GUMBO_TAG_DIV,     GUMBO_TAG_DL,     GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER,
                       GUMBO_TAG_HEADER,  GUMBO_TAG_HGROUP, GUMBO_TAG_NAV,        GUMBO_TAG_OL,     GUMBO_TAG_P,
                       GUMBO_TAG_SUMMARY, GUMBO_TAG_UL,     GUMBO_TAG_H1,         GUMBO_TAG_H2,     GUMBO_TAG_H3,
                       GUMBO_TAG_H4,      GUMBO_TAG_H5,     GUMBO_TAG_H6,         GUMBO_TAG_PRE,    GUMBO_TAG_TABLE,
                       GUMBO_TAG_HR,      GUMBO_TAG_LI,     GUMBO_TAG_DD,         GUMBO_TAG_DT}) {
      facts[t] |= kClosesP | kSpecial;
    }
    for (GumboTag t : {GUMBO_TAG_TABLE, GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_CAPTION}) {
      facts[t] |= kBoundary | kSpecial;
    }
    for (GumboTag t : {GUMBO_TAG_AREA, GUMBO_TAG_BR, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_IMG, GUMBO_TAG_STYLE,
                       GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TR, GUMBO_TAG_WBR}) {
      facts[t] |= kSpecial;
    }
    // table is left out because it may start in ordinary content, unlike the parts listed here.
    for (GumboTag t : {GUMBO_TAG_CAPTION, GUMBO_TAG_COLGROUP, GUMBO_TAG_COL, GUMBO_TAG_THEAD, GUMBO_TAG_TBODY,
                       GUMBO_TAG_TR, GUMBO_TAG_TD, GUMBO_TAG_TH}) {
      facts[t] |= kTablePart;
    }
    for (GumboTag t :
         {GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_LI, GUMBO_TAG_P, GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RTC}) {
      facts[t] |= kImpliedEnd;
    }
  }
  bool has(GumboTag t, std::uint16_t fact) const { return (facts[t] & fact) != 0; }
};

constexpr TagFacts kFacts{};

// Names are compared byte for byte, so they must arrive in lower case. A tag has at most one row,
// hence the early false once its row has been searched.
bool attribute_allowed(GumboTag tag, std::string_view name) {
  if (name.empty()) return false;  // the rows below end in empty names
  for (std::string_view global : kGlobalAttributes) {
    if (global == name) return true;
  }
  for (const auto& row : kElementAttributes) {
    if (row.tag == tag) {
      for (std::string_view n : row.names) {
        if (n == name) return true;
      }
      return false;
    }
  }
  return false;
}

// Relies on h1 to h6 being consecutive in GumboTag.
bool is_heading(GumboTag t) { return t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6; }

// ---- The walk ------------------------------------------------------------------------------

// What the open elements around a position imply for the parser that reads the output again.
enum Context : std::uint8_t {
  kPInScope = 1 << 0,  // a p is open in button scope
  kAOpen = 1 << 1,     // an a is among the active formatting elements
  kLiOpen = 1 << 2,    // an li would be found by a new li
  kDdDtOpen = 1 << 3,  // a dd or dt would be found by a new dd or dt
  // a ruby is open with no table, cell or caption in between
  kRubyInScope = 1 << 4,
};

// An element whose start tag is written and whose end tag is still owed. `context` describes what
// its children see, the element itself included; `has_child` records that something has been
// written inside it.
struct Open {
  GumboTag tag;
  std::uint8_t context;
  bool synthetic = false;  // a tbody the output adds around rows placed directly in a table
  bool has_child = false;
};

// Derives the context for children of `tag` from the one around it: a bit is set by the tag itself
// or inherited unless the tag stops it. A td stops kPInScope, so a table cell may hold a new p
// even when a p is open outside the table.
std::uint8_t context_inside(std::uint8_t outer, GumboTag tag) {
  std::uint8_t c = 0;
  bool boundary = kFacts.has(tag, kBoundary);
  bool special = kFacts.has(tag, kSpecial);
  // The parser's search for an open li, dd or dt stops at special elements other than div and p. A
  // ul is special, so li > ul > li is kept, while in li > div > li the inner li would close the
  // outer one.
  bool list_transparent = !special || tag == GUMBO_TAG_DIV || tag == GUMBO_TAG_P;
  if (tag == GUMBO_TAG_P || ((outer & kPInScope) != 0 && !boundary)) c |= kPInScope;
  if (tag == GUMBO_TAG_A || ((outer & kAOpen) != 0 && !boundary)) c |= kAOpen;
  if (tag == GUMBO_TAG_LI || ((outer & kLiOpen) != 0 && list_transparent)) c |= kLiOpen;
  if (tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT || ((outer & kDdDtOpen) != 0 && list_transparent)) {
    c |= kDdDtOpen;
  }
  if (tag == GUMBO_TAG_RUBY || ((outer & kRubyInScope) != 0 && !boundary)) c |= kRubyInScope;
  return c;
}

// Elements in which the parser does not leave ordinary text in place. Captions and cells are
// absent because they hold normal content.
bool in_table_context(GumboTag t) {
  return t == GUMBO_TAG_TABLE || t == GUMBO_TAG_TBODY || t == GUMBO_TAG_THEAD || t == GUMBO_TAG_TR ||
         t == GUMBO_TAG_COLGROUP;
}

// Whether the parser, reading the output, would put `child` where the walk wants to write it
// (inside `parent`). A child it would move or close is written without its tags instead.
bool child_fits(const Open& parent, GumboTag child) {
  switch (parent.tag) {
    case GUMBO_TAG_TABLE:
      // A tr is accepted here because the walk writes a tbody around it first. A bare col is
      // refused, since the parser would add a colgroup that the output does not contain.
      return child == GUMBO_TAG_CAPTION || child == GUMBO_TAG_COLGROUP || child == GUMBO_TAG_THEAD ||
             child == GUMBO_TAG_TBODY || child == GUMBO_TAG_TR || child == GUMBO_TAG_STYLE;
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
      return child == GUMBO_TAG_TR || child == GUMBO_TAG_STYLE;
    case GUMBO_TAG_TR:
      return child == GUMBO_TAG_TD || child == GUMBO_TAG_TH || child == GUMBO_TAG_STYLE;
    case GUMBO_TAG_COLGROUP:
      return child == GUMBO_TAG_COL;
    // The content of style is raw text, so a tag written there would be read back as characters.
    case GUMBO_TAG_STYLE:
      return false;
    default:
      break;
  }
  // Past the switch the parent is not a table structure, and there the parser ignores the start
  // tags of table parts.
  if (kFacts.has(child, kTablePart)) return false;
  std::uint8_t c = parent.context;
  if (kFacts.has(child, kClosesP) && (c & kPInScope) != 0) return false;
  // Only the direct parent matters: the parser closes a heading for a new one when it is the
  // current node, so h1 > h2 is refused but h1 > span > h2 passes.
  if (is_heading(child) && is_heading(parent.tag)) return false;
  if (child == GUMBO_TAG_A && (c & kAOpen) != 0) return false;
  if (child == GUMBO_TAG_LI && (c & kLiOpen) != 0) return false;
  if ((child == GUMBO_TAG_DD || child == GUMBO_TAG_DT) && (c & kDdDtOpen) != 0) return false;
  if ((child == GUMBO_TAG_RT || child == GUMBO_TAG_RP || child == GUMBO_TAG_RTC) && (c & kRubyInScope) != 0) {
    // These start tags first close elements with an implied end. An rt inside an rt would close it
    // and is refused; an rt inside an rtc stays, because rt and rp leave an rtc open, whereas a
    // second rtc closes the first.
    bool pops = kFacts.has(parent.tag, kImpliedEnd) && (child == GUMBO_TAG_RTC || parent.tag != GUMBO_TAG_RTC);
    if (pops) return false;
  }
  return true;
}

// Tests for HTML's own white space, so a no-break space counts as text. Empty text answers true.
bool only_white_space(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
  }
  return true;
}

// Walks the tree with explicit stacks rather than recursion, so depth costs heap and not call
// stack. `frames_` holds the nodes still being visited, `opens_` the elements written and not yet
// closed. The two differ in length, since a refused element has a frame but no open entry and an
// added tbody has the reverse.
class Cleaner {
 public:
  Cleaner(AttributeFilterState& filter, std::string& out, std::size_t depth_limit)
      : filter_(filter), out_(out), depth_limit_(depth_limit) {}
  void run(const GumboNode* root);

 private:
  struct Frame {
    const GumboVector* children;
    unsigned next;
    std::size_t open_index;  // the element this frame wrote, or kNone
  };
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  // The reference points into `opens_` and is invalidated by a push or pop, so fetch it again
  // after either.
  Open& parent() { return opens_.empty() ? root_ : opens_.back(); }
  void close_down_to(std::size_t index);
  void text(std::string_view value);
  void element(const GumboNode* node);
  void write_start_tag(const GumboNode* node, GumboTag tag);

  AttributeFilterState& filter_;
  std::string& out_;
  std::size_t depth_limit_;
  std::vector<Open> opens_;
  std::vector<Frame> frames_;
  // Stands for the place the fragment is written into. It matches the div context used by
  // FragmentTree, so top-level children are judged as the parser will see them.
  Open root_{GUMBO_TAG_DIV, 0};
};

// Writes end tags from the innermost outwards until `index` elements remain open. Closing a table
// this way also closes a tbody that was added inside it.
void Cleaner::close_down_to(std::size_t index) {
  while (opens_.size() > index) {
    const Open& open = opens_.back();
    out_ += "</";
    out_ += gumbo_normalized_tagname(open.tag);
    out_ += '>';
    opens_.pop_back();
  }
}

void Cleaner::text(std::string_view value) {
  Open& p = parent();
  // Entities are not decoded inside style, so its text must not take the ordinary escaping below.
  if (p.tag == GUMBO_TAG_STYLE) {
    append_raw_style_text(out_, value);
    p.has_child = true;
    return;
  }
  if (in_table_context(p.tag)) {
    // Text in a table outside its cells would be moved in front of the table when read again;
    // only blanks can stay.
    if (!only_white_space(value)) return;
  }
  // Input "<pre>", two line breaks and "x" reaches the tree with one break; writing two makes the
  // next parse give one again. Once anything is written inside, a break is no longer the first
  // character and needs no help.
  if (p.tag == GUMBO_TAG_PRE && !p.has_child && !value.empty() && value.front() == '\n') {
    // The parser drops a line break right after <pre>; write one more to keep the text's own.
    out_ += '\n';
  }
  append_escaped_text(out_, value);
  p.has_child = true;
}

// An attribute passes three gates in order: its name, the URL scheme for href and src, then the
// filter, which may keep, replace or remove the value. A src refused by its scheme never reaches
// the filter and so is not counted as a blocked image.
void Cleaner::write_start_tag(const GumboNode* node, GumboTag tag) {
  std::string_view name = gumbo_normalized_tagname(tag);
  out_ += '<';
  out_ += name;
  const GumboVector& attributes = node->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
    std::string_view attr_name = attribute->name;
    if (!attribute_allowed(tag, attr_name)) continue;
    std::string_view value = attribute->value;
    if ((attr_name == "href" || attr_name == "src") && !url_scheme_allowed(value)) continue;
    AttributeVerdict verdict = html_attribute_filter(filter_, name, attr_name, value);
    if (verdict.kind == AttributeVerdict::Kind::remove) continue;
    out_ += ' ';
    out_ += attr_name;
    out_ += "=\"";
    append_escaped_attribute(out_, verdict.kind == AttributeVerdict::Kind::replace ? verdict.value : value);
    out_ += '"';
  }
  // `rel` is in no allow-list, so one from the message has already been dropped and the attribute
  // cannot appear twice.
  if (tag == GUMBO_TAG_A) {
    out_ += " rel=\"noopener noreferrer\"";
  }
  out_ += '>';
}

// Decides between writing the element and letting its children take its place. Either way the
// children are queued as a frame, not visited here; script and void elements queue nothing.
void Cleaner::element(const GumboNode* node) {
  const GumboElement& e = node->v.element;
  GumboTag tag = e.tag;
  if (tag == GUMBO_TAG_SCRIPT) return;  // removed with its content, in any namespace
  // SVG and MathML elements fail the namespace test even when they share a name with an allowed
  // HTML tag.
  bool keep = e.tag_namespace == GUMBO_NAMESPACE_HTML && kFacts.has(tag, kAllowed);
  if (keep) {
    Open* p = &parent();
    // An added tbody has no frame of its own to end it. It stays open for further rows and is
    // closed when a sibling such as a thead does not fit, after which the table is asked instead.
    if (p->synthetic && !child_fits(*p, tag)) {
      close_down_to(opens_.size() - 1);
      p = &parent();
    }
    keep = child_fits(*p, tag);
    // Past the depth limit elements give way to their content. Bounding the output, not only
    // the parser's input, keeps a second cleaning from cutting anything the first one wrote.
    bool needs_section = p->tag == GUMBO_TAG_TABLE && tag == GUMBO_TAG_TR;
    // The number of open entries the element would add: none for a void element, two for a tr that
    // needs its tbody. With a limit of 100 and 99 open, a div still fits, but a tr directly in a
    // table does not.
    std::size_t room = kFacts.has(tag, kVoidElement) ? 0 : (needs_section ? 2 : 1);
    if (opens_.size() + room > depth_limit_) keep = false;
    if (keep && needs_section) {
      out_ += "<tbody>";
      p->has_child = true;
      opens_.push_back(Open{GUMBO_TAG_TBODY, context_inside(p->context, GUMBO_TAG_TBODY), true});
      // The push may have moved the vector's storage, so the old pointer must not be used again.
      p = &parent();
    }
    if (keep) {
      p->has_child = true;
      // Computed before the push below, while `p` still points to the parent.
      std::uint8_t context = context_inside(p->context, tag);
      write_start_tag(node, tag);
      if (kFacts.has(tag, kVoidElement)) return;
      opens_.push_back(Open{tag, context});
      frames_.push_back(Frame{&e.children, 0, opens_.size() - 1});
      return;
    }
  }
  // Not kept: its children take its place.
  frames_.push_back(Frame{&e.children, 0, kNone});
}

void Cleaner::run(const GumboNode* root) {
  if (root == nullptr || node_children(root) == nullptr) return;
  frames_.push_back(Frame{node_children(root), 0, kNone});
  while (!frames_.empty()) {
    // element() may push a frame and invalidate this reference, so `next` is advanced before the
    // call and the frame is not touched after it.
    Frame& frame = frames_.back();
    if (frame.next >= frame.children->length) {
      // The end tag is written only now, once the children are done; a refused element has kNone
      // and writes nothing.
      if (frame.open_index != kNone) close_down_to(frame.open_index);
      frames_.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        text(child->v.text.text);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        element(child);
        break;
      default:
        break;  // comments and anything else are dropped
    }
  }
  close_down_to(0);
}

// Changes ASCII letters only and keeps the length, so UTF-8 bytes survive and offsets in the
// result match those in the input.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view strip_angle_brackets(std::string_view key) {
  while (!key.empty() && (key.front() == '<' || key.front() == '>')) key.remove_prefix(1);
  while (!key.empty() && (key.back() == '<' || key.back() == '>')) key.remove_suffix(1);
  return key;
}

// Without the cast, bytes from 0x80 up could be negative as plain char and would count as blanks.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The host part of a special URL after its scheme must be present and valid.
bool special_authority_valid(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size() && (rest[i] == '/' || rest[i] == '\\')) ++i;
  std::size_t end = rest.find_first_of("/\\?#", i);
  std::string_view authority = rest.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
  // The last @ ends the user information, so in a@b@host the name tested is host.
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    // Refuses a bracket that is never closed and the empty "[]".
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : host.substr(1, close - 1)) {
      if (!(ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.')) {
        return false;
      }
    }
    std::string_view after = host.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else {
    // Splitting at the last colon leaves any earlier one in the host, where the character test
    // refuses it: a:b:80 gives the host a:b. A trailing colon gives an empty port, which is
    // accepted.
    std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    for (char c : host) {
      if (static_cast<unsigned char>(c) <= 0x20 ||
          std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos) {
        return false;
      }
    }
  }
  // Five digits reach at most 99999, so the sum below cannot overflow before it is compared with
  // 65535. Leading zeros count towards the five.
  if (port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (!ascii_digit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

}  // namespace

// Normalises the value as a browser's URL parser does before looking at the scheme: blanks and
// control characters go from both ends, and tabs and line breaks from anywhere. A line break
// inside "http" therefore does not hide the scheme. Values without a scheme are refused, because a
// message has no base address to resolve them against.
bool url_scheme_allowed(std::string_view value) {
  while (!value.empty() && is_c0_or_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_c0_or_space(value.back())) value.remove_suffix(1);
  std::string url;
  url.reserve(value.size());
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') url += c;
  }
  if (url.empty() || !ascii_alpha(url.front())) return false;
  std::size_t i = 1;
  while (i < url.size() &&
         (ascii_alpha(url[i]) || ascii_digit(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  // images/a.png stops at the slash and a.png runs to the end; neither has a colon there, so both
  // are refused.
  if (i >= url.size() || url[i] != ':') return false;  // relative
  std::string scheme = ascii_lower(std::string_view(url).substr(0, i));
  std::string_view rest = std::string_view(url).substr(i + 1);
  if (scheme == "http" || scheme == "https") return special_authority_valid(rest);
  return scheme == "mailto" || scheme == "data" || scheme == "cid";
}

// Hands out the next piece between semicolons, skipping those that contain a refused construct.
// Matching is done on a lower-case copy, while the piece returned is a view of the original text
// with its case intact.
std::optional<std::string_view> StyleDeclarations::style_declarations_next() {
  while (!done_) {
    std::size_t semicolon = rest_.find(';');
    std::string_view piece = rest_.substr(0, semicolon);
    if (semicolon == std::string_view::npos) {
      // The text after the last semicolon is still a piece, even when empty: "color:red;" yields
      // "color:red" and then an empty one, which is how the trailing semicolon survives the join.
      done_ = true;
      rest_ = {};
    } else {
      rest_.remove_prefix(semicolon + 1);
    }
    std::string lower = ascii_lower(piece);
    if (lower.find("url(") == std::string::npos && lower.find("expression(") == std::string::npos &&
        lower.find("@import") == std::string::npos) {
      return piece;
    }
  }
  return std::nullopt;
}

std::string style_value_clean(std::string_view value) {
  std::string out;
  StyleDeclarations pieces(value);
  // Testing `out` for emptiness would not do: in ";color:red" the first piece is empty, and its
  // separator would be lost.
  bool first = true;
  while (auto piece = pieces.style_declarations_next()) {
    if (!first) out += ';';
    out += *piece;
    first = false;
  }
  return out;
}

AttributeVerdict html_attribute_filter(AttributeFilterState& state, std::string_view element,
                                       std::string_view attribute, std::string_view value) {
  using Kind = AttributeVerdict::Kind;
  // Comes before the element test because style is accepted on each allowed tag.
  if (attribute == "style") {
    return AttributeVerdict{Kind::replace, style_value_clean(value)};
  }
  if (element != "img" || attribute != "src") {
    return AttributeVerdict{};
  }
  // Two forms are kept: the lower-case one for comparing prefixes, and the trimmed one for
  // recording a remote address, whose path may depend on case.
  std::string_view trimmed = trim_white_space(value);
  std::string lower = ascii_lower(trimmed);
  if (lower.size() >= 4 && starts_with(lower, "cid:")) {
    // The lookup key is lower case and without angle brackets, so the map must be keyed the same
    // way: cid:<Logo@Mail> looks up logo@mail. An unknown id removes the src without counting as
    // blocked.
    std::string key(strip_angle_brackets(std::string_view(lower).substr(4)));
    if (state.images != nullptr) {
      auto found = state.images->find(key);
      if (found != state.images->end()) return AttributeVerdict{Kind::replace, found->second};
    }
    return AttributeVerdict{Kind::remove, {}};
  }
  if (lower.size() >= 11 && starts_with(lower, "data:image/")) {
    return AttributeVerdict{};
  }
  // Counts each src that gets this far, including those replaced by a placeholder and repeats of
  // one address.
  ++state.blocked;
  if (state.remote == RemoteImages::placeholder && (starts_with(lower, "https://") || starts_with(lower, "http://"))) {
    std::string address(trimmed);
    // An address gets its index in `addresses` on first sight and reuses it later. Sources A, B, A
    // become 0, 1, 0, with two addresses stored and three images blocked.
    auto [it, added] = state.numbers.try_emplace(address, state.addresses.size());
    if (added) state.addresses.push_back(std::move(address));
    return AttributeVerdict{Kind::replace, std::string(kRemotePlaceholderPrefix) + std::to_string(it->second)};
  }
  return AttributeVerdict{Kind::remove, {}};
}

CleanedHtml message_html_clean(std::string_view html, const InlineImageMap& images, RemoteImages remote,
                               const HtmlCleanLimits& limits) {
  CleanedHtml result;
  std::optional<std::string> guarded = html_nesting_guard(html, limits.nesting);
  // The tree's nodes point into this text, so `guarded` is declared outside the block below and
  // outlives the tree.
  std::string_view input = guarded ? std::string_view(*guarded) : html;
  AttributeFilterState state;
  state.images = &images;
  state.remote = remote;
  {
    FragmentTree tree(input, limits.memory);
    // A starting size to limit regrowth, not a bound: escaping and added tags can make the output
    // longer than the input.
    result.fragment.reserve(input.size());
    if (tree.exhausted()) {
      // Markup the parser cannot hold within its memory: only its text is shown.
      append_escaped_text(result.fragment, markup_text(input));
    } else {
      Cleaner(state, result.fragment, limits.depth).run(tree.root());
    }
  }
  // After an exhausted parse the cleaner has not run, so the count is 0 and the address list is
  // empty.
  result.blocked_images = state.blocked;
  result.remote_addresses = std::move(state.addresses);
  return result;
}

}  // namespace mervok::html
