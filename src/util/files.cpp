#include "util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "util/files_testing.hpp"

namespace mervok {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  // Closes now and reports close's own failure (a late write error on some file systems).
  int close_checked() {
    int fd = fd_;
    fd_ = -1;
    return fd >= 0 ? ::close(fd) : 0;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Writer {
  const files_testing::Faults* faults;

  // A step that the test asked to fail.
  bool injected(FileStep step) const { return faults && faults->fail_at == step; }
  FileError fail(FileStep step, int error_number) const { return FileError{step, error_number}; }
  FileError injected_error(FileStep step) const { return FileError{step, faults->error_number}; }

  FileStatus create_parent(const std::filesystem::path& folder) const {
    if (injected(FileStep::create_folder)) return injected_error(FileStep::create_folder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(FileStep::create_folder, ec.value());
    // create_directories accepts an existing non-folder at the end of the path on some
    // library versions; a folder is what the callers need.
    if (!std::filesystem::is_directory(folder, ec)) return fail(FileStep::create_folder, ENOTDIR);
    return {};
  }

  FileStatus make_private(const std::filesystem::path& folder) const {
    if (injected(FileStep::folder_mode)) return injected_error(FileStep::folder_mode);
    int rc;
    do {
      rc = ::chmod(folder.c_str(), kPrivateFolderMode);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(FileStep::folder_mode, errno);
    return {};
  }

  FileStatus write_all(int fd, std::string_view bytes) const {
    std::string_view rest = bytes;
    if (injected(FileStep::write)) rest = rest.substr(0, rest.size() / 2);
    while (!rest.empty()) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(FileStep::write, errno);
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (injected(FileStep::write)) return injected_error(FileStep::write);
    return {};
  }

  FileStatus sync(int fd) const {
    if (injected(FileStep::sync)) return injected_error(FileStep::sync);
    int rc;
    do {
      rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(FileStep::sync, errno);
    return {};
  }

  // Writes and syncs the temporary file; on failure it is removed again.
  FileStatus write_temp(const std::filesystem::path& temp, const FilePieces& pieces) const {
    if (injected(FileStep::open)) return injected_error(FileStep::open);
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode));
    if (fd.get() < 0) return fail(FileStep::open, errno);
    // A temporary file left by an earlier crash keeps its old mode through O_CREAT.
    if (::fchmod(fd.get(), kPrivateFileMode) != 0) {
      int e = errno;
      fd.reset();
      ::unlink(temp.c_str());
      return fail(FileStep::open, e);
    }
    FileStatus done;
    off_t written = 0;
    pieces([&](std::string_view piece) {
      if (!done) return;
      done = write_all(fd.get(), piece);
      if (!done || piece.empty()) return;
      // The disk starts on this piece now instead of all at once at the sync; a failure here
      // only loses that head start, and the sync reports real errors.
      ::sync_file_range(fd.get(), written, static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
      written += static_cast<off_t>(piece.size());
    });
    if (done) done = sync(fd.get());
    if (done && fd.close_checked() != 0) done = fail(FileStep::write, errno);
    if (!done) {
      fd.reset();
      ::unlink(temp.c_str());
    }
    return done;
  }

  FileStatus rename_over(const std::filesystem::path& temp, const std::filesystem::path& target) const {
    int rc = injected(FileStep::rename) ? -1 : ::rename(temp.c_str(), target.c_str());
    if (rc != 0) {
      int e = injected(FileStep::rename) ? faults->error_number : errno;
      ::unlink(temp.c_str());
      return fail(FileStep::rename, e);
    }
    return {};
  }

  // Makes the rename itself durable; the file is already in place, so failures are ignored.
  static void sync_folder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return;
    while (::fsync(fd.get()) != 0 && errno == EINTR) {
    }
  }

  FileStatus write(const std::filesystem::path& target, const FilePieces& pieces, AtomicFile kind) const {
    const std::filesystem::path parent = target.parent_path();
    if (kind != AtomicFile::draft && !parent.empty()) {
      if (auto r = create_parent(parent); !r) return r;
      if (auto r = make_private(parent); !r) return r;
    }
    const std::filesystem::path temp = atomic_temp_path(target, kind);
    if (auto r = write_temp(temp, pieces); !r) return r;
    if (auto r = rename_over(temp, target); !r) return r;
    if (kind == AtomicFile::draft && !parent.empty()) sync_folder(parent);
    return {};
  }
};

// The bytes as one piece.
FilePieces whole(std::string_view bytes) {
  return [bytes](const FilePieceSink& sink) { sink(bytes); };
}

}  // namespace

void throw_exception_from_error(const FileError& error, const boost::source_location& loc) {
  std::fprintf(stderr, "bug: value of a failed file operation used at %s:%u (%s)\n", loc.file_name(),
               static_cast<unsigned>(loc.line()), file_step_name(error.step).data());
  std::abort();
}

std::string file_error_text(const FileError& error) { return std::generic_category().message(error.error_number); }

std::string_view file_step_name(FileStep step) {
  switch (step) {
    case FileStep::create_folder:
      return "create folder";
    case FileStep::folder_mode:
      return "folder mode";
    case FileStep::open:
      return "open";
    case FileStep::write:
      return "write";
    case FileStep::sync:
      return "sync";
    case FileStep::rename:
      return "rename";
    case FileStep::read:
      return "read";
  }
  return "file";
}

std::filesystem::path atomic_temp_path(const std::filesystem::path& target, AtomicFile kind) {
  std::filesystem::path temp = target;
  temp.replace_extension(kind == AtomicFile::draft ? "tmp" : "json.tmp");
  return temp;
}

FileStatus write_file_atomic(const std::filesystem::path& target, std::string_view bytes, AtomicFile kind) {
  return Writer{nullptr}.write(target, whole(bytes), kind);
}

FileStatus write_file_atomic_pieces(const std::filesystem::path& target, const FilePieces& pieces, AtomicFile kind) {
  return Writer{nullptr}.write(target, pieces, kind);
}

FileStatus files_testing::write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                            AtomicFile kind, const Faults& faults) {
  return Writer{&faults}.write(target, whole(bytes), kind);
}

FileStatus files_testing::write_file_atomic_pieces(const std::filesystem::path& target, const FilePieces& pieces,
                                                   AtomicFile kind, const Faults& faults) {
  return Writer{&faults}.write(target, pieces, kind);
}

FileStatus create_private_dir(const std::filesystem::path& folder) {
  Writer writer{nullptr};
  if (auto r = writer.create_parent(folder); !r) return r;
  return writer.make_private(folder);
}

FileResult<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return FileError{FileStep::open, errno};
  }
  // Read straight into a buffer of the file's size (plus one byte, to see the end in one go);
  // a file that grows meanwhile is read on in steps of 64 KiB.
  struct stat st {};
  std::size_t capacity = 64 * 1024;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    capacity = static_cast<std::size_t>(st.st_size) + 1;
  }
  std::string out(capacity, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) out.resize(out.size() + 64 * 1024);
    ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError{FileStep::read, errno};
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return std::optional<std::string>(std::move(out));
}

}  // namespace mervok
