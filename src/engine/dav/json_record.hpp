#pragma once
// A cache record read in its object form (by key) or its array form (by position; trailing
// values may be left out). Keys that are not listed are skipped. Shared by the DAV cache and
// the tasks cache, whose records follow the same rules.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "util/json.hpp"

namespace mervok::dav {

// A record read in its object form (by key) or its array form (by position; trailing values
// may be left out). Keys that are not listed are skipped.
class RecordView {
 public:
  template <std::size_t N>
  static std::optional<RecordView> of(const boost::json::value& v, const std::array<std::string_view, N>& keys) {
    RecordView view;
    if (v.is_object()) {
      for (auto key : keys) {
        auto found = v.get_object().find(key);
        view.values_.push_back(found == v.get_object().end() ? nullptr : &found->value());
      }
      return view;
    }
    if (v.is_array()) {
      const auto& array = v.get_array();
      for (std::size_t i = 0; i < N; ++i) view.values_.push_back(i < array.size() ? &array[i] : nullptr);
      return view;
    }
    return std::nullopt;
  }

  const boost::json::value* at(std::size_t index) const { return values_[index]; }

  bool text(std::size_t index, std::string& out) const {
    const auto* v = at(index);
    if (v == nullptr || !v->is_string()) return false;
    out = std::string(v->get_string());
    return true;
  }
  bool text_or(std::size_t index, std::string& out, std::string_view fallback) const {
    if (at(index) == nullptr) {
      out = std::string(fallback);
      return true;
    }
    return text(index, out);
  }
  bool flag(std::size_t index, bool& out) const {
    const auto* v = at(index);
    if (v == nullptr || !v->is_bool()) return false;
    out = v->get_bool();
    return true;
  }
  bool optional_text(std::size_t index, std::optional<std::string>& out) const {
    const auto* v = at(index);
    if (v == nullptr || v->is_null()) {
      out.reset();
      return true;
    }
    if (!v->is_string()) return false;
    out = std::string(v->get_string());
    return true;
  }
  bool optional_count(std::size_t index, std::optional<std::uint64_t>& out) const {
    const auto* v = at(index);
    if (v == nullptr || v->is_null()) {
      out.reset();
      return true;
    }
    auto read = json_as_u64(*v);
    if (!read) return false;
    out = *read;
    return true;
  }
  bool count_or_zero(std::size_t index, std::uint64_t& out) const {
    const auto* v = at(index);
    if (v == nullptr) {
      out = 0;
      return true;
    }
    auto read = json_as_u64(*v);
    if (!read) return false;
    out = *read;
    return true;
  }

 private:
  std::vector<const boost::json::value*> values_;
};

}  // namespace mervok::dav
