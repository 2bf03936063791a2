// The folder commands against scripted servers, for what Dovecot will not do on demand: a
// folder it lists but cannot open, a listing that fails once the change is made.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "../mail/fake_account.hpp"
#include "engine/folders/folder_commands.hpp"

namespace mervok {
// googletest looks this up by the argument's type, which is why it sits in this namespace and not
// in the anonymous one with the tests.
inline void PrintTo(const EngineError& error, std::ostream* out) { *out << error.code << ": " << error.message; }
}  // namespace mervok

namespace mervok::folders {
namespace {

using namespace mail::test_support;
using imap::run_task;

// Scripts one full LIST exchange: the command, one untagged reply per entry, then the tagged OK.
// The folder commands list before they act and again after a change, so a successful one needs two
// of these.
void listing(Transcript& t, const std::vector<std::string>& lines) {
  t.expect("{tag} LIST \"\" *");
  for (const std::string& line : lines) t.send_line("* LIST " + line);
  t.send_line("{tag} OK listed");
}

class FolderCommands : public FakeAccountTest {
 protected:
  // Borrows the fixture's cache and rules by name, so what a command changes there stays visible
  // to the test. Each call builds a new context, which picks up the account store in place at that
  // moment.
  FoldersContext context() {
    FoldersContext ctx{sessions(), cache_, rules_};
    ctx.options.limit = 5s;
    return ctx;
  }

  // No test of this class saves a rule to these paths, hence the rulesUpdated of 0 expected below.
  RulesState rules_{RulesPaths{dir_ / "rules.json", dir_ / "rules-state.json", dir_ / "rules-history.json",
                               dir_ / "rules-runs.json"}};
};

TEST_F(FolderCommands, AFolderThatCannotBeOpenedIsDeletedWithoutCounting) {
  Transcript t = logged_in();
  // The \Noselect flag is what marks Ancien as impossible to open. The command therefore goes on
  // without an EXAMINE of it, and the confirmed count of 7 passed below is compared with nothing.
  listing(t, {"(\\HasChildren) \"/\" \"INBOX\"", "(\\Noselect \\HasNoChildren) \"/\" \"Ancien\""});
  noop(t);
  // INBOX is examined before the DELETE so that the session does not sit in the folder being
  // removed.
  t.expect("{tag} EXAMINE \"INBOX\"").send_line("{tag} OK [READ-ONLY] done");
  t.expect("{tag} DELETE \"Ancien\"").send_line("{tag} OK deleted");
  t.expect("{tag} UNSUBSCRIBE \"Ancien\"").send_line("{tag} OK");
  noop(t);
  listing(t, {"(\\HasNoChildren) \"/\" \"INBOX\""});
  t.expect_close();
  auto server = serve({t});
  auto deleted = run_task(io_, folder_delete(context(), kAccount, "Ancien", 7));
  // Two layers are unwrapped: the outer one says the task finished in time, the inner one carries
  // the command's own result or error. The message is read only when the outer one is present.
  ASSERT_TRUE(deleted && *deleted) << (deleted && !*deleted ? deleted->error().message : "");
  // A deletion leaves no folder to point to, so path is null, and the list comes from the second
  // LIST, where Ancien no longer appears.
  EXPECT_EQ(boost::json::serialize(folder_op_result_to_json(**deleted)),
            R"({"path":null,"folders":[{"path":"INBOX","label":"Réception","delimiter":"/","role":"inbox",)"
            R"("selectable":true,"depth":0}],"rulesUpdated":0,"warning":null})");
  expect_done(server);
}

TEST_F(FolderCommands, AListingThatFailsAfterTheCreateIsTheAnswerAndTheCreateIsNotRepeated) {
  Transcript t = logged_in();
  listing(t, {"() \"/\" \"INBOX\""});
  noop(t);
  t.expect("{tag} CREATE \"Factures\"").send_line("{tag} OK created");
  t.expect("{tag} SUBSCRIBE \"Factures\"").send_line("{tag} OK");
  noop(t);
  t.expect("{tag} LIST \"\" *").send_line("{tag} BAD listing broken");
  t.expect_close();
  // The listing may run again on a fresh session; the folder operation never does.
  Transcript again = logged_in();
  // This transcript holds no CREATE, so a command that repeated the whole operation would depart
  // from the script. A second BAD here makes the listing failure final.
  again.expect("{tag} LIST \"\" *").send_line("{tag} BAD listing broken");
  again.expect_close();
  auto server = serve({t, again});
  auto created = run_task(io_, folder_create(context(), kAccount, std::nullopt, "Factures"));
  ASSERT_TRUE(created && !*created);
  // The caller gets the listing's error although the server accepted the CREATE: an error from
  // this command does not prove that nothing changed.
  EXPECT_EQ(created->error(), imap::protocol_error());
  expect_done(server);
}

TEST_F(FolderCommands, RefusalsComeBeforeAnyChangeIsSent) {
  Transcript t = logged_in();
  // Clients carries no \HasChildren flag, so the refusal to delete it has to come from the path
  // Clients/Lyon in the same listing.
  const std::vector<std::string> folders = {"() \"/\" \"INBOX\"", "(\\Sent) \"/\" \"Sent\"", "() \"/\" \"Factures\"",
                                            "() \"/\" \"Clients\"", "() \"/\" \"Clients/Lyon\""};
  listing(t, folders);
  // Each command is kept as a function and started only when its turn comes, because the single
  // connection answers in the scripted order.
  struct Case {
    const char* what;
    std::function<Task<Result<FolderOpResult>>()> run;
    EngineError refusal;
  };
  const EngineError protected_folder{code::folder_protected, "Ce dossier système ne peut être ni renommé ni supprimé."};
  const EngineError invalid_name{code::invalid_configuration, "Donnez un nom à ce dossier."};
  // Names are trimmed and compared without regard to case: " factures " collides with Factures,
  // and CLIENTS with Clients. Even a blank name is refused only after a listing, so every entry
  // uses up one LIST from the script.
  const Case cases[] = {
      {"same name, other case", [&] { return folder_create(context(), kAccount, std::nullopt, " factures "); },
       EngineError{code::folder_exists, "Un dossier porte déjà ce nom à cet emplacement."}},
      {"delimiter", [&] { return folder_create(context(), kAccount, std::string("Clients"), "a/b"); },
       EngineError{code::invalid_configuration, "Un nom de dossier ne peut pas contenir « / » sur ce serveur."}},
      {"blank", [&] { return folder_create(context(), kAccount, std::nullopt, "  "); }, invalid_name},
      {"wildcard", [&] { return folder_create(context(), kAccount, std::nullopt, "a*b"); },
       EngineError{code::invalid_configuration,
                   "Un nom de dossier ne peut contenir ni « * », ni « % », ni caractère de contrôle."}},
      {"parent gone", [&] { return folder_create(context(), kAccount, std::string("Projets"), "Suivi"); },
       EngineError{code::folder_missing, "Ce dossier n’existe plus sur le serveur."}},
      {"rename inbox", [&] { return folder_rename(context(), kAccount, "INBOX", "Boîte"); }, protected_folder},
      {"rename sent", [&] { return folder_rename(context(), kAccount, "Sent", "Envois"); }, protected_folder},
      {"delete sent", [&] { return folder_delete(context(), kAccount, "Sent", 0); }, protected_folder},
      {"rename onto a sibling", [&] { return folder_rename(context(), kAccount, "Factures", "CLIENTS"); },
       EngineError{code::folder_exists, "Un dossier porte déjà ce nom à cet emplacement."}},
      {"delete a parent", [&] { return folder_delete(context(), kAccount, "Clients", 0); },
       EngineError{code::folder_has_children,
                   "Ce dossier contient des sous-dossiers : supprimez-les ou déplacez-les d’abord."}},
  };
  // Starts at 1 because the listing right after login serves the first case. The nine others each
  // need a noop and a fresh listing on the same connection; adding a case extends the script by
  // itself.
  for (std::size_t i = 1; i < std::size(cases); ++i) {
    noop(t);
    listing(t, folders);
  }
  // A rename to the same name answers the listing it made, and sends nothing more.
  noop(t);
  listing(t, folders);
  t.expect_close();
  auto server = serve({t});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto answered = run_task(io_, c.run());
    ASSERT_TRUE(answered && !*answered);
    EXPECT_EQ(answered->error(), c.refusal);
  }
  // " Lyon " trims to the name the folder already has, so this succeeds with the path unchanged
  // and no RENAME in the script.
  auto same = run_task(io_, folder_rename(context(), kAccount, "Clients/Lyon", " Lyon "));
  ASSERT_TRUE(same && *same);
  EXPECT_EQ((*same)->path, "Clients/Lyon");
  EXPECT_EQ((*same)->folders.size(), folders.size());
  expect_done(server);
}

// Renaming a folder renames everything below it on the server: none of their cache entries
// may stay under the old paths, where a folder created later would show their messages.
TEST_F(FolderCommands, ARenameForgetsTheCacheOfEveryFolderBelow) {
  // Gives the folder one cached message and forces it to disk, so that the later check for a
  // missing file proves a deletion and not a file that was never written.
  const auto fill = [this](const std::string& folder) {
    cache_.entry_get(kAccount, folder, [](mail::FolderCacheEntry& entry) {
      entry.cache.uid_validity = 7;
      entry.cache.messages.push_back(mail::MessageSummary{});
      entry.cache.messages.back().uid = 1;
      entry.dirty = true;
    });
    cache_.flush(kAccount, folder, mail::Flush::force);
  };
  for (const char* folder : {"Clients", "Clients/Lyon", "Clients/Lyon/2024", "Clients/Vieux", "Clients2", "Autres"}) {
    fill(folder);
  }
  // As after a restart: Clients/Lyon/2024 only on disk (found through the listing),
  // Clients/Vieux only in memory (no longer listed).
  mail::MailCache cache(cache_.dir());
  // Reading an entry with an empty callback is enough to bring it into the new cache's memory.
  // Clients2 shares its first letters with Clients but no delimiter follows them: a plain prefix
  // comparison would wrongly drop it. Autres is in neither listing and must stay as well.
  for (const char* folder : {"Clients/Lyon", "Clients/Vieux", "Clients2", "Autres"}) {
    cache.entry_get(kAccount, folder, [](mail::FolderCacheEntry&) {});
  }
  const auto on_disk = [this](const std::string& folder) {
    return std::filesystem::exists(mail::mail_cache_path(cache_.dir(), kAccount, folder));
  };

  Transcript t = logged_in();
  const std::vector<std::string> before = {"() \"/\" \"INBOX\"", "() \"/\" \"Clients\"", "() \"/\" \"Clients/Lyon\"",
                                           "() \"/\" \"Clients/Lyon/2024\"", "() \"/\" \"Clients2\""};
  listing(t, before);
  noop(t);
  // A single RENAME moves the whole tree on the server. Subscriptions are changed for the renamed
  // folder alone, old path first, with no command for Lyon or 2024 below it.
  t.expect("{tag} EXAMINE \"INBOX\"").send_line("{tag} OK [READ-ONLY] done");
  t.expect("{tag} RENAME \"Clients\" \"Partenaires\"").send_line("{tag} OK renamed");
  t.expect("{tag} UNSUBSCRIBE \"Clients\"").send_line("{tag} OK");
  t.expect("{tag} SUBSCRIBE \"Partenaires\"").send_line("{tag} OK");
  noop(t);
  listing(t, {"() \"/\" \"INBOX\"", "() \"/\" \"Partenaires\"", "() \"/\" \"Partenaires/Lyon\"",
              "() \"/\" \"Partenaires/Lyon/2024\"", "() \"/\" \"Clients2\""});
  t.expect_close();
  auto server = serve({t});
  // Built by hand because context() would pass the fixture's cache_, not the one that stands for
  // the restarted program.
  FoldersContext ctx{sessions(), cache, rules_};
  auto renamed = run_task(io_, folder_rename(ctx, kAccount, "Clients", "Partenaires"));
  ASSERT_TRUE(renamed && *renamed);
  EXPECT_EQ((*renamed)->path, "Partenaires");
  // Both sides are checked: the new cache must know only the two unrelated folders, and the loop
  // below confirms that the four old files are gone, whether they were found through memory or
  // through the listing.
  EXPECT_EQ(cache.cached_folders(kAccount), (std::vector<std::string>{"Autres", "Clients2"}));
  for (const char* gone : {"Clients", "Clients/Lyon", "Clients/Lyon/2024", "Clients/Vieux"}) {
    EXPECT_FALSE(on_disk(gone)) << gone;
  }
  EXPECT_TRUE(on_disk("Clients2"));
  expect_done(server);
}

TEST_F(FolderCommands, AReadOnlyAccountIsRefusedBeforeAnyConnection) {
  auto server = serve({});
  AccountConfig account = *account_find(*accounts_, kAccount);
  account.read_only = true;
  // The flag goes through the accounts file and a new store, since the commands find the account
  // by its id. This must come before context() is called below.
  ASSERT_TRUE(accounts_write(dir_ / "accounts.json", {account}).has_value());
  accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");
  for (auto answered : {run_task(io_, folder_create(context(), kAccount, std::nullopt, "Factures")),
                        run_task(io_, folder_rename(context(), kAccount, "Clients", "Nantes")),
                        run_task(io_, folder_delete(context(), kAccount, "Clients", 0))}) {
    ASSERT_TRUE(answered && !*answered);
    EXPECT_EQ(answered->error().code, code::read_only);
  }
  // The server was given no transcript at all, so an empty verdict means that none of the three
  // commands reached it.
  EXPECT_EQ(server->verdict(), "");
}

}  // namespace
}  // namespace mervok::folders
