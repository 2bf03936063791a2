// Moves against Dovecot and its variants without MOVE, UIDPLUS or IDLE: where the messages
// are afterwards, read from a second connection, what the report says and what the source
// cache still lists.

#include <gtest/gtest.h>

#include "engine/mail/message_moves.hpp"
#include "peer_account.hpp"
#include "util/json_write.hpp"

namespace mervok::mail {
namespace {

using namespace test_support;
using imap::MoveTarget;
using Uids = std::vector<std::uint32_t>;

// Commands another mail client sends on a connection of its own.
runtime::Task<Status> other_client(ImapSettings settings, std::string password, std::vector<imap::Command> commands) {
  auto connecting = imap::imap_connect(std::move(settings), std::move(password), test::peers_tls());
  auto session = co_await std::move(connecting);
  if (!session) co_return session.error();
  for (imap::Command& command : commands) {
    auto running = session->run(std::move(command));
    auto ran = co_await std::move(running);
    if (!ran) co_return imap::map_imap_error(ran.error());
  }
  co_return Status{};
}

imap::Command select(std::string folder) { return imap::MailboxCommand{imap::MailboxVerb::select, std::move(folder)}; }

imap::Command mark_deleted(std::uint32_t uid) {
  return imap::Store{imap::Addressing::uid,
                     imap::SequenceSet::single(uid),
                     imap::StoreMode::add,
                     imap::StoreReply::silent,
                     {"\\Deleted"}};
}

Uids uids_of(const ServerFlags& flags) {
  Uids uids;
  for (const auto& [uid, _] : flags) uids.push_back(uid);
  return uids;
}

class MovesDovecot : public PeerAccountTest {
 protected:
  Result<imap::MoveReport> move(Uids uids, MoveTarget target, const std::string& folder = "INBOX") {
    return run_task(rt_, move_messages(mail(), kAccount, folder, std::move(uids), std::move(target)));
  }
  void elsewhere(std::vector<imap::Command> commands) {
    auto done = run_task(rt_, other_client(settings_, account_user_.password, std::move(commands)));
    ASSERT_TRUE(done) << done.error().message;
  }
  Uids cached_uids(const std::string& folder) {
    Uids uids;
    for (const CachedSummary& s : cached(folder).messages) uids.push_back(s.uid);
    return uids;
  }
};

TEST_F(MovesDovecot, MovesToTheArchiveAndReportsAUidExpungedElsewhereAsMissing) {
  test::test_peers().load_maildir(user_.name, "INBOX", 8, "plain");
  list("INBOX");
  elsewhere({select("INBOX"), mark_deleted(5), imap::Expunge{}});
  auto moved = move({7, 3, 7, 5}, {MoveTarget::By::role, "archive"});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(json_write_compact(imap::move_report_to_json(*moved)),
            R"({"moved":[3,7],"missing":[5],"failed":[],"error":null,"pendingExpunge":false,)"
            R"("targetPath":"Archive","targetLabel":"Archives"})");
  EXPECT_EQ(server_flags("Archive").size(), 2U);
  EXPECT_EQ(uids_of(server_flags("INBOX")), (Uids{1, 2, 4, 6, 8}));
  EXPECT_EQ(cached_uids("INBOX"), (Uids{1, 2, 4, 6, 8}));
  EXPECT_EQ(cached("INBOX").present, 5U);
}

TEST_F(MovesDovecot, EveryVariantMovesAndOnlyOurMessagesAreExpunged) {
  const auto& imap = test::test_peers().imap();
  struct Case {
    const char* name;
    test::PeerEndpoint at;
    bool other_deleted;  // another message of the source is marked \Deleted first
    bool pending;
  };
  const Case cases[] = {
      {"without MOVE", imap.no_move, true, false},
      {"without UIDPLUS", imap.no_uidplus, false, false},
      {"without IDLE", imap.no_idle, false, false},
      {"without MOVE and UIDPLUS, another message deleted", imap.no_move_uidplus, true, true},
      {"without MOVE and UIDPLUS", imap.no_move_uidplus, false, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = "Source" + std::to_string(round);
    const std::string target = "Cible" + std::to_string(round++);
    test::test_peers().load_maildir(user_.name, source, 4, "plain");
    test::test_peers().load_maildir(user_.name, target, 0, "plain");
    use_account(user_, c.at);
    if (c.other_deleted) elsewhere({select(source), mark_deleted(4)});
    auto moved = move({1, 2}, {MoveTarget::By::path, target}, source);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(moved->moved, (Uids{1, 2}));
    EXPECT_TRUE(moved->missing.empty() && moved->failed.empty());
    EXPECT_EQ(moved->pending_expunge, c.pending);
    EXPECT_EQ(server_flags(target).size(), 2U);
    const ServerFlags left = server_flags(source);
    if (c.pending) {
      // Copied and marked deleted, but nothing expunged: the other deleted message stays too.
      EXPECT_EQ(uids_of(left), (Uids{1, 2, 3, 4}));
      EXPECT_TRUE(has_flag(left.at(1), "\\Deleted") && has_flag(left.at(4), "\\Deleted"));
    } else {
      EXPECT_EQ(uids_of(left), (Uids{3, 4}));
    }
  }
}

TEST_F(MovesDovecot, RefusedTargetsAndAReadOnlySourceSendNoCopy) {
  const auto& peers = test::test_peers();
  peers.load_maildir(user_.name, "INBOX", 2, "plain");
  for (const auto& [target, expected] :
       {std::pair{MoveTarget{MoveTarget::By::role, "Trash"},
                  error_new(code::invalid_configuration, "Destination invalide.")},
        std::pair{MoveTarget{MoveTarget::By::path, "Nulle part"},
                  error_new(code::not_found, "Dossier de destination introuvable.")}}) {
    auto moved = move({1}, target);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), expected);
  }

  peers.load_maildir(user_.name, "Lu", 2, "plain");
  const test::PeerUser reader = peers.claim_user();
  peers.share_folder(user_.name, "Lu", reader.name, {"lookup", "read"});
  use_account(reader, test::PeerEndpoint{peers.imap().host, peers.imap().tls_port});
  auto moved = move({1, 2}, {MoveTarget::By::role, "trash"}, "shared/" + user_.name + "/Lu");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), imap::folder_read_only_error());
  EXPECT_TRUE(server_flags("Trash").empty());
}

}  // namespace
}  // namespace mervok::mail
