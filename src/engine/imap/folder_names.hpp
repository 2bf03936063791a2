#pragma once
// From a folder name the user typed to a full server path, and the French explanation of a
// server's refusal of a folder command. Pure functions over texts and over an account's folder
// list (in the order the listing gave it); none of them talks to the server.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/imap/folder_list.hpp"
#include "engine/imap/imap_errors.hpp"
#include "util/error.hpp"

namespace mervok::imap {

// A name or segment holds at most this many characters (code points, not bytes).
inline constexpr std::size_t kFolderNameChars = 200;
// A path built from segments has 1 to this many of them.
inline constexpr std::size_t kFolderPathSegments = 10;
// How much of a server's words a refusal quotes.
inline constexpr std::size_t kRefusalExcerptChars = 160;

// The delimiter of the first folder that lists a non-empty one, else "/".
std::string hierarchy_delimiter(const std::vector<ImapFolder>& folders);

// The trimmed name, or invalid_configuration: empty, too long, a wildcard or control
// character, or the delimiter inside it (checked in that order).
Result<std::string> validate_folder_name(std::string_view name, std::string_view delimiter);

// The rules' form of the same test on one decoded segment: not empty once trimmed, at most
// 200 characters untrimmed, and no wildcard nor control character anywhere (a tab at either end
// makes it invalid, where validate_folder_name trims it away).
bool is_valid_folder_segment(std::string_view segment);

// False exactly for "INBOX" in any ASCII case.
bool is_not_inbox(std::string_view text);

// The decoded segments of a path, top level first: split at the delimiter (none: one piece),
// a leading "INBOX" dropped when more follows, empty pieces dropped. Never fails.
std::vector<std::string> folder_path_segments(std::string_view path, const std::optional<std::string>& delimiter);

// The full path of a folder to create, given level by level: each segment trimmed, encoded and
// joined with the account's delimiter, under "INBOX" + delimiter when every other folder of the
// account lives there. invalid_configuration for no segment, more than 10, an invalid one, or
// one holding the delimiter.
Result<std::string> folder_path_for_create(const std::vector<ImapFolder>& folders,
                                           const std::vector<std::string>& segments);

// The path of a new folder named `name` (already validated) under `parent`, or at the top
// level through folder_path_for_create.
Result<std::string> build_child_path(const std::vector<ImapFolder>& folders, const ImapFolder* parent,
                                     std::string_view name);

// The folder's path with its last segment replaced by `name` (already validated): a rename
// never moves a folder to another parent.
std::string rename_target_path(const ImapFolder& folder, std::string_view name);

// folder_exists when a folder other than `ignored` has this whole path, ASCII case-insensitively.
Status ensure_path_free(const std::vector<ImapFolder>& folders, std::string_view path,
                        const std::optional<std::string>& ignored = std::nullopt);

// True for the base itself and for every path below it ("Projets2" is not below "Projets").
bool is_same_or_descendant(std::string_view path, std::string_view base, std::string_view delimiter);

// A NO or BAD to a folder command in French (server_refused), for the verb "créer",
// "renommer", "supprimer" or "lire"; any other failure as map_imap_error gives it.
EngineError classify_folder_refusal(const ImapFailure& failure, std::string_view verb);

}  // namespace mervok::imap
