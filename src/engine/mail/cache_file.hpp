#pragma once
// The cache file of one folder: compact JSON, keys in a fixed order, read straight into the
// records without building a JSON document.
//
//   {"uidValidity":7,"present":2,"messages":[{"uid":1,"subject":"...",...},...]}
//
// A summary writes "threadHeaders":true only when set, and never its internalDate. Reading is
// strict: a repeated key in any object, a missing required key of a summary, a value of the
// wrong type (a number outside 0..4294967295 included), text that is not JSON or anything but
// white space after the object makes the whole file unusable, and the folder starts empty.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mail/message_summary.hpp"
#include "util/files.hpp"

namespace mervok::mail {

// The "messages" member: key, colon and array, preceded by a comma unless it is the object's
// first member.
void summaries_write_json(std::string& out, const std::vector<CachedSummary>& summaries, bool first_member);
void message_summary_write(std::string& out, const CachedSummary& summary);
// The number of bytes message_summary_write appends for the summary.
std::size_t message_summary_json_size(const CachedSummary& summary);

std::string folder_cache_write(const FolderCache& cache);
// The same text handed to the sink in pieces of about a megabyte, each ending between two
// summaries (or at the end).
void folder_cache_write_pieces(const FolderCache& cache, const FilePieceSink& sink);

// Incremental reader: feed the text in pieces, then finish. Once a piece is refused the
// reader stays refused.
class FolderCacheReader {
 public:
  FolderCacheReader();
  ~FolderCacheReader();
  FolderCacheReader(const FolderCacheReader&) = delete;
  FolderCacheReader& operator=(const FolderCacheReader&) = delete;

  // False once the text is known to be unusable.
  bool feed(std::string_view piece);
  // The cache, or none for an unusable text.
  std::optional<FolderCache> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole text at once.
std::optional<FolderCache> folder_cache_read(std::string_view text);

// The folder's file read in pieces; a missing, unreadable or unusable file gives the empty
// cache (no UIDVALIDITY, present 0, no messages). Never fails.
FolderCache folder_cache_load(const std::filesystem::path& path);

}  // namespace mervok::mail
