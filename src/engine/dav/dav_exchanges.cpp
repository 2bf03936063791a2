#include "engine/dav/dav_exchanges.hpp"

#include <set>

#include <boost/url/parse.hpp>

#include "engine/dav/content_lines.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

bool contains(const std::vector<std::string>& names, std::string_view wanted) {
  for (const auto& name : names) {
    if (name == wanted) return true;
  }
  return false;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

DavXmlNode multistatus_of(std::vector<DavXmlNode> responses) {
  DavXmlNode node;
  node.name = "multistatus";
  node.children = std::move(responses);
  return node;
}

}  // namespace

Task<Result<std::vector<DavXmlNode>>> dav_propfind(DavClient& client, boost::urls::url_view url, std::string depth,
                                                   std::string body) {
  auto answer = co_await dav_request(client, "PROPFIND", url, std::move(depth), std::move(body));
  if (!answer) co_return answer.error();
  auto root = parse_dav_xml(*answer);
  if (!root) co_return root.error();
  std::vector<DavXmlNode> out;
  for (const DavXmlNode* response : dav_find_all(*root, "response")) out.push_back(*response);
  if (out.empty()) co_return error_new(code::dav_protocol, kDavNoResource);
  co_return out;
}

Result<std::vector<ListedResource>> dav_list_resources(const DavClient& client, const DavXmlNode& node,
                                                       boost::urls::url_view collection, bool address_book) {
  std::vector<ListedResource> out;
  std::set<std::string> taken;
  const std::string collection_path = dav_decoded_path(collection);
  for (const DavXmlNode* response : dav_find_all(node, "response")) {
    auto href = dav_child_href(*response);
    if (!href) continue;
    auto url = resolve_dav_href(client, *href);
    if (!url) return url.error();
    std::string path = dav_decoded_path(*url);
    if (path == collection_path) continue;
    if (!taken.insert(path).second) continue;
    const auto types = dav_child_names(*response, "resourcetype");
    if (contains(types, "calendar") || contains(types, "addressbook") || contains(types, "collection")) continue;
    if (href->ends_with('/')) continue;
    const auto statuses = dav_find_all(*response, "status");
    if (!statuses.empty()) {
      bool ok = false;
      for (const DavXmlNode* status : statuses) ok = ok || status->text.find(" 200") != std::string::npos;
      if (!ok) continue;
    }
    if (address_book) {
      const std::string type = lower_ascii(dav_first_text(*response, "getcontenttype").value_or(""));
      const bool card = type.find("vcard") != std::string::npos || type.find("text/directory") != std::string::npos ||
                        (type.empty() && lower_ascii(dav_decoded_path(*url)).ends_with(".vcf"));
      if (!card) continue;
    }
    out.push_back(ListedResource{std::string(url->buffer()), *href, dav_first_text(*response, "getetag").value_or("")});
  }
  return out;
}

Task<Result<ListedCards>> dav_list_cards(DavClient& client, std::string_view book_url) {
  auto book = resolve_dav_href(client, book_url);
  if (!book) co_return book.error();
  auto responses = co_await dav_propfind(client, *book, "1", std::string(body::kAddressBookMembers));
  if (!responses) co_return responses.error();
  const DavXmlNode node = multistatus_of(std::move(*responses));
  auto listed = dav_list_resources(client, node, *book, true);
  if (!listed) co_return listed.error();

  const std::string book_path = dav_decoded_path(*book);
  std::uint64_t members = 0;
  for (const DavXmlNode& response : node.children) {
    const auto types = dav_child_names(response, "resourcetype");
    if (contains(types, "addressbook") || contains(types, "collection")) continue;
    auto href = dav_child_href(response);
    if (!href) continue;
    auto url = resolve_dav_href(client, *href);
    if (!url || dav_decoded_path(*url) == book_path) continue;
    ++members;
  }
  ListedCards out;
  out.ignored = members > listed->size() ? members - listed->size() : 0;
  out.cards = std::move(*listed);
  co_return out;
}

Task<Result<std::map<std::string, DavFetched>>> dav_multiget(DavClient& client, std::string_view collection_url,
                                                             const std::vector<ListedResource>& resources,
                                                             DavKind kind) {
  const bool calendars = kind == DavKind::calendars;
  std::map<std::string, const ListedResource*> by_path;
  for (const auto& resource : resources) {
    auto url = boost::urls::parse_uri(resource.url);
    if (!url) continue;
    by_path[dav_decoded_path(*url)] = &resource;
  }
  auto collection = resolve_dav_href(client, collection_url);
  if (!collection) co_return collection.error();

  std::map<std::string, DavFetched> out;
  const std::string_view data_name = calendars ? "calendar-data" : "address-data";
  const std::string_view marker = calendars ? "BEGIN:VCALENDAR" : "BEGIN:VCARD";
  for (std::size_t at = 0; at < resources.size(); at += kMultigetBatch) {
    std::vector<std::string_view> hrefs;
    for (std::size_t i = at; i < resources.size() && i < at + kMultigetBatch; ++i) {
      hrefs.push_back(trim_white_space(resources[i].href));
    }
    auto answer =
        co_await dav_request(client, "REPORT", *collection, std::string("1"), body::multiget(calendars, hrefs));
    if (!answer) co_return answer.error();
    auto root = parse_dav_xml(*answer);
    if (!root) co_return root.error();
    for (const DavXmlNode* response : dav_find_all(*root, "response")) {
      auto href = dav_child_href(*response);
      if (!href) continue;
      auto url = resolve_dav_href(client, *href);
      if (!url) continue;
      auto indexed = by_path.find(dav_decoded_path(*url));
      if (indexed == by_path.end()) continue;
      for (const DavXmlNode* data : dav_find_all(*response, data_name)) {
        if (ascii_upper(data->text).find(marker) == std::string::npos) continue;
        out[indexed->second->url] = DavFetched{dav_first_text(*response, "getetag").value_or(""), data->text};
        break;
      }
    }
  }
  co_return out;
}

std::string dav_printable_etag(std::optional<std::string_view> header) {
  if (!header) return {};
  for (char c : *header) {
    const auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7E)) return {};
  }
  return std::string(*header);
}

Task<std::optional<DavFetched>> dav_get_card(DavClient& client, std::string_view card_url) {
  auto url = resolve_dav_href(client, card_url);
  if (!url) co_return std::nullopt;
  std::vector<std::pair<std::string, std::string>> headers{{"Accept", "text/vcard, text/x-vcard, text/directory"}};
  auto sent = co_await dav_send(client, "GET", *url, std::move(headers), std::string());
  if (!sent || sent->status() < 200 || sent->status() > 299) co_return std::nullopt;
  const std::string etag = dav_printable_etag(sent->header("ETag"));
  auto body = co_await sent->read_body();
  if (!body) co_return std::nullopt;
  std::string text = utf8_make_valid(*body);
  if (ascii_upper(text).find("BEGIN:VCARD") == std::string::npos) co_return std::nullopt;
  co_return DavFetched{etag, std::move(text)};
}

}  // namespace mervok::dav
