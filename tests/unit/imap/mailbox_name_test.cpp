#include "engine/imap/mailbox_name.hpp"

#include <gtest/gtest.h>

namespace mervok::imap {
namespace {

struct NameCase {
  const char* raw;
  const char* decoded;
};

// Names whose two forms correspond both ways.
const NameCase kRoundTrips[] = {
    {"~peter/mail/&U,BTFw-/&ZeVnLIqe-", "~peter/mail/\u53f0\u5317/\u65e5\u672c\u8a9e"},
    {"&AMk-l&AOk-ments envoy&AOk-s", "\u00c9l\u00e9ments envoy\u00e9s"},
    {"Tom &- Jerry", "Tom & Jerry"},
    {"plain INBOX.Sent", "plain INBOX.Sent"},
    {"&2D3eAA-", "\U0001F600"},        // above U+FFFF: one surrogate pair in one run
    {"a&AAk-b", "a\tb"},               // a control character goes inside a run
    {"&AOk- &AOk-", "\u00e9 \u00e9"},  // a space ends the run
    {"&AOkA6Q-", "\u00e9\u00e9"},      // neighbours share one run
    {"", ""},
};

TEST(MailboxName, DecodesAndEncodesBothWays) {
  for (const NameCase& c : kRoundTrips) {
    EXPECT_EQ(decode_mailbox_name(c.raw), c.decoded) << c.raw;
    EXPECT_EQ(encode_mailbox_name(c.decoded), c.raw) << c.raw;
  }
}

// Raw names that decode without a way back: odd runs and malformed text.
const NameCase kDecodeOnly[] = {
    {"&-", "&"},
    {"a&b", "a&b"},                           // no "-" after the "&": the rest stays as written
    {"x&A-y", "xy"},                          // a single character carries no whole byte
    {"&AGEAYgBj-", "abc"},                    // plain letters in a run are decoded like any run
    {"&A.A-z", "&A.A-z"},                     // a character outside the alphabet
    {"&2D0-/&AOk-", "&2D0-/\u00e9"},          // an unpaired high surrogate, then decoding goes on
    {"&3gA-", "&3gA-"},                       // a lone low surrogate
    {"&AOkA-", "\u00e9"},                     // an odd final byte is dropped
    {"caf\u00e9 &AOk-", "caf\u00e9 \u00e9"},  // non-ASCII text outside runs passes through
};

TEST(MailboxName, DecodesMalformedRunsAsWritten) {
  for (const NameCase& c : kDecodeOnly) EXPECT_EQ(decode_mailbox_name(c.raw), c.decoded) << c.raw;
}

TEST(MailboxName, EncodesInvalidUtf8AsReplacementCharacter) {
  EXPECT_EQ(decode_mailbox_name(encode_mailbox_name("a\xff")), "a\ufffd");
}

}  // namespace
}  // namespace mervok::imap
