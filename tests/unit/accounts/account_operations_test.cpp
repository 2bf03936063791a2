/*
 * Runs the account commands (add, update, remove, list and the read-only switch) against a fixture
 * that pairs an AccountStore in a temporary folder with fakes for the IMAP server, the keychain,
 * the watchers and the mail cache. Each test drives a command to its end with run_task, or calls
 * it directly when it is no coroutine, then compares the returned result with what reached
 * accounts.json, the keychain and the fakes. Much of the weight is on order and failure: which
 * steps have already happened when a login, a keychain write or a save is refused, and what must
 * then be undone. The fakes' hooks slip a change in between two steps of a command. Counters and
 * login lists add up over a test, so they are reset before the command under test.
 */
#include "engine/accounts/account_operations.hpp"

#include <set>

#include <gtest/gtest.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "account_test_support.hpp"
#include "util/file_key.hpp"
#include "util/journal.hpp"

namespace mervok {
namespace {

using namespace testing_support;

// The two passwords differ and neither contains the other, so a keychain comparison shows a
// swapped item and a text search in a file shows which one leaked.
constexpr std::string_view kPassword = "s3cret-IMAP-motdepasse";
constexpr std::string_view kSmtpPassword = "s3cret-SMTP-motdepasse";

// The input as a user might type it: the blanks around the values must be trimmed, and a display
// name of blanks alone must be replaced by the address.
NewAccount submitted(std::string username = "alice") {
  NewAccount a;
  a.display_name = "  ";
  a.email = " alice@example.org ";
  a.imap = {" imap.example.org ", 993, ConnectionSecurity::tls, " " + username + " "};
  return a;
}

NewAccount with_separate_smtp(NewAccount a) {
  // The fifth value, false here, makes the SMTP login a separate one: it needs a password of its
  // own, kept under the account id followed by ":smtp". Tests of shared credentials pass true
  // there and an empty username.
  a.smtp = SmtpSettings{" smtp.example.org ", 587, ConnectionSecurity::starttls, true, false, " alice-smtp "};
  return a;
}

class AccountCommandsTest : public ::testing::Test {
 protected:
  // Just alice and bob can log in at first, which is why an update to "carol" is refused.
  AccountCommandsTest() { imap.passwords = {{"alice", std::string(kPassword)}, {"bob", std::string(kPassword)}}; }

  std::filesystem::path data() const { return dir.path() / "data"; }
  std::filesystem::path accounts_path() const { return data() / "accounts.json"; }

  // Created at the first call, so a test can write accounts.json beforehand, as the one with the
  // unreadable file does.
  AccountStore& store() {
    if (!store_) store_.emplace(accounts_path());
    return *store_;
  }

  // The same context serves the whole test, so a clock set through ctx().now stays in force for
  // the commands that follow.
  AccountCommandContext& ctx() {
    if (!ctx_) {
      ctx_.emplace(AccountCommandContext{store(), keychain, cache, mediator});
    }
    return *ctx_;
  }

  // Logs in with kPassword for whichever user is given. A failed add is recorded without stopping
  // the test, which then goes on with an empty record, so later failures may be mere consequences
  // of the first.
  AccountConfig add(NewAccount a = submitted(), std::optional<std::string> smtp = std::nullopt) {
    auto added = run_task(account_add(ctx(), std::move(a), std::string(kPassword), std::move(smtp)));
    EXPECT_TRUE(added) << (added ? "" : added.error().message);
    return added ? *added : AccountConfig{};
  }

  // Must stay the first member: data() reads it in the initializers of mail_cache and mediator
  // below.
  TempDir dir;
  MemoryCredentialStore keychain;
  CredentialsCache cache;
  FakeImap imap;
  CountingWatchers watchers;
  RecordingMailCache mail_cache{data() / "mail-cache"};
  std::mutex rules_lock;
  TestMediator<FakeImap> mediator{imap, &watchers, &mail_cache,
                                  RulesStateFile{data() / "rules-state.json", [this](const std::function<void()>& f) {
                                                   // Runs the given function with rules_lock held. The
                                                   // mutex is not recursive, so that function must not
                                                   // enter this callback again on the same thread.
                                                   std::lock_guard lock(rules_lock);
                                                   f();
                                                 }}};

 private:
  // Members are destroyed in reverse order, so the context goes first, then the store, and the
  // fakes after both.
  std::optional<AccountStore> store_;
  std::optional<AccountCommandContext> ctx_;
};

TEST_F(AccountCommandsTest, AddStoresTrimmedRecordPasswordsAndRestartsWatchers) {
  AccountConfig a = add(with_separate_smtp(submitted()), std::string(kSmtpPassword));
  EXPECT_EQ(a.id.rfind("acc-", 0), 0u);
  EXPECT_EQ(a.display_name, "alice@example.org");
  EXPECT_EQ(a.email, "alice@example.org");
  EXPECT_EQ(a.imap.host, "imap.example.org");
  EXPECT_EQ(a.imap.username, "alice");
  EXPECT_EQ(a.smtp->host, "smtp.example.org");
  EXPECT_EQ(a.smtp->username, "alice-smtp");
  ASSERT_EQ(imap.logins.size(), 1u);
  EXPECT_EQ(imap.logins[0].first.host, " imap.example.org ");  // the connection trims it itself

  // The whole map is compared, so an extra item fails the test as much as a missing one.
  std::map<std::string, std::string> expected = {{a.id, std::string(kPassword)},
                                                 {a.id + ":smtp", std::string(kSmtpPassword)}};
  EXPECT_EQ(keychain.items(), expected);
  EXPECT_TRUE(run_task(cache.contains(a.id)));
  EXPECT_EQ(watchers.restarts, 1);
  // Compares the file's exact text with the serialized form of the returned record, so the answer
  // and the disk cannot differ.
  EXPECT_EQ(read_text(accounts_path()), accounts_to_pretty_json({a}));
  EXPECT_EQ(*accounts_list(ctx()), AccountList{a});
}

TEST_F(AccountCommandsTest, AddRefusalsWriteNothing) {
  struct Case {
    const char* name;
    NewAccount account;
    std::optional<std::string> password;
    std::optional<std::string> smtp_password;
    std::string message;
    // How many logins the command made before it refused: 0 when the input is turned down before
    // connecting, 1 when the refusal comes with or after the IMAP login. The missing SMTP password
    // is found after a login that succeeded, hence 1.
    std::size_t logins;
  };
  const Case cases[] = {
      {"empty password", submitted(), std::string(), std::nullopt, "Mot de passe manquant.", 0},
      {"null password", submitted(), std::nullopt, std::nullopt, "Mot de passe manquant.", 0},
      {"wrong password", submitted(), std::string("faux"), std::nullopt,
       "Identifiant ou mot de passe refusé par le serveur IMAP.", 1},
      {"separate SMTP without its password", with_separate_smtp(submitted()), std::string(kPassword), std::string(),
       "Mot de passe SMTP manquant.", 1},
      {"invalid address",
       [] {
         NewAccount a = submitted();
         a.email = "alice";
         return a;
       }(),
       std::string(kPassword), std::nullopt, "Adresse électronique invalide.", 0},
  };
  for (const Case& c : cases) {
    imap.logins.clear();
    auto r = run_task(account_add(ctx(), c.account, c.password, c.smtp_password));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
    EXPECT_EQ(imap.logins.size(), c.logins) << c.name;
    // This count and the restarts are never reset in the loop, so 0 holds for all the cases run so
    // far.
    EXPECT_EQ(keychain.calls(), 0) << c.name;
    EXPECT_FALSE(std::filesystem::exists(accounts_path())) << c.name;
    EXPECT_EQ(watchers.restarts, 0) << c.name;
  }
}

TEST_F(AccountCommandsTest, AddWithSameCredentialsStoresNoSmtpItem) {
  NewAccount a = submitted();
  a.smtp = SmtpSettings{"smtp.example.org", 587, ConnectionSecurity::starttls, true, true, ""};
  // An SMTP password is handed over although the credentials are shared; the keychain must end up
  // with the IMAP item alone.
  AccountConfig added = add(a, std::string(kSmtpPassword));
  EXPECT_EQ(keychain.items(), (std::map<std::string, std::string>{{added.id, std::string(kPassword)}}));
}

TEST_F(AccountCommandsTest, AddFailingSmtpItemRemovesImapItem) {
  // The first add gives the id; the keychain then refuses the next id's SMTP item.
  const auto now = std::chrono::system_clock::time_point(std::chrono::nanoseconds(5'000'000'000'000'000'000));
  // The frozen clock makes the next id predictable: the second add is expected to take the first
  // id's number plus one, because that number is already in the list.
  ctx().now = [now] { return now; };
  AccountConfig first = add(submitted("bob"));
  // substr(4) drops "acc-" and leaves the number. From "acc-5000000000000000000", for instance,
  // this makes "acc-5000000000000000001", whose SMTP item is then refused.
  std::string next_id = "acc-" + std::to_string(std::stoull(first.id.substr(4)) + 1);
  keychain.refuse(next_id + ":smtp");
  imap.passwords["alice"] = std::string(kPassword);
  auto r =
      run_task(account_add(ctx(), with_separate_smtp(submitted()), std::string(kPassword), std::string(kSmtpPassword)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::keychain);
  EXPECT_EQ(r.error().message, "Le Trousseau n’a pas pu enregistrer ou lire le mot de passe.");
  // Bob's item is all that is left: the IMAP item of the failed add must be gone, and the list
  // must be back to one account.
  EXPECT_EQ(keychain.items(), (std::map<std::string, std::string>{{first.id, std::string(kPassword)}}));
  EXPECT_EQ(store().snapshot()->size(), 1u);
}

TEST_F(AccountCommandsTest, NewIdNeverReplacesAnotherAccountsPassword) {
  // A clock that stands still, or was set back, hands out an id already in the list.
  const auto now = std::chrono::system_clock::time_point(std::chrono::nanoseconds(6'000'000'000'000'000'000));
  AccountConfig existing;
  // The clock set below answers 6'000'000'000'000'001'000 ns, the very number in this id, so an
  // add that relied on the time alone would collide with Bob and overwrite his password.
  existing.id = "acc-" + std::to_string(6'000'000'000'000'000'000ull + 1000);
  existing.display_name = "Bob";
  existing.email = "bob@example.org";
  existing.imap = {"imap.example.org", 993, ConnectionSecurity::tls, "bob"};
  ASSERT_TRUE(store().save({}, {existing}));
  keychain.put(existing.id, "bob-pass");
  ctx().now = [&] { return now + std::chrono::nanoseconds(1000); };

  AccountConfig added = add();
  EXPECT_NE(added.id, existing.id);
  EXPECT_EQ(keychain.items().at(existing.id), "bob-pass");
  EXPECT_EQ(store().snapshot()->size(), 2u);
  // Same time and an empty list, twice: the ids must still differ, so comparing with the list
  // cannot be the sole guard.
  EXPECT_NE(account_id_new(now, {}), account_id_new(now, {}));
}

TEST_F(AccountCommandsTest, ConcurrentAddsGiveOneAccountAndRemoveTheLosersItems) {
  using namespace boost::asio::experimental::awaitable_operators;
  imap.hold_until = 2;  // both logins are under way before either answers
  // The closure is a temporary that lives until the end of this full expression, and run_task has
  // finished by then, so the coroutine's by-reference captures stay valid while it runs. Both adds
  // share one thread and interleave where they suspend.
  auto both = run_task([&]() -> boost::asio::awaitable<std::pair<Result<AccountConfig>, Result<AccountConfig>>> {
    auto [a, b] = co_await (
        account_add(ctx(), with_separate_smtp(submitted()), std::string(kPassword), std::string(kSmtpPassword)) &&
        account_add(ctx(), with_separate_smtp(submitted()), std::string(kPassword), std::string(kSmtpPassword)));
    co_return std::pair(std::move(a), std::move(b));
  }());
  // Exactly one add may succeed, whichever it is. This must hold before the lines below read the
  // winner's value and the loser's error.
  ASSERT_NE(static_cast<bool>(both.first), static_cast<bool>(both.second));
  const Result<AccountConfig>& winner = both.first ? both.first : both.second;
  const Result<AccountConfig>& loser = both.first ? both.second : both.first;
  EXPECT_EQ(loser.error().code, code::accounts_changed);
  EXPECT_EQ(*store().snapshot(), AccountList{*winner});
  // The loser had the same passwords under another id, so comparing the whole map also proves that
  // its items are gone.
  EXPECT_EQ(keychain.items(), (std::map<std::string, std::string>{{winner->id, std::string(kPassword)},
                                                                  {winner->id + ":smtp", std::string(kSmtpPassword)}}));
}

TEST_F(AccountCommandsTest, UpdateWithoutChangesConnectsNeverButClosesSession) {
  AccountConfig a = add();
  // The add has already restarted the watchers once and logged in once; clearing both leaves what
  // the update alone does.
  watchers.restarts = 0;
  imap.logins.clear();
  NewAccount changed = submitted();
  changed.display_name = "Alice Martin";
  auto r = run_task(account_update(ctx(), a.id, changed, std::nullopt, std::nullopt));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->display_name, "Alice Martin");
  // With the IMAP settings the same and no new password there is nothing to test on the server,
  // yet the open session is closed and the watchers restart.
  EXPECT_TRUE(imap.logins.empty());
  EXPECT_EQ(imap.closed, std::vector<std::string>{a.id});
  EXPECT_EQ(watchers.restarts, 1);
}

TEST_F(AccountCommandsTest, UpdateOfThePortTestsTheLoginWithTheKeptPassword) {
  AccountConfig a = add();
  // Drops the cached copy, so the password for the login test has to come from the keychain.
  run_task(cache.forget(a.id));
  imap.logins.clear();
  NewAccount changed = submitted();
  changed.imap.port = 143;
  changed.imap.security = ConnectionSecurity::starttls;
  // An empty password means "keep the old one", just as nullopt does in the second update below.
  auto r = run_task(account_update(ctx(), a.id, changed, std::string(), std::nullopt));
  ASSERT_TRUE(r);
  ASSERT_EQ(imap.logins.size(), 1u);
  EXPECT_EQ(imap.logins[0].second, kPassword);
  // Here the fake sees the trimmed host, unlike in the add, where it sees the host as typed.
  EXPECT_EQ(imap.logins[0].first.host, "imap.example.org");
  EXPECT_EQ(r->imap.port, 143);

  changed.imap.username = "carol";  // the server refuses it
  auto refused = run_task(account_update(ctx(), a.id, changed, std::nullopt, std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, code::auth_failed);
  EXPECT_EQ(store().find(a.id)->imap.username, "alice");
}

TEST_F(AccountCommandsTest, UpdateDoesNotOverwriteAChangeMadeDuringItsLoginTest) {
  AccountConfig a = add();
  // Runs inside the fake's login, after the update has begun and before it saves, so the store
  // changes underneath it. The assertion returns from the lambda alone.
  imap.during_login = [&] { ASSERT_TRUE(account_set_read_only(ctx(), a.id, true)); };
  NewAccount changed = submitted();
  changed.display_name = "Alice Martin";
  // Passing a password makes the update log in, without which the hook would not run.
  auto r = run_task(account_update(ctx(), a.id, changed, std::string(kPassword), std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::accounts_changed);
  EXPECT_TRUE(store().find(a.id)->read_only);
  EXPECT_EQ(store().find(a.id)->display_name, "alice@example.org");
}

TEST_F(AccountCommandsTest, UpdateKeychainFailureAfterSaveStillClosesSessionAndRestartsWatchers) {
  AccountConfig a = add();
  watchers.restarts = 0;
  // Refused after the add, so the first password is stored and just the update's write fails.
  keychain.refuse(a.id);
  NewAccount changed = submitted();
  changed.display_name = "Alice Martin";
  auto r = run_task(account_update(ctx(), a.id, changed, std::string(kPassword), std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::keychain);
  // The record is saved before the keychain is written, so the command reports an error although
  // the new settings are in force. The old session and watchers must therefore still be dropped.
  EXPECT_EQ(store().find(a.id)->display_name, "Alice Martin");
  EXPECT_EQ(imap.closed, std::vector<std::string>{a.id});
  EXPECT_EQ(watchers.restarts, 1);
}

TEST_F(AccountCommandsTest, UpdateKeepsOrDropsTheSmtpItem) {
  // Walks one account through four updates, each starting from what the last left: separate login
  // kept, shared credentials, separate login refused, separate login with a password.
  AccountConfig a = add(with_separate_smtp(submitted()), std::string(kSmtpPassword));
  // A separate login without a new password needs the item already there.
  ASSERT_TRUE(run_task(account_update(ctx(), a.id, with_separate_smtp(submitted()), std::nullopt, std::nullopt)));
  // Same credentials: the item goes.
  NewAccount same = submitted();
  same.smtp = SmtpSettings{"smtp.example.org", 587, ConnectionSecurity::starttls, true, true, ""};
  ASSERT_TRUE(run_task(account_update(ctx(), a.id, same, std::nullopt, std::nullopt)));
  EXPECT_FALSE(keychain.items().contains(a.id + ":smtp"));
  // And back to a separate login, without its password: refused, nothing saved.
  auto refused = run_task(account_update(ctx(), a.id, with_separate_smtp(submitted()), std::nullopt, std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Mot de passe SMTP manquant.");
  // The refusal must come before the save, so the stored record still has the shared credentials
  // of the step before.
  EXPECT_TRUE(store().find(a.id)->smtp->same_credentials);
  // With it: stored.
  ASSERT_TRUE(
      run_task(account_update(ctx(), a.id, with_separate_smtp(submitted()), std::nullopt, std::string("neuf"))));
  EXPECT_EQ(keychain.items().at(a.id + ":smtp"), "neuf");
}

TEST_F(AccountCommandsTest, LeavingReadOnlyMarksTheRulesStateForReseeding) {
  AccountConfig a = add();
  const std::filesystem::path state = data() / "rules-state.json";
  // An unclosed prefix: the next line adds this account's record and the three braces that close
  // the record, "accounts" and the whole object. The result is compared as text, so the other
  // account, the key order and the spacing must survive the rewrite.
  const std::string other = R"({"accounts":{"acc-other":{"uidValidity":1,"lastUid":2,"reseed":false},)";
  write_text(state, other + "\"" + a.id + R"(":{"uidValidity":7,"lastUid":42,"handled":[1,2],"reseed":false}}})");

  ASSERT_TRUE(account_set_read_only(ctx(), a.id, true));
  // Read while the account is read-only: entering that state must not set the mark, leaving it
  // must.
  const std::string untouched = read_text(state);
  ASSERT_TRUE(account_set_read_only(ctx(), a.id, false));
  EXPECT_EQ(read_text(state),
            other + "\"" + a.id + R"(":{"uidValidity":7,"lastUid":42,"handled":[1,2],"reseed":true}}})");
  EXPECT_EQ(untouched.find("\"reseed\":true"), std::string::npos);

  // Through account_update, for an account without a record: the file is left as it is.
  write_text(state, R"({"accounts":{}})");
  ASSERT_TRUE(account_set_read_only(ctx(), a.id, true));
  NewAccount writable = submitted();
  // submitted() leaves read_only at its default, so this update also takes the account out of
  // read-only, by the other route.
  ASSERT_TRUE(run_task(account_update(ctx(), a.id, writable, std::nullopt, std::nullopt)));
  EXPECT_EQ(read_text(state), R"({"accounts":{}})");
  EXPECT_FALSE(store().find(a.id)->read_only);

  // No file at all: none is created.
  std::filesystem::remove(state);
  ASSERT_TRUE(account_set_read_only(ctx(), a.id, true));
  ASSERT_TRUE(account_set_read_only(ctx(), a.id, false));
  EXPECT_FALSE(std::filesystem::exists(state));
}

TEST_F(AccountCommandsTest, FailedRulesStateWriteOnlyReachesTheJournal) {
  // The journal is shared by the whole process. A path set earlier is kept, and its folder is
  // created again below in case it no longer exists.
  if (journal().path() == nullptr) journal_set_path(dir.path() / "log" / "mervok.log");
  std::filesystem::create_directories(journal().path()->parent_path());
  AccountConfig a = add();
  const std::filesystem::path state = data() / "rules-state.json";
  write_text(state, "{\"accounts\":{\"" + a.id + "\":{}}}");
  std::filesystem::create_directories(data() / "rules-state.json.tmp");  // the write cannot open it
  ASSERT_TRUE(account_set_read_only(ctx(), a.id, true));
  // The command still succeeds: the account's change is saved, and the failed mark shows up as a
  // warning in the journal.
  ASSERT_TRUE(account_set_read_only(ctx(), a.id, false));
  EXPECT_NE(read_text(*journal().path())
                .find("warn [rules] seuil non réinitialisé : Les règles n’ont pas pu être enregistrées."),
            std::string::npos);
}

TEST_F(AccountCommandsTest, SetReadOnlyOfUnknownIdWritesNothing) {
  // Gives the file some content, so an unwanted rewrite would show in the comparison.
  add();
  const std::string before = read_text(accounts_path());
  auto r = account_set_read_only(ctx(), "acc-0", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Compte introuvable.");
  EXPECT_EQ(read_text(accounts_path()), before);
}

TEST_F(AccountCommandsTest, RemoveDeletesItemsCacheFolderAndCachedPassword) {
  AccountConfig a = add(with_separate_smtp(submitted()), std::string(kSmtpPassword));
  AccountConfig b = add(submitted("bob"));
  // Both cache entries are made by hand under the account's file key. The remove must delete the
  // mail-cache folder, while the dav-cache file is expected to stay.
  const std::filesystem::path folder = data() / "mail-cache" / account_file_key(a.id, "d");
  write_text(folder / "0123456789abcdef.json", "{}");
  const std::filesystem::path dav_cache = data() / "dav-cache" / account_file_key(a.id, "json");
  write_text(dav_cache, "{}");
  watchers.restarts = 0;

  auto r = run_task(account_remove(ctx(), a.id));
  ASSERT_TRUE(r);
  // Success carries a bool: true when the keychain gave up the items, false when it refused one,
  // as a later test shows.
  EXPECT_TRUE(*r);
  EXPECT_EQ(*store().snapshot(), AccountList{b});
  EXPECT_EQ(keychain.items(), (std::map<std::string, std::string>{{b.id, std::string(kPassword)}}));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::exists(dav_cache));
  EXPECT_FALSE(run_task(cache.contains(a.id)));
  EXPECT_EQ(imap.closed, std::vector<std::string>{a.id});
  EXPECT_EQ(mail_cache.forgotten, std::vector<std::string>{a.id});
  EXPECT_EQ(watchers.restarts, 1);

  imap.closed.clear();
  auto unknown = run_task(account_remove(ctx(), a.id));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Compte introuvable.");
  // An unknown id is refused before any session is closed.
  EXPECT_TRUE(imap.closed.empty());
}

// A kill may come between any two steps of an add or a remove. At every change of the
// keychain, the file a restart would read and the keychain must leave no password that no
// account names (an account whose password is missing is what the user sees and mends).
TEST_F(AccountCommandsTest, AKillBetweenTheKeychainAndTheFileLeavesNoPasswordWithoutAnAccount) {
  std::vector<std::string> orphans;
  int changes = 0;
  keychain.after_change = [&] {
    ++changes;
    // A second store on the same path sees what is on disk, as a restart would, and not what the
    // fixture's own store holds. If the file cannot be loaded, no id is named and each item left
    // counts as an orphan.
    AccountStore on_disk(accounts_path());
    auto list = on_disk.snapshot();
    std::set<std::string> named;
    if (list) {
      for (const AccountConfig& a : *list) {
        named.insert(a.id);
        named.insert(smtp_keychain_user(a.id));
      }
    }
    for (const auto& [user, password] : keychain.items()) {
      if (!named.contains(user)) orphans.push_back(user);
    }
  };
  AccountConfig a = add(with_separate_smtp(submitted()), std::string(kSmtpPassword));
  auto removed = run_task(account_remove(ctx(), a.id));
  ASSERT_TRUE(removed && *removed);
  // The hook refers to locals of this test, while the keychain belongs to the fixture and outlives
  // them.
  keychain.after_change = nullptr;
  EXPECT_EQ(changes, 4) << "two items stored, two deleted";
  // Two orders follow from this: an add has to write the account to the file before its passwords,
  // and a remove has to delete the passwords before the account. The message is evaluated on
  // failure alone, so front() is not called on an empty vector.
  EXPECT_TRUE(orphans.empty()) << orphans.front();
  EXPECT_TRUE(keychain.items().empty());
}

// The keychain goes first in a remove; a save that then fails puts the passwords back.
TEST_F(AccountCommandsTest, ARemoveWhoseSaveFailsPutsThePasswordsBack) {
  AccountConfig a = add(with_separate_smtp(submitted()), std::string(kSmtpPassword));
  const auto before = keychain.items();
  bool edited = false;
  keychain.after_change = [&] {
    // Putting the passwords back changes the keychain too and calls this hook again; the flag
    // limits the edit to the first deletion.
    if (edited) return;
    edited = true;  // another program changes the file meanwhile
    std::string text = read_text(accounts_path());
    text.replace(text.find("alice@example.org"), 17, "alicia@example.org");
    write_text(accounts_path(), text);
  };
  auto r = run_task(account_remove(ctx(), a.id));
  keychain.after_change = nullptr;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::accounts_changed);
  EXPECT_EQ(keychain.items(), before);
}

TEST_F(AccountCommandsTest, RemoveAnswersFalseWhenTheKeychainRefusesAnItem) {
  AccountConfig a = add();
  // This account has no SMTP item, yet the remove still tries to delete one; that refusal turns
  // the answer to false without keeping the account.
  keychain.refuse(a.id + ":smtp");
  auto r = run_task(account_remove(ctx(), a.id));
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_TRUE(store().snapshot()->empty());
}

TEST_F(AccountCommandsTest, UnreadableAccountsFileAnswersTheLoadErrorEverywhere) {
  write_text(accounts_path(), "pas du JSON");
  // Taken from the store itself, so each command must pass on the same error unchanged instead of
  // treating the file as an empty list.
  const EngineError expected = store().snapshot().error();
  EXPECT_EQ(expected.code, code::accounts_corrupt);
  EXPECT_EQ(accounts_list(ctx()).error(), expected);
  EXPECT_EQ(account_set_read_only(ctx(), "acc-1", false).error(), expected);
  EXPECT_EQ(run_task(account_add(ctx(), submitted(), std::string(kPassword), std::nullopt)).error(), expected);
  EXPECT_EQ(run_task(account_update(ctx(), "acc-1", submitted(), std::nullopt, std::nullopt)).error(), expected);
  EXPECT_EQ(run_task(account_remove(ctx(), "acc-1")).error(), expected);
  EXPECT_EQ(keychain.calls(), 0);
  EXPECT_TRUE(imap.logins.empty());
  // The unreadable file must be left as it was, for an overwrite would lose whatever the user
  // could still recover from it.
  EXPECT_EQ(read_text(accounts_path()), "pas du JSON");
}

TEST_F(AccountCommandsTest, PasswordsNeverReachAFileUnderTheDataFolderOrTheJournal) {
  if (journal().path() == nullptr) journal_set_path(data() / "log" / "mervok.log");
  std::filesystem::create_directories(journal().path()->parent_path());
  journal_append("info", "test", "début");
  AccountConfig a = add(with_separate_smtp(submitted()), std::string(kSmtpPassword));
  write_text(data() / "rules-state.json", "{\"accounts\":{\"" + a.id + "\":{\"reseed\":false}}}");
  ASSERT_TRUE(account_set_read_only(ctx(), a.id, true));
  // The new SMTP password contains kSmtpPassword, and the wrong one in the add below contains
  // kPassword, so the two searches at the end catch these as well.
  ASSERT_TRUE(run_task(account_update(ctx(), a.id, with_separate_smtp(submitted()), std::string(kPassword),
                                      std::string("autre-" + std::string(kSmtpPassword)))));
  (void)run_task(account_add(ctx(), submitted(), std::string("faux-" + std::string(kPassword)), std::nullopt));
  // The journal is listed by name because an earlier test may have placed it outside the data
  // folder.
  std::vector<std::filesystem::path> files = {*journal().path()};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data())) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // The journal, accounts.json and rules-state.json make three; with fewer, the search below could
  // pass without having looked at them.
  EXPECT_GE(files.size(), 3u);
  for (const auto& file : files) {
    std::string content = read_text(file);
    EXPECT_EQ(content.find(kPassword), std::string::npos) << file;
    EXPECT_EQ(content.find(kSmtpPassword), std::string::npos) << file;
  }
}

}  // namespace
}  // namespace mervok
