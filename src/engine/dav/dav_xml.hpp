#pragma once
// The XML a DAV server answers, read into a small element tree matched by local names only
// (namespaces and prefixes play no part), and the fixed request bodies we send.
//
// The reader is libxml2's xmlTextReader without entity substitution and without loading any
// DTD, with network access off and a process-wide entity loader that refuses every address.
// An entity other than the five predefined ones and character references stops the read at
// its first reference, so no expansion (a "billion laughs" answer) and no SYSTEM or parameter
// entity is ever loaded. Nesting depth and the number of elements are capped.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace mervok::dav {

struct DavXmlNode {
  std::string name;  // local name: after the last ":" of the qualified name
  std::string text;  // character data directly inside, text runs and CDATA in order
  std::vector<DavXmlNode> children;
  std::optional<std::string> name_attribute;  // the first attribute whose local name is "name"

  friend bool operator==(const DavXmlNode&, const DavXmlNode&) = default;
};

void PrintTo(const DavXmlNode& node, std::ostream* out);

struct DavXmlLimits {
  std::size_t depth = 128;         // DAV answers nest about ten deep
  std::size_t elements = 2000000;  // a 32 MiB multistatus of small cards stays far below
};

inline constexpr std::string_view kXmlInvalid = "La réponse XML du serveur DAV est invalide.";
inline constexpr std::string_view kXmlEntity = "La réponse XML du serveur DAV contient une entité inconnue.";
inline constexpr std::string_view kXmlEmpty = "Le serveur DAV a renvoyé une réponse XML vide.";

// A root node (empty name) holding the document's top-level element.
Result<DavXmlNode> parse_dav_xml(std::string_view answer, const DavXmlLimits& limits = {});

// Every descendant (not the node itself) named exactly `name`, depth first in document order.
std::vector<const DavXmlNode*> dav_find_all(const DavXmlNode& node, std::string_view name);
// The first of dav_find_all whose text, trimmed of Unicode white space, is not empty.
std::optional<std::string> dav_first_text(const DavXmlNode& node, std::string_view name);
// The first direct child named "href", trimmed; none when absent or empty.
std::optional<std::string> dav_child_href(const DavXmlNode& response);
// For each name in order, the first href text found under an element of that name.
std::optional<std::string> dav_first_href_in(const DavXmlNode& node, const std::vector<std::string_view>& names);
// For each node, for each element of that name, its first href text.
std::vector<std::string> dav_collect_hrefs(const std::vector<const DavXmlNode*>& nodes, std::string_view name);
// The name attributes, upper-cased (ASCII), of the elements that have one.
std::vector<std::string> dav_component_names(const std::vector<const DavXmlNode*>& elements);
// The local names of the children of every element of that name under node.
std::vector<std::string> dav_child_names(const DavXmlNode& node, std::string_view name);

// The text with &, <, >, ' and " as predefined entities.
std::string xml_escape(std::string_view text);

namespace body {
inline constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";
inline constexpr std::string_view kCalendarServerNs = "http://calendarserver.org/ns/";
inline constexpr std::string_view kAppleIcalNs = "http://apple.com/ns/ical/";

std::string principal_propfind(bool calendars);
std::string collection_propfind();
std::string task_home_propfind();
std::string calendar_time_range_query(std::string_view start, std::string_view end);
inline constexpr std::string_view kCalendarMembers =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/><d:getetag/></d:prop></d:propfind>)";
inline constexpr std::string_view kAddressBookMembers =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/><d:getetag/><d:getcontenttype/></d:prop></d:propfind>)";
inline constexpr std::string_view kTaskPrincipal =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><d:current-user-principal/><d:principal-URL/><c:calendar-home-set/></d:prop></d:propfind>)";
inline constexpr std::string_view kTaskObjects =
    R"(<?xml version="1.0" encoding="utf-8"?><c:calendar-query xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><d:getetag/></d:prop><c:filter><c:comp-filter name="VCALENDAR"><c:comp-filter name="VTODO"/></c:comp-filter></c:filter></c:calendar-query>)";
// The multiget of one batch: the hrefs (already trimmed) escaped and concatenated.
std::string multiget(bool calendars, const std::vector<std::string_view>& hrefs);
}  // namespace body

}  // namespace mervok::dav
