/*
 * Checks the WebDAV XML reader on fixed texts: which spellings give the same tree, which documents
 * are refused and with which message, where the size limits fall, and that parsing opens no
 * connection. The helpers node and root_of build the expected DavXmlNode trees, which are compared
 * with the parsed ones as whole values. The last tests run the search functions over a parsed tree
 * and pass the request bodies back through the parser.
 */
#include "engine/dav/dav_xml.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace mervok::dav {
namespace {

DavXmlNode node(std::string name, std::string text = "", std::vector<DavXmlNode> children = {},
                std::optional<std::string> name_attribute = std::nullopt) {
  return DavXmlNode{std::move(name), std::move(text), std::move(children), std::move(name_attribute)};
}

// The parser returns a nameless node that holds the document element as its child, so an expected
// tree needs this extra level before it can equal a parsed one.
DavXmlNode root_of(DavXmlNode top) { return node("", "", {std::move(top)}); }

TEST(DavXml, PrefixesDefaultNamespaceAndNoPrefixGiveOneTree) {
  // White space between elements leaves no text, as the indented second form shows, while the
  // blank after the quoted etag must survive. The byte order mark, DOCTYPE, comment and processing
  // instruction leave nothing in the tree.
  const DavXmlNode want =
      root_of(node("multistatus", "", {node("response", "", {node("href", "/cal/a.ics"), node("getetag", "\"1\" ")})}));
  for (
      std::string_view text : {
          R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:"><D:response><D:href>/cal/a.ics</D:href><D:getetag>"1" </D:getetag></D:response></D:multistatus>)",
          R"(<multistatus xmlns="DAV:"><response>
                <href>/cal/a.ics</href><getetag>"1" </getetag></response></multistatus>)",
          "\xEF\xBB\xBF<multistatus><response><href>/cal/a.ics</href><getetag>\"1\" "
          "</getetag></response></multistatus>",
          R"(<!DOCTYPE multistatus><!-- c --><?pi x?><d:multistatus xmlns:d="DAV:"><d:response><d:href><![CDATA[/cal/a.ics]]></d:href><d:getetag>&quot;1&quot; </d:getetag></d:response></d:multistatus>)",
      }) {
    auto parsed = parse_dav_xml(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, want) << text;
  }
}

TEST(DavXml, TextsEntitiesAndComponents) {
  auto parsed =
      parse_dav_xml(R"(<r><t>AT&amp;T &#233;&#xE9;</t><comp name="VEVENT"/><comp name="vtodo"></comp><comp/></r>)");
  ASSERT_TRUE(parsed.has_value());
  const auto& r = parsed->children.at(0);
  // Decimal 233 and hexadecimal E9 name the same character, so both references must give é.
  EXPECT_EQ(r.children.at(0).text, "AT&T éé");
  EXPECT_EQ(r.children.at(1), node("comp", "", {}, "VEVENT"));
  // Names come back in upper case, and a comp without a name attribute is left out: three
  // elements, two names.
  EXPECT_EQ(dav_component_names(dav_find_all(*parsed, "comp")), (std::vector<std::string>{"VEVENT", "VTODO"}));
}

TEST(DavXml, Refusals) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // A reference to a declared entity is refused just like one to an undeclared name. In the nested
  // case a has ten characters and each later entity repeats the one before it ten times, so i
  // would reach a billion characters if it were expanded.
  const Case cases[] = {
      {"<r>&nbsp;</r>", kXmlEntity},
      {R"(<!DOCTYPE r [<!ENTITY a "x">]><r>&a;</r>)", kXmlEntity},
      {R"(<!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;"><!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;"><!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;"><!ENTITY i "&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;">]><r>&i;</r>)",
       kXmlEntity},
      {"<r><a></r>", kXmlInvalid},
      {"<r>a & b</r>", kXmlInvalid},
      {"<r>", kXmlInvalid},
      {"not xml", kXmlInvalid},
      {"", kXmlInvalid},
      {"<?xml version=\"1.0\"?>", kXmlInvalid},
  };
  for (const Case& c : cases) {
    auto parsed = parse_dav_xml(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    // Both kinds of refusal share this code; only the message tells them apart.
    EXPECT_EQ(parsed.error().code, code::dav_protocol);
    EXPECT_EQ(parsed.error().message, c.message) << c.text;
  }
}

TEST(DavXml, DepthAndElementCountAreCapped) {
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += "<a>";
  for (int i = 0; i < 20; ++i) deep += "</a>";
  DavXmlLimits limits;
  limits.depth = 10;
  EXPECT_EQ(parse_dav_xml(deep, limits).error().message, kXmlInvalid);
  // Twenty nested elements pass a limit of exactly twenty, so the limit is inclusive and the
  // nameless top node does not count.
  limits.depth = 20;
  EXPECT_TRUE(parse_dav_xml(deep, limits).has_value());

  std::string wide = "<r>";
  for (int i = 0; i < 100; ++i) wide += "<e/>";
  wide += "</r>";
  // The enclosing r counts too, which makes 101 elements: a limit of 100 is one too few.
  limits.elements = 100;
  EXPECT_EQ(parse_dav_xml(wide, limits).error().message, kXmlInvalid);
  limits.elements = 101;
  EXPECT_TRUE(parse_dav_xml(wide, limits).has_value());
}

// A listener on loopback that counts the connections it gets.
class Listener {
 public:
  // Port 0 lets the system pick a free port, which port() then reports. In non-blocking mode
  // accept returns at once with an error when no connection waits; a blocking one would hang the
  // test that expects none.
  Listener() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) { acceptor_.non_blocking(true); }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // A connection made earlier waits in the listen queue, so it is still found when this is called
  // after the parsing.
  bool contacted() {
    boost::system::error_code error;
    boost::asio::ip::tcp::socket socket(io_);
    acceptor_.accept(socket, error);
    return !error;
  }

 private:
  // Declared before the acceptor, which is built on it and has to be destroyed first.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

TEST(DavXml, NoExternalEntityOrDtdIsEverFetched) {
  Listener listener;
  const std::string address = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x";
  const std::string texts[] = {
      "<!DOCTYPE r SYSTEM \"" + address + "\"><r>x</r>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + address + "\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + address + "\"> %p;]><r>x</r>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><r>&e;</r>",
      "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + address + "\"/></r>",
  };
  for (const auto& text : texts) {
    auto parsed = parse_dav_xml(text);
    if (parsed) {
      // Whatever was read, nothing came from outside the text.
      EXPECT_EQ(dav_find_all(*parsed, "r").size(), 1u) << text;
      EXPECT_EQ(parsed->children.at(0).text.find("localhost"), std::string::npos);
    } else {
      EXPECT_EQ(parsed.error().code, code::dav_protocol);
    }
  }
  EXPECT_FALSE(listener.contacted());
}

TEST(DavXml, SearchFunctions) {
  auto parsed = parse_dav_xml(
      R"(<m><response><href> </href><href>/late</href><propstat><prop><current-user-principal><href>  </href></current-user-principal><principal-URL><href>/p/</href></principal-URL><calendar-home-set><href>/h1/</href><href>/h2/</href></calendar-home-set><calendar-home-set><href>/h3/</href></calendar-home-set></prop></propstat></response></m>)");
  ASSERT_TRUE(parsed.has_value());
  const auto responses = dav_find_all(*parsed, "response");
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(dav_child_href(*responses[0]), std::nullopt);  // the first href child is empty
  // The blank href under current-user-principal is passed over, and the next name in the list
  // supplies /p/.
  EXPECT_EQ(dav_first_href_in(*parsed, {"current-user-principal", "principal-URL"}), "/p/");
  // Each calendar-home-set gives only its first href, which leaves out /h2/.
  EXPECT_EQ(dav_collect_hrefs(responses, "calendar-home-set"), (std::vector<std::string>{"/h1/", "/h3/"}));
  // Unlike dav_child_href, this search goes on past blank elements until it finds text.
  EXPECT_EQ(dav_first_text(*parsed, "href"), "/late");
}

TEST(DavXml, RequestBodies) {
  // These byte counts pin the two bodies, so an edit that changes their length must change the
  // numbers as well.
  EXPECT_EQ(body::collection_propfind().size(), 329u);
  EXPECT_EQ(body::task_home_propfind().size(), 343u);
  EXPECT_EQ(
      body::multiget(true, {"/a&b", "/c"}),
      R"(<?xml version="1.0" encoding="utf-8"?><c:calendar-multiget xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><d:getetag/><c:calendar-data/></d:prop><d:href>/a&amp;b</d:href><d:href>/c</d:href></c:calendar-multiget>)");
  // The quotes and angle brackets in the last href would make that body unparsable if they went in
  // unescaped.
  for (const std::string& text : {body::collection_propfind(), body::task_home_propfind(),
                                  body::principal_propfind(true), body::principal_propfind(false),
                                  body::calendar_time_range_query("a", "b"), body::multiget(false, {"/x'\"<>"})}) {
    EXPECT_TRUE(parse_dav_xml(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace mervok::dav
