/*
 * Parses an HTML body and walks its tree in document order, turning elements into breaks and gaps
 * and text nodes into characters. The walk decides what each element means for the layout, and the
 * writer holds breaks and spaces back until a visible character follows. Because of that delay,
 * adjacent blocks do not pile up empty lines, and the result neither starts nor ends with a
 * newline. Markup that is too deep is thinned out before parsing, and a parse that runs out of
 * memory falls back to stripping tags.
 */
#include "engine/html/html_text.hpp"

#include <optional>
#include <vector>

#include "engine/html/gumbo_tree.hpp"
#include "engine/html/html_escape.hpp"

namespace mervok::html {

namespace {

// Elements whose whole subtree is left out: the walk does not descend into them.
bool skipped(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
      return true;
    default:
      return false;
  }
}

// Elements that start and end on a line of their own. Table cells are absent because they share
// their row's line, and br is handled separately in the walk.
bool block(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_HTML:
      return true;
    default:
      return false;
  }
}

class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  // Asks for at least one break without adding to those pending, so several blocks closing
  // together still give one newline.
  void line_break() {
    trim_trailing_spaces();
    if (!out_.empty() && pending_breaks_ < 1) pending_breaks_ = 1;
    space_ = false;
  }
  // Adds to the pending breaks, unlike line_break, so two br elements in a row leave an empty
  // line. Before any output there is nothing to separate and the break is dropped.
  void hard_break() {
    trim_trailing_spaces();
    if (!out_.empty() || pending_breaks_ > 0) ++pending_breaks_;
    space_ = false;
  }
  // Separates a cell from text already on the line: cells "a" and "b" give "a b". The first cell
  // of a row gets no gap, as the row's break is still pending.
  void cell_gap() {
    if (!out_.empty() && out_.back() != '\n' && pending_breaks_ == 0) space_ = true;
  }
  void text(std::string_view value, bool preformatted) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      char c = value[i];
      bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
      if (preformatted) {
        if (c == '\n') {
          hard_break();
          continue;
        }
        put(c);
        continue;
      }
      if (blank) {
        // A run of blanks only sets the flag, so it becomes one space at most, and none at the
        // start of the output.
        if (!out_.empty() || pending_breaks_ > 0) space_ = true;
        continue;
      }
      put(c);
    }
  }

 private:
  void put(char c) {
    if (pending_breaks_ > 0) {
      // Pending breaks win over a pending space, so a new line does not begin with collapsed white
      // space. At most two newlines are written: three br elements still give one empty line.
      if (!out_.empty()) out_.append(std::min(pending_breaks_, 2), '\n');
      pending_breaks_ = 0;
      space_ = false;
    } else if (space_) {
      out_ += ' ';
      space_ = false;
    }
    out_ += c;
  }
  // Only preformatted text can leave spaces at the end, since a collapsed space is written
  // together with the character after it.
  void trim_trailing_spaces() {
    while (!out_.empty() && out_.back() == ' ') out_.pop_back();
  }

  std::string& out_;
  int pending_breaks_ = 0;
  bool space_ = false;
};

}  // namespace

std::string html_to_text(std::string_view html, std::size_t nesting_limit) {
  // Empty when the guard dropped no tag. Otherwise it owns the text that input views, so it must
  // stay alive while input is used.
  std::optional<std::string> guarded = html_nesting_guard(html, nesting_limit);
  std::string_view input = guarded ? std::string_view(*guarded) : html;
  FragmentTree tree(input);
  if (tree.exhausted()) return markup_text(input);
  std::string out;
  const GumboNode* root = tree.root();
  if (root == nullptr || node_children(root) == nullptr) return out;
  TextWriter writer(out);
  struct Frame {
    const GumboNode* node;
    unsigned next;
    bool pre;
  };
  // An explicit stack keeps deep markup from using up the call stack.
  std::vector<Frame> frames;
  frames.push_back(Frame{root, 0, false});
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const GumboVector* children = node_children(frame.node);
    if (frame.next >= children->length) {
      GumboTag tag = frame.node->v.element.tag;
      if (block(tag)) writer.line_break();
      frames.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children->data[frame.next++]);
    // Copied out because the push_back below may move the frames and leave the reference dangling.
    bool pre = frame.pre;
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        writer.text(child->v.text.text, pre);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        GumboTag tag = child->v.element.tag;
        if (skipped(tag)) break;
        if (tag == GUMBO_TAG_BR) {
          writer.hard_break();
          break;
        }
        // One break ends the current line and the second leaves an empty one, so "a<p>b" becomes
        // "a", an empty line, then "b".
        if (tag == GUMBO_TAG_P) {
          writer.line_break();
          writer.hard_break();
        } else if (block(tag)) {
          writer.line_break();
        } else if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
          writer.cell_gap();
        }
        // Elements nested in a pre inherit its white space handling.
        frames.push_back(Frame{child, 0, pre || tag == GUMBO_TAG_PRE});
        break;
      }
      default:
        break;
    }
  }
  return out;
}

}  // namespace mervok::html
