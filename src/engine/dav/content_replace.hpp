#pragma once
// The property merge of the event, contact and group writers: named properties replaced inside
// one BEGIN/END block of a stored iCalendar or vCard text, every other line kept.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervok::dav {

// From an upper-case property name to the complete lines that take its place (none: removed).
using PropertyReplacements = std::map<std::string, std::vector<std::string>>;

// Within the first block from `begin` to `end` (whole lines, ASCII case ignored) whose UID is
// `uid` when given (with `nth`, the block after nth such blocks: an event's overrides share
// its UID): the block's own properties named in the map are replaced (first line in
// place, later ones dropped), names it lacks are added before its first nested component (or
// its end). Lines of nested components (an event's alarms) are left alone. None when no such
// block exists. The result is folded.
std::optional<std::string> content_replace_properties(std::string_view text, std::string_view begin,
                                                      std::string_view end, std::optional<std::string_view> uid,
                                                      const PropertyReplacements& replacements, std::size_t nth = 0);

}  // namespace mervok::dav
