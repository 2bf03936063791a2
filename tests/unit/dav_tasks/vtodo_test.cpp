/*
 * Reads, judges, writes and patches VTODO calendar text. read_vtodo turns text into tasks, and
 * vtodo_is_completed and vtodo_block_reason decide from those tasks what can be done with them.
 * write_vtodo builds a new object and patch_vtodo edits a stored one, both from a DavTaskWrite.
 * The tests pass a fixed time and the Paris zone, so the output can be compared exactly, and a new
 * task is read back to tie writer and reader together.
 */
#include "engine/dav_tasks/vtodo.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dav_tasks/vtodo_write.hpp"
#include "local_zone.hpp"

namespace mervok::dav {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Vtodo : public ::testing::Test {};

// The lines given must each end in CR LF, since END:VTODO is appended directly.
std::string object(std::string_view todo_lines) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\n" + std::string(todo_lines) +
         "END:VTODO\r\nEND:VCALENDAR\r\n";
}

std::vector<VtodoTask> read_vtodo_paris(std::string_view text) { return read_vtodo(text, tasks_test::paris()); }

// Noon UTC on June 1, 2025, which appears as 20250601T120000Z in every stamp written below.
const std::chrono::system_clock::time_point kNow = date::sys_days{date::June / 1 / 2025} + std::chrono::hours{12};

TEST_F(Vtodo, ReadsTheTaskAndNotItsAlarm) {
  // Property names and BEGIN/END match in any case, and bare LF line ends are accepted. The
  // alarm's DESCRIPTION and the STATUS nested inside it must not reach the task, but the STATUS
  // after END:VALARM belongs to it again. The second VTODO is never closed and is dropped, leaving
  // one task.
  const auto tasks = read_vtodo_paris(
      "begin:vtodo\nSummary:Acheter\\, vite \nDESCRIPTION:Pain\nBEGIN:VALARM\nDESCRIPTION:Rappel\n"
      "BEGIN:X-NESTED\nSTATUS:CANCELLED\nEND:X-NESTED\nEND:VALARM\nSTATUS: completed \nPERCENT-COMPLETE: 100\n"
      "PRIORITY:+5\nDUE;VALUE=DATE:20250602\nCOMPLETED:20250101T100000Z\nCREATED:20240101T000000Z\n"
      "END:VTODO\nBEGIN:VTODO\nSUMMARY:jamais fermée\n");
  ASSERT_EQ(tasks.size(), 1u);
  const VtodoTask& t = tasks[0];
  // The escaped comma is decoded and the trailing space kept, because a summary is free text;
  // STATUS and PERCENT-COMPLETE are read with their surrounding spaces ignored.
  EXPECT_EQ(t.summary, "Acheter, vite ");
  EXPECT_EQ(t.description, "Pain");
  EXPECT_EQ(t.status, "COMPLETED");
  EXPECT_EQ(t.percent, 100);
  EXPECT_EQ(t.priority, 5);
  ASSERT_TRUE(t.due.has_value());
  EXPECT_TRUE(t.due->all_day);
  EXPECT_EQ(t.completed_at, 1735725600000);
  EXPECT_EQ(t.created, 1704067200000);
  EXPECT_FALSE(t.recurring);
  EXPECT_TRUE(vtodo_is_completed(t));
  EXPECT_EQ(vtodo_block_reason(tasks), std::nullopt);
}

TEST_F(Vtodo, LaterLinesWinAndCompletionRules) {
  // The last PRIORITY line counts even when it is not a number, so 5x clears the earlier 3 rather
  // than leaving it in place.
  auto t = read_vtodo_paris(object("PRIORITY:3\r\nPRIORITY:5x\r\nPERCENT-COMPLETE:abc\r\nSTATUS:IN-PROCESS\r\n"));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].priority, std::nullopt);
  EXPECT_EQ(t[0].percent, std::nullopt);
  EXPECT_FALSE(vtodo_is_completed(t[0]));
  // A percentage of 100 or a COMPLETED time completes a task without any STATUS. A cancelled task
  // is closed but not completed.
  EXPECT_TRUE(vtodo_is_completed(read_vtodo_paris(object("PERCENT-COMPLETE:100\r\n"))[0]));
  EXPECT_TRUE(vtodo_is_completed(read_vtodo_paris(object("COMPLETED:20250101T100000Z\r\n"))[0]));
  EXPECT_FALSE(vtodo_is_completed(read_vtodo_paris(object("STATUS:CANCELLED\r\n"))[0]));
}

TEST_F(Vtodo, BlockReasons) {
  // Any one of these properties marks the task as part of a series, and each is enough on its own
  // to block editing.
  for (std::string_view recurring : {"RRULE:FREQ=DAILY\r\n", "EXDATE:20250101T000000Z\r\n", "RDATE:20250101\r\n",
                                     "RECURRENCE-ID:20250101T000000Z\r\n"}) {
    EXPECT_EQ(vtodo_block_reason(read_vtodo_paris(object(recurring))), kRecurringTaskReason) << recurring;
  }
  // The first VTODO looks simple; it is the second, with its RECURRENCE-ID, that shows the series.
  // The whole list must therefore be passed, not just its first task.
  const std::string two =
      "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:a\r\nEND:VTODO\r\nBEGIN:VTODO\r\nUID:a\r\n"
      "RECURRENCE-ID:20250101T000000Z\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
  EXPECT_EQ(read_vtodo_paris(two).size(), 2u);
  EXPECT_EQ(vtodo_block_reason(read_vtodo_paris(two)), kRecurringTaskReason);
  // An empty list is blocked too, so a caller cannot take "no task" for "editable".
  EXPECT_TRUE(vtodo_block_reason({}).has_value());
}

TEST(VtodoNumbers, Integers) {
  // The entire text must be one optional sign followed by digits, with no spaces. The last two
  // cases sit on either side of the largest 64-bit value: one more is refused instead of wrapping
  // round.
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"+5", 5},
      {"-7", -7},
      {"0", 0},
      {"5x", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {" 5", std::nullopt},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ical_integer_parse(text), value) << text;
}

TEST(VtodoDue, Parse) {
  using date::June;
  EXPECT_EQ(vtodo_due_parse("2025-06-02", true), TaskDue{date::sys_days{June / 2 / 2025}});
  // 570 minutes is 09:30. The result is a local time with no zone attached; conversion happens
  // only when the task is written.
  EXPECT_EQ(
      vtodo_due_parse("2025-06-02T09:30", false),
      TaskDue{date::local_seconds{date::sys_days{June / 2 / 2025}.time_since_epoch()} + std::chrono::minutes{570}});
  // The flag fixes the expected shape, so a date with a time is refused as all-day and a bare date
  // is refused as timed. The shape alone is not enough: February 30 and 24:00 are refused as well.
  for (auto [text, all_day] : std::initializer_list<std::pair<std::string_view, bool>>{{"2025-6-2", true},
                                                                                       {"2025-06-02T09:30", true},
                                                                                       {"2025-06-02", false},
                                                                                       {"2025-02-30", true},
                                                                                       {"2025-06-02T24:00", false},
                                                                                       {"2025-06-02 09:30", false},
                                                                                       {"2025/06/02", true}}) {
    EXPECT_EQ(vtodo_due_parse(text, all_day), std::nullopt) << text;
  }
}

// By default this is an open task with no due date; due_all_day then has nothing to apply to.
DavTaskWrite write_of(std::string title, std::optional<std::string> due = std::nullopt, bool all_day = true,
                      bool completed = false) {
  DavTaskWrite w;
  w.list_id = "l";
  w.title = std::move(title);
  w.due = std::move(due);
  w.due_all_day = all_day;
  w.completed = completed;
  return w;
}

TEST_F(Vtodo, NewTasks) {
  // The surrounding spaces are trimmed before the title is written as SUMMARY.
  DavTaskWrite w = write_of(" Acheter du pain ");
  w.notes = "a;b";
  const std::string text = write_vtodo("u-1", w, kNow, tasks_test::paris());
  EXPECT_EQ(text,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Mervok//Mervok Desktop//FR\r\nCALSCALE:GREGORIAN\r\n"
            "BEGIN:VTODO\r\nUID:u-1\r\nCREATED:20250601T120000Z\r\nSEQUENCE:0\r\nDTSTAMP:20250601T120000Z\r\n"
            "LAST-MODIFIED:20250601T120000Z\r\nSUMMARY:Acheter du pain\r\nDESCRIPTION:a\\;b\r\n"
            "STATUS:NEEDS-ACTION\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
  EXPECT_THAT(write_vtodo("u", write_of("x", "2025-06-02"), kNow, tasks_test::paris()),
              HasSubstr("\r\nDUE;VALUE=DATE:20250602\r\n"));
  // 09:30 in Paris summer time is 07:30 UTC. A new task has no earlier zone to keep, so its due is
  // written in UTC.
  EXPECT_THAT(write_vtodo("u", write_of("x", "2025-06-02T09:30", false), kNow, tasks_test::paris()),
              HasSubstr("\r\nDUE:20250602T073000Z\r\n"));
  // A local time the clocks skip is taken as UTC.
  EXPECT_THAT(write_vtodo("u", write_of("x", "2025-03-30T02:30", false), kNow, tasks_test::paris()),
              HasSubstr("\r\nDUE:20250330T023000Z\r\n"));
  // Completion is written as three lines that agree, with the current time as COMPLETED.
  const std::string done = write_vtodo("u", write_of("x", std::nullopt, true, true), kNow, tasks_test::paris());
  EXPECT_THAT(done, HasSubstr("\r\nSTATUS:COMPLETED\r\nCOMPLETED:20250601T120000Z\r\nPERCENT-COMPLETE:100\r\n"));
  // Read back, the new task is what was written.
  const auto read = read_vtodo_paris(write_vtodo("u", write_of("Titre", "2025-06-02"), kNow, tasks_test::paris()));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].summary, "Titre");
  EXPECT_EQ(read[0].status, "NEEDS-ACTION");
  EXPECT_EQ(vtodo_block_reason(read), std::nullopt);
}

// A task from another client, with traps for the patch: a VTIMEZONE that has its own DTSTART, a
// due in a named zone, a CATEGORIES line folded in the middle of a word, an unknown X- property
// and an alarm with its own DESCRIPTION.
constexpr std::string_view kStored =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19701101T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
    "END:VTIMEZONE\r\nBEGIN:VTODO\r\nUID:t1\r\nCREATED:20240101T000000Z\r\nDTSTAMP:20240101T000000Z\r\n"
    "LAST-MODIFIED:20240101T000000Z\r\nSEQUENCE:4\r\nSUMMARY:Ancien titre\r\nSTATUS:IN-PROCESS\r\n"
    "PERCENT-COMPLETE:40\r\nDTSTART:20250601T080000Z\r\nDUE;TZID=America/New_York:20250610T090000\r\n"
    "CATEGORIES:Maison,Travail,Courses,Jardin,Bricolage,Administratif,Vacances,Sant\r\n é\r\n"
    "X-APPLE-SORT-ORDER:12\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Rappel\r\nTRIGGER:-PT15M\r\n"
    "END:VALARM\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";

// The properties the patch manages are removed from their old places and written again just before
// END:VTODO, after the alarm. Everything else keeps its bytes and order, folding included.
TEST_F(Vtodo, PatchKeepsWhatItDoesNotManage) {
  DavTaskWrite w = write_of("Nouveau titre", "2025-06-02T09:30", false);
  auto patched = patch_vtodo(kStored, w, kNow, tasks_test::paris());
  ASSERT_TRUE(patched.has_value()) << patched.error().message;
  // SEQUENCE goes from 4 to 5. The due stays in the zone the task already used: 09:30 in Paris is
  // 07:30 UTC, hence 03:30 in New York. It still falls after DTSTART, so DTSTART stays. The task
  // remains open, so IN-PROCESS and its 40 percent are kept.
  EXPECT_EQ(*patched,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
            "BEGIN:STANDARD\r\nDTSTART:19701101T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
            "END:VTIMEZONE\r\nBEGIN:VTODO\r\nUID:t1\r\nCREATED:20240101T000000Z\r\nDTSTART:20250601T080000Z\r\n"
            "CATEGORIES:Maison,Travail,Courses,Jardin,Bricolage,Administratif,Vacances,Sant\r\n é\r\n"
            "X-APPLE-SORT-ORDER:12\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Rappel\r\nTRIGGER:-PT15M\r\n"
            "END:VALARM\r\nDTSTAMP:20250601T120000Z\r\nLAST-MODIFIED:20250601T120000Z\r\nSEQUENCE:5\r\n"
            "SUMMARY:Nouveau titre\r\nDUE;TZID=America/New_York:20250602T033000\r\nSTATUS:IN-PROCESS\r\n"
            "PERCENT-COMPLETE:40\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
  // Moving the due before DTSTART drops DTSTART; a bare LF object comes back in CR LF.
  std::string lf(kStored);
  // Erasing the CR leaves the position on the LF, so the search resumes there without skipping
  // anything.
  for (auto at = lf.find("\r\n"); at != std::string::npos; at = lf.find("\r\n", at)) lf.erase(at, 1);
  auto earlier = patch_vtodo(lf, write_of("x", "2025-05-30"), kNow, tasks_test::paris());
  ASSERT_TRUE(earlier.has_value());
  EXPECT_THAT(*earlier, Not(HasSubstr("DTSTART:20250601T080000Z")));
  EXPECT_THAT(*earlier, HasSubstr("\r\nDUE;VALUE=DATE:20250530\r\n"));
  // Only the task's own DTSTART is dropped; the one in the time zone definition must survive, or
  // the zone would lose its rule.
  EXPECT_THAT(*earlier, HasSubstr("DTSTART:19701101T020000\r\n"));
  EXPECT_THAT(*earlier, Not(HasSubstr("\n\n")));
}

TEST_F(Vtodo, PatchSequenceCompletionAndRefusals) {
  // There is no SEQUENCE here, which counts as 0, so the first patch writes 1.
  const std::string plain = object("UID:a\r\nSUMMARY:x\r\nCOMPLETED:20250101T100000Z\r\nSTATUS:COMPLETED\r\n");
  auto again = patch_vtodo(plain, write_of("x", std::nullopt, true, true), kNow, tasks_test::paris());
  ASSERT_TRUE(again.has_value());
  EXPECT_THAT(*again, HasSubstr("\r\nSEQUENCE:1\r\n"));
  // Saving a task that was already completed keeps its original completion time instead of the
  // current one.
  EXPECT_THAT(*again, HasSubstr("\r\nCOMPLETED:20250101T100000Z\r\n"));
  auto reopened = patch_vtodo(plain, write_of("x"), kNow, tasks_test::paris());
  ASSERT_TRUE(reopened.has_value());
  EXPECT_THAT(*reopened, HasSubstr("\r\nSTATUS:NEEDS-ACTION\r\n"));
  // The colon makes this match the COMPLETED property, not a status value. Reopening must remove
  // it, since a COMPLETED time alone makes a task read as completed.
  EXPECT_THAT(*reopened, Not(HasSubstr("COMPLETED:")));
  // Unlike the 40 percent of the task in progress, progress on a cancelled task is dropped when it
  // is saved again as open.
  auto cancelled =
      patch_vtodo(object("STATUS:CANCELLED\r\nPERCENT-COMPLETE:30\r\n"), write_of("x"), kNow, tasks_test::paris());
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_THAT(*cancelled, Not(HasSubstr("PERCENT-COMPLETE")));
  // A TZID that is no zone writes the due in UTC.
  auto unknown = patch_vtodo(object("DUE;TZID=Mars/Olympus:20250610T090000\r\n"),
                             write_of("x", "2025-06-02T09:30", false), kNow, tasks_test::paris());
  ASSERT_TRUE(unknown.has_value());
  EXPECT_THAT(*unknown, HasSubstr("\r\nDUE:20250602T073000Z\r\n"));

  // No task, a recurring one, two tasks without any recurrence property, and a task never closed.
  // A patch needs exactly one complete, non-recurring VTODO, and all four failures give the same
  // code and message.
  for (std::string_view refused : {std::string_view("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"),
                                   std::string_view("BEGIN:VTODO\r\nRRULE:FREQ=DAILY\r\nEND:VTODO\r\n"),
                                   std::string_view("BEGIN:VTODO\r\nEND:VTODO\r\nBEGIN:VTODO\r\nEND:VTODO\r\n"),
                                   std::string_view("BEGIN:VTODO\r\nSUMMARY:x\r\n")}) {
    auto r = patch_vtodo(refused, write_of("x"), kNow, tasks_test::paris());
    ASSERT_FALSE(r.has_value()) << refused;
    EXPECT_EQ(r.error().code, code::task_not_editable);
    EXPECT_EQ(r.error().message, "Cette tâche ne peut pas être modifiée depuis Mervok (tâche répétitive).");
  }
}

}  // namespace
}  // namespace mervok::dav
