// Task synchronisation and task writes against scripted HTTPS servers, for what Radicale
// won't do on demand: list failures of every kind, a 401 halfway, odd write answers and
// failing read-backs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dav/dav_fake_peer.hpp"
#include "engine/dav/content_lines.hpp"
#include "engine/dav_tasks/task_error.hpp"
#include "engine/dav_tasks/task_sync.hpp"
#include "engine/dav_tasks/task_write.hpp"
#include "local_zone.hpp"
#include "util/temp_dir.hpp"

namespace mervok::dav {
namespace {

using namespace fake_peer;
using test::HttpExpect;
using ::testing::HasSubstr;

// Midnight UTC on 1 June 2025, handed to the writes in place of the clock.
const auto kNow = std::chrono::system_clock::time_point{date::sys_days{date::June / 1 / 2025}};

// The account id "acc" is also the key under which the tests open the cache, so the two have to
// match. local_zone points into the time zone database and needs no owner here.
TaskAccount account_for(const FakeServer& server) {
  TaskAccount account;
  account.account_id = "acc";
  account.user = "marie";
  account.password = "pw";
  account.base_url = base_of(server);
  account.client = fast_options();
  account.local_zone = &tasks_test::paris();
  return account;
}

// Depth 0 asks about the target alone, depth 1 about its members as well.
HttpExpect propfind(std::string target, std::string depth) {
  return HttpExpect{"PROPFIND", std::move(target), {{"Depth", std::move(depth)}}, std::nullopt};
}

// Builds the properties of a calendar collection that grants write-content. The name is used
// twice: as the display name and inside the ctag, so list A has ctag t-A, which the assertions
// rely on.
std::string list_props(std::string_view name, std::string_view components, std::string_view extra = "") {
  return fmt::format(
      "<d:displayname>{}</d:displayname><d:resourcetype><d:collection/><c:calendar/></d:resourcetype>"
      "<d:current-user-privilege-set><d:privilege><d:write-content/></d:privilege></d:current-user-privilege-set>"
      "<c:supported-calendar-component-set>{}</c:supported-calendar-component-set><x:getctag>t-{}</x:getctag>{}",
      name, components, name, extra);
}

constexpr std::string_view kTodo = "<c:comp name=\"VTODO\"/>";
// A list that takes both tasks and events; the sync marks it as mixed.
constexpr std::string_view kTodoEvent = "<c:comp name=\"VTODO\"/><c:comp name=\"VEVENT\"/>";

// Answers the listing of a collection: hrefs and etags without any content. The empty resourcetype
// tells that each member is an object and not a collection.
std::string members(std::vector<std::pair<std::string, std::string>> hrefs_and_etags) {
  std::vector<std::string> responses;
  responses.reserve(hrefs_and_etags.size());
  for (const auto& [href, etag] : hrefs_and_etags) {
    responses.push_back(response_xml(href, "<d:getetag>" + etag + "</d:getetag><d:resourcetype/>"));
  }
  return answer(multistatus(responses));
}

// The summary also serves as the UID, so tasks with different titles are different tasks.
std::string vtodo_text(std::string_view summary) {
  return fmt::format("BEGIN:VCALENDAR\nBEGIN:VTODO\nUID:{0}\nSUMMARY:{0}\nEND:VTODO\nEND:VCALENDAR\n", summary);
}

// Answers a REPORT with a single object, its etag and its calendar text together.
std::string fetched(std::string_view href, std::string_view etag, std::string_view data) {
  return answer(multistatus(
      {response_xml(href, fmt::format("<d:getetag>{}</d:getetag><c:calendar-data>{}</c:calendar-data>", etag, data))}));
}

Result<TaskSnapshot> sync(const FakeServer& server, const std::filesystem::path& dir) {
  return run(dav_tasks_sync(dir, account_for(server), false));
}

TEST(TaskSyncFaults, AListFailureIsThatListsAndTheOthersAreSaved) {
  // A, C and D take tasks only and B is mixed. The other three must not become lists: one takes
  // events only, one is an address book although it claims VTODO, and the last names no
  // components.
  const std::string home = answer(multistatus({
      response_xml("/cal/", "<d:resourcetype><d:collection/></d:resourcetype>"),
      response_xml("/cal/a/", list_props("A", kTodo, "<x:calendar-color>#ff8800</x:calendar-color>")),
      response_xml("/cal/b/", list_props("B", kTodoEvent)),
      response_xml("/cal/c/", list_props("C", kTodo)),
      response_xml("/cal/d/", list_props("D", kTodo, "<x:calendar-color>#F80</x:calendar-color>")),
      response_xml("/cal/e/", list_props("Agenda", "<c:comp name=\"VEVENT\"/>")),
      response_xml("/cal/f/",
                   "<d:resourcetype><d:collection/><a:addressbook/></d:resourcetype>"
                   "<c:supported-calendar-component-set>" +
                       std::string(kTodo) + "</c:supported-calendar-component-set>"),
      response_xml("/cal/g/", "<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>"),
  }));
  // Each Transcript is one connection. Discovery asks the root for the calendar home, then lists
  // that home. List A is listed first and its objects are fetched by REPORT, whereas the mixed
  // list B goes straight to the REPORT. The failures of B and C each end a connection, so the next
  // list starts on a new one.
  auto server = tls_server(
      {Transcript()
           .expect_http(propfind("/", "0"))
           .send(answer(
               multistatus({response_xml("/", "<c:calendar-home-set><d:href>/cal/</d:href></c:calendar-home-set>")})))
           .expect_http(propfind("/cal/", "1"))
           .send(home)
           .expect_http(propfind("/cal/a/", "1"))
           .send(members({{"/cal/a/1.ics", "\"1\""}}))
           .expect_http(HttpExpect{"REPORT", "/cal/a/", {{"Depth", "1"}}, std::nullopt})
           .send(fetched("/cal/a/1.ics", "\"1\"", vtodo_text("Une")))
           .expect_http(HttpExpect{"REPORT", "/cal/b/", {{"Depth", "1"}}, std::nullopt})
           .send(test::http_response(500, "Oops", {}, "")),
       // A refused answer's body is not read: its connection is closed.
       Transcript().expect_http(propfind("/cal/c/", "1")).send(test::http_response(403, "Forbidden", {}, "")),
       Transcript()
           .expect_http(propfind("/cal/d/", "1"))
           .send(members({{"/cal/d/1.ics", "\"1\""}, {"/cal/d/2.ics", "\"2\""}}))
           .expect_http(HttpExpect{"REPORT", "/cal/d/", {{"Depth", "1"}}, std::nullopt})
           .send(answer(multistatus({})))});
  util_test::TempDir dir;
  auto snapshot = sync(server, dir.path());
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message;
  // Errors come in list order, each under its list's name. D announced two objects and its REPORT
  // returned neither, so both count as unreadable.
  EXPECT_EQ(snapshot->errors, (std::vector<std::string>{"B : Le serveur DAV a répondu avec le code HTTP 500.",
                                                        "C : Le serveur DAV a répondu avec le code HTTP 403.",
                                                        "D : 2 tâche(s) annoncée(s) mais illisible(s)."}));
  ASSERT_EQ(snapshot->lists.size(), 4u);
  EXPECT_EQ(snapshot->lists[0].color, "#ff8800");
  // D's three-digit #F80 is not taken over; the list gets this colour instead, while A keeps its
  // six-digit one.
  EXPECT_EQ(snapshot->lists[3].color, "#7a3fa0");
  ASSERT_EQ(snapshot->tasks.size(), 1u);
  EXPECT_EQ(snapshot->tasks[0].title, "Une");
  // The overall time stays empty after a run in which lists failed, even though A has its own
  // last_sync below.
  EXPECT_EQ(snapshot->synced_at, std::nullopt);
  // A partial result is still written to disk, together with each list's own state.
  auto saved = task_cache_load(dir.path(), "acc");
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->discovered);
  EXPECT_TRUE(saved->lists[1].mixed);
  // The server did send t-B, but a ctag vouches for contents already fetched. Storing it after a
  // failure could make the list look up to date on the next sync.
  EXPECT_EQ(saved->lists[1].ctag, std::nullopt);
  EXPECT_EQ(saved->lists[1].error, "Le serveur DAV a répondu avec le code HTTP 500.");
  EXPECT_EQ(saved->lists[1].last_sync, std::nullopt);
  EXPECT_EQ(saved->lists[0].ctag, "t-A");
  EXPECT_TRUE(saved->lists[0].last_sync.has_value());
  EXPECT_EQ(saved->resources.size(), 1u);
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

TEST(TaskSyncFaults, AWrongPasswordOnTheSecondListSavesNothing) {
  // The root names no calendar home, so the root itself is listed at depth 1. List A is then
  // fetched completely before B answers 401.
  auto server = tls_server({Transcript()
                                .expect_http(propfind("/", "0"))
                                .send(answer(multistatus({response_xml("/", "<d:displayname>racine</d:displayname>")})))
                                .expect_http(propfind("/", "1"))
                                .send(answer(multistatus({response_xml("/a/", list_props("A", kTodo)),
                                                          response_xml("/b/", list_props("B", kTodo))})))
                                .expect_http(propfind("/a/", "1"))
                                .send(members({{"/a/1.ics", "\"1\""}}))
                                .expect_http(HttpExpect{"REPORT", "/a/", {{"Depth", "1"}}, std::nullopt})
                                .send(fetched("/a/1.ics", "\"1\"", vtodo_text("Une")))
                                .expect_http(propfind("/b/", "1"))
                                .send(test::http_response(401, "Unauthorized", {}, ""))});
  util_test::TempDir dir;
  auto snapshot = sync(server, dir.path());
  ASSERT_FALSE(snapshot.has_value());
  EXPECT_EQ(snapshot.error().code, code::auth_failed);
  // Unlike the 500 and 403 above, a 401 concerns the account and not one list, so the whole sync
  // fails. The task already fetched from A is dropped, and no cache file is created.
  EXPECT_FALSE(std::filesystem::exists(task_cache_path(dir.path(), "acc")));
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

// ---- Writes -------------------------------------------------------------------------------

struct WriteSetup {
  util_test::TempDir dir;
  // Mirrors what prepare wrote to dir. Tests of refused writes load the file again and compare it
  // with this copy.
  TaskCache cache;
  std::string list_url;
  std::string task_url;
};

// Fills the setup through a reference because the ASSERT macros only work in functions returning
// void. The first slash of list_path is cut since base_of already ends with one. The task keeps
// its address under /cal/t/ even when a test passes the list path without its final slash.
void prepare(WriteSetup& setup, const FakeServer& server, std::string list_path = "/cal/t/") {
  setup.list_url = base_of(server) + list_path.substr(1);
  setup.task_url = base_of(server) + "cal/t/1.ics";
  TaskListState list{
      "l", setup.list_url, "Tâches", std::nullopt, false, false, "\"ctag\"", "2025-06-01T00:00:00+00:00", std::nullopt};
  setup.cache.lists.push_back(list);
  // Changes have to name this etag to get past the local check and reach the server.
  setup.cache.resources[setup.task_url] =
      CachedResource{setup.list_url, setup.task_url, "\"old\"", vtodo_text("Ancienne")};
  ASSERT_TRUE(task_cache_save(setup.dir.path(), "acc", setup.cache).has_value());
}

// The etag equals the cached one and the title is unchanged, so completing the task is the only
// edit. That is why STATUS:COMPLETED in a body identifies the text that was sent.
DavTaskWrite change_of(const WriteSetup& setup, bool completed = true) {
  DavTaskWrite w;
  w.list_id = "l";
  w.resource_id = setup.task_url;
  w.etag = "\"old\"";
  w.title = "Ancienne";
  w.completed = completed;
  return w;
}

// If-Match makes the server apply the change only while the object still has the version the
// client knows.
HttpExpect put_expect(std::string target, std::string if_match) {
  return HttpExpect{"PUT",
                    std::move(target),
                    {{"If-Match", std::move(if_match)}, {"Content-Type", "text/calendar; charset=utf-8"}},
                    std::nullopt};
}
const HttpExpect kGet{"GET", "/cal/t/1.ics", {{"Accept", "text/calendar"}}, std::nullopt};

TEST(TaskWriteFaults, ReadBackGivesTheEtagAWrittenObjectLacks) {
  // The title Relue appears in neither the cached nor the sent text, so finding it in the cache
  // proves that the body came from the read-back.
  const std::string back = "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:1\r\nSUMMARY:Relue\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
  struct Case {
    const char* name;
    std::string get_answer;
    std::string etag;
    // True when the cache should hold the server's text, false when it should hold the text that
    // was sent.
    bool read_back_body;
  };
  // Once the PUT is accepted, the save succeeds whatever the read-back gives. In the last row the
  // answer has an etag but no task, so its etag is dropped too: it would describe a text other
  // than the one cached.
  const Case cases[] = {
      {"read-back with an etag", test::http_response(200, "OK", {{"ETag", "\"new\""}}, back), "\"new\"", true},
      {"read-back refused", test::http_response(500, "Oops", {}, ""), "", false},
      {"read-back without a task",
       test::http_response(200, "OK", {{"ETag", "\"x\""}}, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 204 carries no ETag header, and that lack is what brings on the GET.
    auto server = tls_server({Transcript()
                                  .expect_http(put_expect("/cal/t/1.ics", "\"old\""))
                                  .send(test::http_response(204, "No Content", {}, "")),
                              // The write's answer is not read: the read-back comes on a new connection.
                              Transcript().expect_http(kGet).send(c.get_answer)});
    WriteSetup setup;
    prepare(setup, server);
    auto saved = run(dav_task_save(setup.dir.path(), account_for(server), change_of(setup), kNow));
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(*saved, setup.task_url);
    auto cache = task_cache_load(setup.dir.path(), "acc");
    ASSERT_TRUE(cache.has_value());
    const CachedResource& entry = cache->resources.at(setup.task_url);
    // An empty etag means the version is unknown. Such an entry refuses the next change as a
    // conflict, as RefusedBeforeAnythingIsSent shows.
    EXPECT_EQ(entry.etag, c.etag);
    if (c.read_back_body) {
      EXPECT_EQ(entry.body, back);
    } else {
      // Without a usable read-back the sent text is cached, recognisable by its new status.
      EXPECT_THAT(entry.body, HasSubstr("STATUS:COMPLETED\r\n"));
    }
    // The write changed the list, so the stored ctag no longer describes it and is cleared.
    EXPECT_EQ(cache->lists[0].ctag, std::nullopt);
    EXPECT_TRUE(server.wait_until_done(kDone));
    EXPECT_EQ(server.verdict(), "");
  }
}

TEST(TaskWriteFaults, TheObjectReadIsCappedAsItStreams) {
  struct Case {
    const char* name;
    std::string answer;
    std::string outcome;
  };
  // 33554433 is 32 × 1024 × 1024 + 1, and no body follows the header: the refusal rests on the
  // announced length alone. A 404 is an empty result and not an error, a redirect is reported and
  // not followed, and the lone byte C3 is replaced by U+FFFD.
  const Case cases[] = {
      {"announced past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 33554433\r\n\r\n",
       "too_large Ce message est trop volumineux pour être affiché."},
      {"gone", test::http_response(404, "Not Found", {}, ""), "none"},
      {"redirected", test::http_response(302, "Found", {{"Location", "/x"}}, ""), "dav_http HTTP 302"},
      {"not UTF-8", test::http_response(200, "OK", {{"ETag", "\"e\""}}, "BEGIN:VTODO\xC3"),
       "\"e\" BEGIN:VTODO\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = tls_server({Transcript().expect_http(kGet).send(c.answer)});
    // A coroutine lambda reads its captures from the closure object, here a temporary. That works
    // because run finishes the coroutine within the same full expression; storing the awaitable
    // for later would leave the capture dangling.
    auto got = run([&server]() -> asio::awaitable<Result<std::optional<DavFetched>>> {
      DavClient client = client_for(server);
      co_return co_await task_object_get(client, "/cal/t/1.ics");
    }());
    // Flattens the three possible results into one string: an error as code and message, an object
    // as etag and data, and "none" for an object that is absent.
    std::string outcome = "none";
    if (!got) {
      outcome = std::string(error_code_name(got.error().code)) + " " + got.error().message;
    } else if (*got) {
      outcome = (*got)->etag + " " + (*got)->data;
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_TRUE(server.wait_until_done(kDone));
  }
}

TEST(TaskWriteFaults, RefusedWritesLeaveTheCache) {
  struct Case {
    const char* name;
    std::string method;
    std::string answer;
    ErrorCode code;
    std::string message;
  };
  // A 202 only promises later processing, so it does not count as saved despite being a 2xx. Both
  // 403 and 405 are taken to mean a read-only list, and a redirect is refused without being
  // followed.
  const Case cases[] = {
      {"PUT 202", "PUT", test::http_response(202, "Accepted", {}, ""), code::dav_http,
       "Le serveur a refusé l’enregistrement de la tâche (HTTP 202)."},
      {"PUT 403", "PUT", test::http_response(403, "Forbidden", {}, ""), code::read_only_task_list,
       "Cette liste de tâches est en lecture seule : aucune modification n’est possible."},
      {"PUT 405", "PUT", test::http_response(405, "Not Allowed", {}, ""), code::read_only_task_list,
       "Cette liste de tâches est en lecture seule : aucune modification n’est possible."},
      {"PUT 401", "PUT", test::http_response(401, "Unauthorized", {}, ""), code::auth_failed,
       "Identifiant ou mot de passe refusé par le serveur."},
      {"PUT redirected", "PUT", test::http_response(301, "Moved", {{"Location", "/x"}}, ""), code::dav_redirect_refused,
       std::string(kDavRedirect)},
      {"DELETE 409", "DELETE", test::http_response(409, "Conflict", {}, ""), code::task_missing,
       "Cette tâche n’existe plus sur le serveur (supprimée dans le webmail ou sur un autre appareil)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // If-Match is expected for DELETE as well, although that call passes no etag: the value then
    // comes from the cached entry.
    auto server =
        tls_server({Transcript()
                        .expect_http(HttpExpect{c.method, "/cal/t/1.ics", {{"If-Match", "\"old\""}}, std::nullopt})
                        .send(c.answer)});
    WriteSetup setup;
    prepare(setup, server);
    const TaskAccount account = account_for(server);
    // The two calls return different result types, so the DELETE branch carries over only the
    // error. It reads error() unchecked, which means a DELETE row has to be a refusal.
    Result<std::string> written =
        c.method == "PUT"
            ? run(dav_task_save(setup.dir.path(), account, change_of(setup), kNow))
            : Result<std::string>(
                  run(dav_task_delete(setup.dir.path(), account, "l", setup.task_url, std::nullopt)).error());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, c.code);
    EXPECT_EQ(written.error().message, c.message);
    auto cache = task_cache_load(setup.dir.path(), "acc");
    ASSERT_TRUE(cache.has_value());
    // The whole cache is compared, so a refused write may not even clear the list's ctag.
    EXPECT_EQ(*cache, setup.cache);
    EXPECT_TRUE(server.wait_until_done(kDone));
    EXPECT_EQ(server.verdict(), "");
  }
}

TEST(TaskWriteFaults, RefusalsReadTheServersVersion) {
  // A change answered 412 whose re-read finds nothing: the task is gone.
  auto server = tls_server({Transcript()
                                .expect_http(put_expect("/cal/t/1.ics", "\"old\""))
                                .send(test::http_response(412, "Precondition Failed", {}, "")),
                            Transcript().expect_http(kGet).send(test::http_response(404, "Not Found", {}, ""))});
  WriteSetup setup;
  prepare(setup, server);
  auto saved = run(dav_task_save(setup.dir.path(), account_for(server), change_of(setup), kNow));
  ASSERT_FALSE(saved.has_value());
  // On its own a 412 would mean a conflict. The 404 of the re-read shows that there is no other
  // version to conflict with.
  EXPECT_EQ(saved.error().code, code::task_missing);
  auto cache = task_cache_load(setup.dir.path(), "acc");
  ASSERT_TRUE(cache.has_value());
  // A save that fails can still change the cache: the vanished task is removed and the ctag
  // cleared.
  EXPECT_TRUE(cache->resources.empty());
  EXPECT_EQ(cache->lists[0].ctag, std::nullopt);
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");

  // A delete answered 404 counts as done.
  auto gone =
      tls_server({Transcript()
                      .expect_http(HttpExpect{"DELETE", "/cal/t/1.ics", {{"If-Match", "\"old\""}}, std::nullopt})
                      .send(test::http_response(404, "Not Found", {}, ""))});
  // A new setup with its own folder, since the first one has just lost its task.
  WriteSetup second;
  prepare(second, gone);
  auto deleted = run(dav_task_delete(second.dir.path(), account_for(gone), "l", second.task_url, "\"old\""));
  // The object is gone, which is what the caller wanted, so the cached entry is dropped just as
  // after a successful delete.
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message;
  cache = task_cache_load(second.dir.path(), "acc");
  ASSERT_TRUE(cache.has_value());
  EXPECT_TRUE(cache->resources.empty());
  EXPECT_TRUE(gone.wait_until_done(kDone));
  EXPECT_EQ(gone.verdict(), "");
}

TEST(TaskWriteFaults, ANewTaskGoesUnderTheListWithoutReRead) {
  // Returns the address or the error message, so both kinds of outcome can be compared as text.
  const auto url_of = [](std::string_view list) {
    auto url = task_new_url(list, "u");
    return url ? *url : url.error().message;
  };
  // The missing slash has to be added first. Resolving u.ics against /cal/t as a plain relative
  // reference would replace the t and give /cal/u.ics.
  EXPECT_EQ(url_of("https://h/cal/t"), "https://h/cal/t/u.ics");
  EXPECT_EQ(url_of("https://h/cal/t/"), "https://h/cal/t/u.ics");
  EXPECT_EQ(url_of("https://h"), "https://h/u.ics");
  EXPECT_EQ(url_of("not a url"), "Adresse de la liste invalide.");

  auto server = tls_server({Transcript()
                                .expect_if("a PUT of a new task under /cal/t/",
                                           [](std::string_view line) {
                                             // The object's name is chosen inside dav_task_save,
                                             // so only the folder and the ending can be checked.
                                             return line.starts_with("PUT /cal/t/") && line.ends_with(".ics HTTP/1.1");
                                           })
                                .send(test::http_response(412, "Precondition Failed", {}, ""))});
  WriteSetup setup;
  // The list is stored without its final slash, which makes the full save path depend on the rule
  // tested above.
  prepare(setup, server, "/cal/t");
  // With no resource_id the write is for a new task.
  DavTaskWrite w;
  w.list_id = "l";
  w.title = "Nouvelle";
  auto saved = run(dav_task_save(setup.dir.path(), account_for(server), w, kNow));
  ASSERT_FALSE(saved.has_value());
  // For a new task a 412 means that the address is already taken, so there is no earlier version
  // to read again and the conflict is reported at once.
  EXPECT_EQ(saved.error().code, code::task_conflict);
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
  ASSERT_EQ(server.received().size(), 1u);
  // If-None-Match: * lets the PUT create an object but never overwrite one.
  EXPECT_THAT(server.received()[0], HasSubstr("\r\nIf-None-Match: *\r\n"));
  auto cache = task_cache_load(setup.dir.path(), "acc");
  ASSERT_TRUE(cache.has_value());
  EXPECT_EQ(*cache, setup.cache);
}

TEST(TaskWriteFaults, RefusedBeforeAnythingIsSent) {
  // The script is empty, as each refusal below must be decided from the cache alone.
  auto server = tls_server({});
  WriteSetup setup;
  prepare(setup, server);
  setup.cache.resources[setup.task_url + "2"] =
      CachedResource{setup.list_url, setup.task_url + "2", "", vtodo_text("Sans etag")};
  setup.cache.resources[setup.task_url + "3"] =
      CachedResource{setup.list_url, setup.task_url + "3", "\"r\"",
                     "BEGIN:VCALENDAR\nBEGIN:VTODO\nRRULE:FREQ=DAILY\nEND:VTODO\nEND:VCALENDAR\n"};
  setup.cache.lists.push_back(TaskListState{"ro", setup.list_url + "ro/", "Lecture", std::nullopt, true, false,
                                            std::nullopt, std::nullopt, std::nullopt});
  // prepare has already saved once, but the writes read the file and not this object, so the added
  // entries need a second save.
  ASSERT_TRUE(task_cache_save(setup.dir.path(), "acc", setup.cache).has_value());
  const TaskAccount account = account_for(server);
  const auto code_of = [&](DavTaskWrite w) {
    auto r = run(dav_task_save(setup.dir.path(), account, std::move(w), kNow));
    return r ? std::string("ok") : std::string(error_code_name(r.error().code)) + " " + r.error().message;
  };
  DavTaskWrite stale = change_of(setup);
  // Differs from the cached etag, so the edit was made on an outdated version. This is detected
  // without asking the server.
  stale.etag = "\"other\"";
  DavTaskWrite empty_etag = change_of(setup);
  empty_etag.resource_id = setup.task_url + "2";
  // With no etag in the write only the cached one could be used, and that is empty. There would be
  // nothing to send as If-Match, so the change is refused instead of sent unguarded.
  empty_etag.etag.reset();
  DavTaskWrite recurring = change_of(setup);
  // The write still names the etag "old" while the cached entry has "r", yet the expected error is
  // about the repetition: that check comes before the etag comparison.
  recurring.resource_id = setup.task_url + "3";
  DavTaskWrite unknown = change_of(setup);
  unknown.resource_id = setup.task_url + "9";
  DavTaskWrite read_only = change_of(setup);
  // The task belongs to the writable list; the flag of the list named in the write is enough to
  // refuse it.
  read_only.list_id = "ro";
  DavTaskWrite no_list = change_of(setup);
  no_list.list_id = "x";
  EXPECT_EQ(code_of(stale), std::string("task_conflict ") + std::string(kTaskConflict));
  EXPECT_EQ(code_of(empty_etag), std::string("task_conflict ") + std::string(kTaskConflict));
  EXPECT_EQ(code_of(recurring),
            "task_not_editable Cette tâche ne peut pas être modifiée depuis Mervok (tâche répétitive).");
  EXPECT_EQ(code_of(unknown), std::string("task_missing ") + std::string(kTaskMissing));
  EXPECT_EQ(code_of(read_only), std::string("read_only_task_list ") + std::string(kReadOnlyTaskList));
  EXPECT_EQ(code_of(no_list), "not_found Liste de tâches introuvable.");
  EXPECT_EQ(server.received().size(), 0u);
}

TEST(TaskWrite, Validation) {
  // Besides returning the verdict, this checks that each refusal carries the one message for
  // invalid tasks.
  const auto valid = [](std::string title, std::optional<std::string> due, bool all_day, std::string notes = "") {
    DavTaskWrite w;
    w.title = std::move(title);
    w.due = std::move(due);
    w.due_all_day = all_day;
    w.notes = std::move(notes);
    auto checked = dav_task_validate(w);
    if (!checked) {
      EXPECT_EQ(checked.error().message, kInvalidTask);
    }
    return checked.has_value();
  };
  // é takes two bytes in UTF-8, so this title is 1000 bytes long. Its being accepted shows that
  // the limit of 500 counts characters.
  std::string title500;
  for (int i = 0; i < 500; ++i) title500 += "é";
  EXPECT_TRUE(valid(title500, std::nullopt, true));
  EXPECT_FALSE(valid(title500 + "e", std::nullopt, true));
  EXPECT_FALSE(valid(" \t ", std::nullopt, true));
  // Month and day need two digits.
  EXPECT_FALSE(valid("x", "2025-6-2", true));
  // A due date made only of spaces counts as none, whereas a blank title is refused.
  EXPECT_TRUE(valid("x", "   ", true));
  // The form of the due date has to fit the flag: a time of day is refused for an all-day task and
  // accepted for a timed one.
  EXPECT_FALSE(valid("x", "2025-06-02T09:30", true));
  EXPECT_TRUE(valid("x", "2025-06-02T09:30", false));
  EXPECT_TRUE(valid("x", std::nullopt, true, std::string(20000, 'n')));
  EXPECT_FALSE(valid("x", std::nullopt, true, std::string(20001, 'n')));

  // The argument: object or array form, defaults, and refusals.
  auto object = dav_task_write_read(boost::json::object{{"listId", "l"}, {"title", "t"}, {"other", 1}});
  ASSERT_TRUE(object.has_value());
  // Members left out take defaults: all-day is true, completed is false and the resource id is
  // empty. The unknown member "other" is ignored.
  EXPECT_TRUE(object->due_all_day);
  EXPECT_FALSE(object->completed);
  EXPECT_EQ(object->resource_id, std::nullopt);
  // The array form goes by position, with the list id first and the resource id second; null
  // stands for a value that is not given.
  auto array = dav_task_write_read(boost::json::array{"l", "r", nullptr, "t", "n", "2025-06-02", true, true});
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->resource_id, "r");
  EXPECT_TRUE(array->completed);
  // The list id has no default, and a title of the wrong type is refused, not converted.
  EXPECT_FALSE(dav_task_write_read(boost::json::object{{"title", "t"}}).has_value());
  EXPECT_FALSE(dav_task_write_read(boost::json::object{{"listId", "l"}, {"title", 3}}).has_value());
}

}  // namespace
}  // namespace mervok::dav
