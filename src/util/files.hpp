#pragma once
// Atomic replacement of a file: the bytes go to a temporary sibling, which is synced to disk
// and then renamed over the target, so a reader (or the next start after a crash) sees the
// whole old file or the whole new one, never a part and never an empty file.
//
// Failures come back as values naming the step and the system error; a failed write leaves
// the target as it was and removes the temporary sibling.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

namespace mervok {

enum class FileStep {
  create_folder,  // creating the parent folder and its missing ancestors
  folder_mode,    // setting the folder to 0700
  open,           // creating or truncating the temporary file (or opening a file to read)
  write,          // writing the bytes
  sync,           // syncing the temporary file to disk
  rename,         // moving the temporary file over the target
  read,           // reading a file
};

struct FileError {
  FileStep step;
  int error_number;  // errno of the failing call

  friend bool operator==(const FileError&, const FileError&) = default;
};

template <class T>
using FileResult = boost::system::result<T, FileError>;
using FileStatus = boost::system::result<void, FileError>;

// Reading the value of a failed FileResult is a bug, never an expected failure.
[[noreturn]] void throw_exception_from_error(const FileError& error, const boost::source_location& loc);

// The system's own wording of the error ("Permission denied").
std::string file_error_text(const FileError& error);
// A short English name of the step ("write", "rename"), for journal lines.
std::string_view file_step_name(FileStep step);

enum class AtomicFile {
  // Cache files: the parent folder is created and set to 0700, the sibling "<stem>.json.tmp"
  // is created with mode 0600.
  cache,
  // Draft files: the folder must exist (see create_private_dir); the sibling "<stem>.tmp" has
  // mode 0600; after the rename the folder itself is synced, failures of that ignored.
  draft,
  // accounts.json and the rules files: like cache files (folder 0700, file 0600); hosts, user
  // names and addresses are nobody else's business on a shared machine.
  settings,
};

// The temporary sibling used for `target`: its extension replaced by "json.tmp" or "tmp".
std::filesystem::path atomic_temp_path(const std::filesystem::path& target, AtomicFile kind);

FileStatus write_file_atomic(const std::filesystem::path& target, std::string_view bytes, AtomicFile kind);

// The same for bytes handed over piece by piece, in order: `pieces` calls its sink once per
// piece. A large file is never held whole in memory, and the disk starts on the first pieces
// while the later ones are being produced. After a failed piece the rest are ignored.
using FilePieceSink = std::function<void(std::string_view)>;
using FilePieces = std::function<void(const FilePieceSink&)>;
FileStatus write_file_atomic_pieces(const std::filesystem::path& target, const FilePieces& pieces, AtomicFile kind);

// Creates the folder with its missing parents and sets the folder itself (not the parents) to
// 0700, also when it already existed. Steps: create_folder, folder_mode.
FileStatus create_private_dir(const std::filesystem::path& folder);

// The whole content of a file, none when it does not exist; other failures are errors
// (steps open and read).
FileResult<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

}  // namespace mervok
