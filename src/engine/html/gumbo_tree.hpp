#pragma once
// Gumbo parses into memory of its own arena, released in one go when the tree goes away.
// gumbo_destroy_output is never called: it frees the tree recursively and overflows the stack
// on deeply nested input.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include <gumbo.h>

namespace mervok::html {

// A bump allocator for one parse. Gumbo frees and grows its buffers often; freed memory is
// simply kept until the arena goes, which at most doubles what the final tree holds.
class GumboArena {
 public:
  GumboArena() = default;
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;

  void* allocate(std::size_t size);
  std::size_t reserved_bytes() const { return reserved_; }

 private:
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
  explicit FragmentTree(std::string_view text);
  FragmentTree(const FragmentTree&) = delete;
  FragmentTree& operator=(const FragmentTree&) = delete;

  // The fragment's parent: an `html` element whose children are the fragment.
  const GumboNode* root() const { return output_ != nullptr ? output_->root : nullptr; }
  std::size_t arena_bytes() const { return arena_->reserved_bytes(); }

 private:
  std::unique_ptr<GumboArena> arena_;
  GumboOutput* output_ = nullptr;
};

// The children of an element or template node, or none for any other node.
inline const GumboVector* node_children(const GumboNode* node) {
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
    return &node->v.element.children;
  }
  return nullptr;
}

}  // namespace mervok::html
