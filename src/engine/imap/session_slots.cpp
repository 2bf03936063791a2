/*
 * Keeps one shared slot per account and hands it out locked, with a session that has just answered
 * a check or just connected. A mutex guards the map only for the lookup or change itself, while
 * each slot's own async lock is held across network waits, so a slow account does not block the
 * others. Removing a slot only unlinks it: whoever still holds the shared pointer finishes on it.
 */
#include "engine/imap/session_slots.hpp"

namespace mervok::imap {

std::shared_ptr<SessionSlot> SessionSlots::get(std::string_view account_id) {
  std::lock_guard lock(mutex_);
  auto found = slots_.find(account_id);
  if (found != slots_.end()) return found->second;
  auto slot = std::make_shared<SessionSlot>();
  slots_.emplace(std::string(account_id), slot);
  return slot;
}

std::shared_ptr<SessionSlot> SessionSlots::remove(std::string_view account_id) {
  std::lock_guard lock(mutex_);
  auto found = slots_.find(account_id);
  if (found == slots_.end()) return nullptr;
  // Moved out before the erase, which would otherwise destroy the map's reference along with the
  // entry.
  auto slot = std::move(found->second);
  slots_.erase(found);
  return slot;
}

void SessionSlots::clear() {
  std::map<std::string, std::shared_ptr<SessionSlot>, std::less<>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(slots_);
  }
  // The sessions close here, outside the map's lock.
}

bool SessionSlots::contains(std::string_view account_id) const {
  std::lock_guard lock(mutex_);
  return slots_.find(account_id) != slots_.end();
}

namespace detail {

namespace {

Task<Status> connect_into(SessionContext& ctx, const std::string& account_id, HeldSlot& held) {
  auto password = co_await credentials_get(ctx.credentials_cache, ctx.credential_store, account_id);
  if (!password) co_return password.error();
  // The connect call consumes its password argument, so it gets a copy and the stored one stays
  // intact.
  std::string copy = **password;
  auto connected = co_await imap_connect(held.settings, std::move(copy), ctx.tls, ctx.connect_limits);
  if (!connected) co_return connected.error();
  held.slot->session.emplace(std::move(*connected));
  co_return Status();
}

}  // namespace

Task<Result<HeldSlot>> acquire_session(SessionContext ctx, std::string account_id) {
  // An unknown id creates no slot.
  auto account = account_find(ctx.accounts, account_id);
  if (!account) co_return account.error();
  HeldSlot held;
  held.settings = account->imap;
  held.slot = ctx.slots.get(account_id);
  held.guard = co_await held.slot->lock.lock();

  if (held.slot->session) {
    const bool alive = co_await session_alive(*held.slot->session, ctx.noop_limit);
    if (!alive) held.slot->session.reset();  // the NOOP's failure is never reported
  }
  // Read after the check, so a kept session that failed NOOP counts as fresh once replaced, and a
  // later failure on it is not retried.
  held.reused = held.slot->session.has_value();
  if (!held.reused) {
    auto connected = co_await connect_into(ctx, account_id, held);
    if (!connected) co_return connected.error();
  }
  co_return std::move(held);
}

Task<Status> replace_session(SessionContext ctx, std::string account_id, HeldSlot& held) {
  // The caller still holds the slot's lock through `held`. If connecting fails the slot stays
  // empty, and the next acquire connects anew.
  held.slot->session.reset();
  co_return co_await connect_into(ctx, account_id, held);
}

}  // namespace detail

Task<void> session_close(SessionSlots& slots, std::string account_id, runtime::Duration limit) {
  auto slot = slots.remove(account_id);
  if (!slot) co_return;
  // Waits for the operation holding the slot. The map entry is already gone, so new callers get
  // another slot meanwhile.
  auto guard = co_await slot->lock.lock();
  if (slot->session) {
    co_await session_logout(*slot->session, limit);
    slot->session.reset();
  }
}

}  // namespace mervok::imap
