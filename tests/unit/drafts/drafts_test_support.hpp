#pragma once
// A draft store over a fresh temporary folder, the journal lines written meanwhile, and small
// documents to save.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/drafts/draft_document.hpp"
#include "engine/drafts/drafts_state.hpp"
#include "util/journal.hpp"
#include "util/temp_dir.hpp"

namespace mervok::drafts_test {

using util_test::mode_of;
using util_test::put;
using util_test::slurp;
namespace fs = std::filesystem;

// The process journal goes to one file per test process; each test reads what it added.
class JournalTail {
 public:
  JournalTail() {
    if (journal().path() == nullptr) {
      journal_set_path(journal_dir() / "mervok.log");
      std::atexit([] {
        std::error_code ec;
        fs::remove_all(journal_dir(), ec);
      });
    }
    std::error_code ec;
    start_ = fs::file_size(*journal().path(), ec);
    if (ec) start_ = 0;
  }
  std::string text() const { return slurp(*journal().path()).substr(start_); }

 private:
  static fs::path journal_dir() {
    return fs::temp_directory_path() / ("mervok-drafts-journal-" + std::to_string(::getpid()));
  }
  std::uintmax_t start_ = 0;
};

struct StoreFixture {
  util_test::TempDir temp;
  DraftsState store{temp.path() / "data" / "drafts"};
  JournalTail journal_tail;

  fs::path folder(const std::string& id) const { return store.drafts_dir / id; }
};

inline DraftDocument small_draft(std::string id, std::string body = "Bonjour") {
  DraftDocument d;
  d.id = std::move(id);
  d.account_id = "acc-1";
  d.mode = "new";
  d.body = std::move(body);
  return d;
}

inline DraftAttachmentRef attachment_ref(std::string id, std::string name) {
  return DraftAttachmentRef{std::move(id), std::move(name), "application/pdf", 3};
}

}  // namespace mervok::drafts_test
