#pragma once
// The two JSON pieces every record of the manual jobs writes: a text or null, and a list of texts.

#include <optional>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace mervok {

inline boost::json::value json_text_or_null(const std::optional<std::string>& text) {
  if (text) return boost::json::value(*text);
  return nullptr;
}

inline boost::json::array json_texts(const std::vector<std::string>& list) {
  boost::json::array out;
  out.reserve(list.size());
  for (const std::string& t : list) out.emplace_back(t);
  return out;
}

}  // namespace mervok
