#include "util/time.hpp"

#include <gtest/gtest.h>

namespace mervok {
namespace {

using namespace std::chrono;

system_clock::time_point at(long long seconds, long long nanos = 0) {
  return system_clock::time_point(
      duration_cast<system_clock::duration>(::std::chrono::seconds(seconds) + nanoseconds(nanos)));
}

TEST(Rfc3339, WritesTheFewestFractionDigits) {
  // 2026-03-01T13:05:09Z
  const long long base = 1772370309;
  struct Case {
    long long nanos;
    const char* want;
  };
  const Case cases[] = {
      {0, "2026-03-01T13:05:09+00:00"},
      {123'000'000, "2026-03-01T13:05:09.123+00:00"},
      {100'000'000, "2026-03-01T13:05:09.100+00:00"},
      {123'456'000, "2026-03-01T13:05:09.123456+00:00"},
      {1'000, "2026-03-01T13:05:09.000001+00:00"},
      {123'456'789, "2026-03-01T13:05:09.123456789+00:00"},
      {1, "2026-03-01T13:05:09.000000001+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(at(base, c.nanos)), c.want);
  EXPECT_EQ(rfc3339_utc(at(0)), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(rfc3339_utc(at(-1, 500'000'000)), "1969-12-31T23:59:59.500+00:00");
  EXPECT_EQ(rfc3339_utc(at(951782400)), "2000-02-29T00:00:00+00:00");
}

TEST(Rfc3339, ParsesWhatItWritesAndOffsets) {
  for (long long nanos : {0LL, 123'000'000LL, 123'456'000LL, 123'456'789LL}) {
    auto t = at(1772370309, nanos);
    EXPECT_EQ(parse_rfc3339(rfc3339_utc(t)), t);
  }
  EXPECT_EQ(parse_rfc3339("2026-03-01T14:05:09.5+01:00"), at(1772370309, 500'000'000));
  EXPECT_EQ(parse_rfc3339("2026-03-01t13:05:09z"), at(1772370309));
  EXPECT_EQ(parse_rfc3339("2026-03-01T08:35:09-04:30"), at(1772370309));
  EXPECT_EQ(parse_rfc3339("2016-12-31T23:59:60Z"), at(1483228800));
}

TEST(Rfc3339, RefusesMalformedTexts) {
  for (const char* text :
       {"", "2026-03-01", "2026-03-01T13:05:09", "2026-03-01 13:05:09Z", "2026-02-30T00:00:00Z", "2026-13-01T00:00:00Z",
        "2026-03-01T24:00:00Z", "2026-03-01T13:05:09.Z", "2026-03-01T13:05:09.1234567890Z", "2026-03-01T13:05:09+0100",
        "2026-03-01T13:05:09Zx", "26-03-01T13:05:09Z", "2026-03-01T13:5:09Z"}) {
    EXPECT_EQ(parse_rfc3339(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace mervok
