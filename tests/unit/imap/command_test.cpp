/*
 * Compares the bytes an IMAP command is turned into, and the error given when it can't be written.
 * Both tests walk a table of command values and encode each under the tag t1. The first compares
 * the complete output, split into segments; the second expects a refusal and checks its reason.
 * Together they hold the encoder to one rule: no value given by a caller may end the line or add
 * to it.
 */
#include "engine/imap/wire/command.hpp"

#include <gtest/gtest.h>

namespace mervok::imap {
namespace {

struct EncodeCase {
  Command command;
  // More than one entry when the client must pause for the server. APPEND ends its first segment
  // with {15}, the size of the message: 10 characters of header, two line ends and one letter. The
  // line end that closes the command follows the message and isn't part of the 15.
  std::vector<std::string> segments;
};

// Names and passwords are put in quotes, with a backslash before each quote or backslash in them;
// accented letters pass as UTF-8. A LIST pattern is quoted only when it needs it, so * stands bare
// and "a b" doesn't. Number sets keep the order given and aren't merged: 3,1 stays 3,1 and 5,6
// doesn't become 5:6.
TEST(CommandEncoder, WritesEveryCommandWithItsQuoting) {
  const EncodeCase cases[] = {
      {Capability{}, {"t1 CAPABILITY\r\n"}},
      {Noop{}, {"t1 NOOP\r\n"}},
      {Logout{}, {"t1 LOGOUT\r\n"}},
      {StartTls{}, {"t1 STARTTLS\r\n"}},
      {Idle{}, {"t1 IDLE\r\n"}},
      {Expunge{}, {"t1 EXPUNGE\r\n"}},
      {Login{"marie", "pa\"ss\\wo rd "}, {"t1 LOGIN \"marie\" \"pa\\\"ss\\\\wo rd \"\r\n"}},
      {Login{"\u00e9l\u00e9a", ""}, {"t1 LOGIN \"\u00e9l\u00e9a\" \"\"\r\n"}},
      {List{"", "*"}, {"t1 LIST \"\" *\r\n"}},
      {List{"", "a b"}, {"t1 LIST \"\" \"a b\"\r\n"}},
      {MailboxCommand{MailboxVerb::select, "Dossier \"x\""}, {"t1 SELECT \"Dossier \\\"x\\\"\"\r\n"}},
      {MailboxCommand{MailboxVerb::examine, "INBOX"}, {"t1 EXAMINE \"INBOX\"\r\n"}},
      {MailboxCommand{MailboxVerb::create, "a\tb"}, {"t1 CREATE \"a\tb\"\r\n"}},
      {MailboxCommand{MailboxVerb::delete_, "Old"}, {"t1 DELETE \"Old\"\r\n"}},
      {MailboxCommand{MailboxVerb::subscribe, "New"}, {"t1 SUBSCRIBE \"New\"\r\n"}},
      {MailboxCommand{MailboxVerb::unsubscribe, "Old"}, {"t1 UNSUBSCRIBE \"Old\"\r\n"}},
      {Rename{"A", "B/C"}, {"t1 RENAME \"A\" \"B/C\"\r\n"}},
      {StatusQuery{"INBOX", {StatusItem::messages, StatusItem::uid_next, StatusItem::unseen}},
       {"t1 STATUS \"INBOX\" (MESSAGES UIDNEXT UNSEEN)\r\n"}},
      {Fetch{Addressing::uid,
             SequenceSet::of({4, 7, 12}),
             {FetchItem::uid, FetchItem::flags, FetchItem::internal_date, FetchItem::rfc822_size,
              FetchItem::body_peek_header}},
       {"t1 UID FETCH 4,7,12 (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])\r\n"}},
      {Fetch{Addressing::sequence, SequenceSet::from_to_end(1), {FetchItem::uid, FetchItem::flags}},
       {"t1 FETCH 1:* (UID FLAGS)\r\n"}},
      {Fetch{Addressing::uid, SequenceSet::single(9), {FetchItem::uid, FetchItem::flags, FetchItem::body_peek}},
       {"t1 UID FETCH 9 (UID FLAGS BODY.PEEK[])\r\n"}},
      {Fetch{Addressing::sequence, SequenceSet{{SeqRange{2, 5}}}, {FetchItem::uid}}, {"t1 FETCH 2:5 (UID)\r\n"}},
      {Search{Addressing::uid, {SearchUids{SequenceSet::from_to_end(101)}}}, {"t1 UID SEARCH UID 101:*\r\n"}},
      {Search{Addressing::uid, {SearchUids{SequenceSet::of({4, 7})}, SearchFlag::undeleted}},
       {"t1 UID SEARCH UID 4,7 UNDELETED\r\n"}},
      {Search{Addressing::uid, {SearchSince{2024, 4, 5}}}, {"t1 UID SEARCH SINCE 5-Apr-2024\r\n"}},
      {Search{Addressing::uid, {SearchSince{2023, 12, 15}}}, {"t1 UID SEARCH SINCE 15-Dec-2023\r\n"}},
      {Search{Addressing::uid, {SearchFlag::unseen}}, {"t1 UID SEARCH UNSEEN\r\n"}},
      {Store{Addressing::uid, SequenceSet::of({3, 1}), StoreMode::add, StoreReply::silent, {"\\Deleted"}},
       {"t1 UID STORE 3,1 +FLAGS.SILENT (\\Deleted)\r\n"}},
      {Store{Addressing::uid, SequenceSet::single(3), StoreMode::remove, StoreReply::full, {"\\Seen", "$Important"}},
       {"t1 UID STORE 3 -FLAGS (\\Seen $Important)\r\n"}},
      {CopyMove{Transfer::move, SequenceSet::of({5}), "Corbeille"}, {"t1 UID MOVE 5 \"Corbeille\"\r\n"}},
      {CopyMove{Transfer::copy, SequenceSet::of({5, 6}), "A"}, {"t1 UID COPY 5,6 \"A\"\r\n"}},
      {UidExpunge{SequenceSet::of({5, 6})}, {"t1 UID EXPUNGE 5,6\r\n"}},
      {Append{"Sent", {"\\Seen"}, "Subject: a\r\n\r\nb"},
       {"t1 APPEND \"Sent\" (\\Seen) {15}\r\n", "Subject: a\r\n\r\nb\r\n"}},
  };
  for (const EncodeCase& c : cases) {
    auto encoded = encode_command(c.command, "t1");
    ASSERT_TRUE(encoded.has_value()) << c.segments[0];
    EXPECT_EQ(encoded->tag, "t1");
    EXPECT_EQ(encoded->segments, c.segments);
  }
}

struct RefusalCase {
  Command command;
  EncodeError error;
};

// A line break in any string would start a second command, and a flag such as "a) (b" would close
// the flag list early. Number sets must not be empty or hold 0, since IMAP counts from 1. Empty
// item lists and a month of 13 are refused as arguments.
TEST(CommandEncoder, RefusesWhatWouldBreakTheLine) {
  const RefusalCase cases[] = {
      {Login{"marie\r\nA LOGOUT", "x"}, EncodeError::forbidden_character},
      {Login{"marie", "se\ncret"}, EncodeError::forbidden_character},
      {Login{"marie", std::string("a\0b", 3)}, EncodeError::forbidden_character},
      {MailboxCommand{MailboxVerb::select, "a\rb"}, EncodeError::forbidden_character},
      {Rename{"ok", "b\n"}, EncodeError::forbidden_character},
      {Append{"Sent\n", {}, "x"}, EncodeError::forbidden_character},
      {Store{Addressing::uid, SequenceSet::single(1), StoreMode::add, StoreReply::silent, {"a) (b"}},
       EncodeError::invalid_flag},
      {Store{Addressing::uid, SequenceSet::single(1), StoreMode::add, StoreReply::silent, {"\\*"}},
       EncodeError::invalid_flag},
      {Store{Addressing::uid, SequenceSet::single(1), StoreMode::add, StoreReply::silent, {""}},
       EncodeError::invalid_flag},
      {Store{Addressing::uid, SequenceSet{}, StoreMode::add, StoreReply::silent, {"\\Seen"}}, EncodeError::invalid_set},
      {Fetch{Addressing::uid, SequenceSet::single(0), {FetchItem::uid}}, EncodeError::invalid_set},
      {Fetch{Addressing::uid, SequenceSet::single(1), {}}, EncodeError::invalid_argument},
      {Search{Addressing::uid, {SearchSince{2024, 13, 1}}}, EncodeError::invalid_argument},
      {StatusQuery{"INBOX", {}}, EncodeError::invalid_argument},
  };
  for (const RefusalCase& c : cases) {
    auto encoded = encode_command(c.command, "t1");
    // Stops the test here if encoding succeeded, because error() may be read only when there is no
    // value.
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error(), c.error);
  }
  // The tag is checked too: a blank would end it early and shift the rest of the line, and an
  // empty one leaves no name for the server's reply to repeat.
  EXPECT_FALSE(encode_command(Noop{}, "bad tag").has_value());
  EXPECT_FALSE(encode_command(Noop{}, "").has_value());
}

}  // namespace
}  // namespace mervok::imap
