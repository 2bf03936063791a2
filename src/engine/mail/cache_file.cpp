#include "engine/mail/cache_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>

#include <boost/json/basic_parser_impl.hpp>

#include "util/json_write.hpp"

namespace mervok::mail {
namespace {

// ---- Writing ---------------------------------------------------------------------------------

void append_u32(std::string& out, std::uint32_t value) {
  std::array<char, 16> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), end);
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void append_texts(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += ',';
    json_append_string(out, texts[i]);
  }
  out += ']';
}

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json_append_string(out, *text);
  } else {
    out += "null";
  }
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

enum class Context { top, outer, messages, summary, text_list, skip_object, skip_array };

struct Frame {
  Frame() = default;
  explicit Frame(Context c) : context(c) {}
  Context context = Context::top;
  int pending = -1;                          // the key whose value comes next (outer, summary)
  std::uint32_t seen_keys = 0;               // known keys met so far
  std::vector<std::string> other_keys;       // unknown keys met so far, for repeats
  std::vector<std::string>* list = nullptr;  // text_list: where the texts go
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
        cache.messages.emplace_back();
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
    if (frame.context == Context::summary && (frame.seen_keys & kRequiredSummaryKeys) != kRequiredSummaryKeys) {
      return refuse(ec);
    }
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
        MessageSummary& s = cache.messages.back();
        std::vector<std::string>* list = nullptr;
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
    MessageSummary& s = cache.messages.back();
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
      frame.list->emplace_back();
      target_ = &frame.list->back();
      return true;
    }
    if (frame.context != Context::summary) return refuse(ec);
    MessageSummary& s = cache.messages.back();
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
        target_ = &s.message_id.emplace();
        return true;
      case SummaryKey::in_reply_to:
        target_ = &s.in_reply_to.emplace();
        return true;
      case SummaryKey::internal_date:
        target_ = &s.internal_date.emplace();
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
    MessageSummary& s = cache.messages.back();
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
  std::string key_;
  bool in_string_ = false;
  std::string* target_ = nullptr;
};

// A file edited by hand may list summaries out of order or twice; the merges rely on the
// ascending order, so such a list is put in order, the later of two summaries of a UID kept.
void ensure_uid_order(std::vector<MessageSummary>& messages) {
  const bool ordered = std::adjacent_find(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
                         return a.uid >= b.uid;
                       }) == messages.end();
  if (ordered) return;
  std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a.uid < b.uid; });
  std::vector<MessageSummary> unique;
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

void message_summary_write(std::string& out, const MessageSummary& s) {
  out += "{\"uid\":";
  append_u32(out, s.uid);
  out += ",\"subject\":";
  json_append_string(out, s.subject);
  out += ",\"fromName\":";
  json_append_string(out, s.from_name);
  out += ",\"fromAddress\":";
  json_append_string(out, s.from_address);
  out += ",\"to\":";
  append_texts(out, s.to);
  out += ",\"cc\":";
  append_texts(out, s.cc);
  out += ",\"date\":";
  json_append_string(out, s.date);
  out += ",\"seen\":";
  append_bool(out, s.seen);
  out += ",\"flagged\":";
  append_bool(out, s.flagged);
  out += ",\"answered\":";
  append_bool(out, s.answered);
  out += ",\"size\":";
  append_u32(out, s.size);
  out += ",\"hasAttachments\":";
  append_bool(out, s.has_attachments);
  out += ",\"important\":";
  append_bool(out, s.important);
  out += ",\"keywords\":";
  append_texts(out, s.keywords);
  out += ",\"messageId\":";
  append_optional_text(out, s.message_id);
  out += ",\"inReplyTo\":";
  append_optional_text(out, s.in_reply_to);
  out += ",\"references\":";
  append_texts(out, s.references);
  if (s.thread_headers) out += ",\"threadHeaders\":true";
  out += '}';
}

void summaries_write_json(std::string& out, const std::vector<MessageSummary>& summaries, bool first_member) {
  if (!first_member) out += ',';
  out += "\"messages\":[";
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    if (i != 0) out += ',';
    message_summary_write(out, summaries[i]);
  }
  out += ']';
}

std::string folder_cache_write(const FolderCache& cache) {
  std::string out;
  out.reserve(64 + cache.messages.size() * 400);
  out += "{\"uidValidity\":";
  if (cache.uid_validity) {
    append_u32(out, *cache.uid_validity);
  } else {
    out += "null";
  }
  out += ",\"present\":";
  append_u32(out, cache.present);
  summaries_write_json(out, cache.messages, false);
  out += '}';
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
