/*
 * Brings the tasks cache of one account in line with its server, then builds the display snapshot
 * from that cache. Control runs from dav_tasks_sync through discover, which makes fresh list
 * states, to read_list, which updates cache.resources for each list that unchanged does not let
 * pass. Until the last list is handled, cache.lists still holds the states of the previous run,
 * because unchanged compares against them. The cache reaches disk only in the save at the end, so
 * a failed discovery or an auth_failed leaves the stored file as it was.
 */
#include "engine/dav_tasks/task_sync.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "engine/dav/content_lines.hpp"
#include "engine/dav/dav_walk.hpp"
#include "engine/dav/dav_xml.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace mervok::dav {

namespace {

bool contains(const std::vector<std::string>& names, std::string_view wanted) {
  return std::find(names.begin(), names.end(), wanted) != names.end();
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "#RRGGBB" or "#RRGGBBAA" gives "#RRGGBB" as written; anything else none.
std::optional<std::string> list_colour(const DavXmlNode& response) {
  auto text = dav_first_text(response, "calendar-color");
  if (!text) return std::nullopt;
  const std::string_view colour = trim_white_space(*text);
  if ((colour.size() != 7 && colour.size() != 9) || colour.front() != '#') return std::nullopt;
  if (!std::all_of(colour.begin() + 1, colour.end(), is_hex)) return std::nullopt;
  return std::string(colour.substr(0, 7));
}

// The pointer refers into the given vector, so it holds only while that vector is unchanged. Null
// means the list was not known in the previous run.
const TaskListState* loaded_list(const std::vector<TaskListState>& lists, std::string_view id) {
  for (const auto& list : lists) {
    if (list.id == id) return &list;
  }
  return nullptr;
}

// The lists of the account's calendar homes, in discovery order.
Task<Result<std::vector<TaskListState>>> discover(DavClient& client, const std::string& account_id,
                                                  const std::vector<TaskListState>& loaded) {
  auto homes = co_await dav_homes(client, "calendar-home-set", std::string(body::kTaskPrincipal));
  if (!homes) co_return homes.error();
  std::vector<TaskListState> out;
  const std::string home_body = body::task_home_propfind();
  for (const auto& home : *homes) {
    auto home_url = resolve_dav_href(client, home);
    if (!home_url) co_return home_url.error();
    auto responses = co_await dav_propfind(client, *home_url, "1", home_body);
    if (!responses) co_return responses.error();
    const std::string home_path = dav_decoded_path(*home_url);
    for (const DavXmlNode& response : *responses) {
      auto href = dav_child_href(response);
      // A response without an href is skipped, while an href that cannot be resolved ends the
      // whole discovery.
      if (!href) continue;
      auto url = resolve_dav_href(client, *href);
      if (!url) co_return url.error();
      // A depth 1 PROPFIND also answers for the home itself, which is not one of its lists.
      // Decoded paths are compared, so a different percent-encoding of the same path still
      // matches.
      if (dav_decoded_path(*url) == home_path) continue;
      if (!contains(dav_child_names(response, "resourcetype"), "calendar")) continue;
      const auto components = dav_component_names(dav_find_all(response, "comp"));
      if (!contains(components, "VTODO")) continue;

      TaskListState list;
      list.url = std::string(url->buffer());
      // The id is derived from the account and the URL. It is what links a list to its state of
      // the previous run, so changing this format would make every stored list look new.
      list.id = stable_id(fmt::format("{}\nvtodo|{}", account_id, list.url));
      // Two homes may announce the same collection; the first one met is kept.
      if (std::any_of(out.begin(), out.end(), [&list](const TaskListState& l) { return l.id == list.id; })) continue;
      list.name = dav_first_text(response, "displayname").value_or(dav_path_name(*url));
      list.color = list_colour(response);
      const auto privileges = dav_child_names(response, "privilege");
      // One of the three privileges is enough to write. A response that names none of them, or
      // reports no privileges at all, gives a read-only list.
      list.read_only =
          !(contains(privileges, "all") || contains(privileges, "write") || contains(privileges, "write-content"));
      list.mixed = contains(components, "VEVENT");
      list.ctag = dav_first_text(response, "getctag");
      // Only the last sync time and error are carried over. The ctag stays the one just announced,
      // so that unchanged can compare it with the stored one.
      if (const TaskListState* before = loaded_list(loaded, list.id)) {
        list.last_sync = before->last_sync;
        list.error = before->error;
      }
      out.push_back(std::move(list));
    }
  }
  co_return out;
}

// Puts responses back under one root, so that the PROPFIND answer has the shape dav_list_resources
// also gets from the parsed REPORT.
DavXmlNode multistatus_of(std::vector<DavXmlNode> responses) {
  DavXmlNode node;
  node.name = "multistatus";
  node.children = std::move(responses);
  return node;
}

Task<Result<std::vector<ListedResource>>> list_members(DavClient& client, const TaskListState& list,
                                                       boost::urls::url_view url) {
  // A collection that also takes events is queried with a REPORT, and one without them by a plain
  // PROPFIND of its members.
  if (list.mixed) {
    auto answer = co_await dav_request(client, "REPORT", url, std::string("1"), std::string(body::kTaskObjects));
    if (!answer) co_return answer.error();
    auto root = parse_dav_xml(*answer);
    if (!root) co_return root.error();
    co_return dav_list_resources(client, *root, url, false);
  }
  auto responses = co_await dav_propfind(client, url, "1", std::string(body::kAddressBookMembers));
  if (!responses) co_return responses.error();
  co_return dav_list_resources(client, multistatus_of(std::move(*responses)), url, false);
}

// Reads one list into the cache; its failure is the list's (auth_failed ends the command).
Task<Status> read_list(DavClient& client, const TaskListState& list, TaskCache& cache) {
  auto url = resolve_dav_href(client, list.url);
  if (!url) co_return url.error();
  auto listed = co_await list_members(client, list, *url);
  if (!listed) co_return listed.error();

  std::vector<ListedResource> changed;
  for (const auto& resource : *listed) {
    if (task_changed(cache, resource)) changed.push_back(resource);
  }
  if (!changed.empty()) {
    auto fetched = co_await dav_multiget(client, list.url, changed, DavKind::calendars);
    if (!fetched) co_return fetched.error();
    std::size_t found = 0;
    for (const auto& resource : changed) {
      auto got = fetched->find(resource.url);
      if (got == fetched->end()) continue;
      ++found;
      if (ascii_upper(got->second.data).find("BEGIN:VTODO") == std::string::npos) continue;
      CachedResource entry;
      entry.collection_url = list.url;
      entry.resource_url = resource.url;
      // The etag that came with the body is preferred, since it describes that very body; the
      // listed one serves when the multiget gave none.
      entry.etag = got->second.etag.empty() ? resource.etag : got->second.etag;
      entry.body = std::move(got->second.data);
      cache.resources.insert_or_assign(resource.url, std::move(entry));
    }
    // A partial answer is accepted, but none at all is a failure: with 3 changed resources, 1
    // returned passes and 0 returned gives an error that counts 3. Returning here also skips the
    // removal below.
    if (found == 0) {
      co_return error_new(code::dav_incomplete,
                          fmt::format("{} tâche(s) annoncée(s) mais illisible(s).", changed.size()));
    }
  }

  // The views point into *listed, which must stay untouched until the removal is done.
  std::set<std::string_view> urls;
  for (const auto& resource : *listed) urls.insert(resource.url);
  // The collection test matters because the cache holds the resources of every list: without it,
  // reading one list would drop the tasks of the others.
  std::erase_if(cache.resources, [&list, &urls](const auto& entry) {
    return entry.second.collection_url == list.url && urls.count(entry.first) == 0;
  });
  co_return Status{};
}

// A list is skipped only if the server gave a ctag equal to the stored one and the previous run
// left a sync time and no error. With "7" stored, an announced "7" skips and "8" reads; a list
// without a ctag is read each time.
bool unchanged(const TaskListState& list, const std::vector<TaskListState>& loaded, bool force) {
  if (force || !list.ctag) return false;
  const TaskListState* before = loaded_list(loaded, list.id);
  return before != nullptr && before->ctag == list.ctag && before->last_sync && !before->error;
}

}  // namespace

bool task_changed(const TaskCache& cache, const ListedResource& listed) {
  if (listed.etag.empty()) return true;
  auto found = cache.resources.find(listed.url);
  return found == cache.resources.end() || found->second.etag != listed.etag;
}

Task<Result<TaskSnapshot>> dav_tasks_sync(const std::filesystem::path& dav_dir, const TaskAccount& account, bool force,
                                          TaskSyncStats* stats) {
  auto loaded = task_cache_load(dav_dir, account.account_id);
  if (!loaded) co_return loaded.error();
  TaskCache cache = std::move(*loaded);
  auto made = dav_client_new(account.base_url, account.user, account.password, account.client);
  if (!made) co_return made.error();
  DavClient client = std::move(*made);
  // Holds the client by reference and reads its counters when called, so it must run after the
  // last request on each way out.
  const auto report = [&client, stats] {
    if (stats != nullptr) stats->http = client.http().stats();
  };

  auto discovered = co_await discover(client, account.account_id, cache.lists);
  if (!discovered) {
    report();
    co_return discovered.error();
  }
  std::vector<TaskListState> lists = std::move(*discovered);
  cache.discovered = true;
  std::set<std::string_view> urls;
  for (const auto& list : lists) urls.insert(list.url);
  // Drops the cached tasks of collections that discovery no longer returned. A failed discovery
  // has already left the method, so it cannot empty the cache here.
  std::erase_if(cache.resources, [&urls](const auto& entry) { return urls.count(entry.second.collection_url) == 0; });

  std::vector<std::string> errors;
  for (auto& list : lists) {
    if (!unchanged(list, cache.lists, force)) {
      auto read = co_await read_list(client, list, cache);
      if (!read) {
        // The other lists use the same credentials, so going on would not help.
        if (read.error().code == code::auth_failed) {
          report();
          co_return read.error();
        }
        errors.push_back(fmt::format("{} : {}", list.name, read.error().message));
        list.error = read.error().message;
        // With the ctag cleared and the error recorded, the next run cannot take this list for
        // unchanged and reads it again. Its last_sync stays that of the last success.
        list.ctag.reset();
        continue;
      }
    }
    // Also reached by a skipped list: an equal ctag confirms that the cached content is current.
    list.last_sync = rfc3339_utc_now();
    list.error.reset();
  }
  report();

  cache.lists = std::move(lists);
  // The account's sync time moves only when no list failed; otherwise the earlier value stays,
  // while the lists that succeeded are still saved.
  if (errors.empty()) cache.synced_at = rfc3339_utc_now();
  if (auto saved = task_cache_save(dav_dir, account.account_id, cache); !saved) co_return saved.error();
  co_return task_snapshot_build(account.account_id, cache, std::move(errors), *account.local_zone);
}

}  // namespace mervok::dav
