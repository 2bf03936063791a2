// drafts_list runs on every "drafts-changed": it reads one draft file per free draft (the
// explicit save, and the explicit save beside an autosave) and never an attachment, so its
// cost must stay linear in the size of those files. Measured on 1,000 drafts of about 10 KB
// and 20 with 5 MB bodies, beside a plain read of the same files in the same run.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/drafts/draft_operations.hpp"
#include "util/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mervok;

constexpr int kSmallDrafts = 1000;
constexpr std::size_t kSmallBody = 10'000;
constexpr int kLargeDrafts = 20;
constexpr std::size_t kLargeBody = 5'000'000;

class DraftFolder {
 public:
  DraftFolder() {
    std::string pattern = (fs::temp_directory_path() / "mervok-drafts-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    store_ = std::make_unique<DraftsState>(root_ / "drafts");
    auto add = [&](int n, std::size_t body_size) {
      DraftDocument d;
      d.id = "draft-" + std::to_string(n);
      d.account_id = "acc-1";
      d.mode = "new";
      d.subject = "Objet " + std::to_string(n);
      d.to = {"a@example.org", "b@example.org"};
      d.body = std::string(body_size, 'x');
      d.updated_at = "2026-03-01T10:00:00." + std::to_string(100 + n % 900) + "+00:00";
      const fs::path folder = store_->drafts_dir / d.id;
      if (!create_private_dir(folder)) std::abort();
      const fs::path file = folder / "manual.json";
      if (!write_file_atomic(file, write_draft_json(d), AtomicFile::settings)) std::abort();
      files_.push_back(file);
      // An attachment the list must never read.
      if (!write_file_atomic(folder / "att-a.bin", std::string(body_size, 'a'), AtomicFile::settings)) std::abort();
    };
    for (int n = 0; n < kSmallDrafts; ++n) add(n, kSmallBody);
    for (int n = 0; n < kLargeDrafts; ++n) add(kSmallDrafts + n, kLargeBody);
  }
  ~DraftFolder() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  DraftsState& store() { return *store_; }
  const std::vector<fs::path>& files() const { return files_; }

 private:
  fs::path root_;
  std::unique_ptr<DraftsState> store_;
  std::vector<fs::path> files_;
};

DraftFolder& folder() {
  static DraftFolder f;
  return f;
}

std::int64_t bytes_of_files() {
  std::int64_t total = 0;
  for (const fs::path& p : folder().files()) total += static_cast<std::int64_t>(fs::file_size(p));
  return total;
}

void BM_DraftsList(benchmark::State& state) {
  DraftsState& store = folder().store();
  for (auto _ : state) {
    auto listed = drafts_list(store);
    if (!listed || listed->size() != kSmallDrafts + kLargeDrafts) state.SkipWithError("the list is incomplete");
    benchmark::DoNotOptimize(listed);
  }
  state.SetBytesProcessed(state.iterations() * bytes_of_files());
}
BENCHMARK(BM_DraftsList)->Unit(benchmark::kMillisecond);

// The floor: reading the same draft files whole, nothing parsed.
void BM_PlainReadOfTheSameFiles(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t total = 0;
    for (const fs::path& p : folder().files()) {
      auto bytes = read_file_if_exists(p);
      total += bytes && *bytes ? (*bytes)->size() : 0;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * bytes_of_files());
}
BENCHMARK(BM_PlainReadOfTheSameFiles)->Unit(benchmark::kMillisecond);

}  // namespace
