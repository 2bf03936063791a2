// The folders the back end keeps its files in, after the XDG base directories.

#include <glib.h>

#include "shell/shell.hpp"
#include "util/app_identity.hpp"

namespace mervok::shell {
namespace {

Result<std::filesystem::path> under(const char* base, std::string_view what) {
  if (!base || !*base) return error_new(code::storage, std::string("Dossier ") + std::string(what) + " introuvable.");
  return std::filesystem::path(base) / kAppIdentifier;
}

}  // namespace

Result<std::filesystem::path> App::data_dir() const { return under(g_get_user_data_dir(), "des données"); }

Result<std::filesystem::path> App::log_dir() const { return under(g_get_user_state_dir(), "du journal"); }

Result<std::filesystem::path> App::downloads_dir() const {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir)
    return std::filesystem::path(dir);
  const char* home = g_get_home_dir();
  if (!home || !*home) return error_new(code::storage, "Dossier des téléchargements introuvable.");
  return std::filesystem::path(home) / "Downloads";
}

}  // namespace mervok::shell
