#include "engine/dav/cache_reader.hpp"

#include <cassert>

namespace mervok::dav {

CacheStreamReader::CacheStreamReader(std::span<const CacheMember> members)
    : members_(members), bad_keys_(members.size()) {
  // Members and fields are kept by bit.
  assert(members.size() <= 32);
  for (std::size_t i = 0; i < members.size(); ++i) {
    assert(members[i].fields.size() <= kMaxFields);
    if (members[i].required) required_ |= 1U << static_cast<unsigned>(i);
  }
}

bool CacheStreamReader::complete() const {
  if (!done_ || (seen_ & required_) != required_) return false;
  return std::all_of(bad_keys_.begin(), bad_keys_.end(), [](const auto& keys) { return keys.empty(); });
}

std::string* CacheStreamReader::next_text(int) { return nullptr; }

bool CacheStreamReader::container_ends(boost::json::error_code& ec) {
  const Kind kind = top().kind;
  --depth_;
  if (kind != Kind::record) return true;
  if (depth_ == 0) return refuse(ec);
  Frame& parent = top();
  if (parent.kind == Kind::list) return record_read(parent.slot) || refuse(ec);
  // A map's record: kept, or noted as unsound until a later value of its key replaces it.
  auto& bad = bad_keys_[static_cast<std::size_t>(parent.slot)];
  CachedResource r;
  if (record_fault_ || !text(0, r.collection_url) || !text(1, r.resource_url) || !text(2, r.etag) || !text(3, r.body)) {
    bad.insert(parent.member);
    return true;
  }
  if (!bad.empty()) bad.erase(parent.member);
  resources(parent.slot).insert_or_assign(std::move(parent.member), std::move(r));
  return true;
}

// The key path of the frame at `index`, and of the value being read in it, as the duplicate
// rules name them: members joined by ".", "[]" for an array's elements.
std::string CacheStreamReader::path_of(std::size_t index) const {
  if (index == 0) return {};
  if (frames_[index].kind == Kind::skip) return frames_[index].path;
  return child_path(index - 1);
}

std::string CacheStreamReader::child_path(std::size_t index) const {
  const Frame& f = frames_[index];
  std::string path = path_of(index);
  if (!f.object) return path + "[]";
  return path.empty() ? f.member : path + "." + f.member;
}

bool CacheStreamReader::skip(bool object) {
  std::string path = child_path(depth_ - 1);
  // The objects that keep the later of two equal keys: the resource maps, and the elements of
  // the top-level array.
  bool keeps_later = path == "[]";
  if (object && !keeps_later) {
    const int member = member_index(path);
    keeps_later = member >= 0 && shape(member) == MemberShape::resources;
  }
  Frame& f = push(Kind::skip, object);
  f.refuse = !(object && keeps_later);
  f.path = std::move(path);
  return true;
}

}  // namespace mervok::dav
