#pragma once
// The rules side of each account for the front end: read-only or not, how many rules are
// active for it, what its last automatic pass did, and its manual activity.

#include <boost/json/value.hpp>

#include "engine/accounts/account_store.hpp"
#include "engine/rules/rules_state.hpp"
#include "util/error.hpp"

namespace mervok {

boost::json::value auto_run_status_to_value(const AutoRunStatus& status);

// One entry per account in the order of the account list; the rules file's error, or the
// account list's load error, is answered instead.
Result<boost::json::value> rules_status(RulesState& rules, const AccountStore& accounts);

}  // namespace mervok
