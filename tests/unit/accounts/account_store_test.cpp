/*
 * Checks how AccountStore guards accounts.json: what it reports when the file is missing, damaged
 * or unreadable, and when it agrees to replace it. A save takes two lists, the one the caller
 * started from and the one to write. It goes through only if the first matches both the list in
 * memory and the values on disk. The refusal tests then look at the file, the list in memory or
 * both, to show that a failed save changed nothing there.
 */
#include "engine/accounts/account_store.hpp"

#include <gtest/gtest.h>

#include "account_test_support.hpp"

namespace mervok {
namespace {

using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// The same arguments give equal records, so tests rebuild the expected list instead of keeping a
// copy. Only the id and the read-only flag vary.
AccountConfig account(std::string id, bool read_only = false) {
  AccountConfig a;
  a.id = std::move(id);
  a.display_name = "Alice";
  a.email = "alice@example.org";
  a.imap = {"imap.example.org", 993, ConnectionSecurity::tls, "alice"};
  a.read_only = read_only;
  return a;
}

class AccountStoreTest : public ::testing::Test {
 protected:
  // path is computed from dir, so dir has to be declared first. The "data" folder does not exist
  // at the start, which leaves its creation to the store.
  TempDir dir;
  std::filesystem::path path = dir.path() / "data" / "accounts.json";
};

TEST_F(AccountStoreTest, MissingFileIsEmptyAndFirstSaveCreatesFolderAndFile) {
  AccountStore store(path);
  auto list = store.snapshot();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  // The empty first list matches what a missing file reads as, so this save is allowed.
  ASSERT_TRUE(store.save({}, {account("acc-1")}));
  EXPECT_EQ(read_text(path), accounts_to_pretty_json({account("acc-1")}));
  // The new text passes through a file of this name on its way to accounts.json; nothing of it may
  // remain after a successful save.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "accounts.json.tmp"));
  EXPECT_EQ(store.snapshot()->size(), 1u);
  // Hosts, user names and addresses: readable by the user alone.
  using std::filesystem::perms;
  // Masking with perms::all leaves the nine read, write and execute bits and drops extras such as
  // set-group-id, which a folder can inherit. The expected modes are 0600 for the file and 0700
  // for its folder.
  EXPECT_EQ(std::filesystem::status(path).permissions() & perms::all, perms::owner_read | perms::owner_write);
  EXPECT_EQ(std::filesystem::status(path.parent_path()).permissions() & perms::all, perms::owner_all);
}

TEST_F(AccountStoreTest, LoadErrorsAreKeptAndReturnedByEveryRead) {
  const std::string corrupt_message =
      "Les réglages des comptes sont illisibles ou endommagés. Le fichier a été préservé; aucune modification n’a "
      "été effectuée.";
  const std::string dav_message =
      "Les réglages DAV des comptes sont invalides. Le fichier a été préservé; aucune modification n’a été effectuée.";
  struct Case {
    const char* name;
    std::string content;
    ErrorCode code;
    std::string message;
  };
  std::string plain_dav = accounts_to_pretty_json({account("acc-1")});
  // The 13 characters replaced are exactly "baseUrl": "" with its quotes and space. find stops at
  // the first match, which belongs to caldav because it is written before carddav. That section
  // stays disabled, so the row shows that its address is checked all the same.
  plain_dav.replace(plain_dav.find(R"("baseUrl": "")"), 13, R"("baseUrl": "http://dav.example.org/")");
  const Case cases[] = {
      {"empty file", "", code::accounts_corrupt, corrupt_message},
      {"not JSON", "[{", code::accounts_corrupt, corrupt_message},
      {"disabled CalDAV with a plain address", plain_dav, code::accounts_corrupt, dav_message},
  };
  // Each row writes its content before building a new store, so no load result carries over from
  // the row before.
  for (const Case& c : cases) {
    write_text(path, c.content);
    AccountStore store(path);
    const EngineError expected = error_new(c.code, c.message);
    ASSERT_FALSE(store.snapshot()) << c.name;
    EXPECT_EQ(store.snapshot().error(), expected) << c.name;
    EXPECT_EQ(store.find("acc-1").error(), expected) << c.name;
    EXPECT_EQ(store.writable_check("acc-1").error(), expected) << c.name;
    // The empty first list would be right for a missing file. Refusing it here keeps a damaged
    // file from being taken for an empty one and overwritten.
    EXPECT_EQ(store.save({}, {account("acc-2")}).error(), expected) << c.name;
    EXPECT_EQ(read_text(path), c.content) << c.name;
  }
  write_text(path, " [] \n");
  EXPECT_TRUE(AccountStore(path).snapshot());
}

TEST_F(AccountStoreTest, UnreadableFileIsUnavailable) {
  // Something exists at the path but cannot be read as a file, so the store must not treat it as
  // missing, and the code differs from the one for damaged content.
  std::filesystem::create_directories(path);  // a folder where the file should be
  AccountStore store(path);
  ASSERT_FALSE(store.snapshot());
  EXPECT_EQ(store.snapshot().error().code, code::accounts_unavailable);
  EXPECT_EQ(store.snapshot().error().message,
            "Impossible de lire les réglages des comptes. Aucune modification n’a été effectuée.");
}

TEST_F(AccountStoreTest, SaveRefusesWhenMemoryOrDiskMovedOn) {
  AccountStore store(path);
  ASSERT_TRUE(store.save({}, {account("acc-1")}));

  // A caller that started from the old list.
  Status stale = store.save({}, {account("acc-2")});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, code::accounts_changed);
  EXPECT_EQ(stale.error().message,
            "Les réglages des comptes ont changé depuis leur chargement. Rechargez-les avant toute modification.");

  // A hand edit that changes a value is never overwritten.
  std::string edited = read_text(path);
  // Only the display name has a capital A; the address and the user name are in lower case, so
  // this edit changes a single value.
  edited.replace(edited.find("Alice"), 5, "Alicia");
  write_text(path, edited);
  // The first list equals the one in memory, so only the comparison with the file can refuse this
  // save.
  Status after_edit = store.save({account("acc-1")}, {account("acc-1", true)});
  ASSERT_FALSE(after_edit);
  EXPECT_EQ(after_edit.error().code, code::accounts_changed);
  EXPECT_EQ(read_text(path), edited);
  // The refusal does not load the edited file: the store still answers with its earlier list.
  EXPECT_EQ(*store.snapshot(), AccountList{account("acc-1")});
}

TEST_F(AccountStoreTest, HandEditOfWhiteSpaceOrUnknownKeysStillSaves) {
  // Key order, spacing and an unknown key differ from what the store writes, but the values read
  // are the same. The check before saving thus compares records, not bytes. The save then rewrites
  // the file in the standard form, and futureKey is lost.
  write_text(path, R"( [ {"imap":{"username":"alice","security":"tls","port":993,"host":"imap.example.org"},
    "email":"alice@example.org","displayName":"Alice","id":"acc-1","futureKey":1} ] )");
  AccountStore store(path);
  ASSERT_TRUE(store.snapshot());
  ASSERT_TRUE(store.save({account("acc-1")}, {account("acc-1", true)}));
  EXPECT_EQ(read_text(path), accounts_to_pretty_json({account("acc-1", true)}));
}

TEST_F(AccountStoreTest, FailedWriteLeavesFileAndMemory) {
  AccountStore store(path);
  ASSERT_TRUE(store.save({}, {account("acc-1")}));
  const std::string before = read_text(path);
  std::filesystem::create_directories(dir.path() / "data" / "accounts.json.tmp");  // cannot be opened for writing
  Status failed = store.save({account("acc-1")}, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, code::storage);
  EXPECT_EQ(failed.error().message, "Les réglages des comptes n’ont pas pu être enregistrés.");
  EXPECT_EQ(read_text(path), before);
  // The refused list was empty, so a size of 1 shows that memory is not updated ahead of a
  // successful write.
  EXPECT_EQ(store.snapshot()->size(), 1u);
}

TEST_F(AccountStoreTest, FindIsExactAndWritableCheckHonoursReadOnly) {
  AccountStore store(path);
  ASSERT_TRUE(store.save({}, {account("acc-1"), account("acc-2", true)}));
  EXPECT_TRUE(store.find("acc-1"));
  auto other_case = store.find("ACC-1");
  ASSERT_FALSE(other_case);
  EXPECT_EQ(other_case.error(), error_new(code::not_found, "Compte introuvable."));
  EXPECT_TRUE(store.writable_check("acc-1"));
  Status read_only = store.writable_check("acc-2");
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error().code, code::read_only);
  EXPECT_EQ(read_only.error().message,
            "Mode consultation activé sur ce compte : rien n’est modifié sur le serveur. Pour autoriser les "
            "modifications : Réglages › Comptes › Général.");
  // An unknown account is an error here as well, so a caller cannot mistake a wrong id for
  // permission to write.
  EXPECT_EQ(store.writable_check("acc-3").error().code, code::not_found);
}

}  // namespace
}  // namespace mervok
