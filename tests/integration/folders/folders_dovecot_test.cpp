// The folder commands against Dovecot: the tree, the subscriptions a second connection sees,
// the count check, the rules that follow a rename, and the refusals of folders another user
// shared without the rights to change them.

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/json/serialize.hpp>

#include "../mail/peer_account.hpp"
#include "engine/folders/folder_details.hpp"
#include "engine/folders/rule_targets.hpp"
#include "engine/imap/folder_access.hpp"
#include "engine/rules/rules_store.hpp"

namespace mervok {
// GoogleTest finds this by argument-dependent lookup, so it must sit in the namespace of
// EngineError. A failed comparison then prints the code and message.
inline void PrintTo(const EngineError& error, std::ostream* out) { *out << error.code << ": " << error.message; }
}  // namespace mervok

namespace mervok::folders {
namespace {

using mail::test_support::kAccount;
using mail::test_support::PeerAccountTest;
using mail::test_support::run_task;

// The folders a second connection of the same user finds subscribed.
runtime::Task<Result<std::vector<std::string>>> subscribed_on_server(ImapSettings settings, std::string password) {
  // The settings and password are coroutine parameters taken by value, so the frame owns them
  // across the suspensions below.
  auto connecting = imap::imap_connect(std::move(settings), std::move(password), test::peers_tls());
  auto session = co_await std::move(connecting);
  if (!session) co_return session.error();
  // Sent raw with its own tag, so the loop below has to read the untagged LSUB answers itself and
  // stop at the tagged completion; reading past that would wait for a response nobody asked for.
  auto sent = co_await session->send_raw("s1 LSUB \"\" \"*\"\r\n");
  if (!sent) co_return imap::map_imap_error(sent.error());
  std::vector<std::string> names;
  for (;;) {
    auto response = co_await session->read_response();
    if (!response) co_return imap::map_imap_error(response.error());
    if (const auto* item = std::get_if<imap::ListData>(&*response)) names.push_back(item->name);
    if (std::holds_alternative<imap::Tagged>(*response)) break;
  }
  // Sorted so that the expectations do not depend on the order in which the server lists folders.
  // The names stay in their encoded wire form.
  std::sort(names.begin(), names.end());
  co_return names;
}

// The one action is a MoveTo, which the rename test relies on when it reads actions[0] back with
// std::get.
Rule moving_rule(std::string id, std::vector<std::string> accounts, std::string target) {
  Rule r;
  // Copied, not moved, because the next line still reads id.
  r.id = id;
  r.name = "Règle " + id;
  r.accounts = std::move(accounts);
  r.conditions = {Condition{ConditionField::subject, ConditionOperator::contains, "x"}};
  r.actions = {action::MoveTo{std::move(target)}};
  return r;
}

// Adds a rules store to the account fixture and gives the tests two ways to run a command: done
// expects success and unwraps the value, refused expects a failure and unwraps the error.
class FolderPeers : public PeerAccountTest {
 protected:
  void SetUp() override {
    PeerAccountTest::SetUp();
    rules_ = std::make_unique<RulesState>(RulesPaths{dir_ / "rules.json", dir_ / "rules-state.json",
                                                     dir_ / "rules-history.json", dir_ / "rules-runs.json"});
  }

  imap::SessionContext sessions() {
    return imap::SessionContext{*accounts_, credentials_, store_, slots_, test::peers_tls()};
  }
  // Folder commands need more than a session: a delete also clears the mail cache of the folder,
  // and a rename rewrites the rules that point at it.
  FoldersContext context() { return FoldersContext{sessions(), *cache_, *rules_}; }

  // A failure is recorded without stopping the test, which goes on with an empty T; T must
  // therefore be default-constructible.
  template <class T>
  T done(runtime::Task<Result<T>> task) {
    auto result = run_task(rt_, std::move(task));
    EXPECT_TRUE(result) << result.error().code << ": " << result.error().message;
    return result ? std::move(*result) : T{};
  }

  template <class T>
  EngineError refused(runtime::Task<Result<T>> task) {
    auto result = run_task(rt_, std::move(task));
    EXPECT_FALSE(result);
    return result ? EngineError{code::cancelled, "succeeded"} : result.error();
  }

  // Folders with a role are left out, so the expectations name just the ordinary folders a test
  // made.
  std::vector<std::string> paths(const FolderOpResult& result) {
    std::vector<std::string> out;
    for (const imap::ImapFolder& f : result.folders) {
      if (!f.role) out.push_back(f.path);
    }
    return out;
  }

  // Asks the server over a separate connection instead of trusting the command's own answer. The
  // standard folders and those shared by other users are filtered out; a failed query is recorded
  // and gives an empty list.
  std::vector<std::string> subscribed() {
    auto names = run_task(rt_, subscribed_on_server(settings_, account_user_.password));
    EXPECT_TRUE(names) << names.error().message;
    std::vector<std::string> own;
    for (const std::string& name : names ? *names : std::vector<std::string>{}) {
      if (!name.starts_with("shared/") && name != "INBOX" && name != "Sent" && name != "Drafts" && name != "Trash" &&
          name != "Junk" && name != "Archive") {
        own.push_back(name);
      }
    }
    return own;
  }

  std::unique_ptr<RulesState> rules_;
};

TEST_F(FolderPeers, CreatesRenamesAndDeletesAtTheTopAndBelow) {
  // No parent means the top level. The spaces around the name are trimmed: "  Factures " gives the
  // path "Factures".
  const FolderOpResult created = done(folder_create(context(), kAccount, std::nullopt, "  Factures "));
  const std::string json = boost::json::serialize(folder_op_result_to_json(created));
  // Just the two ends of the JSON are compared, which leaves the rest of the folder list free to
  // vary.
  EXPECT_TRUE(json.starts_with(R"({"path":"Factures","folders":[{"path":"INBOX",)")) << json;
  EXPECT_TRUE(json.ends_with(R"(],"rulesUpdated":0,"warning":null})")) << json;
  EXPECT_EQ(paths(created), (std::vector<std::string>{"Factures"}));

  const FolderOpResult child = done(folder_create(context(), kAccount, std::string("Factures"), "Été"));
  // Paths use the modified UTF-7 of IMAP: É (U+00C9) becomes &AMk-, the t stays as it is, and é
  // (U+00E9) becomes &AOk-.
  EXPECT_EQ(child.path, "Factures/&AMk-t&AOk-");
  EXPECT_EQ(subscribed(), (std::vector<std::string>{"Factures", "Factures/&AMk-t&AOk-"}));
  EXPECT_EQ(refused(folder_create(context(), kAccount, std::nullopt, "factures")).code, code::folder_exists);

  // Rename takes the full current path but just the new last component; the parent stays the same.
  const FolderOpResult renamed_child = done(folder_rename(context(), kAccount, "Factures/&AMk-t&AOk-", "Hiver"));
  EXPECT_EQ(renamed_child.path, "Factures/Hiver");
  const FolderOpResult renamed = done(folder_rename(context(), kAccount, "Factures", "Comptes"));
  EXPECT_EQ(renamed.path, "Comptes");
  // The child renamed earlier to Hiver now appears under the new parent, without a rename of its
  // own.
  EXPECT_EQ(paths(renamed), (std::vector<std::string>{"Comptes", "Comptes/Hiver"}));
  EXPECT_EQ(subscribed(), (std::vector<std::string>{"Comptes", "Factures/Hiver"}))
      << "Dovecot moves the children with their parent but leaves their subscriptions behind";

  // A parent cannot go before its children, even with the right message count, so the child is
  // deleted first.
  EXPECT_EQ(refused(folder_delete(context(), kAccount, "Comptes", 0)).code, code::folder_has_children);
  done(folder_delete(context(), kAccount, "Comptes/Hiver", 0));
  const FolderOpResult deleted = done(folder_delete(context(), kAccount, "Comptes", 0));
  EXPECT_EQ(deleted.path, std::nullopt);
  EXPECT_EQ(paths(deleted), std::vector<std::string>{});
  // The subscription left behind by the parent's rename outlives both deletes, since it names a
  // path that neither of them was given.
  EXPECT_EQ(subscribed(), std::vector<std::string>{"Factures/Hiver"});

  const EngineError protected_folder{code::folder_protected, "Ce dossier système ne peut être ni renommé ni supprimé."};
  EXPECT_EQ(refused(folder_rename(context(), kAccount, "INBOX", "Boîte")), protected_folder);
  EXPECT_EQ(refused(folder_delete(context(), kAccount, "Sent", 0)), protected_folder);
  // Details of a system folder still succeed; the reason it cannot be deleted comes back in
  // blocked rather than as an error.
  const FolderDetails inbox = done(folder_details(context(), kAccount, "INBOX"));
  EXPECT_EQ(inbox.blocked, "C’est un dossier système : il ne peut pas être supprimé.");
}

TEST_F(FolderPeers, ADeleteRefusesACountThatChangedSinceTheDetails) {
  const auto& peers = test::test_peers();
  peers.load_maildir(user_.name, "Projets", 2, "plain");
  const FolderDetails before = done(folder_details(context(), kAccount, "Projets"));
  EXPECT_EQ(boost::json::serialize(folder_details_to_json(before)),
            R"({"path":"Projets","label":"Projets","messages":2,"subfolders":[],"rules":[],"blocked":null})");
  list("Projets");
  const auto cache_file = mail::mail_cache_path(cache_->dir(), kAccount, "Projets");
  // Forces the cache file onto the disk now. Without a file here, the check after the delete that
  // it is gone would prove nothing.
  cache_->flush(kAccount, "Projets", mail::Flush::force);
  ASSERT_TRUE(std::filesystem::exists(cache_file));

  peers.load_maildir(user_.name, "Projets", 1, "plain");  // a message arrives meanwhile
  // The caller confirms the 2 messages it saw, the server now holds 2 + 1 = 3, and the mismatch
  // refuses the delete before anything is removed, the cache file included.
  EXPECT_EQ(refused(folder_delete(context(), kAccount, "Projets", 2)),
            (EngineError{code::folder_changed,
                         "Ce dossier contient maintenant 3 message(s), et non 2 : rien n’a été "
                         "supprimé. Vérifiez son contenu, puis recommencez."}));
  EXPECT_TRUE(std::filesystem::exists(cache_file));
  const FolderOpResult deleted = done(folder_delete(context(), kAccount, "Projets", 3));
  EXPECT_EQ(paths(deleted), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(cache_file));
  // The cached listing must be empty as well as the file gone, or a folder created later under the
  // same name could show old messages.
  EXPECT_TRUE(cached("Projets").messages.empty());
}

TEST_F(FolderPeers, TheRulesFollowARenameAndTheDetailsNameThem) {
  // Parents come before their children, because each create names a parent that must already
  // exist.
  for (const char* name : {"Clients", "Clients/Lyon", "Clients/Lyon/2024", "Clients/Lyonnais"}) {
    const auto slash = std::string_view(name).rfind('/');
    std::optional<std::string> parent;
    if (slash != std::string_view::npos) parent = std::string(name, slash);
    // For "Clients" rfind gives npos, and npos + 1 wraps to 0, so the whole name is used with no
    // parent. For "Clients/Lyon/2024" the slash is at 12: the parent is "Clients/Lyon" and the
    // name "2024".
    done(folder_create(context(), kAccount, parent, std::string(name).substr(slash + 1)));
  }
  // One rule should follow the rename and two should not: "lyonnais" shares the text
  // "Clients/Lyon" but is a sibling folder, and "ailleurs" has the right path but belongs to
  // another account.
  ASSERT_TRUE(rules_save_all(
      *rules_, {moving_rule("lyon", {kAccount}, "Clients/Lyon/2024"), moving_rule("lyonnais", {}, "Clients/Lyonnais"),
                moving_rule("ailleurs", {"acc-2"}, "Clients/Lyon")}));
  const FolderDetails lyon = done(folder_details(context(), kAccount, "Clients/Lyon"));
  // A rule counts for a folder when its target lies below it: this one moves to Clients/Lyon/2024.
  EXPECT_EQ(lyon.rules, std::vector<std::string>{"Règle lyon"});
  EXPECT_EQ(lyon.subfolders, std::vector<std::string>{"2024"});
  EXPECT_EQ(lyon.blocked, "Ce dossier contient des sous-dossiers : supprimez-les ou déplacez-les d’abord.");

  const FolderOpResult renamed = done(folder_rename(context(), kAccount, "Clients/Lyon", "Nantes"));
  EXPECT_EQ(renamed.path, "Clients/Nantes");
  EXPECT_EQ(renamed.rules_updated, 1U);
  EXPECT_EQ(renamed.warning, std::nullopt);
  auto stored = rules_load(*rules_);
  ASSERT_TRUE(stored);
  std::vector<std::string> targets;
  for (const Rule& r : *stored) targets.push_back(std::get<action::MoveTo>(r.actions[0]).folder);
  // The renamed prefix is replaced and the rest of the target kept, so Clients/Lyon/2024 becomes
  // Clients/Nantes/2024. The other two come back unchanged and in the same order.
  EXPECT_EQ(targets, (std::vector<std::string>{"Clients/Nantes/2024", "Clients/Lyonnais", "Clients/Lyon"}));

  // A rules file that cannot be read: the rename stands, with the warning.
  std::filesystem::remove(rules_->rules_path);
  // A directory in place of the file makes reading fail; merely removing the file might pass for
  // having no rules.
  std::filesystem::create_directory(rules_->rules_path);
  const FolderOpResult unfollowed = done(folder_rename(context(), kAccount, "Clients/Nantes", "Lyon"));
  EXPECT_EQ(unfollowed.path, "Clients/Lyon");
  EXPECT_EQ(unfollowed.rules_updated, 0U);
  EXPECT_EQ(unfollowed.warning, std::string(kRulesNotFollowedWarning));
  // Details have to list the rules, so here the same unreadable file is an error and not a
  // warning.
  EXPECT_EQ(refused(folder_details(context(), kAccount, "Clients/Lyon")).code, code::rules_storage);
}

TEST_F(FolderPeers, SharedFoldersWithoutTheRightsAreRefusedAndReportedReadOnly) {
  const auto& peers = test::test_peers();
  peers.load_maildir(user_.name, "Lu", 1, "plain");
  peers.load_maildir(user_.name, "Marque", 1, "plain");
  const test::PeerUser reader = peers.claim_user();
  // The two folders differ by one right: Marque also has write-seen, which is what separates their
  // access answers below.
  peers.share_folder(user_.name, "Lu", reader.name, {"lookup", "read"});
  peers.share_folder(user_.name, "Marque", reader.name, {"lookup", "read", "write-seen"});
  // Copied before use_account switches the fixture to the reader, because the shared paths are
  // built from the owner's name.
  const std::string owner = user_.name;
  use_account(reader, test::PeerEndpoint{peers.imap().host, peers.imap().tls_port});
  const std::string lu = "shared/" + owner + "/Lu";

  EXPECT_EQ(refused(folder_create(context(), kAccount, lu, "Dessous")),
            (EngineError{code::server_refused,
                         "Le serveur ne vous autorise pas à créer ce dossier : vos droits sur ce "
                         "compte ne le permettent pas."}));
  // The count of 1 is correct, so the refusal can come from the missing rights and not from a
  // changed count.
  EXPECT_EQ(refused(folder_delete(context(), kAccount, lu, 1)),
            (EngineError{code::server_refused,
                         "Le serveur ne vous autorise pas à supprimer ce dossier : vos droits "
                         "sur ce compte ne le permettent pas."}));
  const FolderDetails details = done(folder_details(context(), kAccount, lu));
  EXPECT_EQ(details.messages, 1U);
  EXPECT_EQ(details.blocked,
            "Vos droits sur ce dossier ne permettent pas de le supprimer : il est en lecture seule sur le serveur.");

  const auto access = [&](const std::string& folder) {
    return boost::json::serialize(imap::folder_access_to_json(done(imap::folder_access(sessions(), kAccount, folder))));
  };
  EXPECT_EQ(access(lu),
            R"({"readOnly":true,"supportsMove":true,"uidplus":true,"keywords":false,"customKeywords":false})");
  // With write-seen the folder is no longer read-only, yet keywords are still unavailable. Moving
  // and UIDPLUS read the same for all three folders, whatever the rights.
  EXPECT_EQ(access("shared/" + owner + "/Marque"),
            R"({"readOnly":false,"supportsMove":true,"uidplus":true,"keywords":false,"customKeywords":false})");
  EXPECT_EQ(access("INBOX"),
            R"({"readOnly":false,"supportsMove":true,"uidplus":true,"keywords":true,"customKeywords":true})");

  // A read-only account answers at once: the address it names takes no connection.
  use_account(reader, test::PeerEndpoint{"127.0.0.1", 1}, true);
  // Every capability is reported as false, unlike the first INBOX answer, since nothing was asked
  // of a server.
  EXPECT_EQ(access("INBOX"),
            R"({"readOnly":true,"supportsMove":false,"uidplus":false,"keywords":false,"customKeywords":false})");
  // Details do need the server, so a read-only account is refused instead of getting an answer.
  EXPECT_EQ(refused(folder_details(context(), kAccount, "INBOX")).code, code::read_only);
}

}  // namespace
}  // namespace mervok::folders
