// Task lists on the real Radicale: discovery of the three shapes it gives (a task list, a
// calendar made without a component set, an event calendar), an idle synchronisation, a
// tick-off that keeps what the program does not manage, a new task, and the answers to a
// task changed or deleted behind the client's back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dav/dav_test_support.hpp"
#include "engine/dav/content_lines.hpp"
#include "engine/dav_tasks/task_sync.hpp"
#include "engine/dav_tasks/task_write.hpp"
#include "util/json_write.hpp"

namespace mervok::dav::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const date::time_zone& paris() { return *date::locate_zone("Europe/Paris"); }

// Wraps property lines in the smallest calendar object around one task. Each line passed in must
// end with CRLF, because END:VTODO is appended straight after them.
std::string todo(std::string_view uid, std::string_view lines) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:" + std::string(uid) +
         "\r\nDTSTAMP:20250101T000000Z\r\n" + std::string(lines) + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

// Prepares one user's collections on the server and pairs them with a cache folder of their own,
// so a test can alter the server directly and then see what the engine makes of it.
class TaskServer {
 public:
  TaskServer() : server(test::test_peers().claim_user()) {
    const std::string& user = server.user().name;
    // The colour is sent with an alpha part, #FF8800CC; the discovery test expects #FF8800 back.
    auto colour = server.request(
        "PROPPATCH", "/" + user + "/tasks/",
        R"(<?xml version="1.0" encoding="utf-8"?><D:propertyupdate xmlns:D="DAV:" xmlns:I="http://apple.com/ns/ical/"><D:set><D:prop><I:calendar-color>#FF8800CC</I:calendar-color></D:prop></D:set></D:propertyupdate>)",
        {{"Content-Type", "application/xml; charset=utf-8"}});
    // PROPPATCH answers 207 with a status per property. EXPECT is used because ASSERT contains a
    // return that a constructor does not allow.
    EXPECT_EQ(colour.status, 207u) << colour.body;
    // The request names no component set, so the collection accepts events as well as tasks; the
    // discovery test puts one of each in it.
    auto mixed = server.request(
        "MKCALENDAR", "/" + user + "/mixed/",
        R"(<?xml version="1.0" encoding="utf-8"?><C:mkcalendar xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><D:set><D:prop><D:displayname>Mixte</D:displayname></D:prop></D:set></C:mkcalendar>)",
        {{"Content-Type", "application/xml; charset=utf-8"}});
    EXPECT_EQ(mixed.status, 201u) << mixed.body;
  }

  // Accepts 201 for a new resource and 204 for an overwritten one, since tests also use it to
  // change a task behind the client's back.
  std::string put(std::string_view list, std::string_view uid, const std::string& body) {
    auto answer = server.request("PUT", path(list, uid), body, {{"Content-Type", "text/calendar; charset=utf-8"}});
    EXPECT_TRUE(answer.status == 201u || answer.status == 204u) << answer.status << answer.body;
    return answer.etag;
  }
  // Gives the body as stored, with long lines still folded; callers unfold it before matching
  // text.
  std::string get(std::string_view list, std::string_view uid) {
    return server.request("GET", path(list, uid), "").body;
  }
  std::string path(std::string_view list, std::string_view uid) const {
    return "/" + server.user().name + "/" + std::string(list) + "/" + std::string(uid) + ".ics";
  }

  // Built anew on each call. The zone is passed as a pointer, which stays valid because it refers
  // to the time zone database and not to a local object.
  TaskAccount account() const {
    TaskAccount out;
    out.account_id = "acc-" + server.user().name;
    out.user = server.user().name;
    out.password = server.user().password;
    out.base_url = server.base();
    out.client = DavClientOptions{peers_tls()};
    out.local_zone = &paris();
    return out;
  }

  Radicale server;
  // Has to be declared after the server: members are initialised in declaration order and this
  // path reads the claimed user's name.
  std::filesystem::path dir = std::filesystem::path(test::test_peers().run_dir()) / ("tasks-" + server.user().name);
};

struct Synced {
  Result<TaskSnapshot> snapshot;
  TaskSyncStats stats;
};

// Folder and account are taken by value, so the coroutine frame owns them for as long as it is
// suspended.
asio::awaitable<Synced> sync_task(std::filesystem::path dir, TaskAccount account, bool force) {
  // The error is a placeholder to construct the result with; the next line overwrites it.
  Synced out{error_new(code::network, ""), {}};
  out.snapshot = co_await dav_tasks_sync(dir, account, force, &out.stats);
  co_return out;
}

Synced sync(const TaskServer& s, bool force = false) { return run(sync_task(s.dir, s.account(), force)); }

// The pointer refers into the snapshot, which the caller must keep alive; null when no task has
// the title. With equal titles the first one wins.
const TaskItem* task_titled(const TaskSnapshot& snapshot, std::string_view title) {
  for (const auto& t : snapshot.tasks) {
    if (t.title == title) return &t;
  }
  return nullptr;
}

// A copy, so that it outlives the snapshot it came from.
std::optional<TaskItem> cached_task(const TaskSnapshot& snapshot, std::string_view title) {
  const TaskItem* found = task_titled(snapshot, title);
  if (found == nullptr) return std::nullopt;
  return *found;
}

// Reads what the cache folder holds without synchronising, so tests can see what a save or delete
// left there. A failed read is recorded and yields an empty snapshot.
TaskSnapshot cached(const TaskServer& s) {
  auto snapshot = task_snapshot_from_cache(s.dir, s.account().account_id, paris());
  EXPECT_TRUE(snapshot.has_value());
  return snapshot ? *snapshot : TaskSnapshot{};
}

// Copies the item's fields and changes the completion alone. The etag is the one the item was read
// with, so a save made from an old item carries an old etag, which the conflict case relies on.
DavTaskWrite write_for(const TaskItem& item, bool completed) {
  DavTaskWrite w;
  w.list_id = item.list_id;
  w.resource_id = item.resource_id;
  w.etag = item.etag;
  w.title = item.title;
  w.notes = item.notes;
  w.due = item.due;
  w.due_all_day = item.due_all_day.value_or(true);
  w.completed = completed;
  return w;
}

Result<std::string> save(const TaskServer& s, DavTaskWrite w) {
  return run(dav_task_save(s.dir, s.account(), std::move(w), std::chrono::system_clock::now()));
}

// CATEGORIES is folded in the middle of a word: CRLF and one space separate "Vacanc" from "es",
// and unfolding gives "Vacances". The unknown property and the alarm are there to be found again
// after a tick-off.
constexpr std::string_view kKept =
    "SEQUENCE:3\r\nSUMMARY:Ranger le garage\r\nCATEGORIES:Maison,Travail,Courses,Jardin,Bricolage,Administratif,"
    "Vacanc\r\n es,Santé\r\nX-MERVOK-TEST:gardé\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Rappel\r\n"
    "TRIGGER:-PT15M\r\nEND:VALARM\r\n";

TEST(RadicaleTasks, DiscoveryIdleSyncAndTickOff) {
  TaskServer s;
  // Before the first synchronisation the cache reads as an empty snapshot, not as an error.
  EXPECT_EQ(task_snapshot_write_json(cached(s)),
            R"({"lists":[],"tasks":[],"discovered":false,"syncedAt":null,"errors":[]})");
  s.put("tasks", "due", todo("due", "SUMMARY:Rendre le livre\r\nDUE;VALUE=DATE:20250602\r\n"));
  s.put("tasks", "serie", todo("serie", "SUMMARY:Arroser\r\nDTSTART;VALUE=DATE:20250601\r\nRRULE:FREQ=WEEKLY\r\n"));
  s.put("tasks", "garage", todo("garage", std::string(kKept)));
  s.put("mixed", "mixte", todo("mixte", "SUMMARY:Dans le mixte\r\n"));
  s.server.put_event("mixed", "evt", "Un événement");

  auto first = sync(s);
  ASSERT_TRUE(first.snapshot.has_value()) << first.snapshot.error().message;
  const TaskSnapshot& snap = *first.snapshot;
  EXPECT_TRUE(snap.discovered);
  EXPECT_TRUE(snap.errors.empty());
  // Two of the user's collections count as task lists; the plain event calendar is left out.
  ASSERT_EQ(snap.lists.size(), 2u);
  // The mixed flag is read from the stored lists. The loop pairs them with the snapshot's by
  // index, so both must be in the same order.
  auto loaded = task_cache_load(s.dir, s.account().account_id);
  ASSERT_TRUE(loaded.has_value());
  for (std::size_t i = 0; i < snap.lists.size(); ++i) {
    const TaskListView& list = snap.lists[i];
    EXPECT_FALSE(list.read_only);
    if (list.name == "Tâches") {
      EXPECT_EQ(list.color, "#FF8800");
      EXPECT_FALSE(loaded->lists[i].mixed);
      EXPECT_EQ(list.count, 3u);
    } else {
      EXPECT_EQ(list.name, "Mixte");
      // No colour was set on this list, so it gets the palette entry for its position.
      EXPECT_EQ(list.color, task_palette_colour(i));
      EXPECT_TRUE(loaded->lists[i].mixed);
      // The collection holds a task and an event, and only the task counts.
      EXPECT_EQ(list.count, 1u);
    }
  }
  const TaskItem* due = task_titled(snap, "Rendre le livre");
  ASSERT_NE(due, nullptr);
  // The server's 20250602 with VALUE=DATE becomes an ISO date marked as all-day.
  EXPECT_EQ(due->due, "2025-06-02");
  EXPECT_EQ(due->due_all_day, true);
  EXPECT_TRUE(due->editable);
  const TaskItem* serie = task_titled(snap, "Arroser");
  ASSERT_NE(serie, nullptr);
  // The repetition rule is what blocks editing here.
  EXPECT_FALSE(serie->editable);
  EXPECT_EQ(
      serie->block_reason,
      "Tâche répétitive : modification depuis Mervok non prise en charge, pour ne pas risquer d’endommager la série.");
  EXPECT_EQ(task_titled(snap, "Un événement"), nullptr);

  // Unchanged collection tags: the discovery alone, whatever the number of tasks.
  auto idle = sync(s);
  ASSERT_TRUE(idle.snapshot.has_value());
  EXPECT_EQ(first.stats.http.requests - idle.stats.http.requests, 4u);  // two listings, two multigets
  EXPECT_EQ(idle.snapshot->tasks, snap.tasks);
  auto forced = sync(s, true);
  ASSERT_TRUE(forced.snapshot.has_value());
  // Forcing lists both collections again in spite of their unchanged tags, hence 2 more requests.
  // The etags still match, so no multiget follows.
  EXPECT_EQ(forced.stats.http.requests, idle.stats.http.requests + 2);

  // Ticked off: the managed lines change, the rest stays.
  const TaskItem* garage = task_titled(snap, "Ranger le garage");
  ASSERT_NE(garage, nullptr);
  // Finds the list by name, as its position is not taken for granted.
  const std::uint64_t open_before = snap.lists[0].name == "Tâches" ? snap.lists[0].open : snap.lists[1].open;
  auto ticked = save(s, write_for(*garage, true));
  ASSERT_TRUE(ticked.has_value()) << ticked.error().message;
  EXPECT_EQ(*ticked, garage->resource_id);
  // After unfolding, each check includes the line feeds on both sides, so it matches a whole line:
  // "SEQUENCE:4" could not pass for "SEQUENCE:40".
  const std::string stored = unfold_lines(s.get("tasks", "garage"));
  EXPECT_THAT(stored, HasSubstr("\nSTATUS:COMPLETED\n"));
  EXPECT_THAT(stored, HasSubstr("\nPERCENT-COMPLETE:100\n"));
  EXPECT_THAT(stored, HasSubstr("\nSEQUENCE:4\n"));
  // The old number must be gone, which shows that the line was replaced and not added a second
  // time.
  EXPECT_THAT(stored, Not(HasSubstr("SEQUENCE:3")));
  // The stamp depends on the clock, so only its UTC form is checked.
  EXPECT_THAT(stored, ::testing::ContainsRegex("\nCOMPLETED:[0-9]{8}T[0-9]{6}Z\n"));
  EXPECT_THAT(stored, HasSubstr("\nCATEGORIES:Maison,Travail,Courses,Jardin,Bricolage,Administratif,Vacances,Santé\n"));
  EXPECT_THAT(stored, HasSubstr("\nX-MERVOK-TEST:gardé\n"));
  EXPECT_THAT(stored, HasSubstr("\nBEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Rappel\nTRIGGER:-PT15M\nEND:VALARM\n"));
  // No synchronisation runs between the save and this read: the save itself has to update the
  // cache.
  const TaskSnapshot after = cached(s);
  const TaskItem* done = task_titled(after, "Ranger le garage");
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->completed);
  EXPECT_TRUE(done->editable);
  const std::uint64_t open_after = after.lists[0].name == "Tâches" ? after.lists[0].open : after.lists[1].open;
  EXPECT_EQ(open_after, open_before - 1);

  // A recurring task is refused before anything is sent.
  auto refused = save(s, write_for(*serie, true));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, code::task_not_editable);
  EXPECT_EQ(refused.error().message, "Cette tâche ne peut pas être modifiée depuis Mervok (tâche répétitive).");
}

TEST(RadicaleTasks, NewTaskConflictAndMissing) {
  TaskServer s;
  s.put("tasks", "a", todo("a", "SUMMARY:Première version\r\n"));
  s.put("tasks", "b", todo("b", "SUMMARY:Supprimée ailleurs\r\n"));
  s.put("tasks", "c", todo("c", "SUMMARY:Supprimée aussi\r\n"));
  // Kept until the end of the test, since the task pointers below refer into it and their etags
  // are meant to grow stale.
  auto first = sync(s);
  ASSERT_TRUE(first.snapshot.has_value()) << first.snapshot.error().message;
  const TaskItem* a = task_titled(*first.snapshot, "Première version");
  ASSERT_NE(a, nullptr);

  // With no resource id and no etag, the write asks for a new task in the given list.
  DavTaskWrite fresh;
  fresh.list_id = a->list_id;
  fresh.title = "Nouvelle";
  fresh.due = "2025-06-10";
  auto created = save(s, fresh);
  ASSERT_TRUE(created.has_value()) << created.error().message;
  auto listed = task_cache_load(s.dir, s.account().account_id);
  ASSERT_TRUE(listed.has_value());
  const std::string list_url = listed->lists[0].url;
  EXPECT_TRUE(created->starts_with(list_url)) << *created;
  EXPECT_TRUE(created->ends_with(".ics"));
  // Cuts the list URL off the front and the four characters of ".ics" off the end. With
  // "/u/tasks/" (9) and "/u/tasks/abc.ics" (16), the length is 16 - 9 - 4 = 3, giving "abc".
  const std::string uid = created->substr(list_url.size(), created->size() - list_url.size() - 4);
  const std::string back = unfold_lines(s.get("tasks", uid));
  EXPECT_THAT(back, HasSubstr("\nDUE;VALUE=DATE:20250610\n"));
  EXPECT_THAT(back, HasSubstr("\nSTATUS:NEEDS-ACTION\n"));
  // The new task's UID and its file name are the same.
  EXPECT_THAT(back, HasSubstr("\nUID:" + uid + "\n"));
  // The write clears the stored tag; with none to compare, the next unforced synchronisation can't
  // take the list for unchanged.
  EXPECT_EQ(listed->lists[0].ctag, std::nullopt);
  const auto shown = cached_task(cached(s), "Nouvelle");
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(shown->editable);

  // Changed on the server: the old etag is refused and the server's version is shown.
  s.put("tasks", "a", todo("a", "SUMMARY:Version du webmail\r\n"));
  auto conflict = save(s, write_for(*a, true));
  ASSERT_FALSE(conflict.has_value());
  EXPECT_EQ(conflict.error().code, code::task_conflict);
  EXPECT_EQ(conflict.error().message,
            "Cette tâche a changé sur le serveur depuis la dernière synchronisation. Rien n’a été écrasé : la version "
            "du serveur est maintenant affichée.");
  // The refused save has already fetched the server's version into the cache, again without a
  // synchronisation.
  EXPECT_TRUE(cached_task(cached(s), "Version du webmail").has_value());
  EXPECT_FALSE(cached_task(cached(s), "Première version").has_value());
  EXPECT_THAT(s.get("tasks", "a"), Not(HasSubstr("STATUS:COMPLETED")));

  // Deleted on the server: a save says so, a delete counts as done.
  const TaskItem* b = task_titled(*first.snapshot, "Supprimée ailleurs");
  const TaskItem* c = task_titled(*first.snapshot, "Supprimée aussi");
  ASSERT_TRUE(b != nullptr && c != nullptr);
  // Both tasks are still cached with valid-looking etags; only the server knows they are gone.
  s.server.remove(s.path("tasks", "b"));
  s.server.remove(s.path("tasks", "c"));
  auto missing = save(s, write_for(*b, true));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, code::task_missing);
  // Besides reporting the error, the failed save drops the task from the cache.
  EXPECT_FALSE(cached_task(cached(s), "Supprimée ailleurs").has_value());
  // The end state is what was asked for, so the absent resource gives success and the cached copy
  // goes too.
  auto deleted = run(dav_task_delete(s.dir, s.account(), c->list_id, c->resource_id, c->etag));
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message;
  EXPECT_FALSE(cached_task(cached(s), "Supprimée aussi").has_value());

  // The next synchronisation reads the written list again and finds the same tasks.
  auto again = sync(s);
  ASSERT_TRUE(again.snapshot.has_value());
  EXPECT_NE(task_titled(*again.snapshot, "Nouvelle"), nullptr);
  EXPECT_NE(task_titled(*again.snapshot, "Version du webmail"), nullptr);
  // Three tasks put, one created and two deleted: 3 + 1 - 2 = 2.
  EXPECT_EQ(again.snapshot->tasks.size(), 2u);
}

}  // namespace
}  // namespace mervok::dav::testing
