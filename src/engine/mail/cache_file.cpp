#include "engine/mail/cache_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>

#include <boost/json/basic_parser_impl.hpp>

#include "util/json_write.hpp"

namespace mervok::mail {
namespace {

// ---- Writing ---------------------------------------------------------------------------------

// A list answer is written twice over its summaries: once counting the bytes (so the text's
// room is reserved once: a string that grows holds its old and new buffers at once), then
// appending.
struct JsonSize {
  std::size_t bytes = 0;
  JsonSize& operator+=(std::string_view text) {
    bytes += text.size();
    return *this;
  }
  JsonSize& operator+=(char) {
    ++bytes;
    return *this;
  }
};

// A file's text handed on in pieces: a large folder's file is written while it is produced,
// never held whole.
constexpr std::size_t kWritePiece = 1024 * 1024;

class PieceOut {
 public:
  explicit PieceOut(const FilePieceSink& sink) : sink_(sink) { text_.reserve(kWritePiece + kWritePiece / 4); }
  PieceOut& operator+=(std::string_view text) {
    text_ += text;
    return *this;
  }
  PieceOut& operator+=(char c) {
    text_ += c;
    return *this;
  }
  std::string& text() { return text_; }
  // Between two summaries: a full piece goes on.
  void boundary() {
    if (text_.size() < kWritePiece) return;
    sink_(text_);
    text_.clear();
  }
  void finish() {
    if (!text_.empty()) sink_(text_);
    text_.clear();
  }

 private:
  const FilePieceSink& sink_;
  std::string text_;
};

void append_string(std::string& out, std::string_view text) { json_append_string(out, text); }
void append_string(JsonSize& out, std::string_view text) { out.bytes += json_string_size(text); }
void append_string(PieceOut& out, std::string_view text) { json_append_string(out.text(), text); }

void boundary(std::string&) {}
void boundary(PieceOut& out) { out.boundary(); }

template <class Out>
void append_u32(Out& out, std::uint32_t value) {
  std::array<char, 16> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out += std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

template <class Out>
void append_bool(Out& out, bool value) {
  out += value ? std::string_view("true") : std::string_view("false");
}

template <class Out>
void append_texts(Out& out, const TextList& texts) {
  out += '[';
  bool first = true;
  for (const std::string_view text : texts) {
    if (!first) out += ',';
    first = false;
    append_string(out, text);
  }
  out += ']';
}

template <class Out>
void append_optional_text(Out& out, const std::optional<std::string_view>& text) {
  if (text) {
    append_string(out, *text);
  } else {
    out += std::string_view("null");
  }
}

template <class Out>
void summary_write(Out& out, const CachedSummary& s) {
  const SummaryTexts t = s.texts();
  out += std::string_view("{\"uid\":");
  append_u32(out, s.uid);
  out += std::string_view(",\"subject\":");
  append_string(out, t.subject);
  out += std::string_view(",\"fromName\":");
  append_string(out, t.from_name);
  out += std::string_view(",\"fromAddress\":");
  append_string(out, t.from_address);
  out += std::string_view(",\"to\":");
  append_texts(out, t.to);
  out += std::string_view(",\"cc\":");
  append_texts(out, t.cc);
  out += std::string_view(",\"date\":");
  append_string(out, t.date);
  out += std::string_view(",\"seen\":");
  append_bool(out, s.seen);
  out += std::string_view(",\"flagged\":");
  append_bool(out, s.flagged);
  out += std::string_view(",\"answered\":");
  append_bool(out, s.answered);
  out += std::string_view(",\"size\":");
  append_u32(out, s.size);
  out += std::string_view(",\"hasAttachments\":");
  append_bool(out, s.has_attachments);
  out += std::string_view(",\"important\":");
  append_bool(out, s.important);
  out += std::string_view(",\"keywords\":");
  append_texts(out, t.keywords);
  out += std::string_view(",\"messageId\":");
  append_optional_text(out, t.message_id);
  out += std::string_view(",\"inReplyTo\":");
  append_optional_text(out, t.in_reply_to);
  out += std::string_view(",\"references\":");
  append_texts(out, t.references);
  if (s.thread_headers) out += std::string_view(",\"threadHeaders\":true");
  out += '}';
}

template <class Out>
void summaries_write(Out& out, const std::vector<CachedSummary>& summaries, bool first_member) {
  if (!first_member) out += ',';
  out += std::string_view("\"messages\":[");
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    if (i != 0) out += ',';
    summary_write(out, summaries[i]);
    boundary(out);
  }
  out += ']';
}

template <class Out>
void folder_cache_write_to(Out& out, const FolderCache& cache) {
  out += std::string_view("{\"uidValidity\":");
  if (cache.uid_validity) {
    append_u32(out, *cache.uid_validity);
  } else {
    out += std::string_view("null");
  }
  out += std::string_view(",\"present\":");
  append_u32(out, cache.present);
  summaries_write(out, cache.messages, false);
  out += '}';
}

// ---- Reading ---------------------------------------------------------------------------------

enum class SummaryKey {
  uid,
  subject,
  from_name,
  from_address,
  to,
  cc,
  date,
  seen,
  flagged,
  answered,
  size,
  has_attachments,
  important,
  keywords,
  message_id,
  in_reply_to,
  references,
  thread_headers,
  internal_date,
  unknown,
};

constexpr std::array<std::string_view, 19> kSummaryKeys = {
    "uid",        "subject",       "fromName",     "fromAddress",    "to",        "cc",       "date",      "seen",
    "flagged",    "answered",      "size",         "hasAttachments", "important", "keywords", "messageId", "inReplyTo",
    "references", "threadHeaders", "internalDate",
};

// The keys a summary cannot do without.
constexpr std::uint32_t kRequiredSummaryKeys = (1U << 12) - 1;  // uid .. hasAttachments

enum class OuterKey { uid_validity, present, messages, unknown };
constexpr std::array<std::string_view, 3> kOuterKeys = {"uidValidity", "present", "messages"};

template <std::size_t N>
int key_index(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// The summary being read. Its strings and lists keep their room from one summary to the next,
// so reading a large file allocates little beyond the records themselves.
struct Scratch {
  struct List {
    std::vector<std::string> items;
    std::size_t used = 0;
    std::string& add() {
      if (used == items.size()) items.emplace_back();
      std::string& item = items[used++];
      item.clear();
      return item;
    }
    std::span<const std::string> view() const { return {items.data(), used}; }
  };
  // An optional text whose room stays when it is absent.
  struct Optional {
    bool present = false;
    std::string text;
    std::string& set() {
      present = true;
      text.clear();
      return text;
    }
    std::optional<std::string_view> view() const {
      return present ? std::optional<std::string_view>(text) : std::nullopt;
    }
  };

  CachedSummary fixed;  // the numbers and marks; its texts stay empty
  std::string date;
  std::string subject;
  std::string from_name;
  std::string from_address;
  List to;
  List cc;
  List keywords;
  Optional message_id;
  Optional in_reply_to;
  List references;
  Optional internal_date;

  void clear() {
    fixed = CachedSummary();
    for (std::string* text : {&date, &subject, &from_name, &from_address}) text->clear();
    for (List* list : {&to, &cc, &keywords, &references}) list->used = 0;
    for (Optional* text : {&message_id, &in_reply_to, &internal_date}) text->present = false;
  }

  CachedSummary record() const {
    CachedSummary record = fixed;
    record.set_texts(SummaryTextsIn{date, subject, from_name, from_address, to.view(), cc.view(), keywords.view(),
                                    message_id.view(), in_reply_to.view(), references.view(), internal_date.view()});
    return record;
  }
};

enum class Context { top, outer, messages, summary, text_list, skip_object, skip_array };

struct Frame {
  Frame() = default;
  explicit Frame(Context c) : context(c) {}
  Context context = Context::top;
  int pending = -1;                     // the key whose value comes next (outer, summary)
  std::uint32_t seen_keys = 0;          // known keys met so far
  std::vector<std::string> other_keys;  // unknown keys met so far, for repeats
  Scratch::List* list = nullptr;        // text_list: where the texts go
};

bool refuse(boost::system::error_code& ec) {
  ec = boost::json::error::syntax;
  return false;
}

class Handler {
 public:
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

  FolderCache cache;
  bool complete = false;

  bool on_document_begin(boost::system::error_code&) {
    frames_.push_back(Frame{});
    return true;
  }
  bool on_document_end(boost::system::error_code&) {
    complete = true;
    return true;
  }

  bool on_object_begin(boost::system::error_code& ec) {
    Frame& frame = frames_.back();
    switch (frame.context) {
      case Context::top:
        frames_.push_back(Frame(Context::outer));
        return true;
      case Context::messages:
        current_.clear();
        frames_.push_back(Frame(Context::summary));
        return true;
      case Context::skip_object:
      case Context::skip_array:
        frames_.push_back(Frame(Context::skip_object));
        return true;
      case Context::outer:
        if (frame.pending != static_cast<int>(OuterKey::unknown)) return refuse(ec);
        frames_.push_back(Frame(Context::skip_object));
        return true;
      case Context::summary:
        if (frame.pending != static_cast<int>(SummaryKey::unknown)) return refuse(ec);
        frames_.push_back(Frame(Context::skip_object));
        return true;
      case Context::text_list:
        return refuse(ec);
    }
    return refuse(ec);
  }

  bool on_object_end(std::size_t, boost::system::error_code& ec) {
    const Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.context != Context::summary) return true;
    if ((frame.seen_keys & kRequiredSummaryKeys) != kRequiredSummaryKeys) return refuse(ec);
    cache.messages.push_back(current_.record());
    return true;
  }

  bool on_array_begin(boost::system::error_code& ec) {
    Frame& frame = frames_.back();
    switch (frame.context) {
      case Context::outer:
        if (frame.pending == static_cast<int>(OuterKey::messages)) {
          frames_.push_back(Frame(Context::messages));
          return true;
        }
        if (frame.pending != static_cast<int>(OuterKey::unknown)) return refuse(ec);
        frames_.push_back(Frame(Context::skip_array));
        return true;
      case Context::summary: {
        Scratch& s = current_;
        Scratch::List* list = nullptr;
        switch (static_cast<SummaryKey>(frame.pending)) {
          case SummaryKey::to:
            list = &s.to;
            break;
          case SummaryKey::cc:
            list = &s.cc;
            break;
          case SummaryKey::keywords:
            list = &s.keywords;
            break;
          case SummaryKey::references:
            list = &s.references;
            break;
          case SummaryKey::unknown:
            frames_.push_back(Frame(Context::skip_array));
            return true;
          default:
            return refuse(ec);
        }
        Frame list_frame(Context::text_list);
        list_frame.list = list;
        frames_.push_back(std::move(list_frame));
        return true;
      }
      case Context::skip_object:
      case Context::skip_array:
        frames_.push_back(Frame(Context::skip_array));
        return true;
      default:
        return refuse(ec);
    }
  }

  bool on_array_end(std::size_t, boost::system::error_code&) {
    frames_.pop_back();
    return true;
  }

  bool on_key_part(boost::json::string_view part, std::size_t, boost::system::error_code&) {
    key_.append(part.data(), part.size());
    return true;
  }

  bool on_key(boost::json::string_view part, std::size_t, boost::system::error_code& ec) {
    key_.append(part.data(), part.size());
    Frame& frame = frames_.back();
    int index = -1;
    if (frame.context == Context::outer) {
      index = key_index(kOuterKeys, key_);
      frame.pending = index < 0 ? static_cast<int>(OuterKey::unknown) : index;
    } else if (frame.context == Context::summary) {
      index = key_index(kSummaryKeys, key_);
      frame.pending = index < 0 ? static_cast<int>(SummaryKey::unknown) : index;
    }
    if (index >= 0) {
      const std::uint32_t bit = 1U << static_cast<unsigned>(index);
      if ((frame.seen_keys & bit) != 0) return refuse(ec);
      frame.seen_keys |= bit;
    } else {
      if (std::find(frame.other_keys.begin(), frame.other_keys.end(), key_) != frame.other_keys.end()) {
        return refuse(ec);
      }
      frame.other_keys.push_back(key_);
    }
    key_.clear();
    return true;
  }

  bool on_string_part(boost::json::string_view part, std::size_t, boost::system::error_code& ec) {
    if (!in_string_) {
      if (!string_begin(ec)) return false;
      in_string_ = true;
    }
    if (target_ != nullptr) target_->append(part.data(), part.size());
    return true;
  }

  bool on_string(boost::json::string_view part, std::size_t, boost::system::error_code& ec) {
    if (!in_string_ && !string_begin(ec)) return false;
    if (target_ != nullptr) target_->append(part.data(), part.size());
    in_string_ = false;
    target_ = nullptr;
    return true;
  }

  bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }

  bool on_int64(std::int64_t value, boost::json::string_view, boost::system::error_code& ec) {
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return skipped() || refuse(ec);
    return number(static_cast<std::uint32_t>(value), ec);
  }
  bool on_uint64(std::uint64_t value, boost::json::string_view, boost::system::error_code& ec) {
    if (value > std::numeric_limits<std::uint32_t>::max()) return skipped() || refuse(ec);
    return number(static_cast<std::uint32_t>(value), ec);
  }
  bool on_double(double, boost::json::string_view, boost::system::error_code& ec) { return skipped() || refuse(ec); }

  bool on_bool(bool value, boost::system::error_code& ec) {
    if (skipped()) return true;
    Frame& frame = frames_.back();
    if (frame.context != Context::summary) return refuse(ec);
    CachedSummary& s = current_.fixed;
    switch (static_cast<SummaryKey>(frame.pending)) {
      case SummaryKey::seen:
        s.seen = value;
        return true;
      case SummaryKey::flagged:
        s.flagged = value;
        return true;
      case SummaryKey::answered:
        s.answered = value;
        return true;
      case SummaryKey::has_attachments:
        s.has_attachments = value;
        return true;
      case SummaryKey::important:
        s.important = value;
        return true;
      case SummaryKey::thread_headers:
        s.thread_headers = value;
        return true;
      default:
        return refuse(ec);
    }
  }

  bool on_null(boost::system::error_code& ec) {
    if (skipped()) return true;
    Frame& frame = frames_.back();
    if (frame.context == Context::outer) {
      return frame.pending == static_cast<int>(OuterKey::uid_validity) || refuse(ec);
    }
    if (frame.context != Context::summary) return refuse(ec);
    switch (static_cast<SummaryKey>(frame.pending)) {
      case SummaryKey::message_id:
      case SummaryKey::in_reply_to:
      case SummaryKey::internal_date:
        return true;  // already none
      default:
        return refuse(ec);
    }
  }

  bool on_comment_part(boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
  bool on_comment(boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }

 private:
  // A scalar value that nobody reads: inside a skipped value, or of an unknown key.
  bool skipped() const {
    const Frame& frame = frames_.back();
    switch (frame.context) {
      case Context::skip_object:
      case Context::skip_array:
        return true;
      case Context::outer:
        return frame.pending == static_cast<int>(OuterKey::unknown);
      case Context::summary:
        return frame.pending == static_cast<int>(SummaryKey::unknown);
      default:
        return false;
    }
  }

  bool string_begin(boost::system::error_code& ec) {
    target_ = nullptr;
    if (skipped()) return true;
    Frame& frame = frames_.back();
    if (frame.context == Context::text_list) {
      target_ = &frame.list->add();
      return true;
    }
    if (frame.context != Context::summary) return refuse(ec);
    Scratch& s = current_;
    switch (static_cast<SummaryKey>(frame.pending)) {
      case SummaryKey::subject:
        target_ = &s.subject;
        return true;
      case SummaryKey::from_name:
        target_ = &s.from_name;
        return true;
      case SummaryKey::from_address:
        target_ = &s.from_address;
        return true;
      case SummaryKey::date:
        target_ = &s.date;
        return true;
      case SummaryKey::message_id:
        target_ = &s.message_id.set();
        return true;
      case SummaryKey::in_reply_to:
        target_ = &s.in_reply_to.set();
        return true;
      case SummaryKey::internal_date:
        target_ = &s.internal_date.set();
        return true;
      default:
        return refuse(ec);
    }
  }

  bool number(std::uint32_t value, boost::system::error_code& ec) {
    if (skipped()) return true;
    Frame& frame = frames_.back();
    if (frame.context == Context::outer) {
      switch (static_cast<OuterKey>(frame.pending)) {
        case OuterKey::uid_validity:
          cache.uid_validity = value;
          return true;
        case OuterKey::present:
          cache.present = value;
          return true;
        default:
          return refuse(ec);
      }
    }
    if (frame.context != Context::summary) return refuse(ec);
    CachedSummary& s = current_.fixed;
    switch (static_cast<SummaryKey>(frame.pending)) {
      case SummaryKey::uid:
        s.uid = value;
        return true;
      case SummaryKey::size:
        s.size = value;
        return true;
      default:
        return refuse(ec);
    }
  }

  std::vector<Frame> frames_;
  Scratch current_;
  std::string key_;
  bool in_string_ = false;
  std::string* target_ = nullptr;
};

// A file edited by hand may list summaries out of order or twice; the merges rely on the
// ascending order, so such a list is put in order, the later of two summaries of a UID kept.
void ensure_uid_order(std::vector<CachedSummary>& messages) {
  const bool ordered = std::adjacent_find(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
                         return a.uid >= b.uid;
                       }) == messages.end();
  if (ordered) return;
  std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a.uid < b.uid; });
  std::vector<CachedSummary> unique;
  unique.reserve(messages.size());
  for (auto& summary : messages) {
    if (!unique.empty() && unique.back().uid == summary.uid) {
      unique.back() = std::move(summary);
    } else {
      unique.push_back(std::move(summary));
    }
  }
  messages = std::move(unique);
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reading a file in pieces keeps the peak memory near the records' own size.
constexpr std::size_t kReadPiece = 256 * 1024;

}  // namespace

void message_summary_write(std::string& out, const CachedSummary& summary) { summary_write(out, summary); }

std::size_t message_summary_json_size(const CachedSummary& summary) {
  JsonSize size;
  summary_write(size, summary);
  return size.bytes;
}

void summaries_write_json(std::string& out, const std::vector<CachedSummary>& summaries, bool first_member) {
  summaries_write(out, summaries, first_member);
}

void folder_cache_write_pieces(const FolderCache& cache, const FilePieceSink& sink) {
  PieceOut out(sink);
  folder_cache_write_to(out, cache);
  out.finish();
}

std::string folder_cache_write(const FolderCache& cache) {
  std::string out;
  folder_cache_write_pieces(cache, [&out](std::string_view piece) { out += piece; });
  return out;
}

struct FolderCacheReader::State {
  boost::json::basic_parser<Handler> parser{boost::json::parse_options{}};
  bool refused = false;
};

FolderCacheReader::FolderCacheReader() : state_(std::make_unique<State>()) {}
FolderCacheReader::~FolderCacheReader() = default;

bool FolderCacheReader::feed(std::string_view piece) {
  State& s = *state_;
  while (!s.refused && !piece.empty()) {
    if (s.parser.done()) {
      // After the document only white space may follow.
      s.refused = !std::all_of(piece.begin(), piece.end(), is_json_space);
      break;
    }
    boost::system::error_code ec;
    const std::size_t used = s.parser.write_some(true, piece.data(), piece.size(), ec);
    if (ec) {
      s.refused = true;
      break;
    }
    piece.remove_prefix(used);
  }
  return !s.refused;
}

std::optional<FolderCache> FolderCacheReader::finish() {
  State& s = *state_;
  if (s.refused) return std::nullopt;
  if (!s.parser.done()) {
    boost::system::error_code ec;
    s.parser.write_some(false, nullptr, 0, ec);
    if (ec || !s.parser.done()) return std::nullopt;
  }
  if (!s.parser.handler().complete) return std::nullopt;
  FolderCache cache = std::move(s.parser.handler().cache);
  ensure_uid_order(cache.messages);
  return cache;
}

std::optional<FolderCache> folder_cache_read(std::string_view text) {
  FolderCacheReader reader;
  if (!reader.feed(text)) return std::nullopt;
  return reader.finish();
}

FolderCache folder_cache_load(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return {};
  FolderCacheReader reader;
  std::string piece(kReadPiece, '\0');
  for (;;) {
    const std::size_t read = std::fread(piece.data(), 1, piece.size(), file.get());
    if (read > 0 && !reader.feed(std::string_view(piece.data(), read))) return {};
    if (read < piece.size()) {
      if (std::ferror(file.get()) != 0) return {};
      break;
    }
  }
  auto cache = reader.finish();
  return cache ? std::move(*cache) : FolderCache{};
}

}  // namespace mervok::mail
