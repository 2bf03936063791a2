#pragma once
// Dates of a message as the program writes them. A header date keeps the sender's own offset
// (never converted to UTC) and writes a zero offset as "Z"; the server's INTERNALDATE keeps
// its offset too and writes a zero one as "+00:00".

#include <optional>
#include <string>
#include <string_view>

#include "engine/mime/gmime_ptr.hpp"

namespace mervok::mime {

struct DateFields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "YYYY-MM-DDTHH:MM:SS" then "Z" for a zero offset when `zero_as_z`, else "±HH:MM".
std::string date_fields_text(const DateFields& fields, long offset_minutes, bool zero_as_z);

// "YYYY-MM-DDTHH:MM:SSZ" at offset zero, else "YYYY-MM-DDTHH:MM:SS±HH:MM", the fields as they
// stand in the value's own zone.
std::string date_text(GDateTime* value);

// The raw Date header value as GMime reads it, written by date_text; none when GMime does
// not recognise a date.
std::optional<std::string> header_date_text(std::string_view raw);

// An IMAP INTERNALDATE ("17-Jul-1996 02:44:25 -0700", the day possibly padded with a space,
// the month always in English whatever the locale) in RFC 3339 form with its own offset; none
// for text of another form, a day that does not exist or an offset beyond 23:59.
std::optional<std::string> internal_date_text(std::string_view text);

}  // namespace mervok::mime
