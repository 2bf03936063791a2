/*
 * Applies an account's enabled rules to the INBOX messages above a stored UID threshold and
 * records what happened. rules_run_account wraps rules_pass_inbox, which takes the account's lock,
 * seeds or reads the threshold and hands the work to a PassRun. Within a batch, plan() turns
 * matches into Planned entries, carry_out_plans() sends the commands, and finish_batch() then
 * writes history, cache and threshold. PassMessage::open ties these steps together: the threshold
 * moves only up to the first message still open. Once connection_ is set, the loops end and the
 * open messages are left for a later pass.
 */
#include "engine/rules/rules_pass.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "engine/imap/message_fetch.hpp"
#include "engine/mail/message_marks.hpp"
#include "engine/mail/message_moves.hpp"
#include "engine/mail/summary_builder.hpp"
#include "engine/rules/inbox_actions.hpp"
#include "engine/rules/inbox_marks.hpp"
#include "engine/rules/rule_matching.hpp"
#include "engine/rules/rules_history.hpp"
#include "engine/rules/rules_store.hpp"
#include "util/journal.hpp"
#include "util/time.hpp"

namespace mervok {
namespace {

using Clock = std::chrono::system_clock;

// One new message of a batch.
struct PassMessage {
  mail::MessageSummary summary;
  // Kept with the message across rounds and handed to every rule evaluation on it.
  BodyCache body;
  std::optional<Clock::time_point> time;
  // Survives from one round to the next, so a message released after a fruitless move resumes at
  // the following rule and earlier rules are not carried out twice.
  std::size_t next_rule = 0;  // the first rule not yet tested on it
  bool open = true;           // rules are still to be tested or carried out on it
  bool waiting = false;       // tested up to a rule that may stop it, whose actions are not done yet
  bool acted = false;         // some rule's actions all succeeded on it
  bool gone = false;          // it left INBOX while the rules were tested
  // History entries and error messages by rule index, so that they come out in rule order
  // whatever order the rules were carried out in.
  std::vector<std::pair<std::size_t, HistoryEntry>> entries;
  std::vector<std::pair<std::size_t, std::string>> errors;
};

// One matching rule on one message, to be carried out, then its result.
struct Planned {
  // Index into rules_, as message below is an index into BatchDone::messages; neither vector may
  // be reordered while plans exist.
  std::size_t rule = 0;
  std::size_t message = 0;
  std::vector<std::string> labels;
  // The first failure. Once set, the rule's later actions leave this message out, while the labels
  // already collected still go to the history.
  std::optional<EngineError> error;
  bool moved = false;
};

// last: the search found nothing beyond this batch. more: UIDs were left over, so another batch
// follows. stop: the UID validity changed, so nothing was processed and the threshold must stay
// where it is.
enum class BatchEnd { last, more, stop };

struct BatchDone {
  BatchEnd end = BatchEnd::last;
  std::vector<PassMessage> messages;
  // The last UID asked for, which may lie above the last message returned when a UID vanished
  // between search and fetch.
  std::uint32_t highest = 0;
  // Cache changes: marks set or cleared, and the UIDs that left INBOX.
  std::vector<std::tuple<imap::MessageFlag, bool, std::vector<std::uint32_t>>> marks;
  std::vector<std::uint32_t> moved;
};

// Prefers the server's arrival time and falls back to s.date when that is absent or does not
// parse. The result is empty if neither parses, and the message is then not held back by a rule's
// active_since.
std::optional<Clock::time_point> message_time(const mail::MessageSummary& s) {
  if (s.internal_date) {
    if (auto t = parse_rfc3339(*s.internal_date)) return t;
  }
  return parse_rfc3339(s.date);
}

// Writes value only when a flag is returned; an empty result means the action is not a flag change
// and value is untouched.
std::optional<imap::MessageFlag> flag_of(const RuleAction& a, bool& value) {
  auto change = rule_flag_change(a);
  if (!change) return std::nullopt;
  value = change->second;
  return change->first;
}

// One pass over one account: its state across the batches.
class PassRun {
 public:
  PassRun(RulesPassContext& ctx, AccountConfig account, std::vector<Rule> rules, InboxMark mark,
          std::uint32_t uid_validity, std::optional<RefusedMessage> refused_before)
      : ctx_(ctx),
        account_(std::move(account)),
        rules_(std::move(rules)),
        mark_(std::move(mark)),
        uid_validity_(uid_validity),
        refused_before_(refused_before) {
    // Both vectors run parallel to rules_ and are read by rule index. They are filled from the
    // member rules_, because the rules parameter has already been moved from.
    signatures_.reserve(rules_.size());
    since_.reserve(rules_.size());
    for (const Rule& rule : rules_) {
      signatures_.push_back(rule_signature(rule));
      // Arrival times have whole seconds (INTERNALDATE), the stamp a fraction: a message that
      // came in the second the rule was switched on is not taken for older mail.
      std::optional<Clock::time_point> since;
      // With a stamp of 10:00:05.700 the limit becomes 10:00:05, so a message dated 10:00:05 is
      // tested. A missing or unparsable stamp sets no limit.
      if (rule.active_since) {
        if (auto stamp = parse_rfc3339(*rule.active_since)) since = std::chrono::floor<std::chrono::seconds>(*stamp);
      }
      since_.push_back(since);
    }
  }

  // The batches, each one operation on the session, each followed by its bookkeeping.
  runtime::Task<Result<RunOutcome>> run() {
    // With the default limits a pass takes at most 5 × 200 = 1000 messages; the rest stays above
    // the saved threshold for the next pass.
    for (std::size_t b = 0; b < ctx_.limits.batches; ++b) {
      imap::SessionOperation<BatchDone> operation = [this](imap::ImapSession& session) { return batch(session); };
      // The operation changes outcome_, mark_ and mail on the server, so running the same one
      // twice would count and apply twice.
      auto done = co_await imap::with_session_once<BatchDone>(ctx_.session, account_.id, std::move(operation));
      if (!done) co_return done.error();
      // Comes before the connection check on purpose: a batch cut short still has finished
      // messages whose history and threshold must be saved.
      if (auto kept = finish_batch(*done); !kept) co_return kept.error();
      if (connection_ || done->end != BatchEnd::more) break;
    }
    // Added after the batches, so the connection failure follows the errors of the single rules.
    // The pass still returns an outcome, not an error, which keeps the counts reached so far.
    if (connection_) outcome_.errors.push_back(connection_->message);
    co_return outcome_;
  }

  // Meaningful once run() has finished: the message whose fetch was refused in this pass, if any,
  // for the caller to remember.
  const std::optional<RefusedMessage>& refused_now() const { return refused_now_; }

 private:
  // Selects INBOX, finds the UIDs above the threshold, fetches their headers, then alternates
  // testing and carrying out. An error return skips finish_batch; a connection failure met while
  // testing or carrying out goes into connection_ instead, so that the partial work is still
  // booked.
  runtime::Task<Result<BatchDone>> batch(imap::ImapSession& session) {
    BatchDone done;
    // Starts at the current threshold, so a batch that finds no mail leaves it unchanged.
    done.highest = mark_.last_uid;
    const std::string folder(kRulesFolder);
    auto selected = co_await inbox_select(session, folder, uid_validity_, ctx_.limits.step);
    if (!selected) co_return selected.error();
    if (selected->uid_validity != uid_validity_) {
      // INBOX was recreated under us: the next pass moves the threshold.
      done.end = BatchEnd::stop;
      co_return done;
    }
    read_only_ = selected->read_only;
    imap::FetchOptions step{ctx_.limits.step};
    auto found = co_await imap::search_uids_above_op(session, mark_.last_uid, step);
    if (!found) co_return found.error();
    std::vector<std::uint32_t> uids = std::move(*found);
    // With a batch limit of 200 and 450 new UIDs, the batches take 200, 200 and 50, and only the
    // third ends as last. Cutting the tail and taking back() as the highest both rely on the UIDs
    // being in ascending order.
    done.end = uids.size() > ctx_.limits.batch ? BatchEnd::more : BatchEnd::last;
    if (uids.size() > ctx_.limits.batch) uids.resize(ctx_.limits.batch);
    if (uids.empty()) co_return done;
    done.highest = uids.back();
    auto fetched = co_await imap::fetch_headers_op(session, folder, uids, uid_validity_, step);
    if (!fetched) co_return fetched.error();
    // The validity can also change between the select and the fetch. The UIDs then name other
    // messages, so nothing may be carried out on them.
    if (std::holds_alternative<imap::ValidityChanged>(*fetched)) {
      done.end = BatchEnd::stop;
      co_return done;
    }
    for (mail::MessageSummary& s : mail::summaries_from_fetch(std::get<std::vector<imap::FetchData>>(*fetched))) {
      PassMessage m;
      // Must be read before the summary is moved away on the next line.
      m.time = message_time(s);
      m.summary = std::move(s);
      done.messages.push_back(std::move(m));
    }
    // finish_batch takes the message just before the first open one as the new threshold, which is
    // right only in ascending UID order.
    std::sort(done.messages.begin(), done.messages.end(),
              [](const PassMessage& a, const PassMessage& b) { return a.summary.uid < b.summary.uid; });

    for (PassMessage& m : done.messages) {
      ++outcome_.scanned;
      const auto& id = m.summary.message_id;
      // A message can come back above the threshold when an earlier one held it down. If its
      // message id is in the handled list it counts as scanned, but no rule is tested on it.
      if (id && std::find(mark_.handled.begin(), mark_.handled.end(), *id) != mark_.handled.end()) m.open = false;
    }
    // Testing goes message by message, as far as a rule that may stop the message (a move, or
    // stopAfter); carrying out goes rule by rule over the batch. A move that moved nothing lets
    // its message go on to the next rules, so testing and carrying out repeat until every
    // message is through.
    for (bool more = true; more && !connection_;) {
      std::vector<Planned> plans;
      co_await plan(session, done, plans);
      // A protocol failure in plan() concerns the fetch of one message, so the matches found
      // before it are still carried out. After another connection failure the session is not used
      // again.
      const bool link_up = !connection_ || connection_->code == code::protocol;
      if (!plans.empty() && link_up) co_await carry_out_plans(session, done, plans);
      // Waiting messages are left out: after an unbroken round none remain, and after a broken one
      // connection_ ends the loop anyway.
      more = std::any_of(done.messages.begin(), done.messages.end(),
                         [](const PassMessage& m) { return m.open && !m.waiting; });
    }
    if (connection_ && connection_->code != code::protocol) session.close();
    co_return done;
  }

  // Tests the rules on each open message in order, up to a rule that may stop it; stops at a
  // connection failure (the messages from there on stay open).
  runtime::Task<void> plan(imap::ImapSession& session, BatchDone& done, std::vector<Planned>& plans) {
    // Given to the evaluation, which calls it when it needs the raw message. The size is checked
    // before anything is downloaded, and too_large is not a connection error, so it counts as a
    // failure of the rule and the pass goes on.
    const RawMessageFetch fetch = [&session,
                                   this](const mail::MessageSummary& s) -> runtime::Task<Result<std::string>> {
      if (s.size > imap::kMaxViewedMessageBytes) {
        co_return error_new(code::too_large, "Ce message est trop volumineux pour être affiché.");
      }
      const imap::FetchOptions options{ctx_.limits.step};
      auto raw = co_await imap::fetch_open_message_op(session, s.uid, options);
      if (!raw) co_return raw.error();
      co_return std::move(raw->bytes);
    };
    for (std::size_t i = 0; i < done.messages.size(); ++i) {
      PassMessage& m = done.messages[i];
      if (!m.open || m.waiting) continue;
      for (; m.next_rule < rules_.size(); ++m.next_rule) {
        const std::size_t k = m.next_rule;
        const Rule& rule = rules_[k];
        // The comparison is strict, so a message that arrived in the very second of activation is
        // tested. A message without a usable time is tested as well.
        if (since_[k] && m.time && *m.time < *since_[k]) continue;
        auto verdict = co_await rule_evaluate_message(rule, account_.id, account_.email, m.summary, m.body, fetch);
        if (verdict) {
          if (!*verdict) continue;
          plans.push_back(Planned{k, i, {}, std::nullopt, false});
          // The rules after this one may not apply, and that is known only once its actions have
          // run. next_rule is advanced by hand because break skips the loop's own increment.
          if (rule.stop_after || std::any_of(rule.actions.begin(), rule.actions.end(), is_moving_action)) {
            m.waiting = true;
            ++m.next_rule;
            break;
          }
          continue;
        }
        const EngineError& error = verdict.error();
        // The message vanished from INBOX, which is no failure: it is closed without an error or a
        // history entry here, and gone keeps it out of the handled list.
        if (error.code == code::not_found) {
          m.gone = true;
          m.open = false;
          break;
        }
        if (error.code == code::protocol) {
          // Say UID 812 is refused. The first pass remembers it and ends, with the threshold still
          // below 812. If the next pass is refused on 812 again, refused_before_ equals here, the
          // failure is charged to the rule and testing goes on, so one message cannot hold up the
          // account for good.
          const RefusedMessage here{uid_validity_, m.summary.uid};
          if (refused_before_ != here) {
            // Once: it may be the connection. The next pass counts it as this rule's failure.
            refused_now_ = here;
            connection_ = error;
            co_return;
          }
          m.body.refused = error;
        } else if (is_connection_error(error.code)) {
          connection_ = error;
          co_return;
        }
        // Reached by ordinary evaluation failures and by a repeated refusal. The rule counts as
        // failed on this message, and the loop continues with the next rule.
        ++outcome_.failed;
        m.errors.emplace_back(k, error.message);
        m.entries.emplace_back(
            k, history_entry_build(rule, account_.id, kRulesFolder, m.summary, {{}, error.message}, rfc3339_utc_now()));
      }
      // Every rule has been tested. Without a plan in this round the message is through; with one
      // it stays open until carry_out_plans has finished with it.
      if (!m.gone && !m.waiting && m.next_rule >= rules_.size()) m.open = plans_pending(plans, i);
    }
  }

  static bool plans_pending(const std::vector<Planned>& plans, std::size_t message) {
    return std::any_of(plans.begin(), plans.end(), [&](const Planned& p) { return p.message == message; });
  }

  // Carries out the plans rule by rule, each action one command over the rule's messages.
  runtime::Task<void> carry_out_plans(imap::ImapSession& session, BatchDone& done, std::vector<Planned>& plans) {
    // Grouping below needs the plans of one rule side by side. Plans (rule 1, message 0), (rule 0,
    // message 2), (rule 0, message 0) become rule 0 on messages 0 and 2, then rule 1 on message 0.
    std::sort(plans.begin(), plans.end(), [](const Planned& a, const Planned& b) {
      return a.rule != b.rule ? a.rule < b.rule : a.message < b.message;
    });
    // A connection failure while carrying out: what was not done stays for the next pass.
    std::optional<EngineError> broken;
    for (std::size_t first = 0; first < plans.size();) {
      std::size_t end = first;
      while (end < plans.size() && plans[end].rule == plans[first].rule) ++end;
      const std::size_t k = plans[first].rule;
      const Rule& rule = rules_[k];
      if (!broken) {
        // Moves come last, since the UIDs of the group are valid in INBOX only and a moved message
        // could no longer be marked through them.
        for (const RuleAction& a : rule_actions_ordered(rule.actions)) {
          std::vector<std::uint32_t> group;
          for (std::size_t p = first; p < end; ++p) {
            // A message that failed an earlier action gets none of the later ones, so it is not
            // moved after a mark could not be set. When all have failed, the remaining actions are
            // skipped.
            if (!plans[p].error) group.push_back(done.messages[plans[p].message].summary.uid);
          }
          if (group.empty()) break;
          auto outcome = co_await carry_out(session, a, group, done);
          for (std::size_t p = first; p < end; ++p) {
            Planned& r = plans[p];
            if (r.error) continue;
            const std::uint32_t uid = done.messages[r.message].summary.uid;
            // A failure reported for the UID itself takes precedence over the connection error,
            // which is given to the rest of the group.
            if (auto failed = outcome.failed.find(uid); failed != outcome.failed.end()) {
              r.error = failed->second;
            } else if (outcome.connection) {
              r.error = *outcome.connection;
            } else {
              r.labels.push_back(action_done_label(a));
              r.moved = r.moved || std::find(outcome.moved.begin(), outcome.moved.end(), uid) != outcome.moved.end();
            }
          }
          // Later rules send no commands once broken is set, but the outer loop still walks their
          // plans so that they are passed over as not reached.
          if (outcome.connection) {
            broken = outcome.connection;
            connection_ = outcome.connection;
            break;
          }
        }
      }
      const std::string at = rfc3339_utc_now();
      for (std::size_t p = first; p < end; ++p) {
        Planned& r = plans[p];
        PassMessage& m = done.messages[r.message];
        if (broken && !r.error && r.labels.empty()) continue;  // never reached: stays open
        std::optional<std::string> detail;
        if (r.error) detail = r.error->message;
        // Partial work is recorded too: if marking succeeded and the move failed, the entry holds
        // the label of the mark and the error text of the move.
        m.entries.emplace_back(k,
                               history_entry_build(rule, account_.id, kRulesFolder, m.summary, {r.labels, detail}, at));
        if (!r.error) {
          ++outcome_.applied;
          m.acted = true;
          // Remembered by the rule's signature and the message id; a message without an id cannot
          // be remembered this way.
          if (m.summary.message_id) rule_marks_add(mark_, signatures_[k], *m.summary.message_id, r.moved);
        } else if (!is_connection_error(r.error->code)) {
          ++outcome_.failed;
          m.errors.emplace_back(k, r.error->message);
        }
        // Keeps the message open even if this rule succeeded, because later rules may not have run
        // on it. The threshold therefore stays below it.
        if (broken) continue;  // the message stays open: the next pass takes it up
        if (r.moved || rule.stop_after) {
          m.open = false;
          // Only the rule that made the message wait may release it. If rule 0 marks and rule 2
          // moves, next_rule is 3: the plan of rule 0 (0 + 1) leaves it waiting, that of rule 2 (2
          // + 1) frees it for rule 3. A failed move frees it as well.
          m.waiting = false;
        } else if (m.waiting && k + 1 == m.next_rule) {
          m.waiting = false;  // a move that moved nothing: the next rules are tested
        }
      }
      first = end;
    }
    // A message whose last plans are done and whose rules are all tested is through.
    if (!broken) {
      for (PassMessage& m : done.messages) {
        if (m.open && !m.waiting && m.next_rule >= rules_.size()) m.open = false;
      }
    }
  }

  // One action over the group's UIDs.
  runtime::Task<SetOutcome> carry_out(imap::ImapSession& session, const RuleAction& a,
                                      const std::vector<std::uint32_t>& group, BatchDone& done) {
    // Failures of single UIDs go into failed, a lost connection into connection; carry_out_plans
    // treats a UID found in neither as done.
    SetOutcome outcome;
    auto fail_all = [&](const EngineError& error) {
      for (std::uint32_t uid : group) outcome.failed.emplace(uid, error);
    };
    if (std::holds_alternative<action::AutoReply>(a) || std::holds_alternative<action::AutoForward>(a)) {
      fail_all(error_new(code::invalid_configuration, "Action non disponible."));
      co_return outcome;
    }
    // The server opened INBOX read-only, so every action fails per message without a command being
    // sent.
    if (read_only_) {
      fail_all(imap::folder_read_only_error());
      co_return outcome;
    }
    bool value = false;
    if (auto flag = flag_of(a, value)) {
      outcome = co_await inbox_store(session, group, *flag, value, ctx_.limits.step);
      std::vector<std::uint32_t> stored;
      for (std::uint32_t uid : group) {
        // After a lost connection none of the UIDs is reported as stored, so the cache is not told
        // of marks that may not have been set.
        if (!outcome.failed.contains(uid) && !outcome.connection) stored.push_back(uid);
      }
      if (!stored.empty()) done.marks.emplace_back(*flag, value, std::move(stored));
      co_return outcome;
    }

    // A move: the folder list and the server's move commands, asked once per pass.
    if (!folders_) {
      auto listed = co_await imap::list_folders_op(session, ctx_.limits.step);
      if (!listed) {
        // A broken link ends the pass; another refusal of the list fails only this group, and
        // folders_ stays empty, so the next move asks again.
        if (is_connection_error(listed.error().code)) {
          outcome.connection = listed.error();
        } else {
          fail_all(listed.error());
        }
        co_return outcome;
      }
      folders_ = std::move(*listed);
    }
    if (!caps_) {
      auto caps = co_await move_capabilities(session, ctx_.limits.step);
      if (!caps) {
        outcome.connection = caps.error();
        co_return outcome;
      }
      caps_ = *caps;
    }
    // Archive and Trash name a role, MoveTo a folder path. One of the two stays empty, and
    // move_target_path finds the real folder from the list.
    std::optional<std::string> role;
    std::string path;
    if (const auto* move = std::get_if<action::MoveTo>(&a)) path = move->folder;
    if (std::holds_alternative<action::Archive>(a)) role = "archive";
    if (std::holds_alternative<action::Trash>(a)) role = "trash";
    auto target = move_target_path(*folders_, role, path);
    if (!target) {
      fail_all(target.error());
      co_return outcome;
    }
    outcome = co_await inbox_move(session, group, *target, *caps_, ctx_.limits.step);
    // Marked \Deleted but still listed: the cache keeps them until the next refresh.
    if (!outcome.pending_expunge) done.moved.insert(done.moved.end(), outcome.moved.begin(), outcome.moved.end());
    co_return outcome;
  }

  // History, threshold, handled list and the cache, once per batch.
  Status finish_batch(BatchDone& done) {
    std::vector<HistoryEntry> entries;
    // The size of the list stands for "no message is open".
    std::size_t first_open = done.messages.size();
    for (std::size_t i = 0; i < done.messages.size(); ++i) {
      PassMessage& m = done.messages[i];
      // Testing failures are added before carried-out rules: if rule 3 fails in plan() and rule 1
      // is carried out afterwards, the sort puts 1 before 3. Being stable, it keeps the order of
      // entries with the same rule.
      std::stable_sort(m.entries.begin(), m.entries.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::stable_sort(m.errors.begin(), m.errors.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto& [rule, e] : m.entries) entries.push_back(std::move(e));
      for (auto& [rule, e] : m.errors) outcome_.errors.push_back(std::move(e));
      if (m.open && first_open == done.messages.size()) first_open = i;
      // Needed for messages that finish above an open one: they will be fetched again, and this
      // list is what stops their rules from running twice. At the size limit the oldest id is
      // dropped.
      if (!m.open && m.acted && !m.gone && m.summary.message_id) {
        mark_.handled.push_back(*m.summary.message_id);
        if (mark_.handled.size() > kMarkListMax) mark_.handled.erase(mark_.handled.begin());
      }
    }
    rules_history_append(ctx_.rules, entries);
    // With UIDs 10, 11 and 12 and only 11 open, the threshold becomes 10. If the very first
    // message is open it does not move. If all are closed it goes to done.highest, which also
    // passes UIDs that returned no message. std::max keeps it from going back.
    if (first_open < done.messages.size()) {
      if (first_open > 0) mark_.last_uid = std::max(mark_.last_uid, done.messages[first_open - 1].summary.uid);
    } else if (done.end != BatchEnd::stop) {
      mark_.last_uid = std::max(mark_.last_uid, done.highest);
    }
    update_cache(done);
    return inbox_mark_save(ctx_.rules, account_.id, mark_);
  }

  void update_cache(const BatchDone& done) {
    if (done.marks.empty() && done.moved.empty()) return;
    imap::MoveReport moved;
    moved.moved = done.moved;
    const bool changed = ctx_.mail_cache.entry_get(account_.id, kRulesFolder, [&](mail::FolderCacheEntry& entry) {
      // The cached list belongs to another numbering of INBOX, so these UIDs would hit the wrong
      // messages.
      if (entry.cache.uid_validity != uid_validity_) return false;
      for (const auto& [flag, value, uids] : done.marks) {
        mail::summaries_set_flag(entry.cache, mail::UidSet(uids.begin(), uids.end()), flag, value);
      }
      mail::summaries_drop_moved(entry.cache, moved);
      entry.dirty = true;
      return true;
    });
    if (changed) ctx_.mail_cache.flush(account_.id, kRulesFolder, mail::Flush::when_due);
  }

  // A reference: the context must outlive the PassRun. rules_pass_inbox holds both in its own
  // coroutine frame.
  RulesPassContext& ctx_;
  AccountConfig account_;
  std::vector<Rule> rules_;
  std::vector<std::string> signatures_;
  std::vector<std::optional<Clock::time_point>> since_;
  // The working copy of the account's mark; finish_batch saves it after each batch.
  InboxMark mark_;
  std::uint32_t uid_validity_ = 0;
  std::optional<RefusedMessage> refused_before_;
  std::optional<RefusedMessage> refused_now_;
  RunOutcome outcome_;
  // Set by plan() or carry_out_plans() and not cleared within the pass.
  std::optional<EngineError> connection_;
  bool read_only_ = false;
  std::optional<std::vector<imap::ImapFolder>> folders_;
  std::optional<MoveCapabilities> caps_;
};

}  // namespace

boost::json::value run_outcome_to_value(const RunOutcome& o) {
  boost::json::object v;
  v["scanned"] = o.scanned;
  v["applied"] = o.applied;
  v["failed"] = o.failed;
  boost::json::array errors;
  for (const std::string& e : o.errors) errors.emplace_back(e);
  v["errors"] = std::move(errors);
  // The key is written in both cases, with null when the pass was not blocked.
  if (o.blocked) {
    v["blocked"] = *o.blocked;
  } else {
    v["blocked"] = nullptr;
  }
  return v;
}

// protocol is among them, but PassRun does not close the session for it and accepts a repeated
// refusal of the same message as a rule's failure.
bool is_connection_error(ErrorCode c) {
  return c == code::tls || c == code::network || c == code::timeout || c == code::protocol || c == code::keychain ||
         c == code::auth_failed;
}

// The bool is the value to store: MarkUnread gives {seen, false}, so the mark is cleared. An empty
// result sends carry_out on to its move branch.
std::optional<std::pair<imap::MessageFlag, bool>> rule_flag_change(const RuleAction& a) {
  if (std::holds_alternative<action::MarkRead>(a)) return std::pair{imap::MessageFlag::seen, true};
  if (std::holds_alternative<action::MarkUnread>(a)) return std::pair{imap::MessageFlag::seen, false};
  if (std::holds_alternative<action::AddFlag>(a)) return std::pair{imap::MessageFlag::flagged, true};
  if (std::holds_alternative<action::RemoveFlag>(a)) return std::pair{imap::MessageFlag::flagged, false};
  if (std::holds_alternative<action::MarkImportant>(a)) return std::pair{imap::MessageFlag::important, true};
  if (std::holds_alternative<action::RemoveImportant>(a)) return std::pair{imap::MessageFlag::important, false};
  return std::nullopt;
}

// Two passes over the list keep the order within each kind: MoveTo, MarkRead, AddFlag becomes
// MarkRead, AddFlag, MoveTo.
std::vector<RuleAction> rule_actions_ordered(const std::vector<RuleAction>& actions) {
  std::vector<RuleAction> ordered;
  ordered.reserve(actions.size());
  for (const RuleAction& a : actions) {
    if (!is_moving_action(a)) ordered.push_back(a);
  }
  for (const RuleAction& a : actions) {
    if (is_moving_action(a)) ordered.push_back(a);
  }
  return ordered;
}

// The map is locked only while the entry is looked up. The caller gets shared ownership of the
// mutex and waits on it outside, so waiting for one account does not block the others.
std::shared_ptr<runtime::AsyncMutex> account_rules_lock(RulesState& rules, std::string_view account_id) {
  return rules.rules_account_locks.with([&](std::map<std::string, std::shared_ptr<runtime::AsyncMutex>>& locks) {
    auto& lock = locks[std::string(account_id)];
    if (!lock) lock = std::make_shared<runtime::AsyncMutex>();
    return lock;
  });
}

std::string read_only_text() { return read_only_error().message; }

runtime::Task<Result<bool>> rules_move_message(mail::MailContext ctx, std::string account_id, std::string folder,
                                               std::uint32_t uid, imap::MoveTarget target) {
  std::vector<std::uint32_t> one = {uid};
  auto moving = mail::move_messages(ctx, std::move(account_id), std::move(folder), std::move(one), std::move(target));
  auto report = co_await std::move(moving);
  if (!report) co_return report.error();
  // The report can carry an error although the call itself succeeded, so it is checked before the
  // failed UIDs and the moved list.
  if (report->error) co_return error_new(code::server_refused, *report->error);
  if (!report->failed.empty()) co_return error_new(code::server_refused, "Le serveur n’a pas déplacé le message.");
  co_return !report->moved.empty();
}

// Finds the account and its rules, compares INBOX with the stored mark, and starts a PassRun only
// if there is both new mail and a rule to apply. The parameters are taken by value because the
// coroutine uses them after suspending.
runtime::Task<Result<RunOutcome>> rules_pass_inbox(RulesPassContext ctx, std::string account_id) {
  RunOutcome outcome;
  auto account = account_find(ctx.accounts, account_id);
  if (!account) co_return account.error();
  auto loaded = rules_load(ctx.rules);
  if (!loaded) co_return loaded.error();
  std::vector<Rule> kept;
  for (Rule& rule : *loaded) {
    if (rule.enabled && rule_concerns_account(rule, account_id)) kept.push_back(std::move(rule));
  }
  if (account->read_only) {
    // Blocked is reported only if a rule would have run; without active rules the outcome is
    // simply empty.
    if (!kept.empty()) outcome.blocked = read_only_text();
    co_return outcome;
  }

  // Held until the coroutine ends, since the mark is read, changed and saved over several
  // suspensions. The mutex pointer is declared before the guard and so outlives it.
  auto lock = account_rules_lock(ctx.rules, account_id);
  auto guard = co_await lock->lock();

  imap::SessionOperation<imap::FolderMark> status = [limit = ctx.limits.step](imap::ImapSession& session) {
    return imap::fetch_folder_uids(session, std::string(kRulesFolder), imap::FetchOptions{limit});
  };
  auto inbox = co_await imap::with_session<imap::FolderMark>(ctx.session, account_id, std::move(status));
  if (!inbox) co_return inbox.error();

  RunState state = rules_state_read(ctx.rules);
  auto found = state.accounts.find(account_id);
  // A stored UID means nothing under another uid_validity. This must be worked out before the next
  // statement moves the mark out of the state.
  const bool seed =
      found == state.accounts.end() || found->second.uid_validity != inbox->uid_validity || found->second.reseed;
  InboxMark mark = found == state.accounts.end() ? InboxMark{} : std::move(found->second);
  if (seed) {
    // Mail already there is never sorted: the threshold starts at the newest message.
    inbox_mark_migrate(mark);
    mark.uid_validity = inbox->uid_validity;
    mark.last_uid = inbox->highest_uid;
    mark.reseed = false;
    if (auto saved = inbox_mark_save(ctx.rules, account_id, mark); !saved) co_return saved.error();
    co_return outcome;
  }
  if (inbox->highest_uid <= mark.last_uid) co_return outcome;
  // The threshold still advances, so a rule enabled later does not reach back to mail that came
  // while there was none.
  if (kept.empty()) {
    mark.last_uid = inbox->highest_uid;
    if (auto saved = inbox_mark_save(ctx.rules, account_id, mark); !saved) co_return saved.error();
    co_return outcome;
  }

  // A refusal remembered from the last pass counts only in the pass right after it.
  std::optional<RefusedMessage> refused_before;
  ctx.rules.rules_refused.with([&](std::map<std::string, RefusedMessage>& refused) {
    if (auto it = refused.find(account_id); it != refused.end()) {
      refused_before = it->second;
      refused.erase(it);
    }
  });
  PassRun run(ctx, std::move(*account), std::move(kept), std::move(mark), inbox->uid_validity, refused_before);
  auto result = co_await run.run();
  // Stored only if this pass met a new refusal; the previous one was already removed above.
  if (const auto& refused_now = run.refused_now()) {
    ctx.rules.rules_refused.with(
        [&](std::map<std::string, RefusedMessage>& refused) { refused[account_id] = *refused_now; });
  }
  co_return result;
}

runtime::Task<Result<RunOutcome>> rules_run_account(RulesPassContext ctx, std::string account_id) {
  auto passing = rules_pass_inbox(ctx, account_id);
  Result<RunOutcome> result = co_await std::move(passing);
  const std::string now = rfc3339_utc_now();
  ctx.rules.rules_status.with([&](std::map<std::string, AutoRunStatus>& statuses) {
    // Creates the entry on the account's first run. On failure only checked_at and last_error
    // change, so the counts of the last active pass stay visible.
    AutoRunStatus& status = statuses[account_id];
    status.checked_at = now;
    if (!result) {
      status.last_error = result.error().message;
      return;
    }
    // Only the first error is shown in the status, and a pass without errors clears the old one.
    // The journal line below joins them all.
    status.last_error = result->errors.empty() ? std::nullopt : std::optional<std::string>(result->errors.front());
    // A pass that found no new mail leaves the last activity and its counts alone.
    if (result->scanned > 0) {
      status.last_activity_at = now;
      status.scanned = result->scanned;
      status.applied = result->applied;
      status.failed = result->failed;
    }
  });
  if (!result) {
    journal_append("warn", "rules",
                   fmt::format("compte {} : exécution impossible ({}) : {}", account_id,
                               error_code_name(result.error().code), result.error().message));
  } else if (!result->errors.empty()) {
    std::string joined;
    for (const std::string& e : result->errors) {
      if (!joined.empty()) joined += " | ";
      joined += e;
    }
    journal_append("warn", "rules", fmt::format("compte {} : {}", account_id, joined));
  }
  co_return result;
}

}  // namespace mervok
