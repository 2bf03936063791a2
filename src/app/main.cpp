// The program's entry. Until the back end is wired in, the shell runs with a dispatcher that
// knows no command, so every permitted call answers "Command {} not found".

#include "shell/app_context.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) {
  const mervok::shell::AppContext context = mervok::shell::app_context_build();
  mervok::shell::Hooks hooks;
  hooks.command = [](mervok::shell::App&, mervok::shell::Invocation&) { return false; };
  return mervok::shell::run(context, std::move(hooks), argc, argv);
}
