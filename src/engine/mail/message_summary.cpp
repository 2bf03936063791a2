#include "engine/mail/message_summary.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "engine/mail/cache_file.hpp"

namespace mervok::mail {
namespace {

// A summary without any text: every length, count and optional text reads as zero.
constexpr std::size_t kFieldCount = 11;
constexpr unsigned char kNoTexts[kFieldCount] = {};

// Counts the bytes of a buffer (out null), or writes them.
class Encoder {
 public:
  explicit Encoder(unsigned char* out) : out_(out) {}

  void length(std::size_t value) {
    do {
      auto byte = static_cast<unsigned char>(value & 0x7FU);
      value >>= 7;
      if (value != 0) byte |= 0x80U;
      put(byte);
    } while (value != 0);
  }
  void text(std::string_view t) {
    length(t.size());
    raw(t);
  }
  // Absent is 0; a text is its length plus one.
  void optional_text(const std::optional<std::string_view>& t) {
    if (!t) {
      length(0);
      return;
    }
    length(t->size() + 1);
    raw(*t);
  }
  void list(std::span<const std::string> items) {
    length(items.size());
    for (const std::string& item : items) text(item);
  }
  std::size_t size() const { return size_; }

 private:
  void raw(std::string_view t) {
    if (out_ != nullptr && !t.empty()) std::memcpy(out_ + size_, t.data(), t.size());
    size_ += t.size();
  }
  void put(unsigned char byte) {
    if (out_ != nullptr) out_[size_] = byte;
    ++size_;
  }
  unsigned char* out_;
  std::size_t size_ = 0;
};

// The buffer's order: the date first, for the sort of the list answers.
void encode(Encoder& e, const SummaryTextsIn& t) {
  e.text(t.date);
  e.text(t.subject);
  e.text(t.from_name);
  e.text(t.from_address);
  e.list(t.to);
  e.list(t.cc);
  e.list(t.keywords);
  e.optional_text(t.message_id);
  e.optional_text(t.in_reply_to);
  e.list(t.references);
  e.optional_text(t.internal_date);
}

std::optional<std::string_view> read_optional(const unsigned char*& p) {
  const std::size_t marker = summary_bytes::read_length(p);
  if (marker == 0) return std::nullopt;
  const auto* begin = reinterpret_cast<const char*>(p);
  p += marker - 1;
  return std::string_view(begin, marker - 1);
}

TextList read_list(const unsigned char*& p) {
  const std::size_t count = summary_bytes::read_length(p);
  const unsigned char* first = p;
  for (std::size_t i = 0; i < count; ++i) summary_bytes::read_text(p);
  return {first, count};
}

// Reads every text of a buffer; answers where it ends.
const unsigned char* read_all(const unsigned char* p, SummaryTexts& t) {
  t.date = summary_bytes::read_text(p);
  t.subject = summary_bytes::read_text(p);
  t.from_name = summary_bytes::read_text(p);
  t.from_address = summary_bytes::read_text(p);
  t.to = read_list(p);
  t.cc = read_list(p);
  t.keywords = read_list(p);
  t.message_id = read_optional(p);
  t.in_reply_to = read_optional(p);
  t.references = read_list(p);
  t.internal_date = read_optional(p);
  return p;
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

std::optional<std::string> copy_of(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

SummaryTextsIn texts_in(const MessageSummary& s) {
  return SummaryTextsIn{s.date,
                        s.subject,
                        s.from_name,
                        s.from_address,
                        s.to,
                        s.cc,
                        s.keywords,
                        view_of(s.message_id),
                        view_of(s.in_reply_to),
                        s.references,
                        view_of(s.internal_date)};
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const MessageSummary& summary) { return out << CachedSummary(summary); }

std::vector<std::string> TextList::vector() const {
  std::vector<std::string> texts;
  texts.reserve(count_);
  for (const std::string_view text : *this) texts.emplace_back(text);
  return texts;
}

bool operator==(const TextList& a, const std::vector<std::string>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const TextList& a, const TextList& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::ostream& operator<<(std::ostream& out, const TextList& list) {
  out << '[';
  bool first = true;
  for (const std::string_view text : list) {
    if (!first) out << ", ";
    first = false;
    out << '"' << text << '"';
  }
  return out << ']';
}

CachedSummary::CachedSummary(const MessageSummary& s)
    : uid(s.uid),
      size(s.size),
      seen(s.seen),
      flagged(s.flagged),
      answered(s.answered),
      has_attachments(s.has_attachments),
      important(s.important),
      thread_headers(s.thread_headers) {
  set_texts(texts_in(s));
}

namespace {

using Shares = std::atomic<std::uint32_t>;
constexpr std::size_t kSharesRoom = sizeof(Shares);
static_assert(alignof(Shares) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

Shares& shares_of(unsigned char* block) { return *std::launder(reinterpret_cast<Shares*>(block)); }

}  // namespace

SummaryBytes SummaryBytes::allocate(std::size_t size) {
  SummaryBytes bytes;
  bytes.block_ = static_cast<unsigned char*>(::operator new(kSharesRoom + size));
  new (bytes.block_) Shares(1);
  return bytes;
}

SummaryBytes::SummaryBytes(const SummaryBytes& other) noexcept : block_(other.block_) {
  if (block_ != nullptr) shares_of(block_).fetch_add(1, std::memory_order_relaxed);
}

SummaryBytes& SummaryBytes::operator=(const SummaryBytes& other) noexcept {
  if (this != &other) *this = SummaryBytes(other);
  return *this;
}

SummaryBytes& SummaryBytes::operator=(SummaryBytes&& other) noexcept {
  if (this != &other) {
    release();
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

void SummaryBytes::release() noexcept {
  if (block_ == nullptr) return;
  Shares& shares = shares_of(block_);
  if (shares.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    shares.~Shares();
    ::operator delete(block_);
  }
  block_ = nullptr;
}

unsigned char* SummaryBytes::writable() { return block_ + kSharesRoom; }

const unsigned char* SummaryBytes::data() const { return block_ != nullptr ? block_ + kSharesRoom : kNoTexts; }

std::size_t SummaryBytes::size() const {
  SummaryTexts ignored;
  return static_cast<std::size_t>(read_all(data(), ignored) - data());
}

bool operator==(const SummaryBytes& a, const SummaryBytes& b) {
  const std::size_t n = a.size();
  return n == b.size() && std::memcmp(a.data(), b.data(), n) == 0;
}

SummaryTexts CachedSummary::texts() const {
  SummaryTexts t;
  read_all(bytes_.data(), t);
  return t;
}

void CachedSummary::set_texts(const SummaryTextsIn& texts) {
  Encoder counter(nullptr);
  encode(counter, texts);
  SummaryBytes bytes = SummaryBytes::allocate(counter.size());
  Encoder writer(bytes.writable());
  encode(writer, texts);
  if (counter.size() == kFieldCount && std::memcmp(bytes.data(), kNoTexts, kFieldCount) == 0) {
    bytes_ = SummaryBytes();  // nothing to keep
    return;
  }
  bytes_ = std::move(bytes);
}

void CachedSummary::set_keywords(const std::vector<std::string>& keywords) {
  edit([&keywords](MessageSummary& s) { s.keywords = keywords; });
}

MessageSummary CachedSummary::summary() const {
  const SummaryTexts t = texts();
  MessageSummary s;
  s.uid = uid;
  s.subject = t.subject;
  s.from_name = t.from_name;
  s.from_address = t.from_address;
  s.to = t.to.vector();
  s.cc = t.cc.vector();
  s.date = t.date;
  s.seen = seen;
  s.flagged = flagged;
  s.answered = answered;
  s.size = size;
  s.has_attachments = has_attachments;
  s.important = important;
  s.keywords = t.keywords.vector();
  s.message_id = copy_of(t.message_id);
  s.in_reply_to = copy_of(t.in_reply_to);
  s.references = t.references.vector();
  s.thread_headers = thread_headers;
  s.internal_date = copy_of(t.internal_date);
  return s;
}

std::ostream& operator<<(std::ostream& out, const CachedSummary& summary) {
  std::string text;
  message_summary_write(text, summary);
  if (const auto internal = summary.internal_date()) text += " internalDate=" + std::string(*internal);
  return out << text;
}

std::ostream& operator<<(std::ostream& out, const FolderCache& cache) { return out << folder_cache_write(cache); }

}  // namespace mervok::mail
