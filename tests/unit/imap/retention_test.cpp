// What a command keeps of the untagged responses that arrive while it runs.
#include "engine/imap/wire/retention.hpp"

#include <gtest/gtest.h>

namespace mervok::imap {
namespace {

constexpr std::size_t kLine = 16;  // wire bytes given for each response below

// Eight responses go in: one is kept, five are folded into the counters and two are dropped.
TEST(UntaggedIntake, KeepsWhatTheCommandAsksForFoldsCountersAndDropsTheRest) {
  UntaggedIntake intake(keep_kinds<ListData>());
  const ListData inbox{ListData::Kind::list, {}, "/", "INBOX"};
  EXPECT_EQ(intake.take(ExistsData{7}, kLine), Intake::folded);
  EXPECT_EQ(intake.take(inbox, kLine), Intake::kept);
  EXPECT_EQ(intake.take(RecentData{2}, kLine), Intake::folded);
  EXPECT_EQ(intake.take(ExpungeData{3}, kLine), Intake::folded);
  EXPECT_EQ(intake.take(UntaggedStatus{Condition::ok, {}, "still here"}, kLine), Intake::dropped);
  EXPECT_EQ(intake.take(FetchData{}, kLine), Intake::dropped);
  EXPECT_EQ(intake.take(ExistsData{9}, kLine), Intake::folded);
  EXPECT_EQ(intake.take(ExpungeData{1}, kLine), Intake::folded);

  EXPECT_EQ(intake.kept(), std::vector<Response>{inbox});
  // The later EXISTS 9 replaces the 7, and the EXPUNGE after it takes one off, giving 8. RECENT is
  // 2, and two expunges were counted.
  EXPECT_EQ(intake.counters(), (MailboxCounters{8, 2, 2}));
  EXPECT_EQ(intake.dropped(), 2u);
  // Folded responses are charged here as well as dropped ones: 7 of the 8, or 112 bytes.
  EXPECT_EQ(intake.unrequested_bytes(), 7 * kLine);
}

TEST(UntaggedIntake, AFilterMayNoteWhatItSeesAndKeepNothing) {
  int seen = 0;
  // The filter is called even for a response that gets folded, so `seen` reaches 2. It holds a
  // reference to `seen`, which must outlive the intake.
  UntaggedFilter note = [&seen](const Response&) {
    ++seen;
    return false;
  };
  UntaggedIntake intake(Retention{std::move(note), {}});
  EXPECT_EQ(intake.take(ExistsData{1}, kLine), Intake::folded);
  EXPECT_EQ(intake.take(FlagsData{}, kLine), Intake::dropped);
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(intake.kept().empty());
}

TEST(UntaggedIntake, AnEndlessFloodEndsAtTheBudgetWithNothingKept) {
  const RetentionBudget budget{1024, 8, 4096};
  UntaggedIntake intake(keep_kinds<ListData>(budget));
  std::size_t taken = 0;
  Intake last = Intake::folded;
  while (taken < 1'000'000 && (last = intake.take(ExistsData{1}, 12)) != Intake::over_budget) ++taken;
  EXPECT_EQ(last, Intake::over_budget);
  // 341 responses of 12 bytes make 4092; one more would make 4104, over 4096.
  EXPECT_EQ(taken, 4096u / 12);
  EXPECT_LE(intake.unrequested_bytes(), budget.unrequested_bytes);
  EXPECT_EQ(intake.kept_bytes(), 0u);
  // This ListData matches the filter and would fit the untouched kept budget, yet it is refused
  // too.
  EXPECT_EQ(intake.take(ListData{}, 12), Intake::over_budget) << "stays over once over";
}

TEST(UntaggedIntake, KeptResponsesStayWithinTheirBytesAndTheirCount) {
  struct Case {
    const char* name;
    RetentionBudget budget;
    std::size_t wire_bytes;
    std::size_t kept;
  };
  // A kept response costs its wire bytes plus sizeof(Response), so the first budget fits exactly
  // ten and reaching the limit is allowed. In the second, the bytes are ample and the count
  // decides.
  const Case cases[] = {
      {"bytes", {10 * (100 + sizeof(Response)), 1000, 0}, 100, 10},
      {"count", {1u << 30, 3, 0}, 100, 3},
      {"one response larger than all of it", {1000, 1000, 0}, 5000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UntaggedIntake intake(keep_kinds<ListData>(c.budget));
    std::size_t kept = 0;
    while (intake.take(ListData{}, c.wire_bytes) == Intake::kept) ++kept;
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(intake.kept().size(), c.kept);
    EXPECT_LE(intake.kept_bytes(), c.budget.kept_bytes);
  }
}

TEST(UntaggedIntake, NothingRetainedRefusesAnyUntaggedResponse) {
  // With this budget even a single response of 20 bytes is over.
  UntaggedIntake intake(Retention{{}, kNothingRetained});
  EXPECT_EQ(intake.take(CapabilityData{{"IMAP4rev1"}}, 20), Intake::over_budget);
}

}  // namespace
}  // namespace mervok::imap
