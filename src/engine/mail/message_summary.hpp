#pragma once
// One message as the message list shows it, and one folder's cached state: the records of the
// cache files and of the list answers.
//
// A summary is built as a `MessageSummary`, with every text and list its own value. The cache
// keeps it as a `CachedSummary` instead: the same fields, but all texts in one buffer. A large
// folder holds a hundred thousand of them for as long as the program runs, and twelve separate
// strings and vectors per message made the records twice the size of the folder's file.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mervok::mail {

struct MessageSummary {
  std::uint32_t uid = 0;
  std::string subject;
  std::string from_name;
  std::string from_address;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::string date;  // RFC 3339, or "" when no date is known
  bool seen = false;
  bool flagged = false;
  bool answered = false;
  std::uint32_t size = 0;
  bool has_attachments = false;
  bool important = false;
  std::vector<std::string> keywords;
  std::optional<std::string> message_id;
  std::optional<std::string> in_reply_to;
  std::vector<std::string> references;
  // Built by a header fetch that read Message-ID, In-Reply-To and References.
  bool thread_headers = false;
  // The server's arrival time; known only for summaries fetched in this run, never written.
  std::optional<std::string> internal_date;

  friend bool operator==(const MessageSummary&, const MessageSummary&) = default;
};

std::ostream& operator<<(std::ostream& out, const MessageSummary& summary);

namespace summary_bytes {

// Lengths and counts in a cached summary's buffer: 7 bits a byte, low bits first, so the short
// texts of a summary cost one byte each.
inline std::size_t read_length(const unsigned char*& p) {
  std::size_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const unsigned char byte = *p++;
    value |= static_cast<std::size_t>(byte & 0x7FU) << shift;
    if ((byte & 0x80U) == 0) return value;
  }
}

inline std::string_view read_text(const unsigned char*& p) {
  const std::size_t size = read_length(p);
  const auto* begin = reinterpret_cast<const char*>(p);
  p += size;
  return {begin, size};
}

}  // namespace summary_bytes

// The texts of one list of a cached summary, read in place.
class TextList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = const std::string_view&;

    iterator() = default;
    iterator(const unsigned char* next, std::size_t left) : next_(next), left_(left) { step(); }
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    iterator& operator++() {
      step();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      step();
      return before;
    }
    // Iterators of one list: the number of texts still to come tells them apart.
    friend bool operator==(const iterator& a, const iterator& b) { return a.left_ == b.left_ && a.done_ == b.done_; }

   private:
    void step() {
      if (left_ == 0) {
        done_ = true;
        return;
      }
      current_ = summary_bytes::read_text(next_);
      --left_;
      done_ = false;
    }
    const unsigned char* next_ = nullptr;
    std::size_t left_ = 0;
    bool done_ = true;
    std::string_view current_;
  };

  TextList() = default;
  TextList(const unsigned char* first, std::size_t count) : first_(first), count_(count) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  iterator begin() const { return count_ == 0 ? end() : iterator(first_, count_); }
  iterator end() const { return {}; }
  std::vector<std::string> vector() const;

  friend bool operator==(const TextList& a, const std::vector<std::string>& b);
  friend bool operator==(const TextList& a, const TextList& b);

 private:
  const unsigned char* first_ = nullptr;
  std::size_t count_ = 0;
};

std::ostream& operator<<(std::ostream& out, const TextList& list);

// The texts of a summary in one read of its buffer.
struct SummaryTexts {
  std::string_view date;
  std::string_view subject;
  std::string_view from_name;
  std::string_view from_address;
  TextList to;
  TextList cc;
  TextList keywords;
  std::optional<std::string_view> message_id;
  std::optional<std::string_view> in_reply_to;
  TextList references;
  std::optional<std::string_view> internal_date;
};

// Borrowed texts to store into a cached summary.
struct SummaryTextsIn {
  std::string_view date;
  std::string_view subject;
  std::string_view from_name;
  std::string_view from_address;
  std::span<const std::string> to;
  std::span<const std::string> cc;
  std::span<const std::string> keywords;
  std::optional<std::string_view> message_id;
  std::optional<std::string_view> in_reply_to;
  std::span<const std::string> references;
  std::optional<std::string_view> internal_date;
};

// The buffer of a cached summary's texts: lengths and bytes in a fixed order. A buffer is never
// changed once written (new texts get a new one), so copies share it: a flush copies a whole
// folder's records under the map lock and writes the file from the copy after releasing it.
// The share count sits in front of the bytes, so a record holds one pointer and a buffer one
// allocation.
class SummaryBytes {
 public:
  SummaryBytes() = default;
  // Room for `size` bytes, to be filled through writable() before the buffer is copied.
  static SummaryBytes allocate(std::size_t size);
  SummaryBytes(const SummaryBytes& other) noexcept;
  SummaryBytes& operator=(const SummaryBytes& other) noexcept;
  SummaryBytes(SummaryBytes&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SummaryBytes& operator=(SummaryBytes&& other) noexcept;
  ~SummaryBytes() { release(); }

  unsigned char* writable();
  const unsigned char* data() const;
  std::size_t size() const;

  // Equal texts give equal bytes: one encoding per set of texts.
  friend bool operator==(const SummaryBytes& a, const SummaryBytes& b);

 private:
  void release() noexcept;
  // The share count, then the bytes; null when every text is empty, every list empty and
  // every optional text absent.
  unsigned char* block_ = nullptr;
};

// A summary as the folder cache keeps it. The numbers and marks are members that the merges
// and the mark operations change in place; the texts are read through the accessors and
// replaced as a whole (they change only when a message's summary is fetched again, and its
// keywords when they are set).
class CachedSummary {
 public:
  CachedSummary() = default;
  // Implicit: a summary goes into the cache as it is, and tests build lists of them.
  CachedSummary(const MessageSummary& summary);

  std::uint32_t uid = 0;
  std::uint32_t size = 0;
  bool seen = false;
  bool flagged = false;
  bool answered = false;
  bool has_attachments = false;
  bool important = false;
  bool thread_headers = false;

  SummaryTexts texts() const;
  // The date comes first in the buffer: the list answers sort by it.
  std::string_view date() const {
    const unsigned char* p = bytes_.data();
    return summary_bytes::read_text(p);
  }
  std::string_view subject() const { return texts().subject; }
  std::string_view from_name() const { return texts().from_name; }
  std::string_view from_address() const { return texts().from_address; }
  TextList to() const { return texts().to; }
  TextList cc() const { return texts().cc; }
  TextList keywords() const { return texts().keywords; }
  std::optional<std::string_view> message_id() const { return texts().message_id; }
  std::optional<std::string_view> in_reply_to() const { return texts().in_reply_to; }
  TextList references() const { return texts().references; }
  std::optional<std::string_view> internal_date() const { return texts().internal_date; }

  void set_texts(const SummaryTextsIn& texts);
  void set_keywords(const std::vector<std::string>& keywords);
  // The whole summary as separate values again.
  MessageSummary summary() const;
  // Changes any field through a separate copy: for rare changes of the texts.
  template <class Change>
  void edit(Change&& change) {
    MessageSummary copy = summary();
    std::forward<Change>(change)(copy);
    *this = CachedSummary(copy);
  }

  friend bool operator==(const CachedSummary&, const CachedSummary&) = default;

 private:
  SummaryBytes bytes_;
};

std::ostream& operator<<(std::ostream& out, const CachedSummary& summary);

// One folder's cached state, also the content of its cache file. `messages` is in ascending
// UID order with at most one summary per UID; it may hold fewer summaries than `present`.
struct FolderCache {
  std::optional<std::uint32_t> uid_validity;  // none: never refreshed (or the file was unusable)
  std::uint32_t present = 0;                  // messages not marked \Deleted at the last refresh
  std::vector<CachedSummary> messages;

  friend bool operator==(const FolderCache&, const FolderCache&) = default;
};

std::ostream& operator<<(std::ostream& out, const FolderCache& cache);

}  // namespace mervok::mail
