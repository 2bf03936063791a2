/*
 * Exercises the colour parser directly, then sends synchronous commands through the built command
 * table and compares their replies. run_sync builds a fresh table and a fresh call every time, so
 * within a test only the FakeHost, and a state object given to its manage(), lasts from one
 * command to the next. Replies come in two failure shapes: an object with a code and message from
 * the command itself, and a bare string for argument, window or state failures.
 */
#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/quit_state.hpp"
#include "commands/window_colour.hpp"
#include "fake_host.hpp"

namespace mervok {
namespace {

using testing::call_of;
using testing::FakeHost;

TEST(ColourParse, Cases) {
  EXPECT_EQ(colour_parse("#1a2B3c"), (Colour{0x1a, 0x2b, 0x3c}));
  EXPECT_EQ(colour_parse("#1A2B3C"), colour_parse("#1a2b3c"));
  // These cover a missing hash, too few and too many digits, a letter past f, and a sign or space
  // that a lenient number parser would accept. The "\xc3" entry has the right length of seven
  // bytes, so length alone cannot reject it.
  for (const char* bad : {"1a2b3c", "#1a2", "#1a2b3c4", "#1a2b3g", "#+1a2b3", "# 1a2b3", "#1a2b3\xc3", ""}) {
    EXPECT_EQ(colour_parse(bad), std::nullopt) << bad;
  }
}

// The host's io_context is not run here, so the reply has to arrive inside dispatch. A command
// that answered later would fail the count and give back a default CommandReply instead of reading
// past the end.
CommandReply run_sync(FakeHost& host, std::string name, boost::json::value args,
                      std::optional<std::string> window = "main") {
  auto table = command_table_build();
  std::vector<CommandReply> replies;
  auto call = call_of(std::move(name), std::move(args), replies, std::move(window));
  EXPECT_TRUE(table->dispatch(host, call));
  EXPECT_EQ(replies.size(), 1u);
  return replies.empty() ? CommandReply{} : replies[0];
}

TEST(WindowChromeSet, ChecksBothColoursAndTheCaller) {
  FakeHost host;
  const CommandReply invalid{false,
                             boost::json::object{{"code", "invalid_configuration"}, {"message", "Couleur invalide."}}};
  EXPECT_EQ(run_sync(host, "window_chrome_set", {{"caption", "#AbCdEf"}, {"text", "#000000"}}),
            (CommandReply{true, nullptr}));
  // The caption is valid and the text colour is one digit short, so this refusal can only come
  // from the second colour. The next call swaps the roles.
  EXPECT_EQ(run_sync(host, "window_chrome_set", {{"caption", "#AbCdEf"}, {"text", "#00000"}}), invalid);
  EXPECT_EQ(run_sync(host, "window_chrome_set", {{"caption", "red"}, {"text", "#000000"}}), invalid);
  EXPECT_EQ(run_sync(host, "window_chrome_set", {{"caption", "#000000"}}).value,
            "invalid args `text` for command `window_chrome_set`: command window_chrome_set missing required key text");
  EXPECT_EQ(run_sync(host, "window_chrome_set", {{"caption", "#000000"}, {"text", "#000000"}}, std::nullopt).value,
            "current webview is not a WebviewWindow");
}

TEST(AppQuitCancel, ClearsThePendingQuit) {
  FakeHost host;
  EXPECT_EQ(run_sync(host, "app_quit_cancel", boost::json::object{}).value,
            "state not managed for field `quit` on command `app_quit_cancel`. You must call `.manage()` before using "
            "this command");
  QuitState quit;
  quit.pending = true;
  // The host keeps only the pointer, so clearing the flag through the command is visible in this
  // local object.
  host.manage(&quit);
  EXPECT_EQ(run_sync(host, "app_quit_cancel", boost::json::object{}), (CommandReply{true, nullptr}));
  EXPECT_FALSE(quit.pending);
}

}  // namespace
}  // namespace mervok

namespace mervok {
namespace {

TEST(JournalWrite, ReadsLevelScopeMessageInOrder) {
  testing::FakeHost host;
  EXPECT_EQ(run_sync(host, "journal_write", {{"scope", "startup"}, {"message", "x"}}).value,
            "invalid args `level` for command `journal_write`: command journal_write missing required key level");
  // The message key is absent here too, yet the error names scope, which shows that scope is read
  // first.
  EXPECT_EQ(run_sync(host, "journal_write", {{"level", "info"}, {"scope", 3}}).value,
            "invalid args `scope` for command `journal_write`: invalid type: integer, expected a string");
  EXPECT_EQ(run_sync(host, "journal_write", {{"level", "debug"}, {"scope", "startup"}, {"message", "bonjour"}}),
            (CommandReply{true, nullptr}));
}

}  // namespace
}  // namespace mervok
