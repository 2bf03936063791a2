#include "engine/html/nesting_guard.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace mervok::html {

namespace {

// What the model needs to know of a tag name.
enum Flag : std::uint32_t {
  kVoid = 1 << 0,
  kClosesP = 1 << 1,          // its start tag closes an open p
  kScopeBoundary = 1 << 2,    // ends the search for a p, and for the end tag of a block
  kPhrasing = 1 << 3,         // not special: crossed when an inline end tag looks for its element
  kListTransparent = 1 << 4,  // crossed when an li, dd or dt looks for an open one
  kHeading = 1 << 5,
  kRawText = 1 << 6,
  kPlaintext = 1 << 7,
  kForeignRoot = 1 << 8,
  kIntegration = 1 << 9,  // foreign element whose children are HTML again
  kTableRoot = 1 << 11,
  kSection = 1 << 12,  // tbody, thead, tfoot
  kRow = 1 << 13,
  kCell = 1 << 14,
  kTablePart = 1 << 15,  // ignored outside a table
  kLi = 1 << 16,
  kDdDt = 1 << 17,
  kP = 1 << 18,
  kTemplateOrHtml = 1 << 20,
  kFormatting = 1 << 21,  // kept in the list of active formatting elements
  kMarker = 1 << 22,      // opens a new level of that list
  kReopened = 1 << 23,    // a new one first closes an open one of its name (a, nobr)
};

constexpr std::uint64_t fnv(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : name) {
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return h;
}

struct NameFlags {
  std::string_view name;
  std::uint32_t flags;
};

constexpr std::uint32_t kInline = kPhrasing | kListTransparent;

constexpr NameFlags kNames[] = {
    {"area", kVoid},
    {"base", kVoid},
    {"basefont", kVoid},
    {"bgsound", kVoid},
    {"br", kVoid},
    {"col", kVoid | kTablePart},
    {"embed", kVoid},
    {"frame", kVoid},
    {"hr", kVoid | kClosesP},
    {"img", kVoid},
    {"image", kVoid},
    {"input", kVoid},
    {"keygen", kVoid},
    {"link", kVoid},
    {"meta", kVoid},
    {"param", kVoid},
    {"source", kVoid},
    {"track", kVoid},
    {"wbr", kVoid},
    {"menuitem", 0},
    {"isindex", kVoid},
    {"address", kClosesP | kListTransparent},
    {"article", kClosesP},
    {"aside", kClosesP},
    {"blockquote", kClosesP},
    {"center", kClosesP},
    {"details", kClosesP},
    {"dialog", kClosesP},
    {"dir", kClosesP},
    {"div", kClosesP | kListTransparent},
    {"dl", kClosesP},
    {"fieldset", kClosesP},
    {"figcaption", kClosesP},
    {"figure", kClosesP},
    {"footer", kClosesP},
    {"header", kClosesP},
    {"hgroup", kClosesP},
    {"main", kClosesP},
    {"menu", kClosesP},
    {"nav", kClosesP},
    {"ol", kClosesP},
    {"p", kClosesP | kListTransparent | kP},
    {"section", kClosesP},
    {"summary", kClosesP},
    {"ul", kClosesP},
    {"pre", kClosesP},
    {"listing", kClosesP},
    {"form", kClosesP},
    {"table", kClosesP | kScopeBoundary | kTableRoot},
    {"xmp", kClosesP | kRawText},
    {"plaintext", kClosesP | kPlaintext},
    {"li", kClosesP | kLi},
    {"dd", kClosesP | kDdDt},
    {"dt", kClosesP | kDdDt},
    {"h1", kClosesP | kHeading},
    {"h2", kClosesP | kHeading},
    {"h3", kClosesP | kHeading},
    {"h4", kClosesP | kHeading},
    {"h5", kClosesP | kHeading},
    {"h6", kClosesP | kHeading},
    {"applet", kScopeBoundary | kMarker},
    {"caption", kScopeBoundary | kMarker | kTablePart},
    {"html", kScopeBoundary | kTemplateOrHtml},
    {"td", kScopeBoundary | kMarker | kTablePart | kCell},
    {"th", kScopeBoundary | kMarker | kTablePart | kCell},
    {"marquee", kScopeBoundary | kMarker},
    {"object", kScopeBoundary | kMarker},
    {"template", kScopeBoundary | kMarker | kTemplateOrHtml},
    {"button", kScopeBoundary},
    {"mi", kScopeBoundary | kIntegration},
    {"mo", kScopeBoundary | kIntegration},
    {"mn", kScopeBoundary | kIntegration},
    {"ms", kScopeBoundary | kIntegration},
    {"mtext", kScopeBoundary | kIntegration},
    {"annotation-xml", kScopeBoundary | kIntegration},
    {"foreignobject", kScopeBoundary | kIntegration},
    {"desc", kScopeBoundary | kIntegration},
    {"title", kScopeBoundary | kIntegration | kRawText},
    {"tbody", kTablePart | kSection},
    {"thead", kTablePart | kSection},
    {"tfoot", kTablePart | kSection},
    {"tr", kTablePart | kRow},
    {"colgroup", kTablePart},
    {"script", kRawText},
    {"style", kRawText},
    {"iframe", kRawText},
    {"noembed", kRawText},
    {"noframes", kRawText},
    {"textarea", kRawText},
    {"svg", kForeignRoot},
    {"math", kForeignRoot},
    {"body", 0},
    {"head", 0},
    {"select", 0},
    {"frameset", 0},
    {"noscript", 0},
    {"optgroup", 0},
    {"option", 0},
    {"a", kInline | kFormatting | kReopened},
    {"abbr", kInline},
    {"acronym", kInline},
    {"b", kInline | kFormatting},
    {"bdi", kInline},
    {"bdo", kInline},
    {"big", kInline | kFormatting},
    {"blink", kInline},
    {"cite", kInline},
    {"code", kInline | kFormatting},
    {"data", kInline},
    {"del", kInline},
    {"dfn", kInline},
    {"em", kInline | kFormatting},
    {"font", kInline | kFormatting},
    {"i", kInline | kFormatting},
    {"ins", kInline},
    {"kbd", kInline},
    {"label", kInline},
    {"mark", kInline},
    {"nobr", kInline | kFormatting | kReopened},
    {"q", kInline},
    {"rb", kInline},
    {"rp", kInline},
    {"rt", kInline},
    {"rtc", kInline},
    {"ruby", kInline},
    {"s", kInline | kFormatting},
    {"samp", kInline},
    {"small", kInline | kFormatting},
    {"span", kInline},
    {"strike", kInline | kFormatting},
    {"strong", kInline | kFormatting},
    {"sub", kInline},
    {"sup", kInline},
    {"time", kInline},
    {"tt", kInline | kFormatting},
    {"u", kInline | kFormatting},
    {"var", kInline},
    {"audio", kInline},
    {"video", kInline},
    {"canvas", kInline},
    {"map", kInline},
    {"output", kInline},
    {"progress", kInline},
    {"meter", kInline},
    {"datalist", kInline},
};

// Open addressing over the name hashes; names that are not in the table are unknown elements,
// which the parser treats like phrasing content.
class NameTable {
 public:
  constexpr NameTable() {
    for (const auto& entry : kNames) {
      std::uint64_t h = fnv(entry.name);
      std::size_t i = h % kSlots;
      while (slots_[i].hash != 0) {
        i = (i + 1) % kSlots;
      }
      slots_[i] = Slot{h, entry.flags};
    }
  }
  std::uint32_t find(std::uint64_t h) const {
    for (std::size_t i = h % kSlots;; i = (i + 1) % kSlots) {
      if (slots_[i].hash == h) {
        return slots_[i].flags;
      }
      if (slots_[i].hash == 0) {
        return kInline;
      }
    }
  }

 private:
  static constexpr std::size_t kSlots = 512;
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t flags = 0;
  };
  std::array<Slot, kSlots> slots_{};
};

constexpr NameTable kTable{};

// Searches for an element to close look this many entries deep at most, so every tag costs
// constant time; a match further down is simply not closed, which only overcounts.
constexpr std::size_t kSearchDepth = 16;

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

struct Entry {
  std::uint64_t hash;
  std::uint32_t flags;
  bool kept;
  bool foreign;  // a foreign element whose children are foreign content too
};

struct Tag {
  std::size_t end = 0;  // one past the '>' (or the text's end)
  std::uint64_t hash = 0;
  std::uint32_t flags = 0;
  std::string_view name;
  bool self_closing = false;
  bool complete = false;
};

// Reads a tag from the letter after "<" or "</" as the tokenizer does: the name runs to white
// space, "/" or ">"; a quote opens a value only after "=".
Tag read_tag(std::string_view text, std::size_t name_start) {
  Tag tag;
  std::size_t i = name_start;
  std::uint64_t h = 1469598103934665603ull;
  while (i < text.size() && !tag_space(text[i]) && text[i] != '/' && text[i] != '>') {
    h = (h ^ static_cast<unsigned char>(ascii_lower(text[i]))) * 1099511628211ull;
    ++i;
  }
  tag.name = text.substr(name_start, i - name_start);
  tag.hash = h;
  tag.flags = kTable.find(h);
  while (i < text.size()) {
    char c = text[i];
    if (c == '>') {
      tag.self_closing = i > name_start && text[i - 1] == '/';
      tag.end = i + 1;
      tag.complete = true;
      return tag;
    }
    if (c == '=') {
      ++i;
      while (i < text.size() && tag_space(text[i])) ++i;
      if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        std::size_t close = text.find(text[i], i + 1);
        if (close == std::string_view::npos) break;
        i = close + 1;
      }
      continue;
    }
    ++i;
  }
  tag.end = text.size();
  return tag;
}

// Start of the end tag "</name" that closes raw text, or the text's end.
std::size_t raw_text_end(std::string_view text, std::size_t from, std::string_view name) {
  for (std::size_t i = text.find("</", from); i != std::string_view::npos; i = text.find("</", i + 1)) {
    std::size_t j = i + 2;
    if (j + name.size() > text.size()) break;
    bool same = true;
    for (std::size_t k = 0; k < name.size(); ++k) {
      if (ascii_lower(text[j + k]) != ascii_lower(name[k])) {
        same = false;
        break;
      }
    }
    std::size_t after = j + name.size();
    if (same && (after == text.size() || tag_space(text[after]) || text[after] == '/' || text[after] == '>')) {
      return i;
    }
  }
  return text.size();
}

// The active formatting elements since the last marker, counted by name. The parser reopens
// every one of them that is no longer open before the next text, so they add to the nesting
// even after their elements were closed implicitly.
struct FormattingLevel {
  std::vector<std::pair<std::uint64_t, std::size_t>> counts;
  std::size_t total = 0;

  std::size_t* find(std::uint64_t hash) {
    for (auto& [h, n] : counts) {
      if (h == hash) return &n;
    }
    return nullptr;
  }
};

class Guard {
 public:
  Guard(std::string_view text, std::size_t limit) : text_(text), limit_(limit) { levels_.emplace_back(); }

  std::optional<std::string> run();

 private:
  bool top_foreign() const {
    return !stack_.empty() && stack_.back().foreign && (stack_.back().flags & kIntegration) == 0;
  }
  void pop(std::size_t count);
  // Pops down to the nearest entry that `match` accepts, crossing only entries that `cross`
  // accepts; true when one was found.
  template <class Match, class Cross>
  bool pop_to(Match match, Cross cross);
  bool push(std::uint64_t hash, std::uint32_t flags, bool foreign_root, bool implied = false);
  void drop(std::size_t from, std::size_t to);
  void start_tag(std::size_t lt, const Tag& tag);
  void end_tag(std::size_t lt, const Tag& tag);
  void formatting_closed(std::uint64_t hash);

  std::string_view text_;
  std::size_t limit_;
  std::vector<Entry> stack_;
  std::vector<FormattingLevel> levels_;
  std::size_t formatting_ = 0;  // over all levels
  std::size_t kept_ = 0;
  std::size_t tables_ = 0;
  std::size_t foreign_ = 0;  // kept svg and math elements open
  std::size_t pos_ = 0;
  std::optional<std::string> out_;
  std::size_t copied_ = 0;
};

void Guard::pop(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& e = stack_.back();
    if (e.kept) {
      --kept_;
      if ((e.flags & kTableRoot) != 0 && !e.foreign) --tables_;
      if ((e.flags & kForeignRoot) != 0) --foreign_;
      if ((e.flags & kMarker) != 0 && !e.foreign && levels_.size() > 1) {
        formatting_ -= levels_.back().total;
        levels_.pop_back();
      }
    }
    stack_.pop_back();
  }
}

template <class Match, class Cross>
bool Guard::pop_to(Match match, Cross cross) {
  std::size_t n = stack_.size();
  for (std::size_t i = 0; i < n && i < kSearchDepth; ++i) {
    const Entry& e = stack_[n - 1 - i];
    if (match(e)) {
      pop(i + 1);
      return true;
    }
    if (!cross(e)) return false;
  }
  return false;
}

bool Guard::push(std::uint64_t hash, std::uint32_t flags, bool foreign_root, bool implied) {
  bool parent_foreign = top_foreign();
  bool kept = kept_ < limit_;
  if (kept && (flags & kFormatting) != 0 && !parent_foreign && formatting_ >= limit_) kept = false;
  if (!kept && implied) return false;
  if (!kept) {
    // Gumbo never sees a dropped tag, so it changes nothing of the context.
    Entry e{hash, 0, false, parent_foreign};
    stack_.push_back(e);
    return false;
  }
  bool foreign = foreign_root || parent_foreign;
  ++kept_;
  if ((flags & kTableRoot) != 0 && !foreign) ++tables_;
  if ((flags & kForeignRoot) != 0) ++foreign_;
  if (!foreign && (flags & kFormatting) != 0) {
    FormattingLevel& level = levels_.back();
    std::size_t* n = level.find(hash);
    if (n == nullptr) {
      level.counts.emplace_back(hash, 0);
      n = &level.counts.back().second;
    }
    ++*n;
    ++level.total;
    ++formatting_;
  }
  if (!foreign && (flags & kMarker) != 0) levels_.emplace_back();
  stack_.push_back(Entry{hash, flags, true, foreign});
  return true;
}

void Guard::formatting_closed(std::uint64_t hash) {
  FormattingLevel& level = levels_.back();
  std::size_t* n = level.find(hash);
  if (n != nullptr && *n > 0) {
    --*n;
    --level.total;
    --formatting_;
  }
}

void Guard::drop(std::size_t from, std::size_t to) {
  if (!out_) {
    out_.emplace();
    out_->reserve(text_.size());
  }
  out_->append(text_.substr(copied_, from - copied_));
  copied_ = to;
}

void Guard::start_tag(std::size_t lt, const Tag& tag) {
  std::uint32_t f = tag.flags;
  // A fragment parser never breaks out of foreign content: every tag there is foreign, and a
  // self-closing one stays empty.
  if (top_foreign()) {
    if (tag.self_closing) return;
    if (!push(tag.hash, f, false)) drop(lt, tag.end);
    return;
  }
  if ((f & kVoid) != 0) return;
  if ((f & kTablePart) != 0 && tables_ == 0) return;  // ignored outside a table
  auto scope_cross = [](const Entry& e) { return (e.flags & kScopeBoundary) == 0; };
  auto list_cross = [](const Entry& e) { return (e.flags & kListTransparent) != 0; };
  auto table_cross = [](const Entry& e) { return (e.flags & (kTableRoot | kTemplateOrHtml)) == 0; };
  if ((f & kClosesP) != 0) {
    pop_to([](const Entry& e) { return (e.flags & kP) != 0 && !e.foreign; }, scope_cross);
  }
  if ((f & kLi) != 0) pop_to([](const Entry& e) { return (e.flags & kLi) != 0; }, list_cross);
  if ((f & kDdDt) != 0) pop_to([](const Entry& e) { return (e.flags & kDdDt) != 0; }, list_cross);
  if ((f & kHeading) != 0 && !stack_.empty() && (stack_.back().flags & kHeading) != 0) pop(1);
  if ((f & kCell) != 0) pop_to([](const Entry& e) { return (e.flags & kCell) != 0; }, table_cross);
  if ((f & kRow) != 0) pop_to([](const Entry& e) { return (e.flags & kRow) != 0; }, table_cross);
  if ((f & kSection) != 0) pop_to([](const Entry& e) { return (e.flags & kSection) != 0; }, table_cross);
  if ((f & kReopened) != 0) formatting_closed(tag.hash);
  // Rows and cells directly in a table get their implied section and row.
  if ((f & (kRow | kCell)) != 0 && !stack_.empty() && (stack_.back().flags & kTableRoot) != 0) {
    push(fnv("tbody"), kTablePart | kSection, false, true);
  }
  if ((f & kCell) != 0 && !stack_.empty() && (stack_.back().flags & kSection) != 0) {
    push(fnv("tr"), kTablePart | kRow, false, true);
  }
  if (!push(tag.hash, f, (f & kForeignRoot) != 0)) {
    drop(lt, tag.end);
    return;
  }
  // Raw text is skipped only where it is sure to be raw text: inside svg or math a style or
  // title may be an element whose content is markup.
  if (stack_.back().foreign || foreign_ > 0) return;
  if ((f & kPlaintext) != 0) {
    pos_ = text_.size();
  } else if ((f & kRawText) != 0) {
    pos_ = raw_text_end(text_, tag.end, tag.name);
  }
}

void Guard::end_tag(std::size_t lt, const Tag& tag) {
  std::uint64_t h = tag.hash;
  std::uint32_t f = tag.flags;
  auto same = [h, f](const Entry& e) { return e.hash == h || ((f & kHeading) != 0 && (e.flags & kHeading) != 0); };
  // Remember whether the element it closes was one the parser never saw.
  bool matched_kept = true;
  std::size_t n = stack_.size();
  for (std::size_t i = 0; i < n && i < kSearchDepth; ++i) {
    if (same(stack_[n - 1 - i])) {
      matched_kept = stack_[n - 1 - i].kept;
      break;
    }
  }
  if ((f & kFormatting) != 0 && matched_kept) formatting_closed(h);
  bool found;
  if ((f & kPhrasing) != 0) {
    found = pop_to(same, [](const Entry& e) { return (e.flags & kPhrasing) != 0; });
  } else if ((f & (kTablePart | kTableRoot)) != 0) {
    found = pop_to(same, [](const Entry& e) { return (e.flags & (kTableRoot | kTemplateOrHtml)) == 0; });
  } else {
    found = pop_to(same, [](const Entry& e) { return (e.flags & kScopeBoundary) == 0; });
  }
  if (found && !matched_kept) drop(lt, tag.end);
}

std::optional<std::string> Guard::run() {
  std::string_view t = text_;
  while (pos_ < t.size()) {
    std::size_t lt = t.find('<', pos_);
    if (lt == std::string_view::npos || lt + 1 >= t.size()) break;
    char c = t[lt + 1];
    if (ascii_alpha(c)) {
      Tag tag = read_tag(t, lt + 1);
      pos_ = tag.end;
      if (!tag.complete) break;
      start_tag(lt, tag);
    } else if (c == '/' && lt + 2 < t.size() && ascii_alpha(t[lt + 2])) {
      Tag tag = read_tag(t, lt + 2);
      pos_ = tag.end;
      if (!tag.complete) break;
      end_tag(lt, tag);
    } else if (t.substr(lt, 4) == "<!--") {
      std::size_t close = t.find("-->", lt + 4);
      std::size_t bang = t.find("--!>", lt + 4);
      close = std::min(close == std::string_view::npos ? t.size() : close + 3,
                       bang == std::string_view::npos ? t.size() : bang + 4);
      // "<!-->" and "<!--->" end at once.
      if (t.substr(lt + 4, 1) == ">") {
        close = lt + 5;
      } else if (t.substr(lt + 4, 2) == "->") {
        close = lt + 6;
      }
      pos_ = close;
    } else if (c == '!' || c == '?' || c == '/') {
      std::size_t close = t.find('>', lt + 2);
      pos_ = close == std::string_view::npos ? t.size() : close + 1;
    } else {
      pos_ = lt + 1;
    }
  }
  if (out_) out_->append(t.substr(copied_));
  return std::move(out_);
}

}  // namespace

std::optional<std::string> html_nesting_guard(std::string_view text, std::size_t limit) {
  return Guard(text, limit).run();
}

}  // namespace mervok::html
