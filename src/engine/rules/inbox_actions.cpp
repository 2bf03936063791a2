#include "engine/rules/inbox_actions.hpp"

#include <algorithm>
#include <charconv>

#include "engine/imap/examine.hpp"
#include "engine/imap/folder_select.hpp"
#include "util/text.hpp"

namespace mervok {
namespace {

using imap::Command;
using imap::ImapFailure;
using imap::ImapSession;
using imap::Response;
using imap::Retention;
using imap::SequenceSet;

bool is_refusal(const ImapFailure& failure) {
  return failure.kind == imap::FailureKind::no || failure.kind == imap::FailureKind::bad;
}

// Keeps the status lines that carry a code (UIDVALIDITY, READ-ONLY, COPYUID).
Retention coded_status() {
  imap::UntaggedFilter coded = [](const Response& r) {
    const auto* status = std::get_if<imap::UntaggedStatus>(&r);
    return status != nullptr && status->code && status->condition == imap::Condition::ok;
  };
  return Retention{std::move(coded), {}};
}

std::vector<const imap::ResponseCode*> codes_of(const imap::ServerReply& reply) {
  std::vector<const imap::ResponseCode*> codes;
  for (const Response& r : reply.untagged) {
    if (const auto* status = std::get_if<imap::UntaggedStatus>(&r); status != nullptr && status->code) {
      codes.push_back(&*status->code);
    }
  }
  if (reply.completion.code) codes.push_back(&*reply.completion.code);
  return codes;
}

// The source UIDs a COPYUID names, within the set sent; none when the server gave no COPYUID.
std::optional<std::vector<std::uint32_t>> copied_uids(const imap::ServerReply& reply,
                                                      const std::vector<std::uint32_t>& sent) {
  for (const imap::ResponseCode* code : codes_of(reply)) {
    if (const auto* copy = std::get_if<imap::CodeCopyUid>(code)) return uid_set_members(copy->source_uids, sent);
  }
  return std::nullopt;
}

// One command under its own time limit.
imap::Task<imap::LayerResult<imap::ServerReply>> run_step(ImapSession& session, Command command, Retention retention,
                                                          runtime::Duration limit) {
  return imap::run_with_limit(session, limit, std::move(command), std::move(retention));
}

using SetCommand = std::function<imap::Task<imap::LayerResult<imap::ServerReply>>(const std::vector<std::uint32_t>&)>;
using SetAccepted = std::function<void(const imap::ServerReply&, const std::vector<std::uint32_t>&, SetOutcome&)>;

// Sends the set; a refused set is sent again one UID at a time. `accepted` notes each accepted
// command's UIDs.
imap::Task<SetOutcome> per_set(const std::vector<std::uint32_t>& uids, const SetCommand& send,
                               const SetAccepted& accepted) {
  SetOutcome outcome;
  if (uids.empty()) co_return outcome;
  auto whole = co_await send(uids);
  if (whole) {
    accepted(*whole, uids, outcome);
    co_return outcome;
  }
  if (!is_refusal(whole.error()) || uids.size() == 1) {
    if (is_refusal(whole.error())) {
      outcome.failed.emplace(uids.front(), imap::map_server_refusal(whole.error()));
    } else {
      outcome.connection = imap::map_imap_error(whole.error());
    }
    co_return outcome;
  }
  for (std::uint32_t uid : uids) {
    const std::vector<std::uint32_t> one = {uid};
    auto single = co_await send(one);
    if (single) {
      accepted(*single, one, outcome);
    } else if (is_refusal(single.error())) {
      outcome.failed.emplace(uid, imap::map_server_refusal(single.error()));
    } else {
      outcome.connection = imap::map_imap_error(single.error());
      co_return outcome;
    }
  }
  co_return outcome;
}

}  // namespace

imap::Task<Result<InboxSelection>> inbox_select(ImapSession& session, std::string folder, std::uint32_t uid_validity,
                                                runtime::Duration limit) {
  const auto& open = session.examined();
  if (open && open->folder == folder && open->uid_validity == uid_validity && open->writable) {
    co_return InboxSelection{uid_validity, false};
  }
  Command select = imap::MailboxCommand{imap::MailboxVerb::select, folder};
  Retention kept = coded_status();
  auto answer = co_await run_step(session, std::move(select), std::move(kept), limit);
  if (!answer) co_return imap::map_imap_error(answer.error());
  InboxSelection selection;
  bool has_validity = false;
  for (const imap::ResponseCode* code : codes_of(*answer)) {
    if (const auto* validity = std::get_if<imap::CodeUidValidity>(code)) {
      selection.uid_validity = validity->value;
      has_validity = true;
    }
    if (std::holds_alternative<imap::CodeReadOnly>(*code)) selection.read_only = true;
  }
  if (!has_validity) co_return imap::protocol_error();
  session.remember_examined(std::move(folder), selection.uid_validity, !selection.read_only);
  co_return selection;
}

imap::Task<Result<MoveCapabilities>> move_capabilities(ImapSession& session, runtime::Duration limit) {
  Command capability = imap::Capability{};
  Retention kept = imap::keep_kinds<imap::CapabilityData>();
  auto answer = co_await run_step(session, std::move(capability), std::move(kept), limit);
  if (!answer) co_return imap::map_imap_error(answer.error());
  MoveCapabilities caps;
  for (const Response& r : answer->untagged) {
    if (const auto* data = std::get_if<imap::CapabilityData>(&r)) {
      for (const std::string& name : data->capabilities) {
        caps.move = caps.move || ascii_iequals(name, "MOVE");
        caps.uidplus = caps.uidplus || ascii_iequals(name, "UIDPLUS");
      }
    }
  }
  co_return caps;
}

imap::Task<SetOutcome> inbox_store(ImapSession& session, const std::vector<std::uint32_t>& uids, imap::MessageFlag flag,
                                   bool value, runtime::Duration limit) {
  SetCommand send = [&session, flag, value, limit](const std::vector<std::uint32_t>& set) {
    Command store = imap::Store{imap::Addressing::uid,
                                SequenceSet::of(set),
                                value ? imap::StoreMode::add : imap::StoreMode::remove,
                                imap::StoreReply::silent,
                                {std::string(imap::message_flag_imap(flag))}};
    return run_step(session, std::move(store), Retention{}, limit);
  };
  const SetAccepted nothing = [](const imap::ServerReply&, const std::vector<std::uint32_t>&, SetOutcome&) {};
  auto done = co_await per_set(uids, send, nothing);
  co_return done;
}

imap::Task<SetOutcome> inbox_move(ImapSession& session, const std::vector<std::uint32_t>& uids,
                                  const std::string& target, MoveCapabilities caps, runtime::Duration limit) {
  SetOutcome outcome;
  if (caps.move) {
    SetCommand send = [&session, &target, limit](const std::vector<std::uint32_t>& set) {
      Command move = imap::CopyMove{imap::Transfer::move, SequenceSet::of(set), target};
      return run_step(session, std::move(move), coded_status(), limit);
    };
    const SetAccepted note_moved = [](const imap::ServerReply& reply, const std::vector<std::uint32_t>& set,
                                      SetOutcome& out) {
      auto copied = copied_uids(reply, set);
      const std::vector<std::uint32_t>& left = copied ? *copied : set;
      out.moved.insert(out.moved.end(), left.begin(), left.end());
    };
    auto moved = co_await per_set(uids, send, note_moved);
    co_return moved;
  }

  SetCommand copy_send = [&session, &target, limit](const std::vector<std::uint32_t>& set) {
    Command copy = imap::CopyMove{imap::Transfer::copy, SequenceSet::of(set), target};
    return run_step(session, std::move(copy), coded_status(), limit);
  };
  std::vector<std::uint32_t> copied;
  const SetAccepted note_copied = [&copied](const imap::ServerReply& reply, const std::vector<std::uint32_t>& set,
                                            SetOutcome&) {
    auto named = copied_uids(reply, set);
    const std::vector<std::uint32_t>& done = named ? *named : set;
    copied.insert(copied.end(), done.begin(), done.end());
  };
  outcome = co_await per_set(uids, copy_send, note_copied);
  if (outcome.connection || copied.empty()) co_return outcome;
  std::sort(copied.begin(), copied.end());
  // The copies exist: the originals are marked and, with UIDPLUS, expunged alone. A failure here
  // leaves the message in both folders, which loses nothing.
  Command mark = imap::Store{
      imap::Addressing::uid, SequenceSet::of(copied), imap::StoreMode::add, imap::StoreReply::silent, {"\\Deleted"}};
  Retention nothing_kept;
  auto marked = co_await run_step(session, std::move(mark), std::move(nothing_kept), limit);
  if (!marked) {
    if (is_refusal(marked.error())) {
      for (std::uint32_t uid : copied) outcome.failed.emplace(uid, imap::map_server_refusal(marked.error()));
    } else {
      outcome.connection = imap::map_imap_error(marked.error());
    }
    co_return outcome;
  }
  outcome.moved = copied;
  if (!caps.uidplus) {
    outcome.pending_expunge = true;
    co_return outcome;
  }
  Command expunge = imap::UidExpunge{SequenceSet::of(copied)};
  Retention none_kept;
  auto expunged = co_await run_step(session, std::move(expunge), std::move(none_kept), limit);
  if (!expunged) {
    if (is_refusal(expunged.error())) {
      outcome.pending_expunge = true;
    } else {
      outcome.connection = imap::map_imap_error(expunged.error());
    }
  }
  co_return outcome;
}

Result<std::string> move_target_path(const std::vector<imap::ImapFolder>& folders,
                                     const std::optional<std::string>& role, const std::string& path) {
  for (const imap::ImapFolder& f : folders) {
    if (!f.selectable) continue;
    if (role ? f.role == role : f.path == path) return f.path;
  }
  return error_not_found("Dossier");
}

std::optional<std::vector<std::uint32_t>> uid_set_members(std::string_view text,
                                                          const std::vector<std::uint32_t>& wanted) {
  auto number = [](std::string_view t) -> std::optional<std::uint32_t> {
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
    return n;
  };
  std::vector<std::uint32_t> members;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t colon = part.find(':');
    auto first = number(part.substr(0, colon));
    auto last = colon == std::string_view::npos ? first : number(part.substr(colon + 1));
    if (!first || !last) return std::nullopt;
    const auto [low, high] = std::minmax(*first, *last);
    for (std::uint32_t uid : wanted) {
      if (uid >= low && uid <= high) members.push_back(uid);
    }
  }
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  return members;
}

}  // namespace mervok
