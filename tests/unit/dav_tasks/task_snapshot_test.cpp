#include "engine/dav_tasks/task_snapshot.hpp"

#include <gtest/gtest.h>

#include "engine/dav/content_lines.hpp"
#include "local_zone.hpp"
#include "util/json_write.hpp"
#include "util/temp_dir.hpp"

namespace mervok::dav {
namespace {

// Spelled out here so that a change to the wording shown to the user fails these tests.
constexpr std::string_view kRecurring =
    "Tâche répétitive : modification depuis Mervok non prise en charge, pour ne pas risquer d’endommager la série.";

class TaskSnapshotTest : public ::testing::Test {};

TaskListState list_of(std::string id, std::optional<std::string> color = std::nullopt, bool read_only = false) {
  return TaskListState{id,
                       "https://h/" + id + "/",
                       "Liste " + id,
                       std::move(color),
                       read_only,
                       false,
                       std::nullopt,
                       std::nullopt,
                       std::nullopt};
}

// Stores one calendar object under its full URL; the same name added twice to a list would replace
// the first. The default etag includes its own quotes, as HTTP etags do, and an empty one stands
// for a resource without an etag.
void add(TaskCache& cache, const TaskListState& list, std::string_view name, std::string_view todo,
         std::string etag = "\"e\"") {
  // The list is usually an element of cache.lists; that reference stays valid because only
  // cache.resources changes here.
  const std::string url = list.url + std::string(name);
  cache.resources[url] =
      CachedResource{list.url, url, std::move(etag), "BEGIN:VCALENDAR\r\n" + std::string(todo) + "END:VCALENDAR\r\n"};
}

// Each property line must bring its own CR LF, because END:VTODO follows directly.
std::string todo(std::string_view lines) { return "BEGIN:VTODO\r\n" + std::string(lines) + "END:VTODO\r\n"; }

// An empty directory is a normal state: the read succeeds, and the unset sync time is written as
// null.
TEST_F(TaskSnapshotTest, EmptyCacheAnswersTheFixedObject) {
  util_test::TempDir dir;
  auto snapshot = task_snapshot_from_cache(dir.path(), "acc", tasks_test::paris());
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(task_snapshot_write_json(*snapshot),
            R"({"lists":[],"tasks":[],"discovered":false,"syncedAt":null,"errors":[]})");
}

TEST_F(TaskSnapshotTest, PaletteByPositionCountsAndOrder) {
  TaskCache cache;
  cache.discovered = true;
  // A list without a colour gets one from the palette. The seventh, "g", gets the same colour as
  // the first because the palette starts over, while an empty string counts as a colour and is
  // kept for "h".
  cache.lists = {list_of("a"), list_of("b", "#FF8800"), list_of("c"), list_of("d"), list_of("e"), list_of("f"),
                 list_of("g"), list_of("h", "")};
  // Added out of order on purpose: the tasks come back as a.ics, b.ics, c.ics, whatever the order
  // of insertion.
  add(cache, cache.lists[0], "b.ics", todo("SUMMARY:deuxième\r\n"));
  add(cache, cache.lists[0], "a.ics", todo("SUMMARY:première\r\nSTATUS:COMPLETED\r\n"));
  add(cache, cache.lists[0], "c.ics", todo("STATUS:cancelled\r\n"));
  // A resource holding only an event yields no task and is not counted, so list "a" has 3 tasks
  // from 4 resources.
  add(cache, cache.lists[0], "event.ics", "BEGIN:VEVENT\r\nSUMMARY:pas une tâche\r\nEND:VEVENT\r\n");
  add(cache, cache.lists[2], "x.ics", todo("PERCENT-COMPLETE:100\r\n"));
  const auto s = task_snapshot_build("acc", cache, {"Liste b : échec"}, tasks_test::paris());
  std::vector<std::string> colours;
  for (const auto& l : s.lists) colours.push_back(l.color);
  EXPECT_EQ(colours, (std::vector<std::string>{"#1f7a4d", "#FF8800", "#b4531f", "#7a3fa0", "#a0283c", "#4d6b12",
                                               "#1f7a4d", ""}));
  EXPECT_EQ(s.lists[0].count, 3u);
  // Of the three tasks one is completed and one cancelled; neither is open, which leaves b.ics.
  EXPECT_EQ(s.lists[0].open, 1u);
  EXPECT_EQ(s.lists[2].count, 1u);
  // PERCENT-COMPLETE:100 alone closes a task, even without a STATUS line.
  EXPECT_EQ(s.lists[2].open, 0u);
  ASSERT_EQ(s.tasks.size(), 4u);
  EXPECT_EQ(s.tasks[0].title, "première");
  EXPECT_EQ(s.tasks[0].status, "COMPLETED");
  EXPECT_EQ(s.tasks[1].title, "deuxième");
  EXPECT_EQ(s.tasks[1].status, "NEEDS-ACTION");
  EXPECT_TRUE(s.tasks[2].cancelled);
  EXPECT_EQ(s.tasks[2].status, "CANCELLED");
  // The id is computed from the account and the resource URL joined by a newline, so it stays the
  // same when the title or other content changes.
  EXPECT_EQ(s.tasks[0].id, stable_id("acc\nhttps://h/a/a.ics"));
  EXPECT_EQ(s.tasks[0].list_id, "a");
  EXPECT_EQ(s.errors, (std::vector<std::string>{"Liste b : échec"}));
  EXPECT_TRUE(s.discovered);
}

// A task may be locked with or without a reason to show, so editable must be read on its own and
// not inferred from block_reason.
TEST_F(TaskSnapshotTest, EditableAndBlockReasons) {
  TaskCache cache;
  cache.lists = {list_of("w"), list_of("r", std::nullopt, true)};
  add(cache, cache.lists[0], "1.ics", todo("SUMMARY:simple\r\n"));
  // Without an etag the task is not editable, yet no reason is given.
  add(cache, cache.lists[0], "2.ics", todo("SUMMARY:sans etag\r\n"), "");
  add(cache, cache.lists[0], "3.ics", todo("SUMMARY:série\r\nRRULE:FREQ=WEEKLY\r\n"));
  // A master and its exception share one resource and give one task, titled after the master.
  add(cache, cache.lists[0], "4.ics", todo("SUMMARY:maître\r\n") + todo("RECURRENCE-ID:20250101T000000Z\r\n"));
  // This task is both recurring and in a read-only list; the read-only reason wins. It also comes
  // last although its URL sorts before those of "w", so tasks follow the order of the lists first.
  add(cache, cache.lists[1], "5.ics", todo("SUMMARY:lecture\r\nRRULE:FREQ=DAILY\r\n"));
  const auto s = task_snapshot_build("acc", cache, {}, tasks_test::paris());
  ASSERT_EQ(s.tasks.size(), 5u);
  EXPECT_TRUE(s.tasks[0].editable);
  EXPECT_EQ(s.tasks[0].block_reason, std::nullopt);
  EXPECT_FALSE(s.tasks[1].editable);
  EXPECT_EQ(s.tasks[1].block_reason, std::nullopt);
  EXPECT_EQ(s.tasks[2].block_reason, std::string(kRecurring));
  EXPECT_EQ(s.tasks[3].title, "maître");
  EXPECT_EQ(s.tasks[3].block_reason, std::string(kRecurring));
  EXPECT_EQ(s.tasks[4].block_reason, "Liste en lecture seule.");
  EXPECT_FALSE(s.tasks[4].editable);
}

TEST_F(TaskSnapshotTest, DueDatesAndNumbers) {
  // due and all_day are set or absent together: a task without a due date has no all-day flag
  // either.
  struct Case {
    std::string_view lines;
    std::optional<std::string> due;
    std::optional<bool> all_day;
  };
  // Paris is two hours ahead of UTC in June, so 06:00Z shows as 08:00. New York is four hours
  // behind, so 06:00 there is 10:00Z and shows as 12:00. Without DUE, the due is DTSTART plus
  // DURATION: whole days on a date stay all-day, while 36 hours from June 1 give June 2 at 12:00,
  // a timed due. Either one alone gives no due.
  const Case cases[] = {
      {"DUE;VALUE=DATE:20250602\r\n", "2025-06-02", true},
      {"DUE:20250602T060000Z\r\n", "2025-06-02T08:00", false},
      {"DUE;TZID=America/New_York:20250602T060000\r\n", "2025-06-02T12:00", false},
      {"DUE:20250602T060000\r\n", "2025-06-02T06:00", false},
      // A local time the clocks skip is shown as written.
      {"DUE:20250330T023000\r\n", "2025-03-30T02:30", false},
      {"DTSTART;VALUE=DATE:20250601\r\nDURATION:P2D\r\n", "2025-06-03", true},
      {"DTSTART;VALUE=DATE:20250601\r\nDURATION:PT36H\r\n", "2025-06-02T12:00", false},
      {"DTSTART:20250601T060000Z\r\nDURATION:PT1H\r\n", "2025-06-01T09:00", false},
      {"DTSTART:20250601T060000Z\r\n", std::nullopt, std::nullopt},
      {"DURATION:PT1H\r\n", std::nullopt, std::nullopt},
      // Past the representable dates: no due, and still a task.
      {"DTSTART:20250601T060000Z\r\nDURATION:P420000W\r\n", std::nullopt, std::nullopt},
      {"DTSTART:20250601T060000Z\r\nDURATION:PT9223372036854775807S\r\n", std::nullopt, std::nullopt},
      {"DTSTART:20250601T060000Z\r\nDURATION:-PT9223372036854775807S\r\n", std::nullopt, std::nullopt},
  };
  // Each case gets a fresh cache, so exactly one task is expected even when its date is unusable.
  for (const auto& c : cases) {
    TaskCache cache;
    cache.lists = {list_of("l")};
    add(cache, cache.lists[0], "t.ics", todo(c.lines));
    const auto s = task_snapshot_build("acc", cache, {}, tasks_test::paris());
    ASSERT_EQ(s.tasks.size(), 1u) << c.lines;
    EXPECT_EQ(s.tasks[0].due, c.due) << c.lines;
    EXPECT_EQ(s.tasks[0].due_all_day, c.all_day) << c.lines;
  }
  // Priority 0 means undefined in iCalendar and comes back as no priority, while 9 is kept. The
  // COMPLETED time is enough to mark the first task completed.
  TaskCache cache;
  cache.lists = {list_of("l")};
  add(cache, cache.lists[0], "0.ics",
      todo("PRIORITY:0\r\nCOMPLETED:20250101T100000Z\r\nLAST-MODIFIED:20250102T000000Z\r\n"));
  add(cache, cache.lists[0], "9.ics", todo("PRIORITY:9\r\nCREATED:20250101\r\n"));
  const auto s = task_snapshot_build("acc", cache, {}, tasks_test::paris());
  ASSERT_EQ(s.tasks.size(), 2u);
  EXPECT_EQ(s.tasks[0].priority, std::nullopt);
  // 2025-01-01T10:00Z in milliseconds since the epoch.
  EXPECT_EQ(s.tasks[0].completed_at, 1735725600000);
  EXPECT_TRUE(s.tasks[0].completed);
  EXPECT_EQ(s.tasks[0].modified, 1735776000000);
  EXPECT_EQ(s.tasks[1].priority, 9);
  // A date is its local midnight: 2024-12-31T23:00Z in Paris winter time.
  EXPECT_EQ(s.tasks[1].created, 1735686000000);
  EXPECT_EQ(task_snapshot_write_json(s).substr(0, 10), R"({"lists":[)");
}

// Compares the complete text, so renaming, reordering or omitting a key fails. Missing values are
// written as null rather than left out, and the quotes inside the title and etag are escaped.
TEST_F(TaskSnapshotTest, JsonKeysInOrder) {
  TaskCache cache;
  cache.lists = {list_of("l", "#123456")};
  cache.lists[0].last_sync = "2025-06-02T08:00:00+00:00";
  add(cache, cache.lists[0], "t.ics",
      todo("SUMMARY:\"Titre\"\r\nDESCRIPTION:n\r\nDUE;VALUE=DATE:20250602\r\nPRIORITY:1\r\n"));
  cache.synced_at = "2025-06-02T08:00:00+00:00";
  cache.discovered = true;
  const auto url = std::string("https://h/l/t.ics");
  EXPECT_EQ(
      task_snapshot_write_json(task_snapshot_build("acc", cache, {"e"}, tasks_test::paris())),
      R"({"lists":[{"id":"l","accountId":"acc","name":"Liste l","color":"#123456","readOnly":false,"count":1,"open":1,)"
      R"("lastSync":"2025-06-02T08:00:00+00:00","error":null}],"tasks":[{"id":")" +
          stable_id("acc\n" + url) +
          R"(","listId":"l","accountId":"acc","resourceId":"https://h/l/t.ics","etag":"\"e\"","title":"\"Titre\"",)"
          R"("notes":"n","status":"NEEDS-ACTION","completed":false,"cancelled":false,"due":"2025-06-02",)"
          R"("dueAllDay":true,"completedAt":null,"priority":1,"created":null,"modified":null,"editable":true,)"
          R"("blockReason":null}],"discovered":true,"syncedAt":"2025-06-02T08:00:00+00:00","errors":["e"]})");
}

}  // namespace
}  // namespace mervok::dav
