/*
 * Creates, changes and deletes single tasks on the server and mirrors the outcome in the tasks
 * cache. dav_task_write_read turns JSON into a DavTaskWrite and dav_task_validate checks one.
 * dav_task_save and dav_task_delete load the cache, check the list and the cached entry before any
 * request, then send one conditional request through task_write_request. When the server reports
 * another version, task_reread_after_refusal refreshes the cached entry and answers with an error.
 * Each save of the cache here also clears the list's ctag, so the next synchronisation reads that
 * list again.
 */
#include "engine/dav_tasks/task_write.hpp"

#include <array>

#include <fmt/format.h>
#include <boost/json/object.hpp>
#include <boost/url/parse.hpp>

#include "engine/dav_tasks/task_error.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace mervok::dav {

namespace {

// The order is part of the input format: an array is matched to these names by position, so its
// fourth element becomes the title. Reordering the names would silently change the meaning of
// arrays.
constexpr std::array<std::string_view, 8> kWriteKeys{"listId", "resourceId", "etag",      "title",
                                                     "notes",  "due",        "dueAllDay", "completed"};

// Stops at the first field that fails and returns its error. Only listId and title are required; a
// missing dueAllDay counts as true and a missing completed as false. Whether resourceId is present
// later decides between an update and a creation.
JsonResult<DavTaskWrite> read_write_object(const boost::json::object& o) {
  DavTaskWrite w;
  auto list_id = json_required<std::string>(o, "listId");
  if (!list_id) return list_id.error();
  w.list_id = std::move(*list_id);
  auto resource_id = json_optional<std::string>(o, "resourceId");
  if (!resource_id) return resource_id.error();
  w.resource_id = std::move(*resource_id);
  auto etag = json_optional<std::string>(o, "etag");
  if (!etag) return etag.error();
  w.etag = std::move(*etag);
  auto title = json_required<std::string>(o, "title");
  if (!title) return title.error();
  w.title = std::move(*title);
  auto notes = json_or<std::string>(o, "notes", "");
  if (!notes) return notes.error();
  w.notes = std::move(*notes);
  auto due = json_optional<std::string>(o, "due");
  if (!due) return due.error();
  w.due = std::move(*due);
  auto all_day = json_or<bool>(o, "dueAllDay", true);
  if (!all_day) return all_day.error();
  w.due_all_day = *all_day;
  auto completed = json_or<bool>(o, "completed", false);
  if (!completed) return completed.error();
  w.completed = *completed;
  return w;
}

// An entry cached under another list counts as absent, so the read-only check made on the given
// list also covers the resource. The pointer refers into the cache and must not be used once that
// entry is replaced or erased.
const CachedResource* entry_of(const TaskCache& cache, const std::string& url, const TaskListState& list) {
  auto found = cache.resources.find(url);
  if (found == cache.resources.end() || found->second.collection_url != list.url) return nullptr;
  return &found->second;
}

bool holds_task(std::string_view body) { return ascii_upper(body).find("BEGIN:VTODO") != std::string::npos; }

Result<std::string> resolved_text(const DavClient& client, std::string_view href) {
  auto url = resolve_dav_href(client, href);
  if (!url) return url.error();
  return text_value(std::string(url->buffer()));
}

// The list's collection tag cleared and the cache saved.
Status forget_and_save(const std::filesystem::path& dav_dir, std::string_view account_id, TaskCache& cache,
                       std::string_view list_id) {
  // dav_tasks_sync skips a list only when the stored and announced ctags are equal, and an empty
  // one equals no announced ctag.
  task_list_forget_ctag(cache.lists, list_id);
  return task_cache_save(dav_dir, account_id, cache);
}

}  // namespace

Result<std::string> task_new_url(std::string_view list_url, std::string_view uid) {
  const auto invalid = [] { return error_new(code::invalid_configuration, kTaskListUrlInvalid); };
  auto parsed = boost::urls::parse_absolute_uri(list_url);
  if (!parsed) return invalid();
  boost::urls::url base(*parsed);
  // Resolving a relative reference replaces the last path segment unless the base ends in a slash.
  // For the list path "/cal/tasks" and the uid "u1", the slash gives "/cal/tasks/u1.ics"; without
  // it the result would be "/cal/u1.ics", outside the list.
  if (base.encoded_path().empty() || !base.encoded_path().ends_with('/')) {
    base.set_encoded_path(std::string(base.encoded_path()) + "/");
  }
  const std::string name = std::string(uid) + ".ics";  // the view below points into it
  auto reference = boost::urls::parse_relative_ref(name);
  if (!reference) return invalid();
  boost::urls::url out;
  if (!boost::urls::resolve(base, *reference, out)) return invalid();
  return text_value(std::string(out.buffer()));
}

JsonResult<DavTaskWrite> dav_task_write_read(const boost::json::value& v) {
  if (v.is_array()) {
    boost::json::object o;
    const auto& array = v.get_array();
    // Surplus elements are ignored, and a shorter array leaves the later keys out, so they are
    // handled like fields missing from an object.
    for (std::size_t i = 0; i < array.size() && i < kWriteKeys.size(); ++i) o.emplace(kWriteKeys[i], array[i]);
    return read_write_object(o);
  }
  return json_as_record(v, read_write_object);
}

// Changes its argument: a due of white space alone becomes no due, which must happen before the
// test below would try to parse it. A title needs some visible text, but its length is counted
// with the surrounding white space, and both limits go by utf8_length, not by bytes.
Status dav_task_validate(DavTaskWrite& write) {
  if (write.due && trim_white_space(*write.due).empty()) write.due.reset();
  const bool valid = !trim_white_space(write.title).empty() && utf8_length(write.title) <= kTaskTitleMax &&
                     utf8_length(write.notes) <= kTaskNotesMax &&
                     (!write.due || vtodo_due_parse(*write.due, write.due_all_day));
  if (!valid) return task_error(code::invalid_task);
  return {};
}

// Returns a copy, so the caller's list stays valid while the cache is changed. An unknown id and a
// read-only list give different errors.
Result<TaskListState> task_list_writable(const std::vector<TaskListState>& lists, std::string_view list_id) {
  for (const auto& list : lists) {
    if (list.id != list_id) continue;
    if (list.read_only) return task_error(code::read_only_task_list);
    return list;
  }
  return error_new(code::not_found, fmt::format("{} introuvable.", kTaskListNotFound));
}

void task_list_forget_ctag(std::vector<TaskListState>& lists, std::string_view list_id) {
  for (auto& list : lists) {
    if (list.id == list_id) list.ctag.reset();
  }
}

// Sends one write and returns its status without judging it, so that callers can treat 404 and 412
// in their own way before task_status_check. Redirects are the exception and become an error here.
Task<Result<TaskWriteAnswer>> task_write_request(DavClient& client, std::string method, std::string_view url,
                                                 std::optional<std::string_view> etag,
                                                 std::optional<std::string> body) {
  auto target = resolve_dav_href(client, url);
  if (!target) co_return target.error();
  std::vector<std::pair<std::string, std::string>> headers;
  // With an etag the write takes effect only on that version of the resource; without one it takes
  // effect only if nothing exists at the URL yet. In both cases a server that finds the condition
  // false answers 412 and changes nothing.
  if (etag) {
    headers.emplace_back("If-Match", std::string(*etag));
  } else {
    headers.emplace_back("If-None-Match", "*");
  }
  if (body) headers.emplace_back("Content-Type", "text/calendar; charset=utf-8");
  auto sent = co_await dav_send(client, std::move(method), *target, std::move(headers), std::move(body).value_or(""));
  if (!sent) co_return sent.error();
  const unsigned status = sent->status();
  if (status >= 300 && status <= 399) co_return error_new(code::dav_redirect_refused, kDavRedirect);
  co_return TaskWriteAnswer{status, dav_printable_etag(sent->header("ETag"))};
}

// Of the success codes only these three count; any other status not named here, such as 202, ends
// as dav_http. A 412 from a creation arrives here and becomes task_conflict, whereas updates and
// deletions handle theirs before calling.
Status task_status_check(unsigned status) {
  if (status == 200 || status == 201 || status == 204) return {};
  if (status == 401) return error_new(code::auth_failed, kDavAuthFailed);
  if (status == 403 || status == 405) return task_error(code::read_only_task_list);
  if (status == 404 || status == 409) return task_error(code::task_missing);
  if (status == 412) return task_error(code::task_conflict);
  return error_new(code::dav_http, fmt::format("Le serveur a refusé l’enregistrement de la tâche (HTTP {}).", status));
}

// Has three outcomes: an error, an empty optional when the server answers 404, and the object
// otherwise. Callers must therefore test both the result and the optional inside it before using
// the data.
Task<Result<std::optional<DavFetched>>> task_object_get(DavClient& client, std::string_view url) {
  auto target = resolve_dav_href(client, url);
  if (!target) co_return target.error();
  std::vector<std::pair<std::string, std::string>> headers{{"Accept", "text/calendar"}};
  auto sent = co_await dav_send(client, "GET", *target, std::move(headers), std::string());
  if (!sent) co_return error_new(code::network, kDavNetwork);
  const unsigned status = sent->status();
  if (status == 404) co_return std::optional<DavFetched>{};
  if (status < 200 || status > 299) co_return error_new(code::dav_http, fmt::format("HTTP {}", status));
  DavFetched out;
  out.etag = dav_printable_etag(sent->header("ETag"));
  // The size limit applies while the body is read, and exceeding it is told apart from a broken
  // transfer.
  auto body = co_await sent->read_body(kTaskObjectMax);
  if (!body) {
    if (body.error().kind == http::HttpFailureKind::too_large) co_return error_new(code::too_large, kDavTooLarge);
    co_return error_new(code::network, kDavNetwork);
  }
  out.data = utf8_make_valid(*body);
  co_return std::optional<DavFetched>(std::move(out));
}

// Gives an error in every case, since the write did not happen; the reread only decides which one.
// After a 412, a GET that finds the task caches the server's version and answers task_conflict,
// and a GET that gets 404 erases the entry and answers task_missing. If the GET itself fails, the
// cached entry stays and the 412 is still a conflict. A failed cache save takes precedence over
// both.
Task<EngineError> task_reread_after_refusal(DavClient& client, const std::filesystem::path& dav_dir,
                                            std::string_view account_id, TaskCache& cache, const TaskListState& list,
                                            const std::string& url, unsigned refused) {
  bool missing = refused == 404;
  auto fetched = co_await task_object_get(client, url);
  if (fetched && !*fetched) {
    cache.resources.erase(url);
    missing = true;
  } else if (fetched && holds_task((*fetched)->data)) {
    cache.resources.insert_or_assign(url, CachedResource{list.url, url, (*fetched)->etag, std::move((*fetched)->data)});
  }
  if (auto saved = forget_and_save(dav_dir, account_id, cache, list.id); !saved) co_return saved.error();
  co_return task_error(missing ? code::task_missing : code::task_conflict);
}

// Answers the resolved URL of the task, which for a creation is its new resource id. The cache is
// loaded at the start and saved at the end, so it must not be changed by another command in
// between.
Task<Result<std::string>> dav_task_save(const std::filesystem::path& dav_dir, const TaskAccount& account,
                                        DavTaskWrite write, std::chrono::system_clock::time_point now) {
  auto loaded = task_cache_load(dav_dir, account.account_id);
  if (!loaded) co_return loaded.error();
  TaskCache cache = std::move(*loaded);
  auto writable = task_list_writable(cache.lists, write.list_id);
  if (!writable) co_return writable.error();
  const TaskListState list = std::move(*writable);
  auto made = dav_client_new(account.base_url, account.user, account.password, account.client);
  if (!made) co_return made.error();
  DavClient client = std::move(*made);

  std::string url;
  std::string body;
  // Only a starting value: both branches assign the real answer or return before the status is
  // read.
  Result<TaskWriteAnswer> answer = error_new(code::network, kDavNetwork);
  if (write.resource_id) {
    auto resolved = resolved_text(client, *write.resource_id);
    if (!resolved) co_return resolved.error();
    url = std::move(*resolved);
    const CachedResource* entry = entry_of(cache, url, list);
    if (entry == nullptr) co_return task_error(code::task_missing);
    if (vtodo_block_reason(read_vtodo(entry->body, *account.local_zone))) co_return task_error(code::task_not_editable);
    // Without a cached etag the update could not be made conditional. A differing etag from the
    // caller means the edit was based on another version: "a" against a cached "b" is refused
    // without a request. A caller that gives none relies on the cached one.
    if (entry->etag.empty() || (write.etag && *write.etag != entry->etag)) co_return task_error(code::task_conflict);
    auto patched = patch_vtodo(entry->body, write, now, *account.local_zone);
    if (!patched) co_return patched.error();
    body = std::move(*patched);
    // A copy of its own, because the request takes only a view of it and must find it alive until
    // the answer arrives.
    const std::string etag = entry->etag;
    // The body is copied, not moved, since it may be needed for the cache entry after the request.
    std::optional<std::string> sent = body;
    answer = co_await task_write_request(client, "PUT", url, std::string_view(etag), std::move(sent));
    if (!answer) co_return answer.error();
    // Must come before task_status_check, which would report the same errors but leave the
    // outdated entry in the cache.
    if (answer->status == 404 || answer->status == 412) {
      co_return co_await task_reread_after_refusal(client, dav_dir, account.account_id, cache, list, url,
                                                   answer->status);
    }
  } else {
    // The same uid goes into the task's text and into its file name.
    const std::string uid = uuid_v4();
    body = write_vtodo(uid, write, now, *account.local_zone);
    auto made_url = task_new_url(list.url, uid);
    if (!made_url) co_return made_url.error();
    url = std::move(*made_url);
    std::optional<std::string> sent = body;
    answer = co_await task_write_request(client, "PUT", url, std::nullopt, std::move(sent));
    if (!answer) co_return answer.error();
  }
  if (auto accepted = task_status_check(answer->status); !accepted) co_return accepted.error();

  // The text and etag just sent and received are the fallback if the reading back yields nothing
  // usable.
  CachedResource stored{list.url, url, answer->etag, std::move(body)};
  // A server may store the object differently from what was sent or omit the ETag in its answer,
  // so the stored version is read back. A failure here is not reported, because the write has
  // already been accepted.
  auto read_back = co_await task_object_get(client, url);
  if (read_back && *read_back && holds_task((*read_back)->data)) {
    stored.body = std::move((*read_back)->data);
    // An empty etag does not overwrite the one from the PUT. If both are empty, further edits are
    // refused as conflicts until a synchronisation fetches the task again.
    if (!(*read_back)->etag.empty()) stored.etag = std::move((*read_back)->etag);
  }
  cache.resources.insert_or_assign(url, std::move(stored));
  if (auto saved = forget_and_save(dav_dir, account.account_id, cache, list.id); !saved) co_return saved.error();
  co_return text_value(std::move(url));
}

// Makes the same checks as an update, in the same order, and sends the cached etag, not the
// caller's. The caller's etag serves only to detect that it was looking at another version.
Task<Status> dav_task_delete(const std::filesystem::path& dav_dir, const TaskAccount& account, std::string_view list_id,
                             std::string_view resource_id, std::optional<std::string> etag) {
  auto loaded = task_cache_load(dav_dir, account.account_id);
  if (!loaded) co_return loaded.error();
  TaskCache cache = std::move(*loaded);
  auto writable = task_list_writable(cache.lists, list_id);
  if (!writable) co_return writable.error();
  const TaskListState list = std::move(*writable);
  auto made = dav_client_new(account.base_url, account.user, account.password, account.client);
  if (!made) co_return made.error();
  DavClient client = std::move(*made);

  auto resolved = resolved_text(client, resource_id);
  if (!resolved) co_return resolved.error();
  const std::string url = std::move(*resolved);
  const CachedResource* entry = entry_of(cache, url, list);
  if (entry == nullptr) co_return task_error(code::task_missing);
  if (vtodo_block_reason(read_vtodo(entry->body, *account.local_zone))) co_return task_error(code::task_not_editable);
  if (entry->etag.empty() || (etag && *etag != entry->etag)) co_return task_error(code::task_conflict);
  const std::string cached_etag = entry->etag;
  auto answer = co_await task_write_request(client, "DELETE", url, std::string_view(cached_etag), std::nullopt);
  if (!answer) co_return answer.error();
  // The task changed on the server since it was cached, so it is kept there and the newer version
  // is read into the cache.
  if (answer->status == 412) {
    co_return co_await task_reread_after_refusal(client, dav_dir, account.account_id, cache, list, url, 412);
  }
  // A 404 means the task is already gone, which is the state asked for, so it counts as success
  // and the cached entry is removed as after a 204.
  if (answer->status != 404) {
    if (auto accepted = task_status_check(answer->status); !accepted) co_return accepted.error();
  }
  cache.resources.erase(url);
  co_return forget_and_save(dav_dir, account.account_id, cache, list.id);
}

}  // namespace mervok::dav
