#pragma once
// Gumbo parses into memory of its own arena, released in one go when the tree goes away.
// gumbo_destroy_output is never called: it frees the tree recursively and overflows the stack
// on deeply nested input.

#include <csetjmp>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include <gumbo.h>

namespace mervok::html {

// Memory one parse may take. Gumbo's tree is a few times its input, but markup that makes the
// parser reopen formatting elements before every piece of text (dozens of distinct <i> left
// open, then one paragraph after another) grows it without bound: 70 KB can take 400 MB.
inline constexpr std::size_t kHtmlParseMemoryLimit = 256 * 1024 * 1024;

// A bump allocator for one parse. Gumbo frees and grows its buffers often; freed memory is
// simply kept until the arena goes, which at most doubles what the final tree holds.
class GumboArena {
 public:
  explicit GumboArena(std::size_t limit) : limit_(limit) {}
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;

  // Past the limit this jumps back to where the parse started (gumbo cannot fail an
  // allocation); gumbo is C and keeps nothing outside the arena, so nothing is left behind.
  void* allocate(std::size_t size);
  std::size_t reserved_bytes() const { return reserved_; }

  std::jmp_buf parse_start;

 private:
  std::size_t limit_;
  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size = 0;
  };
  std::vector<Block> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t reserved_ = 0;
};

// The fragment tree of one text parsed in the context of an HTML `div`. Error records are not
// kept (they cost a third of the parse). The text must outlive the tree: nodes point into it.
class FragmentTree {
 public:
  explicit FragmentTree(std::string_view text, std::size_t memory_limit = kHtmlParseMemoryLimit);
  FragmentTree(const FragmentTree&) = delete;
  FragmentTree& operator=(const FragmentTree&) = delete;

  // The fragment's parent: an `html` element whose children are the fragment.
  const GumboNode* root() const { return output_ != nullptr ? output_->root : nullptr; }
  // The parse needed more than its memory limit and was abandoned: there is no tree.
  bool exhausted() const { return exhausted_; }
  std::size_t arena_bytes() const { return arena_->reserved_bytes(); }

 private:
  std::unique_ptr<GumboArena> arena_;
  GumboOutput* output_ = nullptr;
  bool exhausted_ = false;
};

// The children of an element or template node, or none for any other node.
inline const GumboVector* node_children(const GumboNode* node) {
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
    return &node->v.element.children;
  }
  return nullptr;
}

}  // namespace mervok::html
