#include "engine/imap/wire/response.hpp"

#include <sstream>

namespace mervok::imap {
namespace {

// Texts print quoted with control bytes escaped, so a stray CR or NUL shows in a failure.
void put_text(std::ostream& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out << '\\' << static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out << "\\x" << kHex[c >> 4] << kHex[c & 0xf];
    } else {
      out << static_cast<char>(c);
    }
  }
  out << '"';
}

void put_list(std::ostream& out, const std::vector<std::string>& items) {
  out << '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out << ", ";
    put_text(out, items[i]);
  }
  out << ']';
}

template <class T>
void put_optional(std::ostream& out, const char* name, const std::optional<T>& value) {
  if (!value) return;
  out << ' ' << name << '=';
  if constexpr (std::is_same_v<T, std::string>) {
    put_text(out, *value);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    put_list(out, *value);
  } else {
    out << *value;
  }
}

struct CodePrinter {
  std::ostream& out;
  void operator()(const CodeAlert&) const { out << "ALERT"; }
  void operator()(const CodeReadOnly&) const { out << "READ-ONLY"; }
  void operator()(const CodeReadWrite&) const { out << "READ-WRITE"; }
  void operator()(const CodeTryCreate&) const { out << "TRYCREATE"; }
  void operator()(const CodeCapability& c) const {
    out << "CAPABILITY ";
    put_list(out, c.capabilities);
  }
  void operator()(const CodePermanentFlags& c) const {
    out << "PERMANENTFLAGS ";
    put_list(out, c.flags);
  }
  void operator()(const CodeUidValidity& c) const { out << "UIDVALIDITY " << c.value; }
  void operator()(const CodeUidNext& c) const { out << "UIDNEXT " << c.value; }
  void operator()(const CodeUnseen& c) const { out << "UNSEEN " << c.value; }
  void operator()(const CodeAppendUid& c) const { out << "APPENDUID " << c.uid_validity << ' ' << c.uid; }
  void operator()(const CodeCopyUid& c) const {
    out << "COPYUID " << c.uid_validity << ' ';
    put_text(out, c.source_uids);
    out << ' ';
    put_text(out, c.target_uids);
  }
  void operator()(const CodeOther& c) const {
    out << "other ";
    put_text(out, c.name);
    out << ' ';
    put_text(out, c.arguments);
  }
};

void put_status_tail(std::ostream& out, Condition condition, const std::optional<ResponseCode>& code,
                     const std::string& text) {
  out << condition;
  if (code) {
    out << " [";
    std::visit(CodePrinter{out}, *code);
    out << ']';
  }
  out << ' ';
  put_text(out, text);
}

struct ResponsePrinter {
  std::ostream& out;
  void operator()(const Tagged& r) const {
    out << "Tagged{";
    put_text(out, r.tag);
    out << ' ';
    put_status_tail(out, r.condition, r.code, r.text);
    out << '}';
  }
  void operator()(const UntaggedStatus& r) const {
    out << "Untagged{";
    put_status_tail(out, r.condition, r.code, r.text);
    out << '}';
  }
  void operator()(const Continuation& r) const {
    out << "Continuation{";
    put_text(out, r.text);
    out << '}';
  }
  void operator()(const CapabilityData& r) const {
    out << "Capability{";
    put_list(out, r.capabilities);
    out << '}';
  }
  void operator()(const ListData& r) const {
    out << (r.kind == ListData::Kind::list ? "List{" : "Lsub{");
    put_list(out, r.attributes);
    out << " delimiter=";
    if (r.delimiter) {
      put_text(out, *r.delimiter);
    } else {
      out << "NIL";
    }
    out << " name=";
    put_text(out, r.name);
    out << '}';
  }
  void operator()(const StatusData& r) const {
    out << "Status{";
    put_text(out, r.mailbox);
    put_optional(out, "messages", r.messages);
    put_optional(out, "recent", r.recent);
    put_optional(out, "uidnext", r.uid_next);
    put_optional(out, "uidvalidity", r.uid_validity);
    put_optional(out, "unseen", r.unseen);
    out << '}';
  }
  void operator()(const SearchData& r) const {
    out << "Search{";
    for (std::size_t i = 0; i < r.numbers.size(); ++i) out << (i > 0 ? " " : "") << r.numbers[i];
    out << '}';
  }
  void operator()(const FlagsData& r) const {
    out << "Flags{";
    put_list(out, r.flags);
    out << '}';
  }
  void operator()(const ExistsData& r) const { out << "Exists{" << r.count << '}'; }
  void operator()(const RecentData& r) const { out << "Recent{" << r.count << '}'; }
  void operator()(const ExpungeData& r) const { out << "Expunge{" << r.sequence << '}'; }
  void operator()(const FetchData& r) const {
    out << "Fetch{" << r.sequence;
    put_optional(out, "uid", r.uid);
    put_optional(out, "flags", r.flags);
    put_optional(out, "internaldate", r.internal_date);
    put_optional(out, "size", r.rfc822_size);
    put_optional(out, "rfc822", r.rfc822);
    put_optional(out, "rfc822.header", r.rfc822_header);
    for (const BodySection& body : r.bodies) {
      out << " body[";
      put_text(out, body.section);
      out << ']';
      if (body.origin) out << '<' << *body.origin << '>';
      out << '=';
      if (body.data) {
        put_text(out, *body.data);
      } else {
        out << "NIL";
      }
    }
    out << '}';
  }
  void operator()(const UnknownData& r) const {
    out << "Unknown{";
    put_text(out, r.keyword);
    out << '}';
  }
};

}  // namespace

std::ostream& operator<<(std::ostream& out, Condition value) {
  switch (value) {
    case Condition::ok:
      return out << "OK";
    case Condition::no:
      return out << "NO";
    case Condition::bad:
      return out << "BAD";
    case Condition::preauth:
      return out << "PREAUTH";
    case Condition::bye:
      return out << "BYE";
  }
  return out << "?";
}

std::ostream& operator<<(std::ostream& out, const ResponseCode& value) {
  std::visit(CodePrinter{out}, value);
  return out;
}

std::ostream& operator<<(std::ostream& out, const Response& value) {
  std::visit(ResponsePrinter{out}, value);
  return out;
}

std::string to_text(const Response& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string to_text(const ResponseCode& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace mervok::imap
