/*
 * Runs a gumbo parse with its allocations served from the tree's arena, and turns an arena that
 * reaches its limit into an exhausted tree through setjmp and longjmp.
 */
#include "engine/html/gumbo_tree.hpp"

#include <algorithm>
#include <csetjmp>

namespace mervok::html {

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargestBlock = 4 * 1024 * 1024;

void* arena_allocate(void* userdata, std::size_t size) { return static_cast<GumboArena*>(userdata)->allocate(size); }

void arena_free(void*, void*) {}

}  // namespace

void* GumboArena::allocate(std::size_t size) {
  // Rounds up to a multiple of kAlign so that the next pointer stays aligned; with 16, a request
  // for 20 takes 32 and a request for 0 takes 16.
  size = (std::max<std::size_t>(size, 1) + kAlign - 1) & ~(kAlign - 1);
  // The tail of the previous block is abandoned. For small requests the blocks run 64, 64, 128,
  // 256 KB, up to 4 MB; a larger request gets a block of its own size.
  if (size > left_) {
    // Blocks grow with the arena, so a large parse needs few of them.
    std::size_t block = std::clamp(reserved_, kFirstBlock, kLargestBlock);
    block = std::max(block, size);
    if (reserved_ + block > limit_) std::longjmp(parse_start, 1);
    blocks_.push_back(Block{std::make_unique<std::byte[]>(block), block});
    next_ = blocks_.back().bytes.get();
    left_ = block;
    reserved_ += block;
  }
  void* out = next_;
  next_ += size;
  left_ -= size;
  return out;
}

FragmentTree::FragmentTree(std::string_view text, std::size_t memory_limit)
    : arena_(std::make_unique<GumboArena>(memory_limit)) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = arena_allocate;
  options.deallocator = arena_free;
  options.userdata = arena_.get();
  options.max_errors = 0;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  if (setjmp(arena_->parse_start) == 0) {
    output_ = gumbo_parse_with_options(&options, text.data(), text.size());
  } else {
    output_ = nullptr;
    exhausted_ = true;
  }
}

}  // namespace mervok::html
