#pragma once
// The two JSON text forms the program writes: compact (caches, replies, drafts) and pretty
// (accounts.json, rules.json, the rules export). Members keep the order of the object.
//
// Strings are escaped as JSON requires and no more: quotation mark, reverse solidus, the
// five short escapes \b \f \n \r \t, other control characters as \u00xx in lower case;
// everything else, non-ASCII included, is written as itself. Floating-point numbers are
// written in their shortest exact form with a decimal point ("1.5", "3.0"); a NaN or an
// infinity, which JSON cannot hold, is written as null.

#include <string>

#include <boost/json/value.hpp>

namespace mervok {

// No white space between tokens.
std::string json_write_compact(const boost::json::value& v);
void json_append_compact(std::string& out, const boost::json::value& v);

// Two spaces per level, one member or element per line, ": " after keys, "{}" and "[]" when
// empty, no line break after the last bracket.
std::string json_write_pretty(const boost::json::value& v);

// The quoted JSON form of a text, for writers that build their text by hand.
void json_append_string(std::string& out, std::string_view text);
// The same without the quotation marks, for writers that put them in their own literals.
void json_append_escaped(std::string& out, std::string_view text);
// The number of bytes json_append_string appends for the text: room for a large text written
// by hand can be reserved once.
std::size_t json_string_size(std::string_view text);

}  // namespace mervok
