// The contacts and group rows on an Engine in a temporary folder: what the front end
// receives before any synchronisation, and the refusals that need no server.
#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "engine/dav/dav_cache.hpp"
#include "fake_host.hpp"
#include "util/journal.hpp"
#include "util/json_write.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

// Gives each test its own folder, credential store, engine, host and table, so nothing kept by one
// test reaches another. The single account is read-only but has CardDAV switched on, which lets
// the tests separate commands that honour the read-only switch from those that do not.
class ContactsRows : public ::testing::Test {
 protected:
  ContactsRows() {
    AccountConfig a;
    a.id = "acc-1";
    a.email = "marie@example.org";
    a.imap = ImapSettings{"imap.example.org", 993, ConnectionSecurity::tls, "marie"};
    a.read_only = true;
    a.carddav = DavSettings{true, "https://dav.example.org/"};
    // The members are already built when this body runs, so the account goes through the live
    // engine's own store. EXPECT is used because a fatal GoogleTest assertion returns from its
    // function in a form a constructor does not allow.
    EXPECT_TRUE(engine.accounts.accounts.save({}, {a}).has_value());
    keychain->put("acc-1", "pw");
    host.manage(&engine);
  }

  // Works for both kinds of command: a synchronous reply is there after dispatch, and an
  // asynchronous one arrives while the host's tasks run to their end.
  CommandReply call(std::string name, boost::json::value args) {
    std::vector<CommandReply> replies;
    auto c = testing::call_of(std::move(name), std::move(args), replies, "compose-1-1");
    EXPECT_TRUE(table->dispatch(host, c));
    // An io_context that has run out of work stays stopped, and run() would then return at once.
    // Without the restart, the second asynchronous command of a test would get no reply.
    host.io.restart();
    host.io.run();
    EXPECT_EQ(replies.size(), 1u);
    if (replies.empty()) return CommandReply{};
    // Answers written as text are compared as values, like every other answer.
    CommandReply r = replies[0];
    if (r.text) r.value = testing::reply_json(r);
    // Cleared after parsing so that a reply has one form, whichever way the command wrote it.
    r.text.reset();
    return r;
  }

  // The order of these members matters. The engine is built from the folder and the keychain, so
  // both come first; destruction goes in reverse, so the host drops its engine pointer before the
  // engine goes, and the engine goes before its folder.
  util_test::TempDir dir;
  std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
  Engine engine{engine_paths(dir.path()), keychain, nullptr};
  testing::FakeHost host;
  std::unique_ptr<CommandTable> table = command_table_build();
};

TEST_F(ContactsRows, BeforeAnySynchronisation) {
  CommandReply local = call("contacts_local", {{"accountId", "acc-1"}});
  EXPECT_TRUE(local.ok);
  // Comparing the compact text fixes the order of the keys as well as their values.
  EXPECT_EQ(json_write_compact(local.value),
            R"({"contacts":[],"groups":[],"addressBooks":[],"errors":[],"syncedAt":null,"refreshed":false})");
  CommandReply unknown = call("contacts_local", {{"accountId", "acc-2"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(json_write_compact(unknown.value), R"({"code":"not_found","message":"Compte introuvable."})");
  // Answering from an empty cache must not create the cache folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "dav-cache"));
}

TEST_F(ContactsRows, RefusalsBeforeAnyRequest) {
  const std::string read_only =
      R"({"code":"account_read_only","message":"Ce compte est en lecture seule : aucune écriture sur le serveur."})";
  // Book "b" is not cached either, yet the reply is account_read_only and not not_found, so the
  // switch is checked before the book is looked up.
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
  // lastName and displayName are missing, so decoding the arguments fails and the reply is a bare
  // string. The next call has all its keys but only blank names, and fails later with a coded
  // object.
  CommandReply missing =
      call("dav_contact_save", {{"accountId", "acc-1"}, {"contact", {{"addressBookId", "b"}, {"firstName", ""}}}});
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.is_string());
  // The book is as unknown as in the earlier save, but the answer is invalid_configuration: the
  // contact's content is checked before its book.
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
  // The second attempt would meet an interval recorded by the first. Getting the keychain error
  // again, and an empty map afterwards, shows that a refresh that failed to start does not hold
  // back the next one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    CommandReply refused = call("contacts_refresh", {{"accountId", "acc-1"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value.as_object().at("code"), "keychain");
  }
  EXPECT_TRUE(engine.dav.contacts_refresh_started.copy().empty());
  EXPECT_NE(util_test::slurp(journal).find("compte acc-1 : actualisation impossible (keychain) : "), std::string::npos);
}

// The kept contacts_local answer: the same text while the cache is unchanged, the new cards
// after any save of it, and nothing kept or answered once the account is removed.
TEST_F(ContactsRows, TheKeptAnswerFollowsEachSaveOfTheCacheAndGoesWithTheAccount) {
  dav::DavCache cache;
  const std::string book = "https://dav.example.org/marie/contacts/";
  dav::DavAddressBook address_book;
  address_book.id = "book";
  address_book.account_id = "acc-1";
  address_book.name = "Contacts";
  address_book.url = book;
  cache.address_books.push_back(address_book);
  // Writes to the same resource key each time and saves the whole cache, so a second call replaces
  // the card instead of adding one. A failed ASSERT here leaves only the lambda; the test body
  // goes on.
  const auto card = [&](std::string_view name) {
    cache.contact_resources[dav::dav_resource_key(book, book + "anne.vcf")] =
        dav::CachedResource{book, book + "anne.vcf", "\"1\"",
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:anne\r\nFN:" + std::string(name) + "\r\nEND:VCARD\r\n"};
    ASSERT_TRUE(dav::dav_cache_save(engine.dav.dav_dir, "acc-1", cache));
  };
  const auto names = [&] {
    std::vector<std::string> out;
    CommandReply local = call("contacts_local", {{"accountId", "acc-1"}});
    EXPECT_TRUE(local.ok) << json_write_compact(local.value);
    // The check above does not stop the test, so this return keeps the code from looking for
    // contacts in an error value.
    if (!local.ok) return out;
    for (const auto& c : local.value.at("contacts").as_array()) out.emplace_back(c.at("displayName").as_string());
    return out;
  };

  card("Anne");
  EXPECT_EQ(names(), std::vector<std::string>{"Anne"});
  // The first answer must leave its text in the memo. The text is read again after the second
  // call, where it has to be unchanged because nothing was saved in between.
  const auto kept = engine.dav.contacts_answer.with([](const dav::ContactsAnswerMemo& m) { return m.text; });
  ASSERT_TRUE(kept);
  EXPECT_EQ(names(), std::vector<std::string>{"Anne"});
  EXPECT_EQ(engine.dav.contacts_answer.with([](const dav::ContactsAnswerMemo& m) { return m.text; }), kept);

  // The memo still holds the answer for "Anne" at this point, so returning it without noticing the
  // save would fail the next line.
  card("Anne Martin");
  EXPECT_EQ(names(), std::vector<std::string>{"Anne Martin"});

  // Removal goes through the command table like a front-end call, so the memo must be dropped by
  // the command itself and not by the test.
  CommandReply removed = call("account_remove", {{"accountId", "acc-1"}});
  EXPECT_TRUE(removed.ok) << json_write_compact(removed.value);
  EXPECT_FALSE(engine.dav.contacts_answer.with([](const dav::ContactsAnswerMemo& m) { return m.text; }));
  CommandReply gone = call("contacts_local", {{"accountId", "acc-1"}});
  EXPECT_EQ(json_write_compact(gone.value), R"({"code":"not_found","message":"Compte introuvable."})");
}

}  // namespace
}  // namespace mervok
