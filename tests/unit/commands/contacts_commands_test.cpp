// The contacts and group rows on an Engine in a temporary folder: what the front end
// receives before any synchronisation, and the refusals that need no server.
#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "fake_host.hpp"
#include "util/journal.hpp"
#include "util/json_write.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

class ContactsRows : public ::testing::Test {
 protected:
  ContactsRows() {
    AccountConfig a;
    a.id = "acc-1";
    a.email = "marie@example.org";
    a.imap = ImapSettings{"imap.example.org", 993, ConnectionSecurity::tls, "marie"};
    a.read_only = true;
    a.carddav = DavSettings{true, "https://dav.example.org/"};
    EXPECT_TRUE(engine.accounts.accounts.save({}, {a}).has_value());
    keychain->put("acc-1", "pw");
    host.manage(&engine);
  }

  CommandReply call(std::string name, boost::json::value args) {
    std::vector<CommandReply> replies;
    auto c = testing::call_of(std::move(name), std::move(args), replies, "compose-1-1");
    EXPECT_TRUE(table->dispatch(host, c));
    host.io.restart();
    host.io.run();
    EXPECT_EQ(replies.size(), 1u);
    if (replies.empty()) return CommandReply{};
    // Answers written as text are compared as values, like every other answer.
    CommandReply r = replies[0];
    if (r.text) r.value = testing::reply_json(r);
    r.text.reset();
    return r;
  }

  util_test::TempDir dir;
  std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
  Engine engine{engine_paths(dir.path()), keychain, nullptr};
  testing::FakeHost host;
  std::unique_ptr<CommandTable> table = command_table_build();
};

TEST_F(ContactsRows, BeforeAnySynchronisation) {
  CommandReply local = call("contacts_local", {{"accountId", "acc-1"}});
  EXPECT_TRUE(local.ok);
  EXPECT_EQ(json_write_compact(local.value),
            R"({"contacts":[],"groups":[],"addressBooks":[],"errors":[],"syncedAt":null,"refreshed":false})");
  CommandReply unknown = call("contacts_local", {{"accountId", "acc-2"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(json_write_compact(unknown.value), R"({"code":"not_found","message":"Compte introuvable."})");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "dav-cache"));
}

TEST_F(ContactsRows, RefusalsBeforeAnyRequest) {
  const std::string read_only =
      R"({"code":"account_read_only","message":"Ce compte est en lecture seule : aucune écriture sur le serveur."})";
  CommandReply group =
      call("dav_group_save", {{"accountId", "acc-1"}, {"group", {{"addressBookId", "b"}, {"name", "G"}}}});
  EXPECT_EQ(json_write_compact(group.value), read_only);
  CommandReply removed =
      call("dav_group_delete", {{"accountId", "acc-1"}, {"addressBookId", "b"}, {"resourceId", "r"}, {"etag", "e"}});
  EXPECT_EQ(json_write_compact(removed.value), read_only);
  // Contacts are written whatever the read-only switch; this book is simply not cached.
  CommandReply contact =
      call("dav_contact_save",
           {{"accountId", "acc-1"},
            {"contact", {{"addressBookId", "b"}, {"firstName", ""}, {"lastName", ""}, {"displayName", "Léa"}}}});
  EXPECT_EQ(json_write_compact(contact.value), R"({"code":"not_found","message":"Carnet d’adresses introuvable."})");
  CommandReply missing =
      call("dav_contact_save", {{"accountId", "acc-1"}, {"contact", {{"addressBookId", "b"}, {"firstName", ""}}}});
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.is_string());
  CommandReply invalid =
      call("dav_contact_save",
           {{"accountId", "acc-1"},
            {"contact", {{"addressBookId", "b"}, {"firstName", ""}, {"lastName", ""}, {"displayName", "  "}}}});
  EXPECT_EQ(
      json_write_compact(invalid.value),
      R"({"code":"invalid_configuration","message":"Les informations du contact sont invalides ou trop longues."})");
}

TEST_F(ContactsRows, ARefreshThatCannotStartIsJournalledAndLeavesNoInterval) {
  keychain->refuse("acc-1");
  const auto journal = dir.path() / "mervok.log";
  journal_set_path(journal);
  for (int attempt = 0; attempt < 2; ++attempt) {
    CommandReply refused = call("contacts_refresh", {{"accountId", "acc-1"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value.as_object().at("code"), "keychain");
  }
  EXPECT_TRUE(engine.dav.contacts_refresh_started.copy().empty());
  EXPECT_NE(util_test::slurp(journal).find("compte acc-1 : actualisation impossible (keychain) : "), std::string::npos);
}

}  // namespace
}  // namespace mervok
