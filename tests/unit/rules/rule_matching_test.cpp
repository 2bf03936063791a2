/*
 * Checks that a rule is decided against a mail in two stages: first from the summary and whatever
 * a BodyCache already holds, then, if that leaves the answer undecided, from the raw message. The
 * first two tests call the synchronous matcher with single conditions and with combinations of
 * them. The evaluation tests run a coroutine with a scripted fetch and look at the cache it fills,
 * so the order of calls on one cache matters there. The last test fills a cache straight from raw
 * message text.
 */
#include "engine/rules/rule_matching.hpp"

#include <gtest/gtest.h>

#include "run/run_task.hpp"
#include "util/text.hpp"

namespace mervok {
namespace {

using F = ConditionField;
using O = ConditionOperator;

// The mail the tests share, with values that sit on edges: mixed case in the sender's address, a
// size one byte over 10 × 1024, a last recipient with trailing spaces, and a date whose written
// day is not its UTC day (23:30 at -05:00 is 04:30 on 2 March). The table below also relies on cc
// staying empty and has_attachments keeping its default.
mail::MessageSummary message() {
  mail::MessageSummary s;
  s.uid = 7;
  s.subject = "Votre Facture de mars";
  s.from_name = "Service Client";
  s.from_address = "Client@Exemple.fr";
  s.to = {"Moi <moi@exemple.fr>", "autre@exemple.fr", "Groupe <g@x.fr>  "};
  s.date = "2026-03-01T23:30:00-05:00";
  s.size = 10'241;
  return s;
}

Rule rule_of(MatchMode mode, std::vector<Condition> conditions) {
  Rule r;
  r.id = "r";
  r.name = "r";
  r.enabled = true;
  r.match_mode = mode;
  r.conditions = std::move(conditions);
  r.actions = {action::MarkRead{}};
  return r;
}

// Puts the condition alone in a rule, so the rule's answer is the condition's own. The default
// cache holds nothing fetched, which is why a body condition comes out undecided through it.
MatchResult one(Condition c, const mail::MessageSummary& s, const BodyCache& cache = {}) {
  return rule_matches(rule_of(MatchMode::all, {std::move(c)}), MatchContext{"acc-1", "Moi@Exemple.fr", s, cache});
}

TEST(RuleMatches, EachFieldAndOperator) {
  const auto yes = MatchResult::yes;
  const auto no = MatchResult::no;
  const auto undecided = MatchResult::undecided;
  struct Case {
    Condition c;
    MatchResult expected;
  };
  // Sender and recipients match by name, by address or by the two together, without regard to case
  // or outer spaces. An empty cc satisfies the negated operators but does not contain even the
  // empty text. Sizes compare in units of 1024 bytes: 10241 / 1024 is just above 10 and below
  // 10.1. The account's address is compared loosely, its id exactly, hence the refusal of "ACC-1".
  const Case cases[] = {
      {{F::from, O::is, " CLIENT@exemple.fr "}, yes},
      {{F::from, O::is, "service client"}, yes},
      {{F::from, O::is, "service client <client@exemple.fr>"}, yes},
      {{F::from, O::starts_with, "client@"}, yes},
      {{F::from, O::is_empty, ""}, no},
      {{F::to, O::is, "moi"}, yes},
      {{F::to, O::is, "moi@exemple.fr"}, yes},
      {{F::to, O::is, "moi <moi@exemple.fr>"}, yes},
      {{F::to, O::ends_with, "g@x.fr"}, no},  // brackets are removed before the trim: "g@x.fr>" stays
      {{F::to, O::is, "autre"}, no},          // no "<": the entry alone
      {{F::cc, O::not_contains, "x"}, yes},
      {{F::cc, O::is_not, "x"}, yes},
      {{F::cc, O::is_empty, ""}, yes},
      {{F::cc, O::contains, ""}, no},
      {{F::subject, O::contains, "FACTURE"}, yes},
      {{F::subject, O::before, "2030-01-01"}, no},
      {{F::body, O::is_empty, ""}, undecided},
      {{F::date, O::before, "2026-03-01"}, no},  // that same day, in the offset written
      {{F::date, O::before, "2026-03-02"}, yes},
      {{F::date, O::after, "2026-02-28"}, yes},
      {{F::date, O::after, "garbage"}, no},
      {{F::size, O::greater, "10"}, yes},
      {{F::size, O::less, "10.1"}, yes},
      {{F::size, O::greater, "abc"}, no},
      {{F::size, O::less, "abc"}, yes},
      {{F::has_attachments, O::is_not_empty, ""}, no},  // the hint says none: no fetch needed
      {{F::has_attachments, O::is_empty, ""}, yes},
      {{F::account, O::is, "acc-1"}, yes},
      {{F::account, O::is, " moi@exemple.FR"}, yes},
      {{F::account, O::is_not, "acc-1"}, no},
      {{F::account, O::is, "ACC-1"}, no},
  };
  const mail::MessageSummary s = message();
  for (const Case& c : cases) {
    EXPECT_EQ(one(c.c, s), c.expected) << condition_field_name(c.c.field) << " " << condition_operator_name(c.c.op)
                                       << " '" << c.c.value << "'";
  }

  // 10240 bytes are exactly 10 units, and greater is strict.
  mail::MessageSummary exact = s;
  exact.size = 10'240;
  EXPECT_EQ(one({F::size, O::greater, "10"}, exact), MatchResult::no);
  // A mail without a date is neither before nor after anything, so both date operators answer no
  // whatever the bound.
  mail::MessageSummary nameless = s;
  nameless.from_name = "";
  nameless.from_address = "";
  nameless.date = "";
  EXPECT_EQ(one({F::from, O::is_empty, ""}, nameless), MatchResult::yes);
  EXPECT_EQ(one({F::date, O::before, "2030-01-01"}, nameless), MatchResult::no);
  EXPECT_EQ(one({F::date, O::after, "1990-01-01"}, nameless), MatchResult::no);
  // One space as the sender's name already counts as content, whereas the body of two spaces
  // further down counts as empty.
  mail::MessageSummary spaces = nameless;
  spaces.from_name = " ";
  EXPECT_EQ(one({F::from, O::is_empty, ""}, spaces), MatchResult::no);
  // A hint of attachments is not taken as proof: the answer stays undecided until the cache knows,
  // and the cache then wins over the hint.
  mail::MessageSummary attached = s;
  attached.has_attachments = true;
  EXPECT_EQ(one({F::has_attachments, O::is_not_empty, ""}, attached), MatchResult::undecided);
  BodyCache fetched;
  fetched.body = "  ";
  fetched.attachments = AttachmentState::no;
  EXPECT_EQ(one({F::has_attachments, O::is_not_empty, ""}, attached, fetched), MatchResult::no);
  EXPECT_EQ(one({F::body, O::is_empty, ""}, s, fetched), MatchResult::yes);
  EXPECT_EQ(one({F::body, O::contains, "x"}, s, fetched), MatchResult::no);
}

// The undecided body stands first in several of these lists, so stopping at the first undecided
// condition would break them: a later condition can still settle the rule.
TEST(RuleMatches, CombiningShortCuts) {
  const mail::MessageSummary s = message();
  const BodyCache none;
  const Condition body{F::body, O::contains, "x"};
  const Condition subject_true{F::subject, O::contains, "facture"};
  const Condition subject_false{F::subject, O::contains, "devis"};
  auto test = [&](MatchMode mode, std::vector<Condition> c) {
    return rule_matches(rule_of(mode, std::move(c)), MatchContext{"acc-1", "", s, none});
  };
  // Without conditions, "all" holds and "any" does not.
  EXPECT_EQ(test(MatchMode::all, {}), MatchResult::yes);
  EXPECT_EQ(test(MatchMode::any, {}), MatchResult::no);
  // One false condition settles "all" and one true condition settles "any", whatever the body
  // would say. In the next pairs the known condition settles nothing, so the body has to be read.
  EXPECT_EQ(test(MatchMode::all, {body, subject_false}), MatchResult::no);
  EXPECT_EQ(test(MatchMode::any, {body, subject_true}), MatchResult::yes);
  EXPECT_EQ(test(MatchMode::all, {body, subject_true}), MatchResult::undecided);
  EXPECT_EQ(test(MatchMode::any, {body, subject_false}), MatchResult::undecided);
  EXPECT_EQ(test(MatchMode::all, {subject_true, body}), MatchResult::undecided);
  EXPECT_EQ(test(MatchMode::any, {subject_true, body}), MatchResult::yes);
}

// The error is read only when the expectation fails, since the streamed message is not evaluated
// otherwise. An error also returns false, but the failure is already recorded by then, so a caller
// expecting false cannot hide it.
bool verdict(const Result<bool>& r) {
  EXPECT_TRUE(r) << r.error().message;
  return r && *r;
}

constexpr std::string_view kHtmlOnly =
    "From: a@b.fr\r\nSubject: x\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
    "<html><body><p>Votre <b>remboursement</b></p></body></html>\r\n";

TEST(RuleEvaluate, FetchesOnceAndOnlyWhenHeadersDoNotDecide) {
  const mail::MessageSummary s = message();
  int fetches = 0;
  // The coroutine reaches the counter through the closure it was started from, so fetch has to
  // live until run_task has finished.
  RawMessageFetch fetch = [&fetches](const mail::MessageSummary&) -> runtime::Task<Result<std::string>> {
    ++fetches;
    co_return std::string(kHtmlOnly);
  };
  BodyCache cache;
  // The body condition comes first and is undecided, yet the subject lacks "devis", so "all" is
  // lost without a fetch and the cache stays empty for the next calls.
  const Rule decided =
      rule_of(MatchMode::all, {{F::body, O::contains, "remboursement"}, {F::subject, O::contains, "devis"}});
  EXPECT_EQ(verdict(test_support::run_task(rule_evaluate_message(decided, "acc-1", "", s, cache, fetch))), false);
  EXPECT_EQ(fetches, 0);
  // The first run fetches and fills the cache and the second answers from it, which leaves the
  // counter at 1. The word is found inside the HTML's bold tag.
  const Rule body = rule_of(MatchMode::all, {{F::body, O::contains, "REMBOURSEMENT"}});
  EXPECT_EQ(verdict(test_support::run_task(rule_evaluate_message(body, "acc-1", "", s, cache, fetch))), true);
  EXPECT_EQ(verdict(test_support::run_task(rule_evaluate_message(body, "acc-1", "", s, cache, fetch))), true);
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(cache.attachments, AttachmentState::no);
}

TEST(RuleEvaluate, TooLargeReadsAsEmptyAndOtherErrorsAreAnswered) {
  mail::MessageSummary s = message();
  s.has_attachments = true;
  RawMessageFetch too_large = [](const mail::MessageSummary&) -> runtime::Task<Result<std::string>> {
    co_return error_new(code::too_large, "trop");
  };
  RawMessageFetch gone = [](const mail::MessageSummary&) -> runtime::Task<Result<std::string>> {
    co_return error_not_found("Message");
  };
  const Rule empty_body = rule_of(MatchMode::all, {{F::body, O::is_empty, ""}});
  BodyCache cache;
  // The failing fetch has to run first: it must leave the cache unfilled, or the next evaluation
  // would answer from it without calling too_large.
  auto answered = test_support::run_task(rule_evaluate_message(empty_body, "acc-1", "", s, cache, gone));
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().code, code::not_found);
  EXPECT_FALSE(cache.body);
  // An oversized mail is no error here: its body reads as empty. No raw text was read, so the
  // attachment state agrees with the summary's hint, set to true above.
  EXPECT_EQ(verdict(test_support::run_task(rule_evaluate_message(empty_body, "acc-1", "", s, cache, too_large))), true);
  EXPECT_EQ(cache.attachments, AttachmentState::yes);
}

TEST(RuleBody, TheReadingPanesTextAndAttachments) {
  BodyCache cache;
  body_cache_fill(cache, kHtmlOnly);
  ASSERT_TRUE(cache.body);
  // The bold tag disappears without splitting the phrase.
  EXPECT_NE(cache.body->find("Votre remboursement"), std::string::npos) << *cache.body;
  body_cache_fill(cache,
                  "Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                  "--b\r\nContent-Type: text/plain\r\n\r\nTexte\r\n--b\r\nContent-Type: application/pdf\r\n"
                  "Content-Disposition: attachment; filename=f.pdf\r\n\r\nJVBERi0=\r\n--b--\r\n");
  EXPECT_EQ(cache.attachments, AttachmentState::yes);
  EXPECT_EQ(trim_white_space(*cache.body), "Texte");
  // A second fill replaces both values of the first. The body is then present but empty, which
  // differs from a cache never filled: an unset optional would not equal "".
  body_cache_fill(cache, "");
  EXPECT_EQ(cache.body, "");
  EXPECT_EQ(cache.attachments, AttachmentState::no);
}

}  // namespace
}  // namespace mervok
