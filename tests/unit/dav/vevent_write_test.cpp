/*
 * Checks how an edited event becomes iCalendar text and how an edit is folded into text already
 * stored. event_times first turns the local wall times into UTC or date strings, and its result
 * then goes to write_vevent for a new object or to vevent_merge for a stored one. Results are
 * compared as exact text, or read back through vevent_expand to see what a user would be shown.
 * The merge tests share one stored weekly series, which no test modifies, and the small builders
 * below supply valid edits that each test then bends.
 */
#include "engine/dav/vevent_write.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dav/content_lines.hpp"
#include "engine/dav/vevent_read.hpp"
#include "util/time.hpp"

namespace mervok::dav {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The reference points into the time zone database of the date library, so it outlives the call.
// An unknown name makes locate_zone throw.
const date::time_zone& paris() { return *date::locate_zone("Europe/Paris"); }

// Start and end are taken as given, without a check, so the refusal rows can pass malformed text
// through the same builder. The uid and occurrence start stay at their defaults.
DavEventWrite timed(std::string start, std::string end) {
  DavEventWrite e;
  e.calendar_id = "cal1";
  e.title = "Point";
  e.start = std::move(start);
  e.end = std::move(end);
  e.time_zone = "Europe/Paris";
  return e;
}

TEST(EventWrite, TimesAndTheirRefusals) {
  struct Case {
    DavEventWrite event;
    std::string expected;  // "start end" or the error message
  };
  // The default zone "Paris" is one that timed events are refused for, as a row below shows. An
  // all-day row that passes with it therefore proves that the zone is not consulted for plain
  // dates.
  const auto all_day = [](std::string start, std::string end, std::string zone = "Paris") {
    DavEventWrite e = timed(std::move(start), std::move(end));
    e.all_day = true;
    e.time_zone = std::move(zone);
    return e;
  };
  const auto zoned = [](std::string zone) {
    DavEventWrite e = timed("2025-03-10T09:00", "2025-03-10T10:00");
    e.time_zone = std::move(zone);
    return e;
  };
  // Paris is at UTC+1 on 10 March and UTC+2 in July, so 09:00 gives 08:00Z, then 07:00Z. On 30
  // March 2025 the clocks jump from 02:00 to 03:00 and 02:30 does not exist; on 26 October 02:30
  // happens twice. Both are refused instead of guessed, and the message says which end is at
  // fault. New York is already on summer time on 10 March, so 09:00 there is 13:00Z.
  const Case cases[] = {
      {timed("2025-03-10T09:00", "2025-03-10T10:00"), "20250310T080000Z 20250310T090000Z"},
      {timed("2025-07-10T09:00", "2025-07-10T10:30"), "20250710T070000Z 20250710T083000Z"},
      {timed("2025-03-30T02:30", "2025-03-30T04:00"),
       "Le début tombe dans une heure inexistante ou ambiguë du fait du changement d’heure."},
      {timed("2025-10-26T01:00", "2025-10-26T02:30"),
       "La fin tombe dans une heure inexistante ou ambiguë du fait du changement d’heure."},
      {timed("2025-03-10T09:00:00", "2025-03-10T10:00"), "Début de l’événement invalide."},
      {timed("2025-03-10T09:00", "2025-03-10 10:00"), "Fin de l’événement invalide."},
      {timed("2025-02-30T09:00", "2025-03-10T10:00"), "Début de l’événement invalide."},
      {zoned("Paris"), "Le fuseau horaire de l’événement est invalide."},
      {zoned(""), "Le fuseau horaire de l’événement est invalide."},
      {zoned("America/New_York"), "20250310T130000Z 20250310T140000Z"},
      {all_day("2025-03-10", "2025-03-11"), "20250310 20250311"},
      {all_day("2025-03-10T00:00", "2025-03-11"), "Date de début invalide."},
      {all_day("2025-03-10", "11/03/2025"), "Date de fin invalide."},
  };
  for (const Case& c : cases) {
    auto times = event_times(c.event);
    // Success and refusal are folded into one string, so a row that is wrongly refused prints the
    // message it got instead of failing on an empty result.
    EXPECT_EQ(times ? times->start + " " + times->end : std::string(times.error().message), c.expected)
        << c.event.start << " " << c.event.end << " " << c.event.time_zone;
    // Refusals differ only in their text; the code is the same for each of them.
    if (!times) {
      EXPECT_EQ(times.error().code, code::invalid_configuration);
    }
  }
}

TEST(EventWrite, ContentChecks) {
  // The times stay valid, so a refusal in this test comes from one of the three texts.
  const auto with = [](std::string title, std::string location, std::string memo) {
    DavEventWrite e = timed("2025-03-10T09:00", "2025-03-10T10:00");
    e.title = std::move(title);
    e.location = std::move(location);
    e.memo = std::move(memo);
    return e;
  };
  // The first title holds only spaces and a no-break space, which counts as blank. Title and
  // location refuse control characters, U+0085 included, and each length is one past its limit.
  const DavEventWrite refused[] = {
      with(" \u00a0 ", "", ""),  with(std::string(1025, 'a'), "", ""),
      with("a\tb", "", ""),      with("a\nb", "", ""),
      with("a\u0085b", "", ""),  with("ok", std::string(2049, 'a'), ""),
      with("ok", "salle\r", ""), with("ok", "", std::string(20'001, 'a')),
  };
  for (const auto& e : refused) {
    auto checked = event_content_check(e);
    // ASSERT rather than EXPECT, as error() must not be read from a result that holds a value.
    ASSERT_FALSE(checked.has_value()) << e.title;
    EXPECT_EQ(checked.error().message, kEventInvalid);
  }
  // The limits are inclusive: 1024 for the title and 2048 for the location. A line break, refused
  // in a title, is allowed in the memo.
  EXPECT_TRUE(event_content_check(with(std::string(1024, 'a'), std::string(2048, 'b'), "l1\nl2")).has_value());
  // Comma, semicolon and backslash mean something in iCalendar text, but the check lets them
  // through because escaping is left to write_vevent.
  EXPECT_TRUE(event_content_check(with("Réunion, budget; 2\\3", "Salle « A »", std::string(20'000, 'c'))).has_value());
}

TEST(EventWrite, NewObjectReadsBackUnchanged) {
  DavEventWrite e = timed("2025-03-10T09:00", "2025-03-10T10:00");
  e.title = "Revue, budget; 2\\3";
  e.memo = "Ligne 1\nLigne 2";
  const auto times = *event_times(e);
  // The last argument becomes DTSTAMP. Passing a fixed midnight keeps the whole text predictable.
  const std::string text = write_vevent("u-1@mervok-desktop", e, times, date::sys_days(date::year(2025) / 3 / 1));
  // The exact comparison pins the property order, the CRLF endings and the escaping: the title's
  // single backslash is written as two, and the memo's line break as a backslash and an n. An
  // empty location still gets its LOCATION line.
  EXPECT_EQ(text,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Mervok Desktop//CalDAV//FR\r\nCALSCALE:GREGORIAN\r\n"
            "BEGIN:VEVENT\r\nUID:u-1@mervok-desktop\r\nDTSTAMP:20250301T000000Z\r\nDTSTART:20250310T080000Z\r\n"
            "DTEND:20250310T090000Z\r\nSUMMARY:Revue\\, budget\\; 2\\\\3\r\nLOCATION:\r\n"
            "DESCRIPTION:Ligne 1\\nLigne 2\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  DavCalendar calendar;
  calendar.id = "cal1";
  // Reading the text back in Paris time must undo both the escaping and the conversion, so 08:00Z
  // is shown as 09:00 again.
  const auto shown =
      vevent_expand(text, "acc", calendar, "u", "e",
                    DavPeriod{*parse_rfc3339("2025-03-01T00:00:00Z"), *parse_rfc3339("2025-04-01T00:00:00Z")}, paris());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, e.title);
  EXPECT_EQ(shown[0].memo, e.memo);
  EXPECT_EQ(shown[0].occurrence_start, "2025-03-10T09:00");

  // DTEND is exclusive in iCalendar, so an event that fills 10 March alone ends on the 11th. Dates
  // carry VALUE=DATE and no zone.
  DavEventWrite day = e;
  day.all_day = true;
  day.start = "2025-03-10";
  day.end = "2025-03-11";
  EXPECT_THAT(write_vevent("u", day, *event_times(day), date::sys_days(date::year(2025) / 3 / 1)),
              HasSubstr("DTSTART;VALUE=DATE:20250310\r\nDTEND;VALUE=DATE:20250311\r\n"));
}

// A weekly Monday series from 3 March with one exclusion, the 17th, and one override that moves
// the 24th to Tuesday the 25th at 14:00. March thus shows the 3rd, 10th, 25th and 31st. The alarm
// has a DESCRIPTION of its own, which an edit of the event must leave alone.
const std::string kSeries =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\nUID:serie\r\nDTSTART;TZID=Europe/Paris:20250303T090000\r\n"
    "DTEND;TZID=Europe/Paris:20250303T100000\r\nRRULE:FREQ=WEEKLY;COUNT=10;UNTIL=20250601T070000Z\r\n"
    "EXDATE;TZID=Europe/Paris:20250317T090000\r\nSUMMARY:Point\r\nSEQUENCE:2\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Rappel\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:serie\r\nRECURRENCE-ID;TZID=Europe/Paris:20250324T090000\r\n"
    "DTSTART;TZID=Europe/Paris:20250325T140000\r\nDTEND;TZID=Europe/Paris:20250325T150000\r\n"
    "SUMMARY:Point déplacé\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// shown_start names the occurrence the user had on screen, while start and end are the times
// wanted. When shown_start equals start, the edit moves nothing.
DavEventWrite occurrence_edit(std::string shown_start, std::string start, std::string end) {
  DavEventWrite e = timed(std::move(start), std::move(end));
  e.uid = "serie";
  e.occurrence_start = std::move(shown_start);
  return e;
}

// The result of event_times is dereferenced unchecked, so edits passed here need times that
// resolve.
Result<std::string> merge(std::string_view stored, const DavEventWrite& e) {
  return vevent_merge(stored, e, *event_times(e), paris());
}

// The two bounds have different offsets because Paris changes its clocks on 30 March; together
// they cover exactly March in local time. Occurrences are joined in the order vevent_expand
// returns them, which puts the override after the regular ones.
std::string march_starts(std::string_view text) {
  DavCalendar calendar;
  std::string out;
  for (const auto& o : vevent_expand(
           text, "acc", calendar, "u", "e",
           DavPeriod{*parse_rfc3339("2025-03-01T00:00:00+01:00"), *parse_rfc3339("2025-04-01T00:00:00+02:00")},
           paris())) {
    out += (out.empty() ? "" : " ") + o.occurrence_start + " " + o.title;
  }
  return out;
}

TEST(EventMerge, RetitlingAnOccurrenceKeepsTheSeriesAsStored) {
  DavEventWrite e = occurrence_edit("2025-03-10T09:00", "2025-03-10T09:00", "2025-03-10T10:00");
  e.title = "Point d’équipe";
  auto merged = merge(kSeries, e);
  ASSERT_TRUE(merged) << merged.error().message;
  // The 15 characters are SUMMARY: (8), Point (5) and CRLF (2). Including the line end keeps the
  // search off the override, whose title only begins with Point. Comparing everything else proves
  // that DTSTART stays on 3 March although the edit names the 10th.
  std::string expected = kSeries;
  expected.replace(expected.find("SUMMARY:Point\r\n"), 15, "SUMMARY:Point d’équipe\r\n");
  EXPECT_EQ(*merged, expected);

  // The moved occurrence is its override: only that one is retitled.
  DavEventWrite o = occurrence_edit("2025-03-25T14:00", "2025-03-25T14:00", "2025-03-25T15:00");
  o.title = "Point du mardi";
  auto override_merged = merge(kSeries, o);
  ASSERT_TRUE(override_merged);
  EXPECT_EQ(march_starts(*override_merged),
            "2025-03-03T09:00 Point 2025-03-10T09:00 Point 2025-03-31T09:00 Point 2025-03-25T14:00 Point du mardi");

  // Without occurrenceStart, the occurrence at the times sent.
  DavEventWrite plain = occurrence_edit("", "2025-03-31T09:00", "2025-03-31T10:00");
  // occurrence_edit stored an empty string, which is still a value; reset makes the field truly
  // absent.
  plain.occurrence_start.reset();
  plain.title = "Point";
  plain.location = "Salle 2";
  auto located = merge(kSeries, plain);
  ASSERT_TRUE(located);
  // The new property goes in front of the alarm, since an event's own properties come before its
  // nested components.
  EXPECT_THAT(*located, HasSubstr("SEQUENCE:2\r\nLOCATION:Salle 2\r\nBEGIN:VALARM"));
  EXPECT_THAT(*located, HasSubstr("DTSTART;TZID=Europe/Paris:20250303T090000\r\n"));
}

TEST(EventMerge, ANewTimeOfDayMovesTheWholeSeries) {
  auto merged = merge(kSeries, occurrence_edit("2025-03-10T09:00", "2025-03-10T10:00", "2025-03-10T11:30"));
  ASSERT_TRUE(merged) << merged.error().message;
  // The start moves by one hour and the length grows to 90 minutes. UNTIL moves from 07:00Z to
  // 08:00Z, and EXDATE follows too: left at 09:00 it would match no occurrence, and 17 March would
  // reappear.
  EXPECT_THAT(*merged, HasSubstr("DTSTART;TZID=Europe/Paris:20250303T100000\r\n"
                                 "DTEND;TZID=Europe/Paris:20250303T113000\r\n"
                                 "RRULE:FREQ=WEEKLY;COUNT=10;UNTIL=20250601T080000Z\r\n"
                                 "EXDATE;TZID=Europe/Paris:20250317T100000\r\n"));
  // RECURRENCE-ID names the slot the override replaces, so it shifts with the series. The
  // override's own time stays at 14:00.
  EXPECT_THAT(*merged, HasSubstr("RECURRENCE-ID;TZID=Europe/Paris:20250324T100000\r\n"
                                 "DTSTART;TZID=Europe/Paris:20250325T140000\r\n"));
  EXPECT_THAT(*merged, HasSubstr("DESCRIPTION:Rappel"));
  EXPECT_EQ(march_starts(*merged),
            "2025-03-03T10:00 Point 2025-03-10T10:00 Point 2025-03-31T10:00 Point 2025-03-25T14:00 Point déplacé");

  // A new date cannot move one occurrence alone: refused, whatever else changed.
  for (const auto& e : {occurrence_edit("2025-03-10T09:00", "2025-03-11T09:00", "2025-03-11T10:00"),
                        occurrence_edit("2025-03-10T09:00", "2025-03-09T23:30", "2025-03-10T10:00")}) {
    // The first edit moves the day of both ends; the second starts the evening before but ends on
    // the same day. The start date alone is enough for the refusal.
    auto refused = merge(kSeries, e);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, code::invalid_configuration);
    EXPECT_EQ(refused.error().message, kRecurringDateChange);
  }
}

TEST(EventMerge, AnEventAloneGetsItsNewTimesInUtc) {
  // The stored length is a DURATION, not a DTEND, so the merge has to work out the end before it
  // can compare it.
  const std::string stored =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:un\r\nDTSTART;TZID=Europe/Paris:20250310T090000\r\n"
      "DURATION:PT1H\r\nSUMMARY:Seul\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  DavEventWrite e = timed("2025-03-12T14:00", "2025-03-12T15:00");
  e.uid = "un";
  e.title = "Seul";
  auto merged = merge(stored, e);
  ASSERT_TRUE(merged);
  // 14:00 in Paris is 13:00Z. DTEND takes over from DURATION, as an event may not carry both, and
  // is appended after the properties that were kept.
  EXPECT_EQ(*merged,
            "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:un\r\nDTSTART:20250312T130000Z\r\nSUMMARY:Seul\r\n"
            "DTEND:20250312T140000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  // Times as stored: nothing to change.
  DavEventWrite same = timed("2025-03-10T09:00", "2025-03-10T10:00");
  same.uid = "un";
  same.title = "Seul";
  // 09:00 plus PT1H equals the 10:00 sent, so the stored form survives, zone and DURATION
  // included.
  EXPECT_EQ(*merge(stored, same), stored);

  // An edit with no uid, or with one the stored text does not hold, is a conflict and not a reason
  // to pick the only event there.
  for (const auto& uid : {std::optional<std::string>(), std::optional<std::string>("autre")}) {
    e.uid = uid;
    auto refused = merge(stored, e);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, code::dav_conflict);
  }
}

TEST(EventMerge, FoldedUidsAreFound) {
  // With its name the line is 94 characters long, past the 75 octets iCalendar allows, so it gets
  // folded.
  const std::string uid(90, 'u');
  const std::string stored = ical_fold_lines({"BEGIN:VEVENT", "UID:" + uid, "END:VEVENT"});
  // Guards the test itself: had the line not been folded, the checks below would prove nothing.
  ASSERT_THAT(stored, Not(HasSubstr("UID:" + uid)));
  EXPECT_TRUE(event_uid_present(uid, stored));
  // The shorter uid is contained in the stored one, so this fails if the lookup searches for a
  // substring instead of comparing whole values.
  EXPECT_FALSE(event_uid_present(uid.substr(1), stored));
  EXPECT_TRUE(event_uid_present(std::nullopt, stored));
}

}  // namespace
}  // namespace mervok::dav
