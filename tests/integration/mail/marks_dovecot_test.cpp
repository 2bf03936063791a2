// Marks and keywords against Dovecot: what another connection sees afterwards, what the cache
// and its file hold, and the refusals of folders shared through the acl plugin.

#include <gtest/gtest.h>

#include "engine/mail/cache_file.hpp"
#include "engine/mail/message_marks.hpp"
#include "peer_account.hpp"

namespace mervok::mail {
namespace {

using namespace test_support;
using imap::MessageFlag;

class MarksDovecot : public PeerAccountTest {
 protected:
  Status set_flags(const std::string& folder, std::vector<std::uint32_t> uids, MessageFlag flag, bool value) {
    return run_task(rt_, messages_set_flags(mail(), kAccount, folder, std::move(uids), flag, value));
  }
  Status set_keyword(const std::string& folder, std::vector<std::uint32_t> uids, std::string keyword, bool value) {
    return run_task(rt_, messages_set_keyword(mail(), kAccount, folder, std::move(uids), std::move(keyword), value));
  }
};

TEST_F(MarksDovecot, MarksAndAKeywordReachTheServerTheCacheAndItsFile) {
  test::test_peers().load_maildir(user_.name, "INBOX", 4, "plain");
  list("INBOX");
  ASSERT_TRUE(set_flags("INBOX", {1, 2}, MessageFlag::seen, true));
  ASSERT_TRUE(set_flags("INBOX", {2, 3}, MessageFlag::flagged, true));
  ASSERT_TRUE(set_flags("INBOX", {3}, MessageFlag::important, true));
  ASSERT_TRUE(set_flags("INBOX", {2}, MessageFlag::seen, false));
  ASSERT_TRUE(set_keyword("INBOX", {1, 4}, "Projet-X", true));

  const ServerFlags server = server_flags("INBOX");
  ASSERT_EQ(server.size(), 4U);
  EXPECT_TRUE(has_flag(server.at(1), "\\Seen"));
  EXPECT_FALSE(has_flag(server.at(2), "\\Seen"));
  EXPECT_TRUE(has_flag(server.at(2), "\\Flagged"));
  EXPECT_TRUE(has_flag(server.at(3), "\\Flagged"));
  EXPECT_TRUE(has_flag(server.at(3), "$Important"));
  EXPECT_TRUE(has_flag(server.at(1), "Projet-X"));
  EXPECT_TRUE(has_flag(server.at(4), "Projet-X"));

  FolderCache cache = cached("INBOX");
  ASSERT_EQ(cache.messages.size(), 4U);
  EXPECT_TRUE(cache.messages[0].seen);
  EXPECT_FALSE(cache.messages[1].seen);
  EXPECT_TRUE(cache.messages[1].flagged && cache.messages[2].flagged);
  EXPECT_TRUE(cache.messages[2].important);
  ASSERT_FALSE(cache.messages[3].keywords().empty());
  EXPECT_EQ(cache.messages[3].keywords().vector().back(), "Projet-X");
  for (CachedSummary& s : cache.messages) s.edit([](MessageSummary& m) { m.internal_date.reset(); });  // never written
  EXPECT_EQ(folder_cache_load(mail_cache_path(cache_->dir(), kAccount, "INBOX")), cache);
}

TEST_F(MarksDovecot, SharedFoldersRefuseWhatTheirRightsCannotKeep) {
  // user_ owns the folders; the account is a second user reading them.
  const auto& peers = test::test_peers();
  peers.load_maildir(user_.name, "Lu", 2, "plain");
  peers.load_maildir(user_.name, "Marque", 2, "plain");
  peers.load_maildir(user_.name, "Depot", 2, "plain");
  const test::PeerUser reader = peers.claim_user();
  peers.share_folder(user_.name, "Lu", reader.name, {"lookup", "read"});
  peers.share_folder(user_.name, "Marque", reader.name, {"lookup", "read", "write-seen"});
  peers.share_folder(user_.name, "Depot", reader.name, {"lookup", "read", "insert"});
  use_account(reader, test::PeerEndpoint{peers.imap().host, peers.imap().tls_port});
  const std::string lu = "shared/" + user_.name + "/Lu";
  const std::string marque = "shared/" + user_.name + "/Marque";
  const std::string depot = "shared/" + user_.name + "/Depot";

  const EngineError read_only = imap::folder_read_only_error();
  struct Case {
    const char* name;
    std::string folder;
    std::optional<MessageFlag> flag;  // else the keyword "Projet-X"
    bool value;
    std::optional<EngineError> refusal;
  };
  const Case cases[] = {
      {"READ-ONLY on the completion: read mark", lu, MessageFlag::seen, true, read_only},
      {"READ-ONLY on the completion: keyword removed", lu, std::nullopt, false, read_only},
      {"PERMANENTFLAGS (\\Seen): favourite", marque, MessageFlag::flagged, true, read_only},
      {"PERMANENTFLAGS (\\Seen): important", marque, MessageFlag::important, true, imap::important_unsupported_error()},
      {"PERMANENTFLAGS (\\Seen): keyword added", marque, std::nullopt, true, imap::keywords_unsupported_error()},
      {"PERMANENTFLAGS (\\Seen): keyword removed is sent", marque, std::nullopt, false, std::nullopt},
      {"PERMANENTFLAGS (\\Seen): read mark", marque, MessageFlag::seen, true, std::nullopt},
      {"PERMANENTFLAGS (): read mark", depot, MessageFlag::seen, true, read_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status done =
        c.flag ? set_flags(c.folder, {1}, *c.flag, c.value) : set_keyword(c.folder, {1}, "Projet-X", c.value);
    if (c.refusal) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().code, c.refusal->code);
      EXPECT_EQ(done.error().message, c.refusal->message);
    } else {
      EXPECT_TRUE(done) << done.error().message;
    }
  }
  const ServerFlags marked = server_flags(marque);
  ASSERT_TRUE(marked.contains(1));
  EXPECT_TRUE(has_flag(marked.at(1), "\\Seen"));
  EXPECT_FALSE(has_flag(marked.at(1), "\\Flagged"));
  EXPECT_TRUE(server_flags(depot).at(1).empty());
}

TEST_F(MarksDovecot, AMissingFolderAnInvalidKeywordAndAReadOnlyAccount) {
  const Status missing = set_flags("Absent", {1}, MessageFlag::seen, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, code::server_refused);
  EXPECT_TRUE(missing.error().message.starts_with("Le serveur a refusé d’ouvrir ce dossier. (serveur : "))
      << missing.error().message;

  for (const char* keyword : {"Projet X", "$junk"}) {
    const Status done = set_keyword("INBOX", {1}, keyword, true);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), imap::invalid_keyword_error());
  }
  EXPECT_TRUE(set_keyword("INBOX", {}, "Projet X", true));

  use_account(user_, test::PeerEndpoint{settings_.host, settings_.port}, true);
  for (const Status& done :
       {set_flags("INBOX", {}, MessageFlag::seen, true), set_keyword("INBOX", {1}, "Projet-X", true)}) {
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, code::read_only);
  }
}

}  // namespace
}  // namespace mervok::mail
