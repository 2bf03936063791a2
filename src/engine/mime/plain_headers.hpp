#pragma once
// Header values in their plain, common forms read without GMime: ASCII subjects (with UTF-8
// encoded words), "Name <local@domain>" lists, RFC 5322 dates with a numeric offset, lists of
// "<local@domain>" ids and a "type/subtype" content type. Building a GMime value for each
// header costs most of the time of a message list; most mail never needs more.
//
// Each function answers none for a value outside the forms it knows, and on every value it
// does answer, it gives exactly what the GMime decoder named beside it gives. Callers then take
// that decoder for the rest.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mime/addresses.hpp"

namespace mervok::mime {

// As header_text_decode: words of printable ASCII kept with their white space, and encoded
// words in UTF-8 (Q or B) decoded, the white space between two of them dropped.
std::optional<std::string> plain_text_decode(std::string_view raw);

// As from_address_first(address_list_parse(raw)) and address_list_texts of it, for a list of
// mailboxes "local@domain", "<local@domain>", "Name <local@domain>" or "\"Name\" <local@domain>".
std::optional<SenderTexts> plain_sender(std::string_view raw);
std::optional<std::vector<std::string>> plain_address_texts(std::string_view raw);

// As header_date_text: "[Day, ]D Mon YYYY HH:MM[:SS] +HHMM", a comment after it allowed.
std::optional<std::string> plain_date_text(std::string_view raw);

// As message_ids_collect and message_id_value, for one or more "<local@domain>" ids apart by
// white space.
std::optional<std::vector<std::string>> plain_message_ids_collect(std::string_view raw);
std::optional<std::string> plain_message_id_value(std::string_view raw);

// Whether a Content-Type value "type/subtype[; parameters]" names multipart/mixed, as GMime
// reads the type.
std::optional<bool> plain_multipart_mixed(std::string_view raw);

}  // namespace mervok::mime
