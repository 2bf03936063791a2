#pragma once
// Leaving read-only mode marks the account's automatic-rules record for re-seeding: while the
// account was read-only the rules pass moved nothing, so the mail that arrived meanwhile must
// not be taken for new mail the moment changes are allowed again.

#include <filesystem>
#include <functional>
#include <string_view>

namespace mervok {

struct RulesStateFile {
  std::filesystem::path path;  // rules-state.json
  // Runs its argument under the rules files lock, which is held from the read to the write.
  std::function<void(const std::function<void()>&)> under_lock;
};

// Sets "reseed" on the account's record in rules-state.json. A missing, unreadable or
// unparsable file, or one without a record for the account, is left alone; a failed write is
// only written to the journal. Never fails.
void rules_threshold_reset(const RulesStateFile& state, std::string_view account_id);

}  // namespace mervok
