#pragma once
// Server contact groups: a vCard 4.0 card of KIND group whose MEMBER lines name the UIDs of
// cards of the same book. A save writes the whole card afresh, then reads it back from the
// server and records it in the cache only when kind, UID, name and members came back as
// written; a delete first checks that the card really is a group. Both refuse an account in
// read-only mode.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "engine/dav/dav_command_context.hpp"
#include "engine/dav/vcard_contacts.hpp"
#include "util/json.hpp"

namespace mervok::dav {

inline constexpr std::size_t kGroupNameChars = 200;
inline constexpr std::string_view kAccountReadOnly = "Ce compte est en lecture seule : aucune écriture sur le serveur.";
inline constexpr std::string_view kGroupNameInvalid = "Nom de groupe invalide.";
inline constexpr std::string_view kGroupMemberElsewhere =
    "Un membre n’est pas une fiche de ce carnet : il ne peut pas être enregistré dans le groupe du serveur.";
inline constexpr std::string_view kNotAGroup = "Cette fiche n’est pas un groupe.";
inline constexpr std::string_view kNotAGroupKept = "Cette fiche n’est pas un groupe : elle n’est pas supprimée.";
inline constexpr std::string_view kGroupNotFound =
    "Le groupe a été envoyé mais n’a pas été retrouvé sur le serveur : il n’est pas marqué comme synchronisé.";
inline constexpr std::string_view kGroupDiffers =
    "Relecture du groupe non conforme ({}) : il n’est pas marqué comme synchronisé.";

// The `group` argument of a group save.
struct DavGroupWrite {
  std::string address_book_id;
  std::optional<std::string> resource_id;  // none: a new group
  std::optional<std::string> etag;
  std::string name;
  std::vector<std::string> member_uids;
};

JsonResult<DavGroupWrite> group_write_read(const boost::json::object& o);

// BEGIN, VERSION:4.0, UID, KIND:group, FN, one MEMBER:urn:uuid: line per member, END; folded.
std::string vcard_group_write(std::string_view uid, std::string_view name, const std::vector<std::string>& members);

// Why the card read back is not the group written ("nature de groupe perdue", "identifiant
// différent", "nom différent", "membres différents"), or none when it is.
std::optional<std::string_view> group_readback_check(std::string_view text, std::string_view uid, std::string_view name,
                                                     const std::vector<std::string>& members);

// Answers the group as read back from the server, members resolved.
Task<Result<DavContactGroup>> dav_group_save(DavCommandContext& ctx, std::string account_id, DavGroupWrite group);
Task<Status> dav_group_delete(DavCommandContext& ctx, std::string account_id, std::string book_id,
                              std::string resource_id, std::string etag);

}  // namespace mervok::dav
