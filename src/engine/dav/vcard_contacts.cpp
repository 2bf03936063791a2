#include "engine/dav/vcard_contacts.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <span>
#include <unordered_map>

#include "engine/dav/content_lines.hpp"
#include "util/json_write.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

using namespace std::string_view_literals;

// Calls piece(view) for every piece of a text cut at every `separator` outside double quotes.
template <class F>
void for_each_piece(std::string_view text, char separator, F&& piece) {
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (text[i] == separator && !quoted) {
      piece(text.substr(start, i - start));
      start = i + 1;
    }
  }
  piece(text.substr(start));
}

// Calls piece(raw) for every component of a structured value (N), cut at every ";" that no
// backslash escapes; the pieces are still escaped.
template <class F>
void for_each_component(std::string_view raw_value, F&& piece) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < raw_value.size(); ++i) {
    if (raw_value[i] == '\\') {
      ++i;  // an escaped character never separates
    } else if (raw_value[i] == ';') {
      piece(raw_value.substr(start, i - start));
      start = i + 1;
    }
  }
  piece(raw_value.substr(std::min(start, raw_value.size())));
}

// The texts a read makes (unfolded cards, unescaped values, joined labels, ids, sort keys),
// in a few large blocks: the views into it stay valid while it lives, and a card whose values
// need no decoding costs no allocation of its own.
class TextStore {
 public:
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    char* at = room(text.size());
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }
  char* room(std::size_t size) { return static_cast<char*>(memory_.allocate(size, 1)); }
  template <class T>
  std::span<const T> keep_all(const std::vector<T>& items) {
    if (items.empty()) return {};
    auto* at = static_cast<T*>(memory_.allocate(items.size() * sizeof(T), alignof(T)));
    std::uninitialized_copy(items.begin(), items.end(), at);
    return {at, items.size()};
  }

 private:
  std::pmr::monotonic_buffer_resource memory_{64 * 1024};
};

// Texts looked up in one flat table, with no allocation per entry, each numbered in the order
// it was first added. A slot holds a piece of the text's hash, so a probe reads a text only
// when that matches: the texts are scattered over the cache's cards, and reading one that is
// not the one looked for is a cache miss for nothing. The texts are views, which must outlive
// the table's use.
class TextTable {
 public:
  // Empties the table, with room for about `expected` texts before it grows.
  void reset(std::size_t expected) {
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    slots_.assign(size, Slot{});
    texts_.clear();
    texts_.reserve(expected);
  }
  // Adds the text unless it is there already; true when added.
  bool add(std::string_view text) {
    if ((texts_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t hash = std::hash<std::string_view>{}(text);
    Slot& slot = slots_[slot_of(text, hash)];
    if (slot.entry != 0) return false;
    texts_.push_back(text);
    slot = Slot{static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(texts_.size())};
    return true;
  }
  // The text's number: how many other texts were added before it.
  std::optional<std::uint32_t> find(std::string_view text) const {
    if (slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[slot_of(text, std::hash<std::string_view>{}(text))];
    if (slot.entry == 0) return std::nullopt;
    return slot.entry - 1;
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;   // the low half of the text's hash
    std::uint32_t entry = 0;  // 0: free; else the text's number + 1
  };
  // The slot holding text, or the free one where it would go (the table is never full).
  std::size_t slot_of(std::string_view text, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].entry != 0 &&
           (slots_[i].hash != static_cast<std::uint32_t>(hash) || texts_[slots_[i].entry - 1] != text)) {
      i = (i + 1) & mask;
    }
    return i;
  }
  void grow() {
    const std::size_t size = std::max<std::size_t>(16, slots_.size() * 2);
    slots_.assign(size, Slot{});
    for (std::size_t n = 0; n < texts_.size(); ++n) {
      const std::size_t hash = std::hash<std::string_view>{}(texts_[n]);
      std::size_t i = hash & (size - 1);
      while (slots_[i].entry != 0) i = (i + 1) & (size - 1);
      slots_[i] = Slot{static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(n + 1)};
    }
  }
  std::vector<Slot> slots_;
  std::vector<std::string_view> texts_;
};

// One logical line of a card, split once: every property looked up below reads these.
struct CardLine {
  std::string_view line;
  std::size_t colon = std::string_view::npos;  // npos: no property
  std::string_view grouped;                    // the name with its group prefix (item1.EMAIL)
  std::string_view name;                       // after the prefix (EMAIL)
  std::string_view value() const { return line.substr(colon + 1); }
};
using Card = std::vector<CardLine>;

CardLine card_line(std::string_view line) {
  const ContentLineParts parts = content_line_parts(line);
  return CardLine{line, parts.colon, parts.grouped, parts.name};
}

void card_of(const std::vector<std::string_view>& lines, Card& out) {
  out.clear();
  out.reserve(lines.size());
  for (std::string_view line : lines) out.push_back(card_line(line));
}

bool is_member_line(const CardLine& l) {
  return l.colon != std::string_view::npos &&
         (ascii_iequals(l.name, "MEMBER") || ascii_iequals(l.name, "X-ADDRESSBOOKSERVER-MEMBER"));
}

struct ReferenceView {
  std::string_view text;
  MemberKind kind = MemberKind::uid;
};

ReferenceView reference_of(std::string_view value) {
  std::string_view text = trim_white_space(value);
  constexpr std::string_view kMailto = "mailto:";
  constexpr std::string_view kUrnUuid = "urn:uuid:";
  if (text.size() >= kMailto.size() && ascii_iequals(text.substr(0, kMailto.size()), kMailto)) {
    text.remove_prefix(kMailto.size());
  }
  if (text.starts_with(kUrnUuid)) {
    text.remove_prefix(kUrnUuid.size());
    return {text, MemberKind::uid};
  }
  return {text, text.find('@') != std::string_view::npos ? MemberKind::address : MemberKind::uid};
}

// A contact as read from its card, every text a view into the cached card, the book and the
// resource, or the read's TextStore.
struct ContactValueView {
  std::string_view id;
  std::string_view value;
  std::string_view label;
  bool primary = false;
};

struct ContactView {
  std::string_view id;
  std::string_view uid;
  std::string_view first_name;
  std::string_view last_name;
  std::string_view display_name;
  std::span<const ContactValueView> emails;
  std::span<const ContactValueView> phones;
  std::optional<std::string_view> organization;
  std::optional<std::string_view> title;
  std::optional<std::string_view> note;
  const DavAddressBook* book = nullptr;
  std::string_view resource_id;
  std::string_view etag;
  std::string_view sort_key;  // the display name lower-cased
};

struct GroupView {
  std::string_view id;
  std::string_view name;
  std::string_view account_id;
  std::string_view address_book_id;
  std::span<const std::string_view> members;  // the raw member values
  std::string_view resource_id;
  std::string_view etag;
  std::string_view uid;
  std::span<const std::string_view> member_uids;
  bool read_only = false;
};

// Where the properties a contact reads are: the first line of each single property, named
// with its group prefix kept (item1.FN is not the card's FN), every EMAIL and TEL line
// whatever its prefix, and whether a KIND line makes the card a group.
struct CardIndex {
  const CardLine* fn = nullptr;
  const CardLine* n = nullptr;
  const CardLine* uid = nullptr;
  const CardLine* org = nullptr;
  const CardLine* title = nullptr;
  const CardLine* note = nullptr;
  std::vector<const CardLine*> emails;
  std::vector<const CardLine*> phones;
  bool group = false;
};

bool is_kind_group(const CardLine& l) {
  if (!ascii_iequals(l.name, "KIND") && !ascii_iequals(l.name, "X-ADDRESSBOOKSERVER-KIND")) return false;
  const std::string_view raw = l.value();
  if (raw.find('\\') == std::string_view::npos) return ascii_iequals(raw, "group");
  return ascii_iequals(ical_unescape_text(raw), "group");
}

// One pass over the lines, each name compared with the few it can be.
void index_card(const Card& card, CardIndex& index) {
  index.fn = index.n = index.uid = index.org = index.title = index.note = nullptr;
  index.emails.clear();
  index.phones.clear();
  index.group = false;
  for (const CardLine& l : card) {
    if (l.colon == std::string_view::npos) continue;
    const std::string_view name = l.name;
    if (l.grouped.size() == name.size()) {
      const CardLine** first = nullptr;
      switch (name.size()) {
        case 1:
          if (ascii_iequals(name, "N")) first = &index.n;
          break;
        case 2:
          if (ascii_iequals(name, "FN")) first = &index.fn;
          break;
        case 3:
          if (ascii_iequals(name, "UID")) first = &index.uid;
          if (ascii_iequals(name, "ORG")) first = &index.org;
          break;
        case 4:
          if (ascii_iequals(name, "NOTE")) first = &index.note;
          break;
        case 5:
          if (ascii_iequals(name, "TITLE")) first = &index.title;
          break;
        default:
          break;
      }
      if (first != nullptr && *first == nullptr) *first = &l;
    }
    // Every line's name is compared with these: by its length first.
    if (name.size() == 5 && ascii_iequals(name, "EMAIL")) {
      index.emails.push_back(&l);
    } else if (name.size() == 3 && ascii_iequals(name, "TEL")) {
      index.phones.push_back(&l);
    } else if (!index.group && (name.size() == 4 || name.size() == 24) && is_kind_group(l)) {
      index.group = true;
    }
  }
}

std::optional<std::string_view> raw_value(const CardLine* line) {
  if (line == nullptr) return std::nullopt;
  return line->value();
}

// What reading the cards of a cache needs again for every card: kept so that the lists and
// texts of one card are reused by the next.
class CardReader {
 public:
  explicit CardReader(TextStore& store) : store_(store) {}

  // The card's lines, as views that live as long as the store.
  const Card& lines_of(std::string_view body) {
    if (content_lines_in_place(body, unfolded_, lines_)) {
      // Folded: the views point into unfolded_, which the next card reuses.
      const std::string_view kept = store_.keep(unfolded_);
      for (std::string_view& line : lines_) {
        line = kept.substr(static_cast<std::size_t>(line.data() - unfolded_.data()), line.size());
      }
    }
    card_of(lines_, card_);
    index_card(card_, index_);
    return card_;
  }
  // Where the properties of the card lines_of read are.
  const CardIndex& index() const { return index_; }

  // ical_unescape_text of a raw value, as a view: the raw text itself when it holds no escape.
  std::string_view unescaped(std::string_view raw) {
    if (raw.find('\\') == std::string_view::npos) return raw;
    return store_.keep(ical_unescape_text(raw));
  }
  std::optional<std::string_view> unescaped(std::optional<std::string_view> raw) {
    if (!raw) return std::nullopt;
    return unescaped(*raw);
  }

  // stable_id of the texts joined by a line feed.
  std::string_view id_of(std::string_view a, std::string_view b) {
    char* digits = store_.room(16);
    stable_id_write({a, "\n", b}, digits);
    return {digits, 16};
  }

  // The values of the given lines of one property, named in upper case.
  std::span<const ContactValueView> typed_values(const std::vector<const CardLine*>& lines,
                                                 std::string_view upper_name) {
    values_.clear();
    for (const CardLine* l : lines) {
      // Every TYPE parameter counts, whatever the case of its name (type=work, TYPE=HOME;TYPE=pref):
      // a save writes the label back, so an item left out here would be lost from the card.
      items_.clear();
      bool primary = false;
      bool first = true;
      for_each_piece(l->line.substr(0, l->colon), ';', [&](std::string_view parameter) {
        if (first) {  // the name itself
          first = false;
          return;
        }
        if (ascii_iequals(parameter, "PREF") || ascii_iequals(parameter, "PREF=1")) primary = true;
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos || !ascii_iequals(parameter.substr(0, equals), "TYPE")) return;
        std::string_view items = parameter.substr(equals + 1);
        if (items.find('"') != std::string_view::npos) {
          std::string bare;
          bare.reserve(items.size());
          for (char c : items) {
            if (c != '"') bare.push_back(c);
          }
          items = store_.keep(bare);
        }
        for_each_piece(items, ',', [&](std::string_view item) {
          item = trim_white_space(item);
          if (item.empty()) return;
          if (ascii_iequals(item, "PREF")) {
            primary = true;
          } else {
            items_.push_back(item);
          }
        });
      });
      const std::string_view value = trim_white_space(unescaped(l->value()));
      if (value.empty()) continue;

      ContactValueView entry;
      entry.id = id_of(upper_name, value);
      entry.value = value;
      if (items_.empty()) {
        entry.label = "other";
      } else if (items_.size() == 1) {
        entry.label = items_[0];
      } else {
        std::string label;
        for (std::size_t i = 0; i < items_.size(); ++i) {
          if (i > 0) label += ',';
          label += items_[i];
        }
        entry.label = store_.keep(label);
      }
      entry.primary = primary;
      values_.push_back(entry);
    }
    return store_.keep_all(values_);
  }

  // The contact of the card lines_of read last, or none when it has neither a name nor an
  // address or number.
  std::optional<ContactView> contact(std::string_view account_id, const DavAddressBook& book,
                                     const CachedResource& resource) {
    const CardIndex& index = index_;
    ContactView contact;
    contact.emails = typed_values(index.emails, "EMAIL");
    contact.phones = typed_values(index.phones, "TEL");
    auto fn = unescaped(raw_value(index.fn));
    if (fn && trim_white_space(*fn).empty()) fn.reset();
    int component = 0;
    for_each_component(raw_value(index.n).value_or(""), [&](std::string_view piece) {
      if (component == 0) contact.last_name = unescaped(piece);
      if (component == 1) contact.first_name = unescaped(piece);
      ++component;
    });
    if (fn) {
      contact.display_name = *fn;
    } else {
      joined_.assign(contact.first_name);
      joined_ += ' ';
      joined_ += contact.last_name;
      contact.display_name = store_.keep(trim_white_space(joined_));
    }
    if (contact.display_name.empty() && contact.emails.empty() && contact.phones.empty()) return std::nullopt;

    contact.id = id_of(account_id, resource.resource_url);
    contact.uid = unescaped(raw_value(index.uid)).value_or(resource.resource_url);
    contact.organization = unescaped(raw_value(index.org));
    contact.title = unescaped(raw_value(index.title));
    contact.note = unescaped(raw_value(index.note));
    contact.book = &book;
    contact.resource_id = resource.resource_url;
    contact.etag = resource.etag;
    return contact;
  }

  // The group of the card lines_of read last, when its KIND says it is one, with its raw
  // member values.
  std::optional<GroupView> group(std::string_view account_id, const DavAddressBook& book,
                                 const CachedResource& resource) {
    if (!index_.group) return std::nullopt;
    GroupView group;
    group.id = id_of(account_id, resource.resource_url);
    group.name = first_named("FN").value_or(book.name);
    group.account_id = account_id;
    group.address_book_id = book.id;
    group.resource_id = resource.resource_url;
    group.etag = resource.etag;
    group.uid = first_named("UID").value_or("");
    group.read_only = book.read_only;
    texts_.clear();
    for (const CardLine& l : card_) {
      if (!is_member_line(l)) continue;
      const std::string_view value = trim_white_space(unescaped(l.value()));
      if (!value.empty()) texts_.push_back(value);
    }
    group.members = store_.keep_all(texts_);
    texts_.clear();
    seen_.reset(group.members.size());
    for (std::string_view value : group.members) {
      const ReferenceView reference = reference_of(value);
      if (reference.kind == MemberKind::uid && !reference.text.empty() && seen_.add(reference.text)) {
        texts_.push_back(reference.text);
      }
    }
    group.member_uids = store_.keep_all(texts_);
    return group;
  }

 private:
  // The unescaped value of the first line named `wanted`, whatever its group prefix.
  std::optional<std::string_view> first_named(std::string_view wanted) {
    for (const CardLine& l : card_) {
      if (l.colon != std::string_view::npos && ascii_iequals(l.name, wanted)) return unescaped(l.value());
    }
    return std::nullopt;
  }

  TextStore& store_;
  std::vector<std::string_view> texts_;
  TextTable seen_;
  std::string unfolded_;
  std::vector<std::string_view> lines_;
  Card card_;
  CardIndex index_;
  std::vector<ContactValueView> values_;
  std::vector<std::string_view> items_;
  std::string joined_;
};

DavContactGroup group_of(const GroupView& v) {
  DavContactGroup g;
  g.id = std::string(v.id);
  g.name = std::string(v.name);
  g.account_id = std::string(v.account_id);
  g.address_book_id = std::string(v.address_book_id);
  g.members.assign(v.members.begin(), v.members.end());
  g.resource_id = std::string(v.resource_id);
  g.etag = std::string(v.etag);
  g.uid = std::string(v.uid);
  g.member_uids.assign(v.member_uids.begin(), v.member_uids.end());
  g.read_only = v.read_only;
  return g;
}

DavContact contact_of(const ContactView& v, std::string_view account_id) {
  const auto values = [](std::span<const ContactValueView> views) {
    std::vector<DavContactValue> out;
    out.reserve(views.size());
    for (const auto& view : views) {
      out.push_back(
          DavContactValue{std::string(view.id), std::string(view.value), std::string(view.label), view.primary});
    }
    return out;
  };
  const auto text = [](std::optional<std::string_view> view) -> std::optional<std::string> {
    if (!view) return std::nullopt;
    return std::string(*view);
  };
  DavContact c;
  c.id = std::string(v.id);
  c.uid = std::string(v.uid);
  c.first_name = std::string(v.first_name);
  c.last_name = std::string(v.last_name);
  c.display_name = std::string(v.display_name);
  c.emails = values(v.emails);
  c.phones = values(v.phones);
  c.organization = text(v.organization);
  c.title = text(v.title);
  c.note = text(v.note);
  c.account_id = std::string(account_id);
  c.address_book_id = v.book->id;
  c.address_book_name = v.book->name;
  c.resource_id = std::string(v.resource_id);
  c.etag = std::string(v.etag);
  c.read_only = v.book->read_only;
  return c;
}

// The contact's display name lower-cased, as the sort compares it: ICU only for names that
// are not pure ASCII, which lower the same either way.
std::string_view sort_key_of(std::string_view name, TextStore& store) {
  bool ascii = true;
  bool upper = false;
  for (char c : name) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  if (!ascii) return store.keep(to_lower(name));
  if (!upper) return name;
  char* lower = store.room(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return {lower, name.size()};
}

// A cached card and its book.
struct CardEntry {
  const CachedResource* resource;
  const DavAddressBook* book;
};

// The cards of the cache whose book is still cached, in the cache's order.
std::vector<CardEntry> card_entries(const DavCache& cache) {
  std::unordered_map<std::string_view, const DavAddressBook*> books;
  for (const auto& book : cache.address_books) books.try_emplace(book.url, &book);
  std::vector<CardEntry> out;
  out.reserve(cache.contact_resources.size());
  // The cards of a book mostly come together: its url is compared before it is looked up.
  std::string_view last_url;
  const DavAddressBook* last_book = nullptr;
  for (const auto& [key, resource] : cache.contact_resources) {
    if (last_book == nullptr || resource.collection_url != last_url) {
      auto book = books.find(resource.collection_url);
      if (book == books.end()) continue;
      last_url = book->first;
      last_book = book->second;
    }
    out.push_back(CardEntry{&resource, last_book});
  }
  return out;
}

// The contacts (each with its sort key) and groups of some cards, in their order.
struct CardsRead {
  TextStore store;
  std::vector<ContactView> contacts;
  std::vector<GroupView> groups;
};

void read_cards(std::span<const CardEntry> entries, std::string_view account_id, CardsRead& out) {
  out.contacts.reserve(entries.size());
  CardReader reader(out.store);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CardEntry& entry = entries[i];
    // The cache's records lie all over the heap: the next card's text is asked for while this
    // one is read, and its record before that.
    if (i + 2 < entries.size()) __builtin_prefetch(entries[i + 2].resource);
    if (i + 1 < entries.size()) {
      __builtin_prefetch(entries[i + 1].resource->body.data());
      __builtin_prefetch(entries[i + 1].resource->resource_url.data());
    }
    reader.lines_of(entry.resource->body);
    if (auto group = reader.group(account_id, *entry.book, *entry.resource)) {
      out.groups.push_back(*group);
      continue;
    }
    auto contact = reader.contact(account_id, *entry.book, *entry.resource);
    if (!contact) continue;
    contact->sort_key = sort_key_of(contact->display_name, out.store);
    out.contacts.push_back(*contact);
  }
}

// A contact in the sort. The first sixteen bytes of its key, as two numbers that compare as
// the bytes do (zero past the key's end), settle most comparisons without reading the key,
// which lies somewhere in the cache's cards.
struct SortedContact {
  std::uint64_t head = 0;
  std::uint64_t next = 0;
  std::string_view key;
  const ContactView* contact = nullptr;
};

std::uint64_t big_endian_at(std::string_view key, std::size_t from) {
  if (key.size() >= from + 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + from, sizeof word);
    return __builtin_bswap64(word);
  }
  std::uint64_t word = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    word = (word << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0U);
  }
  return word;
}

// The contacts sorted by their keys, equal keys in the order of the list.
using SortedContacts = std::vector<SortedContact>;
SortedContacts sorted_contacts(const std::vector<ContactView>& contacts) {
  SortedContacts out;
  out.reserve(contacts.size());
  for (const auto& contact : contacts) {
    out.push_back(SortedContact{big_endian_at(contact.sort_key, 0), big_endian_at(contact.sort_key, 8),
                                contact.sort_key, &contact});
  }
  // Pointers into one list follow its order.
  std::sort(out.begin(), out.end(), [](const SortedContact& a, const SortedContact& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    const int order = a.key.compare(b.key);
    return order != 0 ? order < 0 : a.contact < b.contact;
  });
  return out;
}

// The contacts are written in sorted order, their texts scattered over the cache's cards: the
// texts of one a few places ahead are asked for while this one is written, and its record
// before that.
void prefetch_texts(const SortedContacts& sorted, std::size_t ahead, std::size_t record_ahead) {
  if (ahead + record_ahead < sorted.size()) __builtin_prefetch(sorted[ahead + record_ahead].contact);
  if (ahead >= sorted.size()) return;
  const ContactView& c = *sorted[ahead].contact;
  for (std::string_view text : {c.uid, c.first_name, c.display_name, c.resource_id, c.etag}) {
    __builtin_prefetch(text.data());
  }
  for (const auto values : {c.emails, c.phones}) {
    __builtin_prefetch(values.data());
  }
}

// The e-mail values of contacts looked up by uid: those of the first contact added with each
// uid (the first of the sorted list). The uids and values are copied side by side as they are
// added, while their contact is being written, so that a group's look-ups read a few compact
// blocks rather than cards all over the cache.
class UidIndex {
 public:
  explicit UidIndex(std::size_t expected) {
    uids_.reset(expected);
    emails_.reserve(expected);
  }
  template <class Values>
  void add(std::string_view uid, const Values& emails) {
    // A uid that several cards share is copied for nothing: rare.
    if (!uids_.add(copies_.keep(uid))) return;
    const auto first = static_cast<std::uint32_t>(addresses_.size());
    for (const auto& email : emails) addresses_.push_back(copies_.keep(email.value));
    emails_.push_back(Emails{first, static_cast<std::uint32_t>(addresses_.size()) - first});
  }
  std::optional<std::span<const std::string_view>> find(std::string_view uid) const {
    const auto found = uids_.find(uid);
    if (!found) return std::nullopt;
    const Emails& emails = emails_[*found];
    return std::span<const std::string_view>(addresses_).subspan(emails.first, emails.count);
  }

 private:
  struct Emails {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  TextStore copies_;
  TextTable uids_;
  std::vector<Emails> emails_;
  std::vector<std::string_view> addresses_;
};

// The addresses of a group's members in order, without repeats (views into the group's
// member values and the index's copies), and how many references name nobody.
template <class Values>
std::uint64_t member_addresses(const Values& values, const UidIndex& contacts, std::vector<std::string_view>& out,
                               TextTable& seen) {
  out.clear();
  seen.reset(values.size());
  std::uint64_t unresolved = 0;
  const auto add = [&](std::string_view address) {
    if (seen.add(address)) out.push_back(address);
  };
  for (const auto& value : values) {
    const ReferenceView reference = reference_of(value);
    if (reference.kind == MemberKind::address) {
      add(reference.text);
      continue;
    }
    const auto emails = contacts.find(reference.text);
    if (!emails) {
      ++unresolved;
      continue;
    }
    for (std::string_view email : *emails) add(email);
  }
  return unresolved;
}

// The member's name and value: `name` is the literal up to the value (",\"title\":").
void write_optional_text(JsonAppender& out, std::string_view name, std::optional<std::string_view> text) {
  out.raw(name);
  if (text) {
    out.string(*text);
  } else {
    out.raw("null"sv);
  }
}

template <class Texts>
void write_texts(JsonAppender& out, const Texts& texts) {
  out.raw("["sv);
  bool first = true;
  for (const auto& text : texts) {
    if (!first) out.raw(","sv);
    first = false;
    out.string(text);
  }
  out.raw("]"sv);
}

// `member` is the literal up to the list ("\"emails\":[").
template <class Values>
void write_values(JsonAppender& out, std::string_view member, const Values& values) {
  out.raw(member);
  bool first = true;
  for (const auto& value : values) {
    out.raw(first ? "{\"id\":\""sv : ",{\"id\":\""sv);
    first = false;
    out.escaped(value.id);
    out.raw("\",\"value\":\""sv);
    out.escaped(value.value);
    out.raw("\",\"label\":\""sv);
    out.escaped(value.label);
    out.raw(value.primary ? "\",\"primary\":true}"sv : "\",\"primary\":false}"sv);
  }
  out.raw("]"sv);
}

// ,"accountId":…,"addressBookId":…,"addressBookName":…, the same for every contact of a book.
void write_book_fields(std::string& out, std::string_view account_id, std::string_view book_id,
                       std::string_view book_name) {
  out += ",\"accountId\":\""sv;
  json_append_escaped(out, account_id);
  out += "\",\"addressBookId\":\""sv;
  json_append_escaped(out, book_id);
  out += "\",\"addressBookName\":\""sv;
  json_append_escaped(out, book_name);
  out += '"';
}

// One contact, its book's fields already written as write_book_fields writes them.
void write_contact(JsonAppender& out, const ContactView& c, std::string_view book_fields, bool read_only) {
  out.raw("{\"id\":\""sv);
  out.escaped(c.id);
  out.raw("\",\"uid\":\""sv);
  out.escaped(c.uid);
  out.raw("\",\"firstName\":\""sv);
  out.escaped(c.first_name);
  out.raw("\",\"lastName\":\""sv);
  out.escaped(c.last_name);
  out.raw("\",\"displayName\":\""sv);
  out.escaped(c.display_name);
  out.raw("\","sv);
  write_values(out, "\"emails\":["sv, c.emails);
  write_values(out, ",\"phones\":["sv, c.phones);
  write_optional_text(out, ",\"organization\":"sv, c.organization);
  write_optional_text(out, ",\"title\":"sv, c.title);
  write_optional_text(out, ",\"note\":"sv, c.note);
  out.raw(book_fields);
  out.raw(",\"resourceId\":\""sv);
  out.escaped(c.resource_id);
  out.raw("\",\"etag\":\""sv);
  out.escaped(c.etag);
  out.raw(read_only ? "\",\"readOnly\":true}"sv : "\",\"readOnly\":false}"sv);
}

template <class Group, class Members>
void write_group(JsonAppender& out, const Group& g, const Members& members, std::uint64_t unresolved) {
  out.raw("{\"id\":"sv);
  out.string(g.id);
  out.raw(",\"name\":"sv);
  out.string(g.name);
  out.raw(",\"accountId\":"sv);
  out.string(g.account_id);
  out.raw(",\"addressBookId\":"sv);
  out.string(g.address_book_id);
  out.raw(",\"members\":"sv);
  write_texts(out, members);
  out.raw(",\"unresolvedMembers\":"sv);
  char digits[24];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), unresolved);
  out.raw(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
  out.raw(",\"resourceId\":"sv);
  out.string(g.resource_id);
  out.raw(",\"etag\":"sv);
  out.string(g.etag);
  out.raw(",\"uid\":"sv);
  out.string(g.uid);
  out.raw(",\"memberUids\":"sv);
  write_texts(out, g.member_uids);
  out.raw(g.read_only ? ",\"readOnly\":true}"sv : ",\"readOnly\":false}"sv);
}

}  // namespace

std::vector<std::string> vcard_name_components(std::string_view raw_value) {
  std::vector<std::string> out;
  for_each_component(raw_value, [&](std::string_view piece) { out.push_back(ical_unescape_text(piece)); });
  return out;
}

std::vector<DavContactValue> read_typed_values(const std::vector<std::string_view>& lines, std::string_view name) {
  Card card;
  card_of(lines, card);
  std::vector<const CardLine*> named;
  for (const CardLine& l : card) {
    if (l.colon != std::string_view::npos && ascii_iequals(l.name, name)) named.push_back(&l);
  }
  TextStore store;
  CardReader reader(store);
  std::vector<DavContactValue> out;
  for (const auto& v : reader.typed_values(named, ascii_upper(name))) {
    out.push_back(DavContactValue{std::string(v.id), std::string(v.value), std::string(v.label), v.primary});
  }
  return out;
}

std::optional<std::string> group_member_value(std::string_view line) {
  if (!is_member_line(card_line(line))) return std::nullopt;
  std::string value(trim_white_space(ical_unescape_text(line.substr(content_line_colon(line) + 1))));
  if (value.empty()) return std::nullopt;
  return value;
}

MemberReference member_reference(std::string_view value) {
  const ReferenceView reference = reference_of(value);
  return MemberReference{std::string(reference.text), reference.kind};
}

std::optional<DavContact> vcard_read_contact(std::string_view text, std::string_view account_id,
                                             const DavAddressBook& book, const CachedResource& resource) {
  TextStore store;
  CardReader reader(store);
  reader.lines_of(text);
  auto contact = reader.contact(account_id, book, resource);
  if (!contact) return std::nullopt;
  return contact_of(*contact, account_id);
}

std::optional<DavContactGroup> vcard_read_group(std::string_view text, std::string_view account_id,
                                                const DavAddressBook& book, std::string_view resource_url) {
  TextStore store;
  CardReader reader(store);
  reader.lines_of(text);
  CachedResource resource;
  resource.resource_url = std::string(resource_url);
  auto group = reader.group(account_id, book, resource);
  if (!group) return std::nullopt;
  return group_of(*group);
}

ContactsRead vcard_read_contacts(std::string_view account_id, const DavCache& cache) {
  CardsRead read;
  read_cards(card_entries(cache), account_id, read);
  ContactsRead out;
  out.contacts.reserve(read.contacts.size());
  for (const SortedContact& sorted : sorted_contacts(read.contacts)) {
    out.contacts.push_back(contact_of(*sorted.contact, account_id));
  }
  out.groups.reserve(read.groups.size());
  for (const auto& group : read.groups) out.groups.push_back(group_of(group));
  resolve_group_members(out.groups, out.contacts);
  return out;
}

void contacts_and_groups_write_json(std::string& out, std::string_view account_id, const DavCache& cache) {
  const std::vector<CardEntry> entries = card_entries(cache);
  std::unordered_map<const DavAddressBook*, std::string> book_fields;
  for (const CardEntry& entry : entries) {
    auto [kept, fresh] = book_fields.try_emplace(entry.book);
    if (fresh) write_book_fields(kept->second, account_id, entry.book->id, entry.book->name);
  }

  CardsRead read;
  read_cards(entries, account_id, read);
  const SortedContacts sorted = sorted_contacts(read.contacts);

  // The contacts, then the groups: their members looked up among the contacts in the sorted
  // order, as the contacts were just written.
  JsonAppender text(out);
  text.raw("\"contacts\":["sv);
  const bool groups = !read.groups.empty();
  UidIndex by_uid(groups ? sorted.size() : 0);
  const DavAddressBook* last_book = nullptr;
  std::string_view fields;
  bool first = true;
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    const ContactView* contact = sorted[k].contact;
    prefetch_texts(sorted, k + 2, 4);
    if (contact->book != last_book) {  // the contacts of a book mostly sort together
      last_book = contact->book;
      fields = book_fields.at(last_book);
    }
    if (!first) text.raw(","sv);
    first = false;
    write_contact(text, *contact, fields, contact->book->read_only);
    if (groups) by_uid.add(contact->uid, contact->emails);
  }
  text.raw("],\"groups\":["sv);
  std::vector<std::string_view> members;
  TextTable seen;
  first = true;
  for (const GroupView& group : read.groups) {
    const std::uint64_t unresolved = member_addresses(group.members, by_uid, members, seen);
    if (!first) text.raw(","sv);
    first = false;
    write_group(text, group, members, unresolved);
  }
  text.raw("]"sv);
  text.flush();
}

void resolve_group_members(std::vector<DavContactGroup>& groups, const std::vector<DavContact>& contacts) {
  UidIndex by_uid(contacts.size());
  for (const auto& contact : contacts) by_uid.add(contact.uid, contact.emails);
  std::vector<std::string_view> members;
  TextTable seen;
  for (auto& group : groups) {
    const std::uint64_t unresolved = member_addresses(group.members, by_uid, members, seen);
    group.members = std::vector<std::string>(members.begin(), members.end());
    group.unresolved_members = unresolved;
  }
}

void contact_values_write_json(std::string& out, std::string_view member, const std::vector<DavContactValue>& values) {
  JsonAppender text(out);
  text.string(member);
  write_values(text, ":["sv, values);
  text.flush();
}

void contacts_write_json(std::string& out, const std::vector<DavContact>& contacts) {
  JsonAppender text(out);
  text.raw("\"contacts\":["sv);
  std::vector<ContactValueView> emails;
  std::vector<ContactValueView> phones;
  std::string book_fields;
  const auto views = [](const std::vector<DavContactValue>& values, std::vector<ContactValueView>& out) {
    out.clear();
    for (const auto& v : values) out.push_back(ContactValueView{v.id, v.value, v.label, v.primary});
    return std::span<const ContactValueView>(out);
  };
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    const DavContact& c = contacts[i];
    ContactView view;
    view.id = c.id;
    view.uid = c.uid;
    view.first_name = c.first_name;
    view.last_name = c.last_name;
    view.display_name = c.display_name;
    view.emails = views(c.emails, emails);
    view.phones = views(c.phones, phones);
    view.organization = c.organization;
    view.title = c.title;
    view.note = c.note;
    view.resource_id = c.resource_id;
    view.etag = c.etag;
    book_fields.clear();
    write_book_fields(book_fields, c.account_id, c.address_book_id, c.address_book_name);
    if (i > 0) text.raw(","sv);
    write_contact(text, view, book_fields, c.read_only);
  }
  text.raw("]"sv);
  text.flush();
}

void group_write_json(std::string& out, const DavContactGroup& g) {
  JsonAppender text(out);
  write_group(text, g, g.members, g.unresolved_members);
  text.flush();
}

void groups_write_json(std::string& out, const std::vector<DavContactGroup>& groups) {
  JsonAppender text(out);
  text.raw("\"groups\":["sv);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) text.raw(","sv);
    write_group(text, groups[i], groups[i].members, groups[i].unresolved_members);
  }
  text.raw("]"sv);
  text.flush();
}

}  // namespace mervok::dav
