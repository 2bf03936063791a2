/*
 * Feeds IMAP server text to a ResponseParser and compares the responses, the error and the
 * leftover byte count with expected values. The two case tables go through parse_every_way, which
 * parses the same text again for every way of cutting it, so a result that depends on where a read
 * ends shows up as a failure. The helpers feed a piece, then call next until it gives NeedMore or
 * a ParseError, and one Parsed value gathers the results across feeds. The other tests use single
 * inputs or drive the parser by hand, to check limits, many literals, lasting errors and unread
 * bytes.
 */
#include "engine/imap/wire/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mervok::imap {
namespace {

// What one parser gave for one input. The defaulted equality covers all three members, so two ways
// of cutting a text agree only if responses, error and leftover count all match.
struct Parsed {
  std::vector<Response> responses;
  std::optional<ParseError> error;
  std::size_t buffered = 0;
  friend bool operator==(const Parsed&, const Parsed&) = default;
};

// GoogleTest finds this overload through the argument's namespace and uses it when a comparison of
// two Parsed values fails. It has to stay in the same namespace as Parsed to be found.
void PrintTo(const Parsed& p, std::ostream* out) {
  for (const Response& r : p.responses) *out << r << '\n';
  if (p.error) *out << *p.error << '\n';
  *out << "buffered " << p.buffered;
}

// Takes every response the bytes fed so far can give. Results are appended to `parsed`, so those
// from earlier feeds stay; the returned value is a copy of the same total.
Parsed drain(ResponseParser& parser, Parsed& parsed) {
  for (;;) {
    ParseOutcome outcome = parser.next();
    // NeedMore ends this round but not the parse: the caller may feed another piece and drain
    // again.
    if (std::holds_alternative<NeedMore>(outcome)) break;
    if (auto* error = std::get_if<ParseError>(&outcome)) {
      parsed.error = *error;
      break;
    }
    parsed.responses.push_back(std::get<Response>(std::move(outcome)));
  }
  // Overwritten on each call, so the count is the one after the last drain. It is compared after
  // an error too, which means the parser must report the same count however much of the text had
  // been fed when it failed.
  parsed.buffered = parser.buffered();
  return parsed;
}

// Runs one fresh parser over the pieces in order. The views point into text the caller owns, which
// has to live until this returns.
Parsed parse_pieces(const std::vector<std::string_view>& pieces, ParserLimits limits = {}) {
  ResponseParser parser(limits);
  Parsed parsed;
  for (std::string_view piece : pieces) {
    parser.feed(piece);
    drain(parser, parsed);
    // Pieces after the first error are never fed, so a result holds the responses before the error
    // and that error alone.
    if (parsed.error) break;
  }
  return parsed;
}

// Whole, byte by byte, and cut in two at every position: all must read the same.
Parsed parse_every_way(std::string_view text, ParserLimits limits = {}) {
  // The uncut text is the reference; the cut versions are compared with it, and the caller
  // compares it with the expected values.
  Parsed whole = parse_pieces({text}, limits);
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(text.substr(i, 1));
  EXPECT_EQ(parse_pieces(bytes, limits), whole) << "byte by byte";
  // Starts at 1 and stops before the size, so neither half is empty: a text of 5 bytes is cut at
  // 1, 2, 3 and 4. Each cut parses the whole text again, so the work grows with the square of its
  // length and the texts should stay short.
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    EXPECT_EQ(parse_pieces({text.substr(0, cut), text.substr(cut)}, limits), whole) << "cut at " << cut;
  }
  return whole;
}

// `expected` is the complete list of responses in order; the test also demands no error and no
// byte left over.
struct TranscriptCase {
  const char* name;
  std::string text;
  std::vector<Response> expected;
};

// The fetch results are built field by field first. Fields not set here keep their defaults, so
// the comparison also fails if the parser fills in an item the text did not contain.
std::vector<TranscriptCase> transcripts() {
  FetchData body_fetch;
  body_fetch.sequence = 12;
  body_fetch.uid = 4827;
  body_fetch.flags = std::vector<std::string>{"\\Seen", "$Important"};
  body_fetch.rfc822_size = 44827;
  body_fetch.internal_date = "17-Jul-1996 02:44:25 -0700";
  // These are the 14 bytes announced by {14}: 5 for the word, 2 for the line break, 5 for the
  // parenthesis, quote and {3}, 2 for the last break. Only the count may end a literal, so the
  // characters that look like syntax must come out as data.
  body_fetch.bodies = {BodySection{"", std::nullopt, "Hello\r\n)\"{3}\r\n"}};

  FetchData sections;
  sections.sequence = 1;
  sections.uid = 7;
  // The second section name has a bracket inside quotes, which must not end the name, and its NIL
  // gives no data rather than an empty string. The third has an origin of 0, which differs from
  // having no origin.
  sections.bodies = {BodySection{"HEADER", std::nullopt, "Subject: x\r\n\r\n"},
                     BodySection{"HEADER.FIELDS (SUBJECT \"X]\")", std::nullopt, std::nullopt},
                     BodySection{"", 0u, "abc"}};
  sections.rfc822 = "whole";

  FetchData skipped;
  skipped.sequence = 3;
  // An empty FLAGS list is a list without entries, not a missing one.
  skipped.flags = std::vector<std::string>{};
  // In the text the UID comes after all the skipped items, two of which hold literals, so it is
  // read only if skipping stopped at exactly the right byte.
  skipped.uid = 9;

  // Besides the plain replies, the table fixes some lenient readings. Keywords match in either
  // case, as in "fetch" and "bad". A SEARCH may end in a space. A known code with an unusable
  // argument, such as UIDVALIDITY abc, becomes CodeOther instead of an error. HIGHESTMODSEQ is
  // skipped, so its value may exceed 32 bits. In "XFOO bar {x}" the braces hold no number, so no
  // literal follows.
  return {
      {"greeting with capabilities",
       "* OK [CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN] Dovecot ready.\r\n",
       {UntaggedStatus{Condition::ok, CodeCapability{{"IMAP4rev1", "STARTTLS", "AUTH=PLAIN"}}, "Dovecot ready."}}},
      {"preauth and bye",
       "* PREAUTH logged in\r\n* BYE shutting down\r\n",
       {UntaggedStatus{Condition::preauth, std::nullopt, "logged in"},
        UntaggedStatus{Condition::bye, std::nullopt, "shutting down"}}},
      {"select answer",
       "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Forwarded)\r\n"
       "* 172 EXISTS\r\n* 1 RECENT\r\n"
       "* OK [UNSEEN 12] Message 12 is first unseen\r\n"
       "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n"
       "* OK [UIDNEXT 4392] Predicted next UID\r\n"
       "* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited\r\n"
       "m1 OK [READ-WRITE] SELECT completed\r\n",
       {FlagsData{{"\\Answered", "\\Flagged", "\\Deleted", "\\Seen", "\\Draft", "$Forwarded"}}, ExistsData{172},
        RecentData{1}, UntaggedStatus{Condition::ok, CodeUnseen{12}, "Message 12 is first unseen"},
        UntaggedStatus{Condition::ok, CodeUidValidity{3857529045u}, "UIDs valid"},
        UntaggedStatus{Condition::ok, CodeUidNext{4392}, "Predicted next UID"},
        UntaggedStatus{Condition::ok, CodePermanentFlags{{"\\Deleted", "\\Seen", "\\*"}}, "Limited"},
        Tagged{"m1", Condition::ok, CodeReadWrite{}, "SELECT completed"}}},
      {"list replies",
       "* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Items\"\r\n"
       "* LIST (\\Noselect) NIL Archive\r\n"
       "* LIST () \".\" {5}\r\nab\"cd\r\n"
       "* LIST (\\HasChildren) \"/\" INBOX (\"CHILDINFO\" (\"SUBSCRIBED\"))\r\n"
       "* LSUB () \"\\\\\" \"a\\\\\\\"b\"\r\n"
       "* LIST () \"\" &AMk-t&AOk-\r\n",
       {ListData{ListData::Kind::list, {"\\HasNoChildren", "\\Sent"}, "/", "Sent Items"},
        ListData{ListData::Kind::list, {"\\Noselect"}, std::nullopt, "Archive"},
        ListData{ListData::Kind::list, {}, ".", "ab\"cd"},
        ListData{ListData::Kind::list, {"\\HasChildren"}, "/", "INBOX"},
        ListData{ListData::Kind::lsub, {}, "\\", "a\\\"b"}, ListData{ListData::Kind::list, {}, "", "&AMk-t&AOk-"}}},
      {"status and search",
       "* STATUS \"INBOX\" (MESSAGES 231 UIDNEXT 44292 UNSEEN 3 HIGHESTMODSEQ 18446744073709551615)\r\n"
       "* STATUS blurdybloop (MESSAGES 0)\r\n"
       "* SEARCH 2 84 882\r\n* SEARCH\r\n* SEARCH 1 2 (MODSEQ 917162500)\r\n* SEARCH 5 \r\n",
       {StatusData{"INBOX", 231, std::nullopt, 44292, std::nullopt, 3},
        StatusData{"blurdybloop", 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, SearchData{{2, 84, 882}},
        SearchData{{}}, SearchData{{1, 2}}, SearchData{{5}}}},
      {"fetch with a literal body",
       "* 12 FETCH (UID 4827 FLAGS (\\Seen $Important) RFC822.SIZE 44827 "
       "INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" BODY[] {14}\r\nHello\r\n)\"{3}\r\n)\r\n",
       {body_fetch}},
      {"fetch sections and origins",
       "* 1 fetch (UID 7 BODY[HEADER] {14}\r\nSubject: x\r\n\r\n BODY[HEADER.FIELDS (SUBJECT \"X]\")] NIL "
       "BODY[]<0> \"abc\" RFC822 {5}\r\nwhole)\r\n",
       {sections}},
      {"fetch items we do not read",
       "* 3 FETCH (FLAGS () ENVELOPE (\"date\" {3}\r\nsub NIL ((\"a\" NIL \"b\" \"c\")) NIL) "
       "X-GM-LABELS (\"\\\\Inbox\" Important) MODSEQ (12345) BODYSTRUCTURE (\"text\" \"plain\" NIL) "
       "BINARY[1] {2}\r\nxy UID 9 )\r\n",
       {skipped}},
      {"continuations", "+ idling\r\n+\r\n+ \r\n", {Continuation{"idling"}, Continuation{""}, Continuation{""}}},
      {"unknown responses are skipped whole",
       "* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n"
       "* ID (\"name\" {9}\r\nDov\r\n)cot \"x\")\r\n"
       "* 3 XFOO bar {x}\r\n"
       "* ENABLED\r\n"
       "* 4 EXPUNGE\r\n",
       {UnknownData{"NAMESPACE"}, UnknownData{"ID"}, UnknownData{"XFOO"}, UnknownData{"ENABLED"}, ExpungeData{4}}},
      {"completions and codes",
       "m2 NO [TRYCREATE] No such mailbox\r\n"
       "m3 OK [APPENDUID 38505 3955] APPEND completed\r\n"
       "m4 OK [COPYUID 38505 304,319:320 3956:3958] Done\r\n"
       "m5 bad [UIDVALIDITY abc] odd\r\n"
       "m6 OK [X-CUSTOM some args] fine\r\n"
       "m7 ok [ALERT]\r\n"
       "m8 OK\r\n"
       "* ok [READ-ONLY] lower case\r\n",
       {Tagged{"m2", Condition::no, CodeTryCreate{}, "No such mailbox"},
        Tagged{"m3", Condition::ok, CodeAppendUid{38505, 3955}, "APPEND completed"},
        Tagged{"m4", Condition::ok, CodeCopyUid{38505, "304,319:320", "3956:3958"}, "Done"},
        Tagged{"m5", Condition::bad, CodeOther{"UIDVALIDITY", "abc"}, "odd"},
        Tagged{"m6", Condition::ok, CodeOther{"X-CUSTOM", "some args"}, "fine"},
        Tagged{"m7", Condition::ok, CodeAlert{}, ""}, Tagged{"m8", Condition::ok, std::nullopt, ""},
        UntaggedStatus{Condition::ok, CodeReadOnly{}, "lower case"}}},
  };
}

TEST(ResponseParser, ReadsTranscriptsHoweverTheyAreCut) {
  for (const TranscriptCase& c : transcripts()) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = parse_every_way(c.text);
    // No error and 0 buffered bytes: the parser must have consumed the text to its last byte.
    EXPECT_EQ(parsed, (Parsed{c.expected, std::nullopt, 0}));
  }
}

// `limits` comes last and has a default, so a case that needs no special limit leaves it out.
struct ErrorCase {
  const char* name;
  std::string text;
  ParseErrorKind kind;
  ParserLimits limits = {};
};

TEST(ResponseParser, RefusesMalformedInput) {
  // Small enough for short texts to cross. A literal of 11 passes the limit of 10 and is refused
  // on its header alone, as no data follows. Two literals of 8 are each allowed but add up to 16,
  // over the budget of 15. The ENVELOPE value opens four levels where 3 are allowed.
  const ParserLimits small{
      .max_line_bytes = 64, .max_literal_bytes = 10, .max_response_literal_bytes = 15, .max_depth = 3};
  // Names of 17 bytes are one over this limit; the other limits keep their defaults.
  const ParserLimits fields{.max_field_bytes = 16};
  // 4294967296 is 2^32, one more than 32 bits can hold. In the last case the literal takes the
  // three bytes "a{1", so the line goes on with "2}", which is a syntax error; joining both sides
  // would wrongly show a literal of 12.
  const ErrorCase cases[] = {
      {"empty line", "\r\n", ParseErrorKind::syntax},
      {"unknown completion", "m1 MAYBE later\r\n", ParseErrorKind::syntax},
      {"number past 32 bits", "* 4294967296 EXISTS\r\n", ParseErrorKind::syntax},
      {"bare line feed", "* OK hello\n* OK\r\n", ParseErrorKind::syntax},
      {"line break in a quoted name", "* LIST () \"/\" \"a\r\nb\"\r\n", ParseErrorKind::syntax},
      {"bad escape", "* LIST () \"/\" \"a\\qb\"\r\n", ParseErrorKind::syntax},
      {"unterminated fetch", "* 1 FETCH (UID 3\r\n", ParseErrorKind::syntax},
      {"no space after the star", "*OK\r\n", ParseErrorKind::syntax},
      {"literal over the limit", "* 1 FETCH (BODY[] {11}\r\n", ParseErrorKind::literal_too_large, small},
      {"literal length past 64 bits", "* 1 FETCH (BODY[] {99999999999999999999999}\r\n",
       ParseErrorKind::literal_too_large},
      {"literal in an unknown reply", "* XFOO {11}\r\n", ParseErrorKind::literal_too_large, small},
      {"literals adding up past the response's budget", "* 1 FETCH (BODY[1] {8}\r\n12345678 BODY[2] {8}\r\n",
       ParseErrorKind::literal_too_large, small},
      {"nesting too deep", "* 1 FETCH (ENVELOPE ((((x)))))\r\n", ParseErrorKind::too_deep, small},
      {"line over the limit", "* OK " + std::string(100, 'x') + "\r\n", ParseErrorKind::line_too_long, small},
      {"line over the limit without an end", "* OK " + std::string(100, 'x'), ParseErrorKind::line_too_long, small},
      {"line over the limit after a literal", "* 1 FETCH (BODY[1] {2}\r\nab" + std::string(100, 'x'),
       ParseErrorKind::line_too_long, small},
      {"folder name past the field limit, as a literal", "* LIST () \"/\" {17}\r\n" + std::string(17, 'a') + "\r\n",
       ParseErrorKind::field_too_long, fields},
      {"folder name past the field limit, quoted", "* LIST () \"/\" \"" + std::string(17, 'a') + "\"\r\n",
       ParseErrorKind::field_too_long, fields},
      {"folder name past the field limit, as an atom", "* LIST () \"/\" " + std::string(17, 'a') + "\r\n",
       ParseErrorKind::field_too_long, fields},
      {"status mailbox past the field limit", "* STATUS " + std::string(17, 'a') + " (MESSAGES 1)\r\n",
       ParseErrorKind::field_too_long, fields},
      {"refusal text past the field limit", "m1 NO " + std::string(17, 'a') + "\r\n", ParseErrorKind::field_too_long,
       fields},
      {"flag past the field limit", "* FLAGS (\\" + std::string(17, 'a') + ")\r\n", ParseErrorKind::field_too_long,
       fields},
      {"a literal's bytes and the next line only look like a literal together", "* 1 FETCH (BODY[1] {3}\r\na{12}\r\n",
       ParseErrorKind::syntax},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = parse_every_way(c.text, c.limits);
    // Leaves the test when there is no error, because the next line dereferences it.
    ASSERT_TRUE(parsed.error.has_value());
    EXPECT_EQ(parsed.error->kind, c.kind) << *parsed.error;
  }
}

// Each literal arriving in its own read used to make the parser walk the response again
// from its first byte: 80,000 of them took minutes. Now the response is walked twice.
TEST(ResponseParser, ManyLiteralsOneAReadAreReadOnce) {
  constexpr int kLiterals = 80'000;
  ResponseParser parser;
  parser.feed("* 1 FETCH (UID 5");
  // The response is already begun when the first literal arrives, so the parser has to carry its
  // state through all the later calls.
  ASSERT_TRUE(std::holds_alternative<NeedMore>(parser.next()));
  for (int i = 0; i < kLiterals; ++i) {
    parser.feed(" BODY[" + std::to_string(i) + "] {1}\r\n");
    parser.feed("x");
    // Each item is complete here, yet the closing parenthesis and line end are still to come, so
    // no response may appear. No time is measured: a repeated walk would show as a very long run,
    // not as a failed check.
    ASSERT_TRUE(std::holds_alternative<NeedMore>(parser.next()));
  }
  parser.feed(")\r\n");
  ParseOutcome outcome = parser.next();
  ASSERT_TRUE(std::holds_alternative<Response>(outcome)) << std::get<ParseError>(outcome);
  const auto& fetch = std::get<FetchData>(std::get<Response>(outcome));
  ASSERT_EQ(fetch.bodies.size(), static_cast<std::size_t>(kLiterals));
  // The last section is "79999", so the order of arrival is kept.
  EXPECT_EQ(fetch.bodies.back().section, std::to_string(kLiterals - 1));
  EXPECT_EQ(parser.buffered(), 0u);
}

// Message data is not a field: a body far past the field limit reads, and so do fields at
// the limit.
TEST(ResponseParser, FieldLimitLeavesMessageDataAlone) {
  const ParserLimits fields{.max_field_bytes = 16};
  const std::string name(16, 'n');
  const std::string body(100, 'b');
  // The 100 bytes appear as a literal, as a quoted RFC822 value and inside a skipped ENVELOPE,
  // while the folder name has exactly the 16 bytes allowed. The number in {100} must follow the
  // size of `body`.
  const Parsed parsed = parse_pieces({"* LIST () \"/\" \"" + name + "\"\r\n* 1 FETCH (BODY[] {100}\r\n" + body +
                                      " RFC822 \"" + body + "\" ENVELOPE (\"" + body + "\"))\r\n"},
                                     fields);
  ASSERT_FALSE(parsed.error) << *parsed.error;
  ASSERT_EQ(parsed.responses.size(), 2u);
  EXPECT_EQ(std::get<ListData>(parsed.responses[0]).name, name);
  const auto& fetch = std::get<FetchData>(parsed.responses[1]);
  ASSERT_EQ(fetch.bodies.size(), 1u);
  EXPECT_EQ(fetch.bodies[0].data, body);
  EXPECT_EQ(fetch.rfc822, body);
}

TEST(ResponseParser, StaysFailedAfterAnError) {
  ResponseParser parser;
  // A complete, valid response is already buffered behind the bad line, and another is fed later;
  // neither may be returned once the parser has failed.
  parser.feed("\r\n* OK fine\r\n");
  ASSERT_TRUE(std::holds_alternative<ParseError>(parser.next()));
  parser.feed("* OK later\r\n");
  EXPECT_TRUE(std::holds_alternative<ParseError>(parser.next()));
}

TEST(ResponseParser, LiteralsInsideTheLimitsDoNotCountAsLine) {
  // Outside the literal the response has 28 bytes, 25 up to the end of the first line and 3 after
  // the body, which fits in 40. Counting the 900 body bytes as line would fail.
  const ParserLimits limits{.max_line_bytes = 40, .max_literal_bytes = 1000, .max_depth = 8};
  const std::string body(900, 'z');
  const std::string text = "* 1 FETCH (BODY[] {900}\r\n" + body + ")\r\n";
  ResponseParser parser(limits);
  parser.feed(text);
  ParseOutcome outcome = parser.next();
  ASSERT_TRUE(std::holds_alternative<Response>(outcome));
  const auto& fetch = std::get<FetchData>(std::get<Response>(outcome));
  ASSERT_EQ(fetch.bodies.size(), 1u);
  EXPECT_EQ(fetch.bodies[0].data, body);
}

// What the server sends after its answer to STARTTLS arrived before encryption: the
// connection must be able to see it.
TEST(ResponseParser, ReportsBytesLeftAfterAResponse) {
  ResponseParser parser;
  parser.feed("m1 OK Begin TLS negotiation now\r\n* OK inj");
  ParseOutcome outcome = parser.next();
  ASSERT_TRUE(std::holds_alternative<Response>(outcome));
  // "* OK inj" is 8 bytes. They stay buffered without a line end, so the following call asks for
  // more.
  EXPECT_EQ(parser.buffered(), 8u);
  EXPECT_TRUE(std::holds_alternative<NeedMore>(parser.next()));
}

}  // namespace
}  // namespace mervok::imap
