// The watcher's intervals, back-off delays, and what it reads as a change.

#include "engine/watch/watch_policy.hpp"

#include <gtest/gtest.h>

namespace mervok {
namespace {

using namespace std::chrono_literals;
using runtime::Duration;

TEST(WatchPolicy, PollIntervalIsFiveOrFifteenUnits) {
  EXPECT_EQ(watch_poll_interval(WatchMode::auto_, kWatchRetryUnit), Duration(300s));
  EXPECT_EQ(watch_poll_interval(WatchMode::every5, kWatchRetryUnit), Duration(300s));
  EXPECT_EQ(watch_poll_interval(WatchMode::every15, kWatchRetryUnit), Duration(900s));
  EXPECT_EQ(watch_poll_interval(WatchMode::every15, 10ms), Duration(150ms));
  EXPECT_EQ(whole_seconds(900s), 900u);
  EXPECT_EQ(whole_seconds(1999ms), 1u);
  EXPECT_EQ(whole_seconds(150ms), 0u);
}

TEST(WatchPolicy, RetryDelaysGrowThenStayAndARefusedLoginWaitsHalfAnHour) {
  struct Case {
    std::uint32_t failures;
    ErrorCode code;
    Duration unit;
    Duration delay;
  };
  const Case cases[] = {
      {1, code::network, kWatchRetryUnit, 5s},
      {2, code::timeout, kWatchRetryUnit, 15s},
      {3, code::protocol, kWatchRetryUnit, 60s},
      {4, code::tls, kWatchRetryUnit, 300s},
      {5, code::network, kWatchRetryUnit, 300s},
      {std::numeric_limits<std::uint32_t>::max(), code::network, kWatchRetryUnit, 300s},
      {1, code::auth_failed, kWatchRetryUnit, 1800s},
      {4, code::auth_failed, 1ms, 1800s},
      {1, code::network, 120s, 10s},
      {2, code::network, 6s, 1500ms},
      {1, code::network, 600ms, 50ms},  // exactly the floor
      {1, code::network, 60ms, 50ms},   // below it
      {4, code::network, 60ms, 300ms},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(watch_retry_delay(c.failures, c.code, c.unit), c.delay) << c.failures << " " << c.code;
  }
  WatchLimits quick;
  quick.auth_failed_delay = 20ms;
  quick.min_retry_delay = 1ms;
  EXPECT_EQ(watch_retry_delay(1, code::auth_failed, kWatchRetryUnit, quick), Duration(20ms));
  EXPECT_EQ(watch_retry_delay(1, code::network, 60ms, quick), Duration(5ms));
}

TEST(WatchPolicy, IdleNewsIsAnythingButOkContinuationOrCompletion) {
  using namespace imap;
  struct Case {
    Response response;
    bool news;
  };
  const Case cases[] = {
      {Tagged{"m4", Condition::ok, {}, "Idle completed"}, false},
      {Continuation{"idling"}, false},
      {UntaggedStatus{Condition::ok, {}, "Still here"}, false},
      {UntaggedStatus{Condition::bye, {}, "Server shutting down"}, true},
      {ExistsData{12}, true},
      {ExpungeData{3}, true},
      {RecentData{1}, true},
      {FetchData{5, {}, std::vector<std::string>{"\\Seen"}, {}, {}, {}, {}, {}}, true},
      {UnknownData{"VANISHED"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_idle_news(c.response), c.news) << c.response;
}

TEST(WatchPolicy, IdleOfferedWhateverTheCase) {
  EXPECT_TRUE(offers_idle({"IMAP4rev1", "LITERAL+", "IDLE"}));
  EXPECT_TRUE(offers_idle({"imap4rev1", "idle"}));
  EXPECT_FALSE(offers_idle({"IMAP4rev1", "IDLER", "X-IDLE"}));
  EXPECT_FALSE(offers_idle({}));
}

TEST(WatchPolicy, SnapshotOfTheStatusAnswerAndWhatCountsAsDifferent) {
  using namespace imap;
  std::vector<Response> answer = {ExistsData{3}, StatusData{"INBOX", 10, {}, 42, {}, 2}};
  ASSERT_EQ(inbox_snapshot(answer), (InboxSnapshot{10, 2, 42}));
  EXPECT_EQ(inbox_snapshot({StatusData{"INBOX", {}, {}, 42, {}, 2}}), std::nullopt);
  EXPECT_EQ(inbox_snapshot({}), std::nullopt);

  const InboxSnapshot base{10, 2, 42};
  EXPECT_EQ(base, (InboxSnapshot{10, 2, 42}));
  EXPECT_NE(base, (InboxSnapshot{11, 2, 43}));             // a new message
  EXPECT_NE(base, (InboxSnapshot{10, 1, 42}));             // read elsewhere
  EXPECT_NE(base, (InboxSnapshot{10, std::nullopt, 42}));  // left out this time
  EXPECT_NE(base, (InboxSnapshot{10, 2, std::nullopt}));
}

}  // namespace
}  // namespace mervok
