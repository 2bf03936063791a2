/*
 * Checks the command catalogue, the table that maps catalogued names to bodies, and the context
 * that hands a body its engine, arguments and progress channel. Most table tests use two small
 * rows, one synchronous and one asynchronous, so that the moment of the reply can be observed. A
 * synchronous body answers during dispatch, while an asynchronous one waits until the host's
 * io_context is run. The replies are collected in a vector owned by the test, which must outlive
 * the call.
 */
#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "fake_host.hpp"

namespace mervok {
namespace {

using testing::call_of;
using testing::FakeHost;

TEST(CommandCatalogue, SixtyNineNamesNineteenSynchronous) {
  // The set drops repeats, so 69 counts distinct names: a name entered twice would lower it even
  // if the catalogue had 69 entries.
  std::set<std::string_view> names;
  std::size_t sync = 0;
  for (const CommandSpec& spec : kCommandCatalogue) {
    names.insert(spec.name);
    if (spec.kind == CommandKind::sync) ++sync;
  }
  EXPECT_EQ(names.size(), 69u);
  EXPECT_EQ(sync, 19u);
  EXPECT_EQ(command_kind("journal_write"), CommandKind::sync);
  EXPECT_EQ(command_kind("mail_send"), CommandKind::async);
  // Lookup is exact: neither a different case nor a name cut short by one letter finds an entry.
  EXPECT_EQ(command_kind("Mail_send"), std::nullopt);
  EXPECT_EQ(command_kind("mail_sen"), std::nullopt);
}

TEST(CommandCatalogue, EveryCommandHasAGrantAndDistinctArgumentKeys) {
  for (const CommandSpec& spec : kCommandCatalogue) {
    EXPECT_TRUE(spec.main || spec.compose) << spec.name << " can be called from no window";
    // begin and end come from two separate calls of args(), so both must view the same storage for
    // this range to be valid. A repeated key makes the set smaller than the list.
    std::set<std::string_view> keys(spec.args().begin(), spec.args().end());
    EXPECT_EQ(keys.size(), spec.args().size()) << spec.name;
    // Compares addresses, not contents: the lookup must return the catalogue's own entry. With a
    // repeated name, one of the two entries would fail here.
    EXPECT_EQ(command_spec(spec.name), &spec);
  }
  const CommandSpec* history = command_spec("mail_history");
  ASSERT_NE(history, nullptr);
  // Compared as vectors, so the order of the keys counts as well as their presence.
  EXPECT_EQ(std::vector<std::string_view>(history->args().begin(), history->args().end()),
            (std::vector<std::string_view>{"accountId", "folder", "since", "job", "onProgress"}));
  EXPECT_TRUE(history->main);
  EXPECT_FALSE(history->compose);
  EXPECT_EQ(command_spec("mail_histor"), nullptr);
}

// Both rows ask for the engine before anything else, so a missing engine is reported ahead of a
// bad argument. The asynchronous row then echoes its limit, which lets a test see that the
// arguments survived until the task ran.
CommandTable table_with_echo_rows() {
  CommandTable table;
  table.add_sync("mail_watch_status", [](CommandContext& call) -> CommandAnswer {
    auto engine = call.engine();
    if (!engine) return std::move(engine).error();
    return boost::json::value("status");
  });
  table.add_async("mail_messages", [](CommandContext& call) -> boost::asio::awaitable<CommandAnswer> {
    auto engine = call.engine();
    if (!engine) co_return std::move(engine).error();
    auto limit = call.args().u32("limit");
    if (!limit) co_return std::move(limit).error();
    co_return boost::json::value(*limit);
  });
  return table;
}

TEST(CommandTable, SynchronousBodyAnswersInsideTheCall) {
  CommandTable table = table_with_echo_rows();
  FakeHost host;
  Engine* engine = reinterpret_cast<Engine*>(&host);  // any non-null address; the row only checks it
  host.manage(engine);
  std::vector<CommandReply> replies;
  auto call = call_of("mail_watch_status", boost::json::object{}, replies);
  EXPECT_TRUE(table.dispatch(host, call));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (CommandReply{true, "status"}));
}

TEST(CommandTable, AsynchronousBodyRunsAsATaskAndReadsStateWhenItStarts) {
  CommandTable table = table_with_echo_rows();
  FakeHost host;
  std::vector<CommandReply> replies;
  auto call = call_of("mail_messages", boost::json::object{{"limit", 40}}, replies);
  EXPECT_TRUE(table.dispatch(host, call));
  EXPECT_TRUE(replies.empty());  // nothing ran inside the call
  // The engine is supplied after dispatch and before the task runs. The reply of 40 proves that
  // the body looks it up when it starts; a lookup made during dispatch would have given the "state
  // not managed" failure.
  host.manage(reinterpret_cast<Engine*>(&host));
  host.io.run();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (CommandReply{true, 40}));
}

TEST(CommandTable, StateNotManagedAndArgumentFailuresArePlainText) {
  CommandTable table = table_with_echo_rows();
  FakeHost host;
  std::vector<CommandReply> replies;
  // The first call is made with no engine and fails at once. The second has an engine and gets as
  // far as its limit of -1. Both write to the same vector, the synchronous reply landing first
  // because the other waits for run().
  auto first = call_of("mail_watch_status", boost::json::object{}, replies);
  table.dispatch(host, first);
  host.manage(reinterpret_cast<Engine*>(&host));
  auto second = call_of("mail_messages", boost::json::object{{"limit", -1}}, replies);
  table.dispatch(host, second);
  host.io.run();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].value,
            "state not managed for field `engine` on command `mail_watch_status`. You must call `.manage()` before "
            "using this command");
  EXPECT_FALSE(replies[0].ok);
  EXPECT_EQ(
      replies[1],
      (CommandReply{false, "invalid args `limit` for command `mail_messages`: invalid value: integer, expected u32"}));
}

TEST(CommandTable, NamesMatchExactlyAndUnknownOnesAreLeftToTheShell) {
  CommandTable table = table_with_echo_rows();
  FakeHost host;
  std::vector<CommandReply> replies;
  // Covers a different case, a trailing space, a shortened name, a catalogued name that has no row
  // in this table, and the empty name.
  for (const char* name : {"Mail_watch_status", "mail_watch_status ", "mail_watch", "rules_list", ""}) {
    auto call = call_of(name, boost::json::object{}, replies);
    EXPECT_FALSE(table.dispatch(host, call)) << name;
    EXPECT_TRUE(call.respond) << "an unhandled call keeps its responder for the shell";
  }
  EXPECT_TRUE(replies.empty());
}

TEST(CommandTableDeathTest, RowsOutsideTheCatalogueOrOfTheWrongKindStopTheBuild) {
  CommandTable table;
  EXPECT_DEATH(table.add_sync("mail_sendx", [](CommandContext&) -> CommandAnswer { return nullptr; }),
               "outside the catalogue");
  EXPECT_DEATH(table.add_sync("mail_send", [](CommandContext&) -> CommandAnswer { return nullptr; }), "wrong kind");
  // Added outside EXPECT_DEATH on purpose: that macro runs its statement in a child process, so a
  // row added there would not exist in this table and the duplicate below would have nothing to
  // collide with.
  table.add_sync("rules_list", [](CommandContext&) -> CommandAnswer { return nullptr; });
  EXPECT_DEATH(table.add_sync("rules_list", [](CommandContext&) -> CommandAnswer { return nullptr; }), "second row");
}

TEST(CommandTable, BuiltTableHoldsOnlyCataloguedRows) {
  auto table = command_table_build();
  std::size_t found = 0;
  for (const CommandSpec& spec : kCommandCatalogue) {
    const CommandRow* row = table->find(spec.name);
    // A catalogued command without a row is tolerated. The check on extra rows comes from the
    // counts below: with 10 catalogued rows and one stray, found is 10 and size is 11.
    if (row == nullptr) continue;
    ++found;
    EXPECT_EQ(row->kind, spec.kind) << spec.name;
  }
  EXPECT_EQ(found, table->size()) << "a row outside the catalogue";
  EXPECT_NE(table->find("app_quit_cancel"), nullptr);
  EXPECT_NE(table->find("window_chrome_set"), nullptr);
}

}  // namespace
}  // namespace mervok

namespace mervok {
namespace {

TEST(CommandContext, ProgressChannelArgument) {
  testing::FakeHost host;
  std::vector<CommandReply> replies;
  std::vector<boost::json::value> delivered;
  auto make = [&](boost::json::object args) {
    CommandCall call = testing::call_of("mail_history", std::move(args), replies);
    // Stands in for the shell's resolver: it accepts one exact value and returns nothing for the
    // rest, which the context has to turn into an argument failure. The sink captures delivered by
    // reference, so messages arrive without running the io_context.
    call.channel_of = [&](const boost::json::value& v) -> std::optional<ProgressSink> {
      if (v != boost::json::value("__CHANNEL__:4")) return std::nullopt;
      return ProgressSink([&](boost::json::value m) { delivered.push_back(std::move(m)); });
    };
    return call;
  };
  CommandContext good(host, make({{"onProgress", "__CHANNEL__:4"}}));
  auto sink = good.channel("onProgress");
  ASSERT_TRUE(sink);
  (*sink)(boost::json::value(1));
  EXPECT_EQ(delivered, std::vector<boost::json::value>{1});

  // The refused value does not appear in the error, which only states the format wanted.
  CommandContext bad(host, make({{"onProgress", "__CHANNEL__:secret-ish"}}));
  auto refused = bad.channel("onProgress");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "invalid args `onProgress` for command `mail_history`: invalid channel value, expected a string in the "
            "`__CHANNEL__:ID` format");

  // A missing key gets the same wording as the other argument readers, not the channel format
  // error.
  CommandContext absent(host, make({}));
  EXPECT_EQ(
      absent.channel("onProgress").error().text,
      "invalid args `onProgress` for command `mail_history`: command mail_history missing required key onProgress");
}

}  // namespace
}  // namespace mervok
