#pragma once
// The content lines of iCalendar objects and vCards: unfolding, property names and values,
// TEXT escaping, folding at 75 octets, and the short stable identifiers of calendars, books,
// contacts and the like. Every reader and writer of calendar and contact data goes through
// these; there is no general iCalendar or vCard parser.
//
// A line is split at its first ":" outside double quotes: a quoted parameter value may hold
// a colon (ALTREP="http://…", CN="A: B") and is never taken for the start of the value. A line
// without such a colon is no property. Every routine is linear in its text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervok::dav {

// CR LF, lone CR and lone LF become LF; a line starting with a space or a TAB continues the
// previous one (that one character removed). Logical lines are joined by single LFs.
std::string unfold_lines(std::string_view text);

// The logical lines of an unfolded text, as views into it; a final LF adds no empty line.
std::vector<std::string_view> content_lines(std::string_view unfolded);

// Both in one pass: unfolded gets unfold_lines(text), the answer is content_lines(unfolded).
std::vector<std::string_view> unfolded_content_lines(std::string_view text, std::string& unfolded);

// The same lines without copying the text when none of its lines is folded: `lines` gets views
// into text itself and the answer is false. A folded text is unfolded into `unfolded` as above,
// `lines` gets views into it and the answer is true.
bool content_lines_in_place(std::string_view text, std::string& unfolded, std::vector<std::string_view>& lines);

// The position of the first ":" outside double quotes, or npos.
std::size_t content_line_colon(std::string_view line);

// The text before the separating colon, cut at its first ";", after its last "." (the group
// prefix dropped); empty for a line without a separating colon. Case unchanged.
std::string_view property_name(std::string_view line);

// The separating colon and the name of a line, found in one scan of the text before the colon.
struct ContentLineParts {
  std::size_t colon = std::string_view::npos;  // npos: no property, and empty names
  std::string_view grouped;                    // the name with its group prefix (item1.EMAIL)
  std::string_view name;                       // the property_name (EMAIL)
};
ContentLineParts content_line_parts(std::string_view line);

// The part before the separating colon (name and parameters), or none.
std::optional<std::string_view> property_head(std::string_view line);

// The unescaped text after the separating colon when the line's property_name equals wanted
// (ASCII case ignored); not trimmed.
std::optional<std::string> property_value(std::string_view line, std::string_view wanted);

// The first line whose name (before ";", group prefix kept) equals wanted, ASCII case ignored.
std::optional<std::string> first_property_value(const std::vector<std::string_view>& lines, std::string_view wanted);

// \n and \N give LF, \, \; and \\ give the character; any other backslash stays as it is.
std::string ical_unescape_text(std::string_view text);

// Backslashes doubled, CR removed, LF as \n, then ";" and "," escaped.
std::string ical_escape_text(std::string_view text);

// Every line written with CR LF, folded so that no physical line exceeds 75 octets (a
// continuation starts with one space), never inside a UTF-8 sequence.
std::string ical_fold_lines(const std::vector<std::string>& lines);

// 16 lower-case hexadecimal digits, stable across runs: the kit's file key of the text.
std::string stable_id(std::string_view text);
// The 16 digits of the pieces joined, written at out, so that a reader naming many things copies
// no text to name it.
void stable_id_write(std::initializer_list<std::string_view> pieces, char* out);

}  // namespace mervok::dav
