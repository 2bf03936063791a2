/*
 * Turns the server's LIST answer into the sorted folder list and its JSON form. Each listed name
 * is split on its delimiter and decoded, then given a role, a label and a depth. Roles come first
 * from INBOX, special-use attributes or top-level names; later passes fill the roles still missing
 * from labels at any depth. Sorting comes last because it ranks folders by their final role. The
 * list keeps folders that cannot be opened and marks them as not selectable.
 */
#include "engine/imap/folder_list.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <boost/json/object.hpp>

#include "engine/imap/mailbox_name.hpp"
#include "util/json_write.hpp"
#include "util/text.hpp"

namespace mervok::imap {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSpecialUse = {{
    {"\\All", "all"},
    {"\\Archive", "archive"},
    {"\\Drafts", "drafts"},
    {"\\Flagged", "flagged"},
    {"\\Junk", "junk"},
    {"\\Sent", "sent"},
    {"\\Trash", "trash"},
}};

// Rows with fewer than seven names are padded with empty views, which role_from_name has to skip.
struct NamedRole {
  std::string_view role;
  std::array<std::string_view, 7> names;
};

// Names are stored in lower case because role_from_name lowers the folder name and compares it
// whole; an entry with a capital would never match.
const NamedRole kNamedRoles[] = {
    {"sent", {"sent", "sent mail", "sent items", "sent messages", "envoyés", "messages envoyés", "éléments envoyés"}},
    {"drafts", {"draft", "drafts", "brouillons"}},
    {"trash", {"trash", "corbeille", "deleted items", "deleted messages", "éléments supprimés"}},
    {"junk", {"junk", "spam", "junk e-mail", "indésirables", "courrier indésirable"}},
    {"archive", {"archive", "archives"}},
};

bool has_attribute(const std::vector<std::string>& attributes, std::string_view wanted) {
  return std::any_of(attributes.begin(), attributes.end(),
                     [&](const std::string& a) { return ascii_iequals(a, wanted); });
}

std::vector<std::string_view> split_path(std::string_view path, const std::optional<std::string>& delimiter) {
  // An empty delimiter must stop here: find would match it at the same place forever. The result
  // always holds at least one segment, so callers may use back() and size() - 1; "a/b/c" with "/"
  // gives three segments and depth 2.
  if (!delimiter || delimiter->empty()) return {path};
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = path.find(*delimiter, start);
    if (at == std::string_view::npos) {
      segments.push_back(path.substr(start));
      return segments;
    }
    segments.push_back(path.substr(start, at - start));
    start = at + delimiter->size();
  }
}

struct Built {
  ImapFolder folder;
  std::string decoded_name;
};

// Calls `each` with every code point of valid UTF-8 text.
template <class Each>
void for_each_code_point(std::string_view text, Each&& each) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length, and the mask below strips its length bits. For "é"
    // (C3 A9) the length is 2, C3 & 1F is 3, and (3 << 6) | 29 hex gives U+00E9. Invalid text
    // would be misread, so callers validate or repair it first.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : static_cast<char32_t>(lead & (0xFF >> (length + 1)));
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    each(cp, text.substr(i, length));
    i += length;
  }
}

bool drawable(char32_t cp) {
  // The mask ignores the plane, so it catches the last two code points of each one, U+FFFE and
  // U+1FFFF alike; FDD0 to FDEF is the remaining noncharacter block.
  return !is_control_char(cp) && (cp & 0xFFFE) != 0xFFFE && !(cp >= 0xFDD0 && cp <= 0xFDEF);
}

// Whether a label can be shown as it is: valid UTF-8, something besides white space, and no
// control character or noncharacter. Decoding gives such labels ("&AAA-" is NUL, "&ABc-" a
// control character, "&,,,,-" U+FFFF, "&AB-" nothing).
bool printable_label(std::string_view text) {
  if (!utf8_is_valid(text) || trim_white_space(text).empty()) return false;
  bool ok = true;
  for_each_code_point(text, [&ok](char32_t cp, std::string_view) { ok = ok && drawable(cp); });
  return ok;
}

// A raw name made showable: bytes that are not UTF-8, control characters and noncharacters
// become U+FFFD.
std::string shown_raw(std::string_view raw) {
  const std::string valid = utf8_make_valid(raw);
  std::string out;
  for_each_code_point(valid, [&out](char32_t cp, std::string_view bytes) {
    if (drawable(cp)) {
      out += bytes;
    } else {
      out += "\uFFFD";
    }
  });
  // An empty raw name would leave an empty label, so it too becomes U+FFFD.
  return out.empty() ? std::string("\uFFFD") : out;
}

// The decoded last segment when it can be shown, else the raw segment, else the whole raw
// path made showable: a label is never empty nor holds what cannot be drawn.
std::string folder_label(const std::string& decoded, std::string_view raw_segment, std::string_view path) {
  if (printable_label(decoded)) return decoded;
  if (printable_label(raw_segment)) return std::string(raw_segment);
  return shown_raw(path);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ImapFolder& folder) {
  return out << "ImapFolder{" << folder.path << " label=" << folder.label
             << " delimiter=" << folder.delimiter.value_or("NIL") << " role=" << folder.role.value_or("-")
             << " selectable=" << folder.selectable << " depth=" << folder.depth << '}';
}

bool path_travels_exactly(std::string_view path) {
  // The length is given explicitly because the set begins with NUL; built from the bare literal,
  // the view would be empty and match nothing.
  return utf8_is_valid(path) && path.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

std::optional<std::string> special_use_role(const std::vector<std::string>& attributes) {
  // The server's attribute order decides, not the table's: the first attribute with a known role
  // wins, and others such as \HasNoChildren are passed over.
  for (const std::string& attribute : attributes) {
    for (const auto& [name, role] : kSpecialUse) {
      if (ascii_iequals(attribute, name)) return std::string(role);
    }
  }
  return std::nullopt;
}

std::optional<std::string> role_from_name(std::string_view decoded_name) {
  const std::string lowered = to_lower(decoded_name);
  for (const NamedRole& entry : kNamedRoles) {
    for (std::string_view name : entry.names) {
      // Only a whole name matches: "Sent Items" gives sent, "Sent 2023" gives nothing.
      if (!name.empty() && lowered == name) return std::string(entry.role);
    }
  }
  return std::nullopt;
}

// "all" and "flagged" have no entry, so folders with these roles keep the label made from their
// own name.
std::optional<std::string> role_label(std::string_view role) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"inbox", "Réception"},   {"sent", "Envoyés"},    {"drafts", "Brouillons"},
      {"junk", "Indésirables"}, {"trash", "Corbeille"}, {"archive", "Archives"},
  };
  for (const auto& [name, label] : kLabels) {
    if (role == name) return std::string(label);
  }
  return std::nullopt;
}

unsigned role_rank(const std::optional<std::string>& role) {
  static constexpr std::string_view kOrder[] = {"inbox", "sent", "drafts", "junk", "trash", "archive"};
  if (!role) return 6;
  for (unsigned i = 0; i < 6; ++i) {
    if (*role == kOrder[i]) return i;
  }
  // Roles outside the order, such as "all" and "flagged", sort among the folders without a role.
  return 6;
}

bool folder_order_before(const ImapFolder& a, const ImapFolder& b) {
  const unsigned ra = role_rank(a.role);
  const unsigned rb = role_rank(b.role);
  if (ra != rb) return ra < rb;
  return to_lower(a.path) < to_lower(b.path);
}

std::vector<ImapFolder> folders_from_listing(const std::vector<ListData>& listing) {
  // One special-use attribute anywhere in the listing switches off name matching for the whole
  // first pass, so a folder merely called "Sent" cannot compete there with the one marked \Sent.
  const bool special_use = std::any_of(listing.begin(), listing.end(), [](const ListData& item) {
    return special_use_role(item.attributes).has_value();
  });
  std::vector<Built> built;
  built.reserve(listing.size());
  for (const ListData& item : listing) {
    Built entry;
    ImapFolder& folder = entry.folder;
    folder.path = item.name;
    const auto segments = split_path(item.name, item.delimiter);
    folder.depth = static_cast<std::uint32_t>(segments.size() - 1);
    entry.decoded_name = decode_mailbox_name(segments.back());
    // IMAP treats INBOX as case-insensitive, and this test comes first so that no attribute can
    // give the inbox another role.
    if (ascii_iequals(item.name, "INBOX")) {
      folder.role = "inbox";
    } else if (special_use) {
      folder.role = special_use_role(item.attributes);
    } else if (folder.depth == 0) {
      folder.role = role_from_name(entry.decoded_name);
    }
    const std::string shown = folder_label(entry.decoded_name, segments.back(), item.name);
    folder.label = folder.role ? role_label(*folder.role).value_or(shown) : shown;
    // A path that cannot be sent back unchanged is still listed, but not offered for opening.
    folder.selectable = !has_attribute(item.attributes, "\\Noselect") && path_travels_exactly(item.name);
    folder.delimiter = item.delimiter;
    built.push_back(std::move(entry));
  }

  auto role_taken = [&](std::string_view role) {
    return std::any_of(built.begin(), built.end(), [&](const Built& b) { return b.folder.role == role; });
  };
  // Fills each role nobody holds from the folder labels, this time at any depth. If "INBOX.Sent"
  // is split on "." its depth is 1, so the first pass gave it no role by name; here it becomes
  // sent if that role is still free.
  for (std::string_view role : {"drafts", "sent", "archive", "junk", "trash"}) {
    if (role_taken(role)) continue;
    Built* winner = nullptr;
    for (Built& candidate : built) {
      if (candidate.folder.role || !candidate.folder.selectable) continue;
      if (role_from_name(candidate.folder.label) != role) continue;
      // The shallowest match wins, and the strict comparison keeps the first listed on a tie. The
      // pointer stays valid because built no longer grows.
      if (winner == nullptr || candidate.folder.depth < winner->folder.depth) winner = &candidate;
    }
    if (winner != nullptr) {
      winner->folder.role = std::string(role);
      winner->folder.label = role_label(role).value_or(winner->folder.label);
    }
  }
  // Without an archive folder, the first selectable "all" folder takes that role but keeps its
  // label. Its rank moves from 6 to 5, so this must precede the sort.
  if (!role_taken("archive")) {
    for (Built& candidate : built) {
      if (candidate.folder.role == "all" && candidate.folder.selectable) {
        candidate.folder.role = "archive";
        break;
      }
    }
  }

  std::vector<ImapFolder> folders;
  folders.reserve(built.size());
  for (Built& entry : built) folders.push_back(std::move(entry.folder));
  // Paths that differ only in case compare equal, and the stable sort leaves them in the server's
  // order.
  std::stable_sort(folders.begin(), folders.end(), folder_order_before);
  return folders;
}

boost::json::array folders_to_json(const std::vector<ImapFolder>& folders) {
  boost::json::array out;
  out.reserve(folders.size());
  for (const ImapFolder& folder : folders) {
    boost::json::object o;
    o.emplace("path", folder.path);
    o.emplace("label", folder.label);
    // A missing delimiter or role is written as null, so every object has the same six keys.
    o.emplace("delimiter", folder.delimiter ? boost::json::value(*folder.delimiter) : boost::json::value(nullptr));
    o.emplace("role", folder.role ? boost::json::value(*folder.role) : boost::json::value(nullptr));
    o.emplace("selectable", folder.selectable);
    o.emplace("depth", folder.depth);
    out.push_back(std::move(o));
  }
  return out;
}

std::string write_folders_json(const std::vector<ImapFolder>& folders) {
  return json_write_compact(folders_to_json(folders));
}

Task<Result<std::vector<ImapFolder>>> list_folders_op(ImapSession& session, runtime::Duration limit,
                                                      RetentionBudget budget) {
  // An empty reference with "*" asks for folders at every level, since "*" also matches across
  // delimiters.
  Command list = List{"", "*"};
  Retention retention = keep_kinds<ListData>(budget);
  auto answer = co_await run_with_limit(session, limit, std::move(list), std::move(retention));
  if (!answer) co_return map_imap_error(answer.error());
  std::vector<ListData> listing;
  for (const Response& response : answer->untagged) {
    const auto* item = std::get_if<ListData>(&response);
    // ListData covers more than one kind of answer, so the type filter is not enough and the kind
    // is checked too.
    if (item != nullptr && item->kind == ListData::Kind::list) listing.push_back(*item);
  }
  co_return folders_from_listing(listing);
}

Task<Result<std::vector<ImapFolder>>> list_folders(SessionContext ctx, std::string account_id) {
  SessionOperation<std::vector<ImapFolder>> operation = [](ImapSession& session) { return list_folders_op(session); };
  co_return co_await with_session<std::vector<ImapFolder>>(ctx, std::move(account_id), std::move(operation));
}

}  // namespace mervok::imap
