#pragma once
// The cards the program writes: a new contact as vCard 3.0, and the merge that changes a
// stored card without losing what the program does not show (addresses, photos, vendor
// lines, the other components of N and ORG, the parameters of EMAIL and TEL lines).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "engine/dav/vcard_contacts.hpp"
#include "util/json.hpp"

namespace mervok::dav {

inline constexpr std::size_t kContactNameBytes = 256;
inline constexpr std::size_t kContactDisplayBytes = 512;
inline constexpr std::size_t kContactTextBytes = 512;  // organization, title
inline constexpr std::size_t kContactNoteBytes = 20'000;
inline constexpr std::size_t kContactValues = 50;  // e-mails, and telephones
inline constexpr std::size_t kContactValueBytes = 512;
inline constexpr std::size_t kContactLabelBytes = 64;
inline constexpr std::string_view kContactInvalid = "Les informations du contact sont invalides ou trop longues.";

// The `contact` argument of a contact save.
struct DavContactWrite {
  std::string address_book_id;
  std::optional<std::string> resource_id;  // none: a new card
  std::optional<std::string> etag;
  std::optional<std::string> uid;  // accepted and never used
  std::string first_name;
  std::string last_name;
  std::string display_name;
  std::vector<DavContactValue> emails;
  std::vector<DavContactValue> phones;
  std::string organization;
  std::string title;
  std::string note;
};

JsonResult<DavContactWrite> contact_write_read(const boost::json::object& o);

// The byte limits, a display name that is not blank, and values without control characters.
bool contact_write_check(const DavContactWrite& contact);

// "{uuid}@mervok-desktop", as for every object the program creates.
std::string dav_new_uid();

// One line per value that is not blank: NAME, ";TYPE=" and the label's tokens (upper-cased
// words of letters, digits and "-"; "PREF" added for a primary value), ":" and the value.
std::vector<std::string> vcard_typed_lines(std::string_view name, const std::vector<DavContactValue>& values);

// No line for a blank text, else NAME ":" and the escaped text.
std::optional<std::string> vcard_text_line(std::string_view name, std::string_view text);

// The folded text of a new card.
std::string vcard_contact_new(std::string_view uid, const DavContactWrite& contact);

// The stored card with only what the user changed replaced; none when the text holds no
// BEGIN:VCARD ... END:VCARD block.
std::optional<std::string> vcard_contact_merge(std::string_view stored, const DavContactWrite& contact);

}  // namespace mervok::dav
