// Rows of the application itself: its status, the front end's journal lines, the quit
// protocol and the window colours.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/quit_state.hpp"
#include "commands/window_colour.hpp"
#include "util/app_identity.hpp"
#include "util/journal.hpp"

namespace mervok {
namespace {

// The version first, then the number of accounts; the kept load error of accounts.json instead.
CommandAnswer engine_status(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  auto accounts = (*engine)->accounts.accounts.snapshot();
  if (!accounts) return std::move(accounts).error();
  boost::json::object status;
  status.emplace("version", kVersion);
  status.emplace("accounts", accounts->size());
  return boost::json::value(std::move(status));
}

CommandAnswer journal_write(CommandContext& call) {
  auto level = call.args().text("level");
  if (!level) return std::move(level).error();
  auto scope = call.args().text("scope");
  if (!scope) return std::move(scope).error();
  auto message = call.args().text("message");
  if (!message) return std::move(message).error();
  journal_append(journal_level_from_command(*level), *scope, *message);
  return boost::json::value(nullptr);
}

// The composer keeps its window after a close request of a pending quit: the quit ends here.
CommandAnswer app_quit_cancel(CommandContext& call) {
  auto quit = call.quit_state();
  if (!quit) return std::move(quit).error();
  (*quit)->pending.store(false);
  return boost::json::value(nullptr);
}

// Only checks the colours: no title bar of this platform takes them.
CommandAnswer window_chrome_set(CommandContext& call) {
  auto window = call.calling_window();
  if (!window) return std::move(window).error();
  auto caption = call.args().text("caption");
  if (!caption) return std::move(caption).error();
  auto text = call.args().text("text");
  if (!text) return std::move(text).error();
  if (!colour_parse(*caption) || !colour_parse(*text)) {
    return error_new(code::invalid_configuration, "Couleur invalide.");
  }
  return boost::json::value(nullptr);
}

}  // namespace

void add_app_command_rows(CommandTable& table) {
  table.add_sync("engine_status", engine_status);
  table.add_sync("journal_write", journal_write);
  table.add_sync("app_quit_cancel", app_quit_cancel);
  table.add_sync("window_chrome_set", window_chrome_set);
}

}  // namespace mervok
