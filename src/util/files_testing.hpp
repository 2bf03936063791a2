#pragma once
// Fault injection for the atomic writers, so tests can fail every step of a write and check
// that nothing is left half-written.

#include <optional>

#include "util/files.hpp"

namespace mervok::files_testing {

struct Faults {
  std::optional<FileStep> fail_at;  // this step fails with `error_number`
  int error_number = 5;             // EIO
};

// write_file_atomic with injected faults; at FileStep::write half of the bytes are written
// before the failure.
FileStatus write_file_atomic(const std::filesystem::path& target, std::string_view bytes, AtomicFile kind,
                             const Faults& faults);
// write_file_atomic_pieces with injected faults; at FileStep::write half of the first piece is
// written before the failure.
FileStatus write_file_atomic_pieces(const std::filesystem::path& target, const FilePieces& pieces, AtomicFile kind,
                                    const Faults& faults);

}  // namespace mervok::files_testing
