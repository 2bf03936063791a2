/*
 * Checks how iCalendar text is expanded into the occurrences that fall in a period, shown in Paris
 * local time. object and vevent wrap a few property lines into a full calendar object, expand runs
 * it through vevent_expand with a fixed calendar, address, etag and zone, and starts reduces the
 * result to one comparable string. The tests go from recurrence rules, exceptions and moved
 * occurrences to record fields, ids, JSON and size limits. Results are compared in the order they
 * are returned, without sorting, so that order is pinned as well.
 */
#include "engine/dav/vevent_read.hpp"

#include <gtest/gtest.h>

#include "util/file_key.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace mervok::dav {
namespace {

const date::time_zone& paris() { return *date::locate_zone("Europe/Paris"); }

// Both texts must be valid RFC 3339, as the parse results are dereferenced unchecked.
DavPeriod period(std::string_view start, std::string_view end) {
  return DavPeriod{*parse_rfc3339(start), *parse_rfc3339(end)};
}

// March 2025 in Paris, from local midnight to local midnight. The clocks change on 30 March, so
// the offset is one hour at the start and two at the end, hence 23:00 and 22:00 UTC.
const DavPeriod kMarch = period("2025-02-28T23:00:00Z", "2025-03-31T22:00:00Z");

DavCalendar calendar() {
  DavCalendar c;
  c.id = "cal1";
  c.account_id = "acc";
  c.name = "Travail";
  c.url = "https://dav.example/u/travail/";
  return c;
}

// The blocks must end in CRLF themselves, or END:VCALENDAR would run into their last line.
std::string object(std::string_view blocks) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + std::string(blocks) + "END:VCALENDAR\r\n";
}

std::string vevent(std::string_view lines) {
  return "BEGIN:VEVENT\r\nUID:e1\r\n" + std::string(lines) + "END:VEVENT\r\n";
}

// The etag keeps its quotation marks as part of the value; the JSON test relies on them.
std::vector<DavEventOccurrence> expand(std::string_view text, const DavPeriod& p = kMarch) {
  return vevent_expand(text, "acc", calendar(), "https://dav.example/u/travail/e1.ics", "\"7\"", p, paris());
}

// The local starts, space-separated.
std::string starts(std::string_view text, const DavPeriod& p = kMarch) {
  std::string out;
  for (const auto& o : expand(text, p)) {
    if (!out.empty()) out += ' ';
    out += o.occurrence_start;
  }
  return out;
}

TEST(VeventExpand, RulesAgreeWithAnIndependentExpander) {
  // Expected starts computed with another implementation of the recurrence rules over the same
  // rule, first start (Paris time) and period.
  struct Case {
    // Paris wall time, as it goes into DTSTART, while from and to are UTC instants.
    std::string_view start;
    std::string_view rule;
    std::string_view from;
    std::string_view to;
    std::string_view expected;
  };
  // WKST decides which weeks an interval of 2 skips. From Tuesday 5 August 1997 with Monday weeks,
  // the week of 4 August holds the 5th and the 10th, and the next one used begins on the 18th.
  // With Sunday weeks the 10th falls in a skipped week, so the 17th and 19th follow. Dates that do
  // not exist are passed over, not moved: a monthly 31st gives nothing in April. A first start
  // that the rule does not match, such as Monday 3 March under BYDAY=TU,TH, is not shown.
  const Case cases[] = {
      {"20250303T090000", "FREQ=DAILY", "2025-02-28T23:00:00Z", "2025-03-31T22:00:00Z",
       "2025-03-03T09:00 2025-03-04T09:00 2025-03-05T09:00 2025-03-06T09:00 2025-03-07T09:00 2025-03-08T09:00 "
       "2025-03-09T09:00 2025-03-10T09:00 2025-03-11T09:00 2025-03-12T09:00 2025-03-13T09:00 2025-03-14T09:00 "
       "2025-03-15T09:00 2025-03-16T09:00 2025-03-17T09:00 2025-03-18T09:00 2025-03-19T09:00 2025-03-20T09:00 "
       "2025-03-21T09:00 2025-03-22T09:00 2025-03-23T09:00 2025-03-24T09:00 2025-03-25T09:00 2025-03-26T09:00 "
       "2025-03-27T09:00 2025-03-28T09:00 2025-03-29T09:00 2025-03-30T09:00 2025-03-31T09:00"},
      {"20250303T090000", "FREQ=WEEKLY;BYDAY=TU,TH", "2025-02-28T23:00:00Z", "2025-03-31T22:00:00Z",
       "2025-03-04T09:00 2025-03-06T09:00 2025-03-11T09:00 2025-03-13T09:00 2025-03-18T09:00 2025-03-20T09:00 "
       "2025-03-25T09:00 2025-03-27T09:00"},
      {"20250305T090000", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE", "2025-02-28T23:00:00Z", "2025-04-30T22:00:00Z",
       "2025-03-05T09:00 2025-03-17T09:00 2025-03-19T09:00 2025-03-31T09:00 2025-04-02T09:00 2025-04-14T09:00 "
       "2025-04-16T09:00 2025-04-28T09:00 2025-04-30T09:00"},
      {"19970805T090000", "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO", "1997-07-31T22:00:00Z",
       "1997-09-30T22:00:00Z", "1997-08-05T09:00 1997-08-10T09:00 1997-08-19T09:00 1997-08-24T09:00"},
      {"19970805T090000", "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU", "1997-07-31T22:00:00Z",
       "1997-09-30T22:00:00Z", "1997-08-05T09:00 1997-08-17T09:00 1997-08-19T09:00 1997-08-31T09:00"},
      {"20250114T090000", "FREQ=MONTHLY;BYDAY=2TU", "2024-12-31T23:00:00Z", "2025-12-31T23:00:00Z",
       "2025-01-14T09:00 2025-02-11T09:00 2025-03-11T09:00 2025-04-08T09:00 2025-05-13T09:00 2025-06-10T09:00 "
       "2025-07-08T09:00 2025-08-12T09:00 2025-09-09T09:00 2025-10-14T09:00 2025-11-11T09:00 2025-12-09T09:00"},
      {"20250131T090000", "FREQ=MONTHLY;BYMONTHDAY=-1", "2024-12-31T23:00:00Z", "2025-12-31T23:00:00Z",
       "2025-01-31T09:00 2025-02-28T09:00 2025-03-31T09:00 2025-04-30T09:00 2025-05-31T09:00 2025-06-30T09:00 "
       "2025-07-31T09:00 2025-08-31T09:00 2025-09-30T09:00 2025-10-31T09:00 2025-11-30T09:00 2025-12-31T09:00"},
      {"20250131T090000", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "2024-12-31T23:00:00Z",
       "2025-12-31T23:00:00Z",
       "2025-01-31T09:00 2025-02-28T09:00 2025-03-31T09:00 2025-04-30T09:00 2025-05-30T09:00 2025-06-30T09:00 "
       "2025-07-31T09:00 2025-08-29T09:00 2025-09-30T09:00 2025-10-31T09:00 2025-11-28T09:00 2025-12-31T09:00"},
      {"20250131T090000", "FREQ=MONTHLY", "2024-12-31T23:00:00Z", "2025-12-31T23:00:00Z",
       "2025-01-31T09:00 2025-03-31T09:00 2025-05-31T09:00 2025-07-31T09:00 2025-08-31T09:00 2025-10-31T09:00 "
       "2025-12-31T09:00"},
      {"20250131T090000", "FREQ=MONTHLY;INTERVAL=2;BYDAY=-1FR", "2024-12-31T23:00:00Z", "2025-12-31T23:00:00Z",
       "2025-01-31T09:00 2025-03-28T09:00 2025-05-30T09:00 2025-07-25T09:00 2025-09-26T09:00 2025-11-28T09:00"},
      {"20250101T090000", "FREQ=MONTHLY;BYMONTHDAY=1,15;COUNT=5", "2024-12-31T23:00:00Z", "2025-12-31T23:00:00Z",
       "2025-01-01T09:00 2025-01-15T09:00 2025-02-01T09:00 2025-02-15T09:00 2025-03-01T09:00"},
      {"20000229T090000", "FREQ=YEARLY", "1999-12-31T23:00:00Z", "2029-12-31T23:00:00Z",
       "2000-02-29T09:00 2004-02-29T09:00 2008-02-29T09:00 2012-02-29T09:00 2016-02-29T09:00 2020-02-29T09:00 "
       "2024-02-29T09:00 2028-02-29T09:00"},
      {"19970519T090000", "FREQ=YEARLY;BYDAY=20MO", "1996-12-31T23:00:00Z", "2000-12-31T23:00:00Z",
       "1997-05-19T09:00 1998-05-18T09:00 1999-05-17T09:00 2000-05-15T09:00"},
      {"20201126T090000", "FREQ=YEARLY;BYMONTH=11;BYDAY=4TH", "2019-12-31T23:00:00Z", "2025-12-31T23:00:00Z",
       "2020-11-26T09:00 2021-11-25T09:00 2022-11-24T09:00 2023-11-23T09:00 2024-11-28T09:00 2025-11-27T09:00"},
      {"20250301T090000", "FREQ=DAILY;INTERVAL=3;UNTIL=20250320T080000Z", "2025-02-28T23:00:00Z",
       "2025-03-31T22:00:00Z",
       "2025-03-01T09:00 2025-03-04T09:00 2025-03-07T09:00 2025-03-10T09:00 2025-03-13T09:00 2025-03-16T09:00 "
       "2025-03-19T09:00"},
      {"20241230T090000", "FREQ=DAILY;BYMONTH=1;BYDAY=SA,SU", "2024-11-30T23:00:00Z", "2025-02-28T23:00:00Z",
       "2025-01-04T09:00 2025-01-05T09:00 2025-01-11T09:00 2025-01-12T09:00 2025-01-18T09:00 2025-01-19T09:00 "
       "2025-01-25T09:00 2025-01-26T09:00"},
      {"20150301T090000", "FREQ=DAILY", "2025-02-28T23:00:00Z", "2025-03-07T23:00:00Z",
       "2025-03-01T09:00 2025-03-02T09:00 2025-03-03T09:00 2025-03-04T09:00 2025-03-05T09:00 2025-03-06T09:00 "
       "2025-03-07T09:00"},
      {"20060102T090000", "FREQ=WEEKLY", "2025-02-28T23:00:00Z", "2025-03-31T22:00:00Z",
       "2025-03-03T09:00 2025-03-10T09:00 2025-03-17T09:00 2025-03-24T09:00 2025-03-31T09:00"},
      {"19850615T090000", "FREQ=YEARLY", "2024-12-31T23:00:00Z", "2025-12-31T23:00:00Z", "2025-06-15T09:00"},
      {"19600101T090000", "FREQ=MONTHLY;BYDAY=1MO,-1SU", "2024-12-31T23:00:00Z", "2025-03-31T22:00:00Z",
       "2025-01-06T09:00 2025-01-26T09:00 2025-02-03T09:00 2025-02-23T09:00 2025-03-03T09:00 2025-03-30T09:00"},
      {"20250303T090000", "FREQ=YEARLY;BYMONTH=3,6;BYMONTHDAY=3,-1", "2024-12-31T23:00:00Z", "2026-12-31T23:00:00Z",
       "2025-03-03T09:00 2025-03-31T09:00 2025-06-03T09:00 2025-06-30T09:00 2026-03-03T09:00 2026-03-31T09:00 "
       "2026-06-03T09:00 2026-06-30T09:00"},
  };
  for (const Case& c : cases) {
    // DTSTART carries the zone, so the rule repeats the wall time and the starts stay at 09:00
    // across clock changes.
    const std::string text = object(
        vevent("DTSTART;TZID=Europe/Paris:" + std::string(c.start) + "\r\nRRULE:" + std::string(c.rule) + "\r\n"));
    EXPECT_EQ(starts(text, period(c.from, c.to)), c.expected) << c.start << " " << c.rule;
  }
}

TEST(VeventExpand, AMovedOccurrenceShowsOnceAndAlarmTextsStayTheAlarms) {
  // The series runs on Mondays from 3 March. Of its five March dates the 17th is removed by EXDATE
  // and the 24th is replaced by the second block, whose RECURRENCE-ID names the original start.
  // That leaves three, plus the one moved to the 25th, which is returned after the series although
  // it starts before the 31st.
  const std::string text = object(
      "BEGIN:VEVENT\r\nUID:serie\r\nDTSTART;TZID=Europe/Paris:20250303T090000\r\n"
      "DTEND;TZID=Europe/Paris:20250303T100000\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\n"
      "EXDATE;TZID=Europe/Paris:20250317T090000\r\nSUMMARY:Point\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Rappel\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:serie\r\nRECURRENCE-ID;TZID=Europe/Paris:20250324T090000\r\n"
      "DTSTART;TZID=Europe/Paris:20250325T140000\r\nDTEND;TZID=Europe/Paris:20250325T150000\r\n"
      "SUMMARY:Point déplacé\r\nEND:VEVENT\r\n");
  const auto shown = expand(text);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(starts(text), "2025-03-03T09:00 2025-03-10T09:00 2025-03-31T09:00 2025-03-25T14:00");
  for (const auto& o : shown) {
    // The sole DESCRIPTION in the text sits inside the VALARM, so it must not surface as the memo
    // of the event.
    EXPECT_EQ(o.memo, "");
    EXPECT_EQ(o.uid, "serie");
  }
  EXPECT_TRUE(shown[0].recurring);
  EXPECT_EQ(shown[3].title, "Point déplacé");
  EXPECT_FALSE(shown[3].recurring);
  EXPECT_EQ(shown[3].time, "14:00");
  EXPECT_EQ(shown[3].end_time, "15:00");
  // Without the override the 24th is a plain occurrence again.
  const std::string master = text.substr(0, text.find("BEGIN:VEVENT\r\nUID:serie\r\nRECURRENCE-ID"));
  // The cut also took off the closing line of the calendar, which is put back here. The 17th stays
  // away, as its EXDATE is in the master block.
  EXPECT_EQ(starts(master + "END:VCALENDAR\r\n"),
            "2025-03-03T09:00 2025-03-10T09:00 2025-03-24T09:00 2025-03-31T09:00");
}

TEST(VeventExpand, TimesLengthsAndTexts) {
  struct Case {
    std::string_view lines;
    std::string_view expected;  // start end date day time endTime duration allDay, per occurrence
  };
  const auto describe = [](const std::vector<DavEventOccurrence>& all) {
    std::string out;
    for (const auto& o : all) {
      if (!out.empty()) out += " | ";
      out += o.occurrence_start + " " + o.occurrence_end + " " + o.date + " " + o.day + " " + o.time + " " +
             (o.end_time.empty() ? "-" : o.end_time) + " " + o.duration + (o.all_day ? " allDay" : "");
    }
    return out;
  };
  // A timed event without an end lasts one hour. An end before the start, or less than a minute
  // after it, gives one minute: 09:00:00 to 09:00:30 UTC shows as 10:00 to 10:01. New York is
  // already on summer time on 10 March, so 09:00 there is 13:00 UTC and 14:00 in Paris. An unknown
  // zone name falls back to Paris time. A start at 02:30 on 30 March, in the hour the clock change
  // skips, gives no occurrence, and neither does an unreadable or absent one.
  const Case cases[] = {
      {"DTSTART;VALUE=DATE:20250310\r\n",
       "2025-03-10T00:00 2025-03-11T00:00 10/03/2025 Monday Toute la journée - 1 h 00 allDay"},
      {"DTSTART;VALUE=DATE:20250310\r\nDTEND;VALUE=DATE:20250313\r\n",
       "2025-03-10T00:00 2025-03-13T00:00 10/03/2025 Monday Toute la journée - 72 h 00 allDay"},
      {"DTSTART:20250310T090000Z\r\nDTEND:20250310T090030Z\r\n",
       "2025-03-10T10:00 2025-03-10T10:01 10/03/2025 Monday 10:00 10:01 0 h 01"},
      {"DTSTART:20250310T090000Z\r\nDTEND:20250310T080000Z\r\n",
       "2025-03-10T10:00 2025-03-10T10:01 10/03/2025 Monday 10:00 10:01 0 h 01"},
      {"DTSTART:20250310T090000Z\r\nDURATION:PT26H30M\r\n",
       "2025-03-10T10:00 2025-03-11T12:30 10/03/2025 Monday 10:00 12:30 26 h 30"},
      {"DTSTART;VALUE=DATE:20250310\r\nDURATION:P2D\r\n",
       "2025-03-10T00:00 2025-03-12T00:00 10/03/2025 Monday Toute la journée - 48 h 00 allDay"},
      {"DTSTART;TZID=\"Europe/Paris\":20250310T090000\r\nDTEND;TZID=Europe/Paris:20250310T094500\r\n",
       "2025-03-10T09:00 2025-03-10T09:45 10/03/2025 Monday 09:00 09:45 0 h 45"},
      {"DTSTART;TZID=America/New_York:20250310T090000\r\n",
       "2025-03-10T14:00 2025-03-10T15:00 10/03/2025 Monday 14:00 15:00 1 h 00"},
      {"DTSTART;TZID=Nowhere/Town:20250310T090000\r\n",
       "2025-03-10T09:00 2025-03-10T10:00 10/03/2025 Monday 09:00 10:00 1 h 00"},
      {"DTSTART;TZID=Europe/Paris:20250330T023000\r\n", ""},
      {"DTSTART:20250330T023000\r\n", ""},
      {"DTSTART:garbage\r\n", ""},
      {"SUMMARY:Sans début\r\n", ""},
      {"DTSTART;TZID=Europe/Paris:20251026T023000\r\n", ""},  // outside March: see below
  };
  for (const Case& c : cases) EXPECT_EQ(describe(expand(object(vevent(c.lines)))), c.expected) << c.lines;
  // The repeated hour starts at its earlier instant, 00:30 UTC.
  const auto october = expand(object(vevent("DTSTART;TZID=Europe/Paris:20251026T023000\r\n")),
                              period("2025-10-01T00:00:00Z", "2025-11-01T00:00:00Z"));
  ASSERT_EQ(october.size(), 1u);
  EXPECT_EQ(october[0].occurrence_start, "2025-10-26T02:30");
  // Both 02:30s of that night print alike, so the id, built from the UTC instant, is what tells
  // them apart: the second one would be 01:30 UTC.
  EXPECT_EQ(october[0].id, occurrence_id("cal1", "https://dav.example/u/travail/e1.ics", "e1",
                                         date::sys_days(date::year(2025) / 10 / 26) + std::chrono::minutes(30)));
}

TEST(VeventExpand, RecordFieldsAndJson) {
  // The first block has no UID, so it is written out instead of going through vevent, which adds
  // one. The resource address then stands in as the UID.
  const auto shown = expand(
      object("BEGIN:VEVENT\r\nDTSTART:20250310T080000Z\r\nSUMMARY:Revue\\, budget\r\nLOCATION:Salle 2\r\n"
             "DESCRIPTION:Ligne 1\\nLigne 2\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART:20250311T080000Z\r\n"
             "SUMMARY:\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:y\r\nDTSTART:20250312T080000Z\r\nEND:VEVENT\r\n"));
  ASSERT_EQ(shown.size(), 3u);
  const std::string url = "https://dav.example/u/travail/e1.ics";
  EXPECT_EQ(shown[0].uid, url);
  EXPECT_EQ(shown[0].title, "Revue, budget");
  EXPECT_EQ(shown[0].memo, "Ligne 1\nLigne 2");
  // An empty SUMMARY is kept as it is; the placeholder title is for an absent one.
  EXPECT_EQ(shown[1].title, "");
  EXPECT_EQ(shown[2].title, "Sans titre");
  // The hashed text joins calendar id, resource address, UID and UTC start with line feeds and
  // ends in a 0xFF byte. The address occurs twice because it also serves as the missing UID.
  // Changing a part, or the time format, would give the same occurrence another id.
  EXPECT_EQ(shown[0].id, siphash13(0, 0, "cal1\n" + url + "\n" + url + "\n2025-03-10T08:00:00+00:00\xFF"));
  // Pins the hash itself: the expectation above calls the same function and would not notice a
  // change in it.
  EXPECT_EQ(siphash13(0, 0, "abc\xFF"), 17224545590736200989ULL);

  std::string json;
  occurrence_write_json(json, shown[2]);
  // The whole text is compared, so key order counts too. The id goes out as a bare number, and the
  // quotation marks inside the etag are escaped.
  EXPECT_EQ(json, "{\"id\":" + std::to_string(shown[2].id) +
                      R"(,"uid":"y","title":"Sans titre","location":"","memo":"","occurrenceStart":"2025-03-12T09:00",)"
                      R"("occurrenceEnd":"2025-03-12T10:00","date":"12/03/2025","day":"Wednesday","time":"09:00",)"
                      R"("endTime":"10:00","duration":"1 h 00","allDay":false,"recurring":false,"accountId":"acc",)"
                      R"("calendarId":"cal1","calendarName":"Travail","calendarShared":false,"readOnly":false,)"
                      R"("resourceId":"https://dav.example/u/travail/e1.ics","etag":"\"7\""})");
}

TEST(VeventExpand, RuleEdgesExceptionsAndAdditions) {
  struct Case {
    std::string_view lines;
    std::string_view expected;
  };
  // FREQ=daily in lower case is not recognised and leaves the first start, as HOURLY does, while
  // COUNT=0 leaves nothing. A start given in UTC repeats at the same UTC time: 08:00 UTC is 09:00
  // in Paris on 29 March and 10:00 from the 30th. In the last case the lower-case we and the X are
  // dropped, while 1TU counts as plain TU in this weekly rule, so Tuesdays and Fridays remain.
  const Case cases[] = {
      // Frequencies this reader does not walk, and rules with parts it does not read: the first start.
      {"DTSTART:20250310T080000Z\r\nRRULE:FREQ=daily\r\n", "2025-03-10T09:00"},
      {"DTSTART:20250310T080000Z\r\nRRULE:FREQ=HOURLY;COUNT=5\r\n", "2025-03-10T09:00"},
      {"DTSTART:20250310T080000Z\r\nRRULE:FREQ=DAILY;BYHOUR=9,10\r\n", "2025-03-10T09:00"},
      {"DTSTART:20250310T080000Z\r\nRRULE:FREQ=DAILY;COUNT=0\r\n", ""},
      // UNTIL as a date is midnight local time.
      {"DTSTART;TZID=Europe/Paris:20250312T100000\r\nRRULE:FREQ=DAILY;UNTIL=20250315\r\n",
       "2025-03-12T10:00 2025-03-13T10:00 2025-03-14T10:00"},
      // The removed occurrence still counts.
      {"DTSTART;TZID=Europe/Paris:20250310T100000\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
       "EXDATE;TZID=Europe/Paris:20250312T100000\r\n",
       "2025-03-10T10:00 2025-03-11T10:00 2025-03-13T10:00 2025-03-14T10:00"},
      // An RDATE equal to an EXDATE is shown; one outside the period is not.
      {"DTSTART;TZID=Europe/Paris:20250310T100000\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"
       "EXDATE;TZID=Europe/Paris:20250311T100000\r\nRDATE;TZID=Europe/Paris:20250311T100000,20250320T080000,"
       "20250420T100000\r\n",
       "2025-03-10T10:00 2025-03-11T10:00 2025-03-20T08:00"},
      // A skipped hour is no occurrence and does not count.
      {"DTSTART;TZID=Europe/Paris:20250329T023000\r\nRRULE:FREQ=DAILY;COUNT=2\r\n",
       "2025-03-29T02:30 2025-03-31T02:30"},
      // An interval at the 32-bit limit steps beyond every date; one beyond it is unreadable (1).
      {"DTSTART:20250329T080000Z\r\nRRULE:FREQ=YEARLY;INTERVAL=4294967295\r\n", "2025-03-29T09:00"},
      {"DTSTART:20250329T080000Z\r\nRRULE:FREQ=DAILY;INTERVAL=4294967296\r\n",
       "2025-03-29T09:00 2025-03-30T10:00 2025-03-31T10:00"},
      // Unreadable BY items are dropped, the rest is kept.
      {"DTSTART:20250303T080000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=we,1TU,FR,X;COUNT=3\r\n",
       "2025-03-04T09:00 2025-03-07T09:00 2025-03-11T09:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(starts(object(vevent(c.lines))), c.expected) << c.lines;
}

TEST(VeventExpand, HugeCountsAndOldSeriesStayBounded) {
  // Ten years hold over 3,600 daily starts, well past the 1,000 occurrences expected back from the
  // first expansion.
  const auto ten_years = period("2020-01-01T00:00:00Z", "2030-01-01T00:00:00Z");
  EXPECT_EQ(
      expand(object(vevent("DTSTART:20200101T080000Z\r\nRRULE:FREQ=DAILY;COUNT=1000000000\r\n")), ten_years).size(),
      1000u);
  // SECONDLY is not walked, so the first start is all that comes back, however many seconds the
  // period holds.
  EXPECT_EQ(
      expand(object(vevent("DTSTART:20200101T080000Z\r\nRRULE:FREQ=SECONDLY;BYSECOND=0,1,2,3\r\n")), ten_years).size(),
      1u);
  // Series without COUNT show in the period whatever their age.
  EXPECT_EQ(starts(object(vevent("DTSTART;VALUE=DATE:18500615\r\nRRULE:FREQ=YEARLY\r\n")),
                   period("2025-01-01T00:00:00Z", "2026-01-01T00:00:00Z")),
            "2025-06-15T00:00");
  // 1 March 2025 lies 12,775 days after the first start, exactly 1,825 steps of 7, so the dates
  // stay in phase with a start 35 years earlier.
  EXPECT_EQ(starts(object(vevent("DTSTART:19900310T080000Z\r\nRRULE:FREQ=DAILY;INTERVAL=7\r\n")),
                   period("2025-03-01T00:00:00Z", "2025-03-15T00:00:00Z")),
            "2025-03-01T09:00 2025-03-08T09:00");
  // A description of 100 KiB is cut on a character boundary.
  std::string memo(kOccurrenceTextCap - 1, 'a');
  // The é takes two bytes and begins on the last byte the cap allows. Cutting at the cap would
  // keep half of it, so the whole character goes and cap minus one letters remain.
  memo += "é" + std::string(40'000, 'b');
  const auto shown = expand(object(
      vevent("DTSTART:20250310T080000Z\r\nRRULE:FREQ=DAILY\r\nDESCRIPTION:" + memo + "\r\nSUMMARY:" + memo + "\r\n")));
  // One occurrence a day from 10 to 31 March.
  ASSERT_EQ(shown.size(), 22u);
  EXPECT_EQ(shown[0].memo, std::string(kOccurrenceTextCap - 1, 'a'));
  EXPECT_TRUE(utf8_is_valid(shown[0].title));
  EXPECT_LE(shown[0].title.size(), kOccurrenceTextCap);
}

TEST(VeventExpand, OccursInPeriod) {
  const std::string text = object(vevent("DTSTART:20250310T080000Z\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n"));
  // The two occurrences fall on 10 and 17 March, so COUNT ends the series before April. Unreadable
  // text simply has no occurrence.
  EXPECT_TRUE(vevent_occurs_in(text, kMarch, paris()));
  EXPECT_FALSE(vevent_occurs_in(text, period("2025-04-01T00:00:00Z", "2025-05-01T00:00:00Z"), paris()));
  EXPECT_FALSE(vevent_occurs_in("garbage", kMarch, paris()));
}

}  // namespace
}  // namespace mervok::dav
