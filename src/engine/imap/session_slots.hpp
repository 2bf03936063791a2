#pragma once
// One kept IMAP session per account, and the one rule by which every IMAP operation gets
// it: check a kept session with NOOP, connect when there is none, run the operation, drop
// the session after a connection failure, and, for operations that may safely run twice,
// retry once on a fresh session when the failure happened on a reused one.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/accounts/account_store.hpp"
#include "engine/accounts/credential_store.hpp"
#include "engine/imap/connect.hpp"
#include "runtime/async_mutex.hpp"

namespace mervok::imap {

// The holder of an account's kept session. Its lock is held for a whole operation, so one
// account's IMAP work runs one operation after another, in the order it was asked for.
struct SessionSlot {
  runtime::AsyncMutex lock;
  std::optional<ImapSession> session;  // under lock
};

// The Engine's map from account id to slot. The map's own lock is short and never held
// across a wait.
class SessionSlots {
 public:
  // The account's slot, created empty on first use.
  std::shared_ptr<SessionSlot> get(std::string_view account_id);
  // Takes the slot out of the map; calls that hold it finish on it, the next call for the
  // account gets a new empty slot. Returns the removed slot, if any.
  std::shared_ptr<SessionSlot> remove(std::string_view account_id);
  bool contains(std::string_view account_id) const;
  // Drops every slot and the kept sessions with them. Kept sessions are sockets of the runtime's
  // io_context, so the program calls this at shutdown, once the workers have stopped and before
  // the io_context is destroyed.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SessionSlot>, std::less<>> slots_;
};

// What the rule borrows from the Engine for one call.
struct SessionContext {
  const AccountStore& accounts;
  CredentialsCache& credentials_cache;
  CredentialStore& credential_store;
  SessionSlots& slots;
  TlsContextPtr tls;
  ConnectLimits connect_limits = {};
  runtime::Duration noop_limit = kNoopCheckLimit;
};

// An operation on the slot's session. It may be called twice (first run and retry): each
// call builds a fresh task from arguments the factory copies, never moves out.
template <class T>
using SessionOperation = std::function<Task<Result<T>>(ImapSession&)>;

enum class Retry { once_on_reused_session, never };

namespace detail {

// The slot locked for this call, with a live session in it.
struct HeldSlot {
  std::shared_ptr<SessionSlot> slot;  // declared first: outlives the guard
  runtime::AsyncMutex::Guard guard;
  bool reused = false;
  ImapSettings settings;
};

Task<Result<HeldSlot>> acquire_session(SessionContext ctx, std::string account_id);
// Empties the slot and connects again with a freshly read password.
Task<Status> replace_session(SessionContext ctx, std::string account_id, HeldSlot& held);

}  // namespace detail

// `committed`, when given, is set by the operation once running it again could do its work
// twice (an APPEND sent): a failure after that point is never retried.
template <class T>
Task<Result<T>> run_session_rule(SessionContext ctx, std::string account_id, SessionOperation<T> operation, Retry retry,
                                 std::shared_ptr<const bool> committed = nullptr) {
  auto acquired = co_await detail::acquire_session(ctx, account_id);
  if (!acquired) co_return acquired.error();
  detail::HeldSlot held = std::move(*acquired);

  auto first_task = operation(*held.slot->session);
  Result<T> first = co_await std::move(first_task);
  if (first) co_return std::move(first);
  EngineError failure = first.error();
  if (!is_retryable_error(failure)) co_return failure;
  held.slot->session.reset();
  if (!held.reused || retry == Retry::never || (committed && *committed)) co_return failure;

  auto replaced = co_await detail::replace_session(ctx, account_id, held);
  if (!replaced) co_return replaced.error();
  auto second_task = operation(*held.slot->session);
  Result<T> second = co_await std::move(second_task);
  if (!second && is_retryable_error(second.error())) held.slot->session.reset();
  co_return std::move(second);
}

// The rule with its single retry, for operations that may safely run twice.
template <class T>
Task<Result<T>> with_session(SessionContext ctx, std::string account_id, SessionOperation<T> operation) {
  return run_session_rule<T>(ctx, std::move(account_id), std::move(operation), Retry::once_on_reused_session);
}

// The rule without the retry, for operations that must not happen twice (moves, folder
// create, rename and delete).
template <class T>
Task<Result<T>> with_session_once(SessionContext ctx, std::string account_id, SessionOperation<T> operation) {
  return run_session_rule<T>(ctx, std::move(account_id), std::move(operation), Retry::never);
}

// The rule with its single retry for an operation that reaches a point of no return: a
// failure before the operation set `committed` is retried, one after it is not.
template <class T>
Task<Result<T>> with_session_until_committed(SessionContext ctx, std::string account_id, SessionOperation<T> operation,
                                             std::shared_ptr<const bool> committed) {
  return run_session_rule<T>(ctx, std::move(account_id), std::move(operation), Retry::once_on_reused_session,
                             std::move(committed));
}

// Takes the account's slot out of the map, waits for an operation in progress on it, and
// logs the kept session out (at most the logout limit). Never fails.
Task<void> session_close(SessionSlots& slots, std::string account_id, runtime::Duration limit = kLogoutLimit);

}  // namespace mervok::imap
