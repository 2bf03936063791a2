#include "engine/mail/message_summary.hpp"

#include "engine/mail/cache_file.hpp"

namespace mervok::mail {

std::ostream& operator<<(std::ostream& out, const MessageSummary& summary) {
  std::string text;
  message_summary_write(text, summary);
  if (summary.internal_date) text += " internalDate=" + *summary.internal_date;
  return out << text;
}

std::ostream& operator<<(std::ostream& out, const FolderCache& cache) { return out << folder_cache_write(cache); }

}  // namespace mervok::mail
