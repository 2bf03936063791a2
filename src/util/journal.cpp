#include "util/journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "util/text.hpp"
#include "util/time.hpp"

namespace mervok {
namespace {

constexpr mode_t kJournalFileMode = 0600;

void echo_to_stderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Journal::Journal() : Journal([] { return std::chrono::system_clock::now(); }, echo_to_stderr) {}

Journal::Journal(Clock clock, Echo echo) : clock_(std::move(clock)), echo_(std::move(echo)) {}

bool Journal::set_path(std::filesystem::path path) {
  std::lock_guard lock(set_mutex_);
  if (path_.load(std::memory_order_acquire) != nullptr) return false;
  owned_path_ = std::make_unique<std::filesystem::path>(std::move(path));
  path_.store(owned_path_.get(), std::memory_order_release);
  return true;
}

std::string Journal::format_line(std::chrono::system_clock::time_point time, std::string_view level,
                                 std::string_view scope, std::string_view message) {
  std::string line = rfc3339_utc(time);
  line += ' ';
  push_printable_excerpt(line, level, kJournalPartLimit);
  line += " [";
  push_printable_excerpt(line, scope, kJournalPartLimit);
  line += "] ";
  push_printable_excerpt(line, message, kJournalPartLimit);
  return line;
}

std::filesystem::path Journal::rotated_path(const std::filesystem::path& path) {
  std::filesystem::path rotated = path;
  rotated.replace_extension("log.1");
  return rotated;
}

void Journal::append(std::string_view level, std::string_view scope, std::string_view message) {
  std::string line = format_line(clock_(), level, scope, message);
  line += '\n';
  if (echo_) echo_(line);
  if (const std::filesystem::path* path = this->path()) append_to_file(*path, line);
}

// Every failure here is swallowed: the line has already gone to the standard error stream.
void Journal::append_to_file(const std::filesystem::path& path, std::string_view line) {
  std::lock_guard lock(file_mutex_);
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return;
  }
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kJournalRotateAbove) {
    std::filesystem::rename(path, rotated_path(path), ec);
    if (ec) return;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kJournalFileMode);
  if (fd < 0) return;
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

Journal& journal() {
  // Never destroyed, so threads still running at exit can write.
  static Journal* instance = new Journal();
  return *instance;
}

void journal_append(std::string_view level, std::string_view scope, std::string_view message) {
  journal().append(level, scope, message);
}

void journal_set_path(std::filesystem::path path) { journal().set_path(std::move(path)); }

std::string_view journal_level_from_command(std::string_view level) {
  if (level == "info") return "info";
  if (level == "error") return "error";
  return "warn";
}

}  // namespace mervok
