// The draft rows of the command table: argument reading, the calling window, the events and
// the answers that reach the front end, with the file work on a real blocking pool.

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "drafts_test_support.hpp"
#include "engine/drafts/draft_attachments.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"
#include "util/json_write.hpp"

namespace mervok {
namespace {

using namespace drafts_test;

// Sends commands through the real table to a fake host and turns the answers and events into
// strings. A call starts on the test's thread, has its file work done by the pool, and finishes
// when the test runs host.io.
class DraftRowsTest : public ::testing::Test {
 protected:
  DraftRowsTest() { engine.drafts.blocking = &pool; }
  // A pool thread may still be handing its result to host.io when a test ends: join it before
  // the io_context goes.
  ~DraftRowsTest() override { pool.shutdown(); }

  // The reply of one call as the front end receives it: "ok <json>" or "refused <json>".
  CommandReply raw_reply(std::string name, boost::json::value args, std::optional<std::string> window = "compose-1") {
    // The reply arrives in this local list, so the function must not return before the loop below
    // has seen it.
    std::vector<CommandReply> replies;
    CommandCall call = testing::call_of(std::move(name), std::move(args), replies, std::move(window));
    EXPECT_TRUE(table->dispatch(host, call));
    // The body resumes on the test's io_context once the pool has done the file work.
    // The work guard keeps run_one waiting for it.
    host.io.restart();
    // The guard ends with this function and lets the io_context run out of work and stop, which is
    // why the next call needs the restart above before run_one does anything.
    auto work = boost::asio::make_work_guard(host.io);
    while (replies.empty()) host.io.run_one();
    return std::move(replies[0]);
  }
  std::string reply_value(std::string name, boost::json::value args, std::optional<std::string> window = "compose-1") {
    CommandReply r = raw_reply(std::move(name), std::move(args), std::move(window));
    return (r.ok ? "ok " : "refused ") + json_write_compact(r.value);
  }
  std::string reply(std::string name, std::string_view args, std::optional<std::string> window = "compose-1") {
    // The parse result is dereferenced unchecked, so args must be valid JSON.
    return reply_value(std::move(name), *json_parse(args), std::move(window));
  }
  std::vector<std::string> events() {
    std::vector<std::string> names;
    for (auto& [name, payload] : host.events) names.push_back(name + " " + json_write_compact(payload));
    // Clearing means that a call to events() reports what was emitted since the previous one.
    host.events.clear();
    return names;
  }
  fs::path folder(const std::string& id) const { return engine.drafts.drafts_dir / id; }

  util_test::TempDir temp;
  // Declared before host and so destroyed after it. Left to the members' own order, the io_context
  // would go first while a pool thread could still use it, hence the shutdown in the destructor.
  runtime::BlockingPool pool{2};
  Engine engine{engine_paths(temp.path()), nullptr, nullptr};
  testing::FakeHost host;
  std::unique_ptr<CommandTable> table = command_table_build();
  JournalTail journal_tail;

  void SetUp() override { host.manage(&engine); }
};

// Leaves most keys out and adds fromName, which the record does not have, to show that a save
// fills in the rest and drops the unknown.
constexpr std::string_view kDraft = R"({"id":"d1","accountId":"acc-1","mode":"new","body":"Bonjour","fromName":"Moi"})";

TEST_F(DraftRowsTest, AnAutosaveAnswersItsTimeAndStoresAllKeys) {
  const std::string saved = reply("draft_save", R"({"draft":)" + std::string(kDraft) + R"(,"kind":"auto"})");
  // rfind with position 0 tests for a prefix.
  ASSERT_EQ(saved.rfind(R"(ok {"savedAt":")", 0), 0u) << saved;
  // substr(3) cuts off "ok ". The time is copied into a string because the parsed value ends with
  // this statement.
  const std::string saved_at = json_parse(saved.substr(3))->as_object().at("savedAt").as_string().c_str();
  EXPECT_TRUE(saved_at.ends_with("+00:00"));
  const std::string file = slurp(folder("d1") / "auto.json");
  EXPECT_EQ(file.find("fromName"), std::string::npos);
  auto stored = draft_document_from_json(*json_parse(file));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->updated_at, saved_at);
  // The draft sent had four known keys; the file holds the full set of 19.
  EXPECT_EQ(json_parse(file)->as_object().size(), 19u);
  EXPECT_EQ(mode_of(folder("d1")), 0700u);
  EXPECT_EQ(mode_of(folder("d1") / "auto.json"), 0600u);
  EXPECT_TRUE(events().empty()) << "a save emits nothing";
}

TEST_F(DraftRowsTest, ArgumentsAreReadBeforeAnythingIsWritten) {
  // Paired with the argument the error must name: a kind with the wrong case, a draft without its
  // id, a null list and a missing kind. These errors are plain strings, unlike the code and
  // message objects of the draft operations.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"draft":)" + std::string(kDraft) + R"(,"kind":"Manual"})", "kind"},
      {R"({"draft":{"accountId":"a","mode":"new"},"kind":"manual"})", "draft"},
      {R"({"draft":{"id":"d1","accountId":"a","mode":"new","to":null},"kind":"manual"})", "draft"},
      {R"({"draft":)" + std::string(kDraft) + "}", "kind"},
  };
  for (const auto& [args, key] : cases) {
    const std::string r = reply("draft_save", args);
    EXPECT_EQ(r.rfind("refused \"invalid args `" + key + "` for command `draft_save`: ", 0), 0u) << r;
  }
  // Without a calling window there is nobody to hold the claim, so the save is refused.
  EXPECT_EQ(reply("draft_save", R"({"draft":)" + std::string(kDraft) + R"(,"kind":"auto"})", std::nullopt)
                .rfind("refused \"", 0),
            0u);
  // "Reply" is a valid string and passes the argument reading; the save itself refuses it, so the
  // answer has a code. Even then the drafts folder is not created.
  EXPECT_EQ(reply("draft_save", R"({"draft":{"id":"d1","accountId":"a","mode":"Reply"},"kind":"auto"})"),
            R"(refused {"code":"invalid_configuration","message":"Type de brouillon invalide."})");
  EXPECT_FALSE(fs::exists(engine.drafts.drafts_dir));
}

TEST_F(DraftRowsTest, OneWindowAtATimeAndTheListShowsOnlyFreeDrafts) {
  ASSERT_EQ(reply("draft_save", R"({"draft":)" + std::string(kDraft) + R"(,"kind":"manual"})").rfind("ok ", 0), 0u);
  // The save left the draft claimed by compose-1, so the list given to main hides it.
  EXPECT_EQ(reply("drafts_list", "{}", "main"), "ok []");
  const std::string open =
      R"(refused {"code":"draft_open","message":"Ce brouillon est déjà ouvert dans une autre fenêtre."})";
  EXPECT_EQ(reply("draft_load", R"({"draftId":"d1"})", "compose-2"), open);
  EXPECT_EQ(reply("draft_save", R"({"draft":{"id":"d1","accountId":"a","mode":"new","body":"autre"},"kind":"auto"})",
                  "compose-2"),
            open);
  EXPECT_FALSE(fs::exists(folder("d1") / "auto.json"));
  EXPECT_TRUE(events().empty());

  // Releases the claim directly in the engine's state, which emits no event; the one counted below
  // comes from the load.
  engine.drafts.open_drafts.release_window_drafts("compose-1");
  const std::string listed = reply("drafts_list", "{}", "main");
  EXPECT_NE(
      listed.find(R"([{"id":"d1","accountId":"acc-1","mode":"new","subject":"","to":[],"toGroups":[],"updatedAt":")"),
      std::string::npos)
      << listed;
  const std::string loaded = reply("draft_load", R"({"draftId":"d1"})", "compose-2");
  EXPECT_EQ(loaded.rfind(R"(ok {"document":{"id":"d1","accountId":"acc-1","mode":"new",)", 0), 0u) << loaded;
  EXPECT_TRUE(loaded.ends_with(R"(},"recovered":false})")) << loaded;
  EXPECT_EQ(events(), std::vector<std::string>{"drafts-changed null"});
  // The load claimed the draft for compose-2, so it has left the list again.
  EXPECT_EQ(reply("drafts_list", "{}", "main"), "ok []");
}

TEST_F(DraftRowsTest, LoadDiscardAndDeleteTellEveryWindow) {
  reply("draft_save", R"({"draft":{"id":"d1","accountId":"a","mode":"new","body":"explicite"},"kind":"manual"})");
  reply("draft_save", R"({"draft":{"id":"d1","accountId":"a","mode":"new","body":"auto"},"kind":"auto"})");
  // This load and the later one use the default window compose-1, which already holds the claim
  // from the saves.
  EXPECT_NE(reply("draft_load", R"({"draftId":"d1"})").find(R"("body":"auto")"), std::string::npos);
  EXPECT_EQ(reply("draft_discard", R"({"draftId":"d1"})", "main"), "ok null");
  const std::string after = reply("draft_load", R"({"draftId":"d1"})");
  EXPECT_NE(after.find(R"("body":"explicite")"), std::string::npos);
  EXPECT_TRUE(after.ends_with(R"("recovered":false})"));
  EXPECT_EQ(reply("draft_delete", R"({"draftId":"d1"})", "main"), "ok null");
  EXPECT_EQ(reply("draft_delete", R"({"draftId":"d1"})", "main"), "ok null");
  // Two loads, one discard and two deletes make five. The second delete counts although there was
  // nothing left to remove, and the two saves add none.
  EXPECT_EQ(events().size(), 5u);
  EXPECT_EQ(reply("draft_load", R"({"draftId":"d1"})"),
            R"(refused {"code":"not_found","message":"Brouillon introuvable."})");
  EXPECT_EQ(reply("draft_delete", R"({"draftId":"d.1"})", "main"),
            R"(refused {"code":"invalid_configuration","message":"Identifiant de brouillon invalide."})");
  EXPECT_TRUE(events().empty()) << "failures tell nobody";
}

TEST_F(DraftRowsTest, AttachmentsTravelAsStrictBase64UpToFortyMebibytes) {
  // The largest size accepted, 40 * 1024 * 1024 = 41943040 bytes, which become 55924056 characters
  // of Base64.
  const std::string limit(kDraftAttachmentMaxBytes, 'x');
  boost::json::object args;
  args["draftId"] = "d1";
  args["name"] = "grand.bin";
  args["mimeType"] = "application/octet-stream";
  args["data"] = base64_encode(limit);
  const std::string stored = reply_value("draft_attachment_put", boost::json::value(args));
  // The message is cut to 200 characters, because a wrong answer could be very long.
  ASSERT_EQ(stored.rfind(R"(ok {"id":")", 0), 0u) << stored.substr(0, 200);
  EXPECT_TRUE(stored.ends_with(R"(","name":"grand.bin","mimeType":"application/octet-stream","size":41943040})"));
  const std::string id = json_parse(stored.substr(3))->as_object().at("id").as_string().c_str();
  boost::json::object get;
  get["draftId"] = "d1";
  get["attachmentId"] = id;
  // Takes the reply unserialised, which avoids writing some 56 million characters out as JSON just
  // to compare them.
  CommandReply got = raw_reply("draft_attachment_get", boost::json::value(get));
  EXPECT_TRUE(got.ok);
  // A plain truth check, since EXPECT_EQ would print both huge strings on a mismatch.
  EXPECT_TRUE(got.value.is_string() && got.value.get_string() == args["data"].as_string()) << "the same Base64";

  // One byte more gives Base64 of the same length, with one padding sign instead of two, so the
  // limit has to be measured on the decoded bytes.
  args["data"] = base64_encode(limit + "y");
  EXPECT_EQ(
      reply_value("draft_attachment_put", boost::json::value(args)),
      R"(refused {"code":"draft_attachment_too_large","message":"La pièce jointe « grand.bin » est trop volumineuse pour être conservée dans le brouillon."})");
  args["data"] = "Zm8";
  EXPECT_EQ(reply_value("draft_attachment_put", boost::json::value(args)),
            R"(refused {"code":"invalid_configuration","message":"Pièce jointe illisible."})");
  // Well formed as an id but never stored, so the answer is not_found and not an id error.
  get["attachmentId"] = "nope";
  EXPECT_EQ(reply_value("draft_attachment_get", boost::json::value(get)),
            R"(refused {"code":"not_found","message":"Pièce jointe du brouillon introuvable."})");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(folder("d1"))) files += e.is_regular_file() ? 1 : 0;
  // The file of the first put; the two refused ones added nothing.
  EXPECT_EQ(files, 1u);
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace mervok
