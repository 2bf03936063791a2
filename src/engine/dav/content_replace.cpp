#include "engine/dav/content_replace.hpp"

#include <set>

#include "engine/dav/content_lines.hpp"
#include "util/text.hpp"

namespace mervok::dav {

std::optional<std::string> content_replace_properties(std::string_view text, std::string_view begin,
                                                      std::string_view end, std::optional<std::string_view> uid,
                                                      const PropertyReplacements& replacements, std::size_t nth) {
  const std::string unfolded = unfold_lines(text);
  const auto lines = content_lines(unfolded);

  // The block: a begin line, its first later end line, and (with a UID) the right UID on the
  // first UID line inside.
  std::size_t open = 0;
  std::size_t close = 0;
  bool found = false;
  for (std::size_t i = 0; i < lines.size() && !found; ++i) {
    if (!ascii_iequals(lines[i], begin)) continue;
    std::size_t j = i + 1;
    while (j < lines.size() && !ascii_iequals(lines[j], end)) ++j;
    if (j == lines.size()) continue;
    if (uid) {
      std::optional<std::string> seen;
      for (std::size_t k = i + 1; k < j && !seen; ++k) {
        if (ascii_iequals(property_name(lines[k]), "UID")) seen = property_value(lines[k], "UID");
      }
      if (!seen || *seen != *uid) continue;
    }
    if (nth > 0) {
      --nth;
      continue;
    }
    open = i;
    close = j;
    found = true;
  }
  if (!found) return std::nullopt;

  std::vector<std::string> out;
  out.reserve(lines.size() + replacements.size());
  for (std::size_t i = 0; i <= open; ++i) out.emplace_back(lines[i]);

  // The names the block itself holds (depth 0); the others are added.
  std::set<std::string> held;
  {
    std::size_t depth = 0;
    for (std::size_t i = open + 1; i < close; ++i) {
      const std::string name = ascii_upper(property_name(lines[i]));
      if (name == "BEGIN") {
        ++depth;
      } else if (name == "END" && depth > 0) {
        --depth;
      } else if (depth == 0) {
        held.insert(name);
      }
    }
  }
  std::set<std::string> placed;
  const auto add_missing = [&] {
    for (const auto& [name, replacement] : replacements) {
      if (held.count(name) != 0) continue;
      for (const auto& line : replacement) out.push_back(line);
    }
  };
  // Only the block's own lines (depth 0) are matched: a nested component's lines (an alarm's
  // DESCRIPTION inside an event) belong to that component.
  std::size_t depth = 0;
  bool missing_added = false;
  for (std::size_t i = open + 1; i < close; ++i) {
    const std::string_view line = lines[i];
    const std::string name = ascii_upper(property_name(line));
    if (name == "BEGIN") {
      if (depth == 0 && !missing_added) {
        add_missing();
        missing_added = true;
      }
      ++depth;
      out.emplace_back(line);
      continue;
    }
    if (name == "END" && depth > 0) {
      --depth;
      out.emplace_back(line);
      continue;
    }
    auto replaced = depth == 0 ? replacements.find(name) : replacements.end();
    if (replaced == replacements.end()) {
      out.emplace_back(line);
      continue;
    }
    if (placed.insert(name).second) {
      for (const auto& l : replaced->second) out.push_back(l);
    }
  }
  if (!missing_added) add_missing();
  for (std::size_t i = close; i < lines.size(); ++i) out.emplace_back(lines[i]);
  return ical_fold_lines(out);
}

}  // namespace mervok::dav
