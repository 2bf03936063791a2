/*
 * Turns a DAV answer into a tree of DavXmlNode, searches that tree, and builds request bodies.
 * parse_dav_xml pulls nodes from libxml2's streaming reader and keeps the open elements on a
 * stack, while the error callback records problems in a ReadErrors that the loop checks after each
 * step. Names are stored without their namespace prefix, so searches match on the local name
 * alone. Searches that return pointers point into the tree, which must outlive them unmodified.
 */
#include "engine/dav/dav_xml.hpp"

#include <memory>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include "util/text.hpp"

namespace mervok::dav {

namespace {

// No DAV answer may make the process fetch anything: every external entity, DTD or schema
// that libxml2 would load goes through here and is refused.
xmlParserInputPtr refuse_every_entity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// The entity loader is global to the process, so it is installed once even if several threads
// parse at the same time, and it applies to any other use of libxml2 in the process.
void prepare_libxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuse_every_entity);
  });
}

struct ReaderFree {
  void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};
using ReaderPtr = std::unique_ptr<xmlTextReader, ReaderFree>;

// Entity errors are told apart so that they end in kXmlEntity rather than kXmlInvalid, even where
// libxml2 only warns, as with XML_WAR_UNDECLARED_ENTITY.
bool is_entity_error(int code) {
  switch (code) {
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
    case XML_ERR_UNPARSED_ENTITY:
    case XML_ERR_ENTITY_IS_EXTERNAL:
    case XML_ERR_ENTITY_IS_PARAMETER:
    case XML_ERR_EXT_ENTITY_STANDALONE:
    case XML_ERR_ENTITY_PE_INTERNAL:
    case XML_ERR_ENTITY_LOOP:
    case XML_ERR_ENTITY_BOUNDARY:
      return true;
    default:
      return false;
  }
}

struct ReadErrors {
  bool entity = false;
  bool any = false;
};

// Runs inside xmlTextReaderRead, with context being the ReadErrors registered by parse_dav_xml. It
// only sets flags; the loop acts on them once the read has returned.
void on_reader_error(void* context, xmlErrorPtr error) {
  auto* seen = static_cast<ReadErrors*>(context);
  if (error == nullptr) return;
  if (is_entity_error(error->code)) seen->entity = true;
  // Namespace warnings (an undeclared prefix) do not matter: names are read without them.
  if (error->level >= XML_ERR_ERROR) seen->any = true;
}

// Both "D:href" and "href" give "href". The view borrows libxml2's string, so a caller that keeps
// the name must copy it.
std::string_view local_name(const xmlChar* qualified) {
  if (qualified == nullptr) return {};
  std::string_view name(reinterpret_cast<const char*>(qualified));
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view as_view(const xmlChar* text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::optional<std::string> name_attribute(xmlTextReaderPtr reader) {
  std::optional<std::string> found;
  if (xmlTextReaderHasAttributes(reader) != 1) return found;
  while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
    if (local_name(xmlTextReaderConstName(reader)) == "name") {
      found = std::string(as_view(xmlTextReaderConstValue(reader)));
      break;
    }
  }
  // The reader must stand on the element again: on an attribute, xmlTextReaderIsEmptyElement
  // answers no, and the caller would wait for an end tag that never comes.
  xmlTextReaderMoveToElement(reader);
  return found;
}

}  // namespace

// The result is a nameless root above the document element, not the document element itself.
Result<DavXmlNode> parse_dav_xml(std::string_view answer, const DavXmlLimits& limits) {
  prepare_libxml();
  if (answer.starts_with("\xEF\xBB\xBF")) answer.remove_prefix(3);
  const auto invalid = [] { return error_new(code::dav_protocol, kXmlInvalid); };
  // xmlReaderForMemory takes the length as an int, so a larger size would not survive the cast
  // below.
  if (answer.size() > static_cast<std::size_t>(INT32_MAX)) return invalid();

  // No NOENT (entities stay references), no DTDLOAD, DTDATTR or DTDVALID; NONET besides the
  // refusing loader; HUGE lets one text (a photo) pass libxml2's 10 MB default, which our own
  // limits replace.
  const int options = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOWARNING;
  ReaderPtr reader(xmlReaderForMemory(answer.data(), static_cast<int>(answer.size()), nullptr, "UTF-8", options));
  if (!reader) return invalid();
  ReadErrors errors;
  xmlTextReaderSetStructuredErrorHandler(reader.get(), on_reader_error, &errors);

  std::vector<DavXmlNode> stack(1);  // the root
  std::size_t elements = 0;
  // Set after each start or end tag, so that only the first text there loses its leading white
  // space. Indentation between children therefore adds nothing to the parent's text, while text "
  // x" followed by CDATA " y" becomes "x y".
  bool after_tag = true;
  while (true) {
    const int step = xmlTextReaderRead(reader.get());
    // Tested before step, because an entity error can also make the read fail and would then be
    // reported as merely invalid XML.
    if (errors.entity) return error_new(code::dav_protocol, kXmlEntity);
    if (step == 0) break;
    if (step < 0 || errors.any) return invalid();
    switch (xmlTextReaderNodeType(reader.get())) {
      case XML_READER_TYPE_ELEMENT: {
        // The stack includes the root, so its size equals the nesting level of the new element:
        // with a depth limit of 3, a third level is accepted and a fourth refused. Exactly
        // limits.elements elements are accepted.
        if (++elements > limits.elements || stack.size() > limits.depth) return invalid();
        DavXmlNode node;
        node.name = std::string(local_name(xmlTextReaderConstName(reader.get())));
        node.name_attribute = name_attribute(reader.get());
        // A self-closing element produces no end event, so it is attached to its parent at once;
        // on the stack it would never be popped.
        if (xmlTextReaderIsEmptyElement(reader.get()) == 1) {
          stack.back().children.push_back(std::move(node));
        } else {
          stack.push_back(std::move(node));
        }
        after_tag = true;
        break;
      }
      case XML_READER_TYPE_END_ELEMENT: {
        if (stack.size() < 2) return invalid();
        // Moved out before pop_back destroys it; after the pop, back() is the parent. Children are
        // thus attached when they close, which keeps them in document order.
        DavXmlNode done = std::move(stack.back());
        stack.pop_back();
        stack.back().children.push_back(std::move(done));
        after_tag = true;
        break;
      }
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
        std::string_view text = as_view(xmlTextReaderConstValue(reader.get()));
        if (after_tag) {
          while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
        }
        stack.back().text.append(text);
        after_tag = false;
        break;
      }
      case XML_READER_TYPE_CDATA:
        // CDATA keeps its leading white space even directly after a tag.
        stack.back().text.append(as_view(xmlTextReaderConstValue(reader.get())));
        after_tag = false;
        break;
      case XML_READER_TYPE_ENTITY_REFERENCE:
      case XML_READER_TYPE_ENTITY:
        // Predefined entities and character references arrive as text, so ordinary escaped content
        // does not end up here.
        return error_new(code::dav_protocol, kXmlEntity);
      default:
        break;  // comments, processing instructions, the document type
    }
  }
  if (stack.size() != 1) return invalid();
  if (stack.front().children.empty()) return error_new(code::dav_protocol, kXmlEmpty);
  return std::move(stack.front());
}

namespace {

// Visits the tree in document order and also descends into matches, so an element nested in
// another of the same name is found too. The starting node itself is not tested.
void find_all(const DavXmlNode& node, std::string_view name, std::vector<const DavXmlNode*>& out) {
  for (const auto& child : node.children) {
    if (child.name == name) out.push_back(&child);
    find_all(child, name, out);
  }
}

void print(const DavXmlNode& node, std::ostream& out, int depth) {
  out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << "<" << node.name;
  if (node.name_attribute) out << " name=\"" << *node.name_attribute << "\"";
  out << "> \"" << node.text << "\"\n";
  for (const auto& child : node.children) print(child, out, depth + 1);
}

}  // namespace

void PrintTo(const DavXmlNode& node, std::ostream* out) {
  *out << "\n";
  print(node, *out, 0);
}

std::vector<const DavXmlNode*> dav_find_all(const DavXmlNode& node, std::string_view name) {
  std::vector<const DavXmlNode*> out;
  find_all(node, name, out);
  return out;
}

// Blank matches are passed over: an empty displayname followed by a filled one gives the second.
std::optional<std::string> dav_first_text(const DavXmlNode& node, std::string_view name) {
  for (const DavXmlNode* found : dav_find_all(node, name)) {
    const auto trimmed = trim_white_space(found->text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// Looks at direct children only, because properties such as current-user-principal contain hrefs
// of their own. A blank first href ends the search with nothing.
std::optional<std::string> dav_child_href(const DavXmlNode& response) {
  for (const auto& child : response.children) {
    if (child.name != "href") continue;
    const auto trimmed = trim_white_space(child.text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  return std::nullopt;
}

// The order of names is the order of preference: an earlier name wins even if a later one comes
// first in the document.
std::optional<std::string> dav_first_href_in(const DavXmlNode& node, const std::vector<std::string_view>& names) {
  for (std::string_view name : names) {
    for (const DavXmlNode* element : dav_find_all(node, name)) {
      if (auto href = dav_first_text(*element, "href")) return href;
    }
  }
  return std::nullopt;
}

// Takes at most one href per matching element; further hrefs inside the same element are ignored.
std::vector<std::string> dav_collect_hrefs(const std::vector<const DavXmlNode*>& nodes, std::string_view name) {
  std::vector<std::string> out;
  for (const DavXmlNode* node : nodes) {
    for (const DavXmlNode* element : dav_find_all(*node, name)) {
      if (auto href = dav_first_text(*element, "href")) out.push_back(std::move(*href));
    }
  }
  return out;
}

// Upper-cases ASCII letters so that callers can compare with "VEVENT" whatever case the server
// used; elements without a name attribute are skipped.
std::vector<std::string> dav_component_names(const std::vector<const DavXmlNode*>& elements) {
  std::vector<std::string> out;
  for (const DavXmlNode* element : elements) {
    if (!element->name_attribute) continue;
    std::string upper = *element->name_attribute;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    out.push_back(std::move(upper));
  }
  return out;
}

// Gathers the children of all matches into one list: two privilege elements holding read and write
// give "read", "write".
std::vector<std::string> dav_child_names(const DavXmlNode& node, std::string_view name) {
  std::vector<std::string> out;
  for (const DavXmlNode* element : dav_find_all(node, name)) {
    for (const auto& child : element->children) out.push_back(child.name);
  }
  return out;
}

// Works character by character in one pass, so the ampersand of an entity just written is not
// escaped again.
std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

namespace body {

std::string principal_propfind(bool calendars) {
  std::string out(kXmlDeclaration);
  out +=
      R"(<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:a="urn:ietf:params:xml:ns:carddav"><d:prop>)";
  out += calendars ? "<d:current-user-principal/><d:principal-URL/><c:calendar-home-set/>"
                   : "<d:current-user-principal/><d:principal-URL/><a:addressbook-home-set/>";
  out += "</d:prop></d:propfind>";
  return out;
}

// Asks for the properties dav_walk decides on: name, type, privileges, components and the ctag
// that marks a readable mountpoint.
std::string collection_propfind() {
  std::string out(kXmlDeclaration);
  out +=
      R"(<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:a="urn:ietf:params:xml:ns:carddav" xmlns:x=")";
  out += kCalendarServerNs;
  out +=
      R"("><d:prop><d:displayname/><d:resourcetype/><d:current-user-privilege-set/><c:supported-calendar-component-set/><x:getctag/></d:prop></d:propfind>)";
  return out;
}

std::string task_home_propfind() {
  std::string out(kXmlDeclaration);
  out += R"(<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:x=")";
  out += kCalendarServerNs;
  out += R"(" xmlns:i=")";
  out += kAppleIcalNs;
  out +=
      R"("><d:prop><d:displayname/><d:resourcetype/><d:current-user-privilege-set/><c:supported-calendar-component-set/><x:getctag/><i:calendar-color/></d:prop></d:propfind>)";
  return out;
}

// Asks for etags only; bodies are fetched separately. The bounds are inserted unescaped, so they
// must be plain iCalendar UTC times without markup characters.
std::string calendar_time_range_query(std::string_view start, std::string_view end) {
  std::string out(kXmlDeclaration);
  out +=
      R"(<c:calendar-query xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><d:getetag/></d:prop><c:filter><c:comp-filter name="VCALENDAR"><c:comp-filter name="VEVENT"><c:time-range start=")";
  out += start;
  out += R"(" end=")";
  out += end;
  out += R"("/></c:comp-filter></c:comp-filter></c:filter></c:calendar-query>)";
  return out;
}

// Each href is escaped because a URL may contain an ampersand, which would otherwise make the
// whole body malformed.
std::string multiget(bool calendars, const std::vector<std::string_view>& hrefs) {
  std::string out(kXmlDeclaration);
  out +=
      calendars
          ? R"(<c:calendar-multiget xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><d:getetag/><c:calendar-data/></d:prop>)"
          : R"(<a:addressbook-multiget xmlns:d="DAV:" xmlns:a="urn:ietf:params:xml:ns:carddav"><d:prop><d:getetag/><a:address-data/></d:prop>)";
  for (std::string_view href : hrefs) {
    out += "<d:href>";
    out += xml_escape(href);
    out += "</d:href>";
  }
  out += calendars ? "</c:calendar-multiget>" : "</a:addressbook-multiget>";
  return out;
}

}  // namespace body

}  // namespace mervok::dav
