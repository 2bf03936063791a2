// Moves against scripted servers: the exact commands of each chunk with and without MOVE and
// UIDPLUS, the chunk rule when a chunk is refused or times out, and the report and the source
// cache afterwards.

#include <gtest/gtest.h>

#include "engine/mail/cache_file.hpp"
#include "engine/mail/message_moves.hpp"
#include "fake_account.hpp"

namespace mervok::mail {
namespace {

using namespace test_support;
using imap::MoveReport;
using imap::MoveTarget;

using Uids = std::vector<std::uint32_t>;

Uids range(std::uint32_t first, std::uint32_t last) {
  Uids uids;
  for (std::uint32_t uid = first; uid <= last; ++uid) uids.push_back(uid);
  return uids;
}

std::string search_answer(const Uids& uids) {
  std::string line = "* SEARCH";
  for (std::uint32_t uid : uids) line += " " + std::to_string(uid);
  return line;
}

void listing(Transcript& t) {
  t.expect("{tag} LIST \"\" *")
      .send_line("* LIST (\\HasNoChildren) \"/\" INBOX")
      .send_line("* LIST (\\HasNoChildren \\Archive) \"/\" Archive")
      .send_line("* LIST (\\HasNoChildren \\Trash) \"/\" Trash")
      .send_line("* LIST (\\Noselect \\HasChildren) \"/\" Old")
      .send_line("{tag} OK");
}

struct Server {
  bool move = true;
  bool uidplus = true;
  std::string permanent = "\\Deleted \\Seen \\*";
  std::string completion = "[READ-WRITE]";
};

void open_source(Transcript& t, const Server& s) {
  std::string capability = "* CAPABILITY IMAP4rev1 IDLE";
  if (s.move) capability += " MOVE";
  if (s.uidplus) capability += " UIDPLUS";
  t.expect("{tag} CAPABILITY").send_line(capability).send_line("{tag} OK");
  t.expect("{tag} SELECT \"INBOX\"")
      .send_line("* 600 EXISTS")
      .send_line("* OK [PERMANENTFLAGS (" + s.permanent + ")] ok")
      .send_line("{tag} OK " + s.completion + " done");
}

void search(Transcript& t, const Uids& asked, const Uids& found) {
  t.expect("{tag} UID SEARCH UID " + uid_list(asked) + " UNDELETED")
      .send_line(search_answer(found))
      .send_line("{tag} OK");
}

// A whole chunk on a server with MOVE: every UID present, all moved.
void moved_chunk(Transcript& t, const Uids& uids) {
  search(t, uids, uids);
  t.expect("{tag} UID MOVE " + uid_list(uids) + " \"Archive\"").send_line("{tag} OK");
  search(t, uids, {});
}

class Moves : public FakeAccountTest {
 protected:
  void seed(const Uids& uids) {
    cache_.entry_get(kAccount, "INBOX", [&](FolderCacheEntry& entry) {
      entry.cache.uid_validity = 7;
      entry.cache.present = static_cast<std::uint32_t>(uids.size());
      for (std::uint32_t uid : uids) {
        MessageSummary s;
        s.uid = uid;
        entry.cache.messages.push_back(s);
      }
    });
  }
  FolderCache cached() {
    return cache_.entry_get(kAccount, "INBOX", [](FolderCacheEntry& entry) { return entry.cache; });
  }
  Uids cached_uids() {
    Uids uids;
    for (const CachedSummary& s : cached().messages) uids.push_back(s.uid);
    return uids;
  }
  Result<MoveReport> move(const Transcript& t, Uids uids, MoveTarget target = {MoveTarget::By::role, "archive"},
                          imap::MoveOptions options = {}) {
    auto server = serve({t});
    auto done =
        imap::run_task(io_, move_messages(mail(), kAccount, "INBOX", std::move(uids), std::move(target), options));
    expect_done(server);
    if (!done) return error_new(code::cancelled, "the task did not finish");
    return std::move(*done);
  }
};

MoveReport report(Uids moved, Uids missing, Uids failed, std::optional<std::string> error = std::nullopt,
                  bool pending = false) {
  return MoveReport{std::move(moved), std::move(missing), std::move(failed), std::move(error),
                    pending,          "Archive",          "Archives"};
}

TEST_F(Moves, EachChunkSearchesActsAndSearchesAgain) {
  struct Case {
    const char* name;
    Server server;
    std::function<void(Transcript&)> action;  // after the presence search of UIDs 3, 4 (5 is gone)
    MoveReport expected;
  };
  const Case cases[] = {
      {"MOVE",
       {},
       [](Transcript& t) {
         t.expect("{tag} UID MOVE 3,4 \"Archive\"").send_line("* 2 EXPUNGE").send_line("{tag} OK");
         search(t, {3, 4}, {});
       },
       report({3, 4}, {5}, {})},
      {"MOVE answered OK while a UID stays",
       {},
       [](Transcript& t) {
         t.expect("{tag} UID MOVE 3,4 \"Archive\"").send_line("{tag} OK");
         search(t, {3, 4}, {4});
       },
       report({3}, {5}, {4})},
      {"COPY and UID EXPUNGE with UIDPLUS",
       {false, true},
       [](Transcript& t) {
         t.expect("{tag} UID COPY 3,4 \"Archive\"").send_line("{tag} OK [COPYUID 9 3:4 1:2] ok");
         t.expect("{tag} UID STORE 3,4 +FLAGS.SILENT (\\Deleted)").send_line("{tag} OK");
         t.expect("{tag} UID EXPUNGE 3,4").send_line("* 2 EXPUNGE").send_line("* 2 EXPUNGE").send_line("{tag} OK");
         search(t, {3, 4}, {});
       },
       report({3, 4}, {5}, {})},
      {"neither: EXPUNGE when only ours are deleted",
       {false, false},
       [](Transcript& t) {
         t.expect("{tag} UID COPY 3,4 \"Archive\"").send_line("{tag} OK");
         t.expect("{tag} UID STORE 3,4 +FLAGS.SILENT (\\Deleted)").send_line("{tag} OK");
         t.expect("{tag} UID SEARCH DELETED").send_line("* SEARCH 4 3").send_line("{tag} OK");
         t.expect("{tag} EXPUNGE").send_line("{tag} OK");
         search(t, {3, 4}, {});
       },
       report({3, 4}, {5}, {})},
      {"neither: another deleted message is never expunged",
       {false, false},
       [](Transcript& t) {
         t.expect("{tag} UID COPY 3,4 \"Archive\"").send_line("{tag} OK");
         t.expect("{tag} UID STORE 3,4 +FLAGS.SILENT (\\Deleted)").send_line("{tag} OK");
         t.expect("{tag} UID SEARCH DELETED").send_line("* SEARCH 3 4 1").send_line("{tag} OK");
         search(t, {3, 4}, {});
       },
       report({3, 4}, {5}, {}, std::nullopt, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slots_.remove(kAccount);
    cache_.forget(kAccount, "INBOX");
    seed({1, 3, 4, 5, 6});
    Transcript t = logged_in();
    listing(t);
    open_source(t, c.server);
    search(t, {3, 4, 5}, {4, 3});
    c.action(t);
    t.expect_close();
    auto moved = move(t, {5, 4, 3, 4});
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(*moved, c.expected);
    // Moved and missing leave the source cache; a failed one stays.
    Uids left = {1, 6};
    for (std::uint32_t uid : c.expected.failed) left.push_back(uid);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(cached_uids(), left);
    EXPECT_EQ(cached().present, 5 - c.expected.moved.size() - c.expected.missing.size());
  }
}

TEST_F(Moves, AFailingChunkAfterTheFirstEndsTheReportWithItsError) {
  imap::MoveOptions quick;
  quick.chunk = 500ms;
  const std::string timeout = "Le serveur a mis trop de temps à répondre.";
  struct Case {
    const char* name;
    Uids uids;
    Server server;
    std::function<void(Transcript&)> chunks;
    MoveReport expected;
  };
  const Case cases[] = {
      {"chunk 2 of 450 refused",
       range(1, 450),
       {},
       [](Transcript& t) {
         moved_chunk(t, range(1, 200));
         search(t, range(201, 400), range(201, 400));
         t.expect("{tag} UID MOVE " + uid_list(range(201, 400)) + " \"Archive\"")
             .send_line("{tag} NO [OVERQUOTA] Quota exceeded");
       },
       report(range(1, 200), {}, range(201, 450), "Le serveur a refusé l’opération. (serveur : Quota exceeded)")},
      {"a timeout in chunk 3 of 600",
       range(1, 600),
       {},
       [](Transcript& t) {
         moved_chunk(t, range(1, 200));
         moved_chunk(t, range(201, 400));
         t.expect("{tag} UID SEARCH UID " + uid_list(range(401, 600)) + " UNDELETED").hang();
       },
       report(range(1, 400), {}, range(401, 600), timeout)},
      {"the verification search of chunk 2 times out after its MOVE",
       range(1, 450),
       {},
       [](Transcript& t) {
         moved_chunk(t, range(1, 200));
         search(t, range(201, 400), range(202, 400));
         t.expect("{tag} UID MOVE " + uid_list(range(202, 400)) + " \"Archive\"").send_line("{tag} OK");
         t.expect("{tag} UID SEARCH UID " + uid_list(range(202, 400)) + " UNDELETED").hang();
       },
       report(range(1, 200), {201}, range(202, 450), timeout)},
      {"no MOVE, \\Deleted not kept: refused in chunk 2 after 200 missing",
       range(1, 450),
       {false, true, "\\Seen", "[READ-WRITE]"},
       [](Transcript& t) {
         search(t, range(1, 200), {});
         search(t, range(201, 400), range(201, 400));
       },
       report({}, range(1, 200), range(201, 450),
              "Le serveur ne permet pas de retirer des messages de ce dossier : rien n’a été déplacé.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slots_.remove(kAccount);
    cache_.forget(kAccount, "INBOX");
    seed(c.uids);
    Transcript t = logged_in();
    listing(t);
    open_source(t, c.server);
    c.chunks(t);
    t.expect_close();
    auto moved = move(t, c.uids, {MoveTarget::By::path, "Archive"}, quick);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(moved->moved, c.expected.moved);
    EXPECT_EQ(moved->missing, c.expected.missing);
    EXPECT_EQ(moved->failed, c.expected.failed);
    EXPECT_EQ(moved->error, c.expected.error);
    EXPECT_EQ(cached_uids(), c.expected.failed);  // only moved and missing left the cache
  }
}

TEST_F(Moves, RefusalsBeforeOrInTheFirstChunkLeaveTheCacheAlone) {
  struct Case {
    const char* name;
    MoveTarget target;
    std::function<void(Transcript&)> after_list;
    EngineError expected;
  };
  const Case cases[] = {
      {"a role in capitals",
       {MoveTarget::By::role, "Trash"},
       nullptr,
       error_new(code::invalid_configuration, "Destination invalide.")},
      {"an unknown path",
       {MoveTarget::By::path, "Nulle part"},
       nullptr,
       error_new(code::not_found, "Dossier de destination introuvable.")},
      {"a folder that cannot be selected",
       {MoveTarget::By::path, "Old"},
       nullptr,
       error_new(code::not_found, "Dossier de destination introuvable.")},
      {"no junk folder",
       {MoveTarget::By::role, "junk"},
       nullptr,
       error_new(code::not_found, "Dossier « Indésirables » introuvable.")},
      {"a source opened read-only",
       {MoveTarget::By::role, "trash"},
       [](Transcript& t) {
         open_source(t, Server{true, true, "", "[READ-ONLY]"});
       },
       imap::folder_read_only_error()},
      {"no MOVE and \\Deleted not kept, first chunk",
       {MoveTarget::By::role, "trash"},
       [](Transcript& t) {
         open_source(t, Server{false, false, "\\Seen", "[READ-WRITE]"});
         search(t, range(1, 150), range(1, 150));
       },
       error_new(code::folder_read_only,
                 "Le serveur ne permet pas de retirer des messages de ce dossier : rien n’a été déplacé.")},
      {"MOVE refused in the first chunk",
       {MoveTarget::By::role, "trash"},
       [](Transcript& t) {
         open_source(t, Server{});
         search(t, range(1, 150), range(1, 150));
         t.expect("{tag} UID MOVE " + uid_list(range(1, 150)) + " \"Trash\"").send_line("{tag} NO [NOPERM] no");
       },
       error_new(code::server_refused, "Le serveur a refusé l’opération. (serveur : no)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slots_.remove(kAccount);
    cache_.forget(kAccount, "INBOX");
    seed(range(1, 150));
    Transcript t = logged_in();
    listing(t);
    if (c.after_list) c.after_list(t);
    t.expect_close();
    auto moved = move(t, range(1, 150), c.target);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, c.expected.code);
    EXPECT_EQ(moved.error().message, c.expected.message);
    EXPECT_EQ(cached_uids(), range(1, 150));
  }
}

TEST_F(Moves, ToItsOwnFolderEverythingIsMissingWithNothingSentAfterTheList) {
  seed({2, 7, 9});
  Transcript t = logged_in();
  t.expect("{tag} LIST \"\" *").send_line("* LIST () \"/\" INBOX").send_line("{tag} OK").expect_close();
  auto moved = move(t, {9, 2, 9}, {MoveTarget::By::path, "INBOX"});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(*moved, (MoveReport{{}, {2, 9}, {}, std::nullopt, false, "INBOX", "Réception"}));
  EXPECT_EQ(cached_uids(), Uids{7});
  EXPECT_EQ(cached().present, 1U);
  EXPECT_EQ(folder_cache_load(mail_cache_path(cache_.dir(), kAccount, "INBOX")), cached());
}

TEST_F(Moves, FiveThousandMessagesGoInTwentyFiveChunksOfThreeCommands) {
  seed({});
  Transcript t = logged_in();
  listing(t);
  open_source(t, Server{});
  for (std::uint32_t first = 1; first <= 5000; first += 200) moved_chunk(t, range(first, first + 199));
  t.expect_close();
  auto moved = move(t, range(1, 5000));
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->moved.size(), 5000U);
  EXPECT_EQ(cached().present, 0U);  // never below 0
}

TEST_F(Moves, NothingIsSentForAnEmptyListOrAReadOnlyAccount) {
  auto server = serve({});
  auto empty = imap::run_task(io_, move_messages(mail(), kAccount, "INBOX", {}, {MoveTarget::By::role, "trash"}));
  ASSERT_TRUE(empty);
  ASSERT_FALSE(*empty);
  EXPECT_EQ(empty->error(), error_new(code::invalid_configuration, "Aucun message à déplacer."));
  AccountConfig account;
  account.id = kAccount;
  account.email = "marie@example.org";
  account.imap = ImapSettings{"127.0.0.1", server->port(), ConnectionSecurity::tls, "marie"};
  account.read_only = true;
  ASSERT_TRUE(accounts_write(dir_ / "accounts.json", {account}).has_value());
  accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");
  auto refused = imap::run_task(io_, move_messages(mail(), kAccount, "INBOX", {1}, {MoveTarget::By::role, "trash"}));
  ASSERT_TRUE(refused);
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error().code, code::read_only);
  expect_done(server);
}

TEST(MoveRecords, TargetReadingAndReportKeys) {
  struct Case {
    const char* json;
    std::optional<MoveTarget> target;
  };
  const Case cases[] = {
      {R"({"role": "archive"})", MoveTarget{MoveTarget::By::role, "archive"}},
      {R"({"path": "A/B"})", MoveTarget{MoveTarget::By::path, "A/B"}},
      {R"({"role": "Trash"})", MoveTarget{MoveTarget::By::role, "Trash"}},  // refused when the move runs
      {R"("archive")", std::nullopt},
      {R"({"folder": "A"})", std::nullopt},
      {R"({"role": "trash", "path": "A"})", std::nullopt},
      {R"({"path": 3})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto value = json_parse(c.json);
    ASSERT_TRUE(value) << c.json;
    auto target = imap::move_target_from_json(*value);
    if (c.target) {
      ASSERT_TRUE(target) << c.json;
      EXPECT_EQ(*target, *c.target) << c.json;
    } else {
      EXPECT_FALSE(target) << c.json;
    }
  }
  const MoveReport r{{3, 7}, {5}, {}, std::nullopt, false, "Archive", "Archives"};
  EXPECT_EQ(json_write_compact(imap::move_report_to_json(r)),
            R"({"moved":[3,7],"missing":[5],"failed":[],"error":null,"pendingExpunge":false,)"
            R"("targetPath":"Archive","targetLabel":"Archives"})");
  EXPECT_EQ(imap::role_folder_name("trash"), "Corbeille");
  EXPECT_EQ(imap::role_folder_name("archive"), "Archives");
  EXPECT_EQ(imap::role_folder_name("junk"), "Indésirables");
}

}  // namespace
}  // namespace mervok::mail
