#pragma once
// The program's journal: one line per entry on the standard error stream and, once its path
// is set, appended to the journal file. Writing never fails for the caller.
//
// Line: "<UTC RFC 3339 time> <level> [<scope>] <message>", each of level, scope and message
// stripped of control characters and cut to 800 characters, so an entry is always one line.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace mervok {

// The file is renamed to "<stem>.log.1" before a write once it is larger than this.
inline constexpr std::uintmax_t kJournalRotateAbove = 1'048'576;
// Characters kept of each of level, scope and message.
inline constexpr std::size_t kJournalPartLimit = 800;

class Journal {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Receives each line with its line feed; by default the standard error stream.
  using Echo = std::function<void(std::string_view)>;

  Journal();
  Journal(Clock clock, Echo echo);
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Sets the journal file; only the first call counts, later ones are ignored.
  // Returns whether this call set it.
  bool set_path(std::filesystem::path path);
  const std::filesystem::path* path() const { return path_.load(std::memory_order_acquire); }

  void append(std::string_view level, std::string_view scope, std::string_view message);

  // The line without its line feed.
  static std::string format_line(std::chrono::system_clock::time_point time, std::string_view level,
                                 std::string_view scope, std::string_view message);
  // "mervok.log" -> "mervok.log.1".
  static std::filesystem::path rotated_path(const std::filesystem::path& path);

 private:
  void append_to_file(const std::filesystem::path& path, std::string_view line);

  Clock clock_;
  Echo echo_;
  std::mutex set_mutex_;
  std::unique_ptr<std::filesystem::path> owned_path_;
  std::atomic<const std::filesystem::path*> path_{nullptr};
  std::mutex file_mutex_;  // held from the size check to the close of each append
};

// The process's journal.
Journal& journal();
void journal_append(std::string_view level, std::string_view scope, std::string_view message);
void journal_set_path(std::filesystem::path path);

// The level of a journal line asked for by the front end: "info" and "error" are kept as
// they are, anything else (other case included) is "warn".
std::string_view journal_level_from_command(std::string_view level);

}  // namespace mervok
