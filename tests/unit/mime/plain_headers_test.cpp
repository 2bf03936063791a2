// The plain header readers against GMime's decoders: on every value they read they must give
// GMime's result, and the values GMime reads in a way of its own must be left to it. Each
// table marks whether the plain reader takes the value.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/mime/addresses.hpp"
#include "engine/mime/dates.hpp"
#include "engine/mime/header_summary.hpp"
#include "engine/mime/message_ids.hpp"
#include "engine/mime/plain_headers.hpp"

namespace mervok::mime {
namespace {

struct Case {
  std::string raw;
  bool plain;  // whether the plain reader takes it
};

template <class Plain, class General>
void expect_same(const std::vector<Case>& cases, Plain plain, General general) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const auto read = plain(c.raw);
    EXPECT_EQ(read.has_value(), c.plain);
    if (read) {
      EXPECT_EQ(*read, general(c.raw));
    }
  }
}

TEST(PlainHeaders, TextAsGMimeDecodesIt) {
  const std::vector<Case> cases = {
      {" Re: hello", true},
      {"  Hello  world\t x ", true},
      {"", true},
      {"a ?= b =? c", false},
      {" =?UTF-8?Q?Re=3A_r=C3=A9union_5?=", true},
      {"=?utf-8?q?a?=  =?utf-8?q?b?= c =?utf-8?q?d?=", true},  // space between encoded words dropped
      {"=?utf-8?q?a=c3=a9?= x", true},                         // lower-case hex
      {"=?utf-8?q?"
       "?=",
       true},
      {"=?utf-8?b?w4l0?= =?utf-8?b?w6k=?=", true},
      {"=?UTF-8?B?w4k=?= x =?utf-8?b?w4k=?=", true},
      {"=?utf-8?q?=C3?= =?utf-8?q?=A9?=", false},        // one character split over two words
      {"=?utf-8?b?w4l0w6k=?= =?utf-8?b?w4k=?=", false},  // padding inside one B stream
      {"=?utf-8?B?w4k?=", false},                        // an incomplete quantum
      {"=?utf-8?q?=C3?=", false},                        // ill-formed UTF-8
      {"=?utf-8?q?a=01?=", false},                       // control character
      {"=?utf-8?q?a=09b?=", false},
      {"x=?utf-8?q?a?=", false},  // an encoded word inside a word
      {"=?utf-8?q?a_b?=x", false},
      {"=?utf-8?q?a?b?=", false},
      {"=?utf-8?q?a=?=", false},
      {"=?utf-8*fr?q?a?=", false},
      {"=?iso-8859-1?q?R=E9union?=", false},
      {"=?utf-8?x?abc?=", false},
      {"caf\xe9", false},
      {"\xc3\xa9t\xc3\xa9", false},
  };
  expect_same(cases, plain_text_decode, header_text_decode);
}

TEST(PlainHeaders, AddressesAsGMimeReadsThem) {
  const std::vector<Case> cases = {
      {" Sender 3 <sender3@example.org>", true},
      {"sender3@example.org", true},
      {" <s@x.org> ", true},
      {"\"Doe, John\" <j@x.org>", true},
      {"\"Quoted  two (x) <y>\" <s@x.org>", true},
      {"\" lead \" <s@x.org>", true},
      {"\"\" <s@x.org>", true},
      {"\"   \" <s@x.org>", true},
      {"Jean-Luc O'Neil <jl.o-neil+tag@mail-1.x.org>", true},
      {"a@x.org, b@y.org,Other <o@x.org> ,  \"Q\" <q@x.org>", true},
      {"S <s@XN-Y.example>", true},
      {"S <s@x>", true},
      {"S <s@xn--bcher-kva.example>", false},  // GMime decodes IDN domains
      {"s@XN--bcher-kva.example", false},
      {"=?utf-8?q?Ren=C3=A9?= <r@x.org>", false},
      {"\"=?utf-8?q?Ren=C3=A9?=\" <r@x.org>", false},
      {"\"a\\\"b\" <s@x.org>", false},
      {"A. B <s@x.org>", false},
      {"..x <s@x.org>", false},
      {"Sender   3 <s@x.org>", false},
      {"S<s@x.org>", false},
      {"S <s@x.org>x", false},
      {"S <s@x.org> (c)", false},
      {"s@x.org (Comment Name)", false},
      {"S <s.@x.org>", false},
      {"S <s@x..org>", false},
      {"S <s@x.org.>", false},
      {"S <s@-x.org>", false},
      {"S <s@x.org", false},
      {"a@b@c", false},
      {"S <s@x.org>,", false},
      {",S <s@x.org>", false},
      {"Team: a@x.org, b@x.org;", false},
      {"Ren\xc3\xa9 <r@x.org>", false},
      {"", false},
      {"  ", false},
  };
  expect_same(cases, plain_sender,
              [](const std::string& raw) { return from_address_first(address_list_parse(raw).get()); });
  expect_same(cases, plain_address_texts,
              [](const std::string& raw) { return address_list_texts(address_list_parse(raw).get()); });
}

TEST(PlainHeaders, DatesAsGMimeReadsThem) {
  const std::vector<Case> cases = {
      {" Wed, 01 Jan 2025 10:00:00 +0000", true},
      {"Thu, 01 Jan 2025 10:00:00 +0000", true},  // a wrong weekday is not checked
      {"1 Jan 2025 10:00:00 +0100", true},
      {"Wed,  1 Jan 2025 10:00:00 -0000", true},
      {"Wed, 01 Jan 2025 10:00:00 +0100 (CET)", true},
      {"Wed, 01 Jan 2025 10:00:00 +0000 (Central European Time)  ", true},
      {"Wed, 01 Jan 2025 10:00 -0130", true},
      {"Sat, 29 Feb 2024 23:59:59 +2359", true},
      {"Wed, 01 Jan 2025 10:00:00 -2359", true},
      {"Thu, 01 Jan 1970 00:00:00 +0000", true},
      {"Fri, 31 Dec 9999 23:59:59 -1200", true},
      {"Wed, 31 Feb 2025 10:00:00 +0000", false},
      {"Wed, 29 Feb 2023 10:00:00 +0000", false},
      {"Wed, 00 Jan 2025 10:00:00 +0000", false},
      {"Wed, 01 Jan 2025 10:00:60 +0000", false},
      {"Wed, 01 Jan 2025 24:00:00 +0000", false},
      {"Wed, 01 Jan 2025 10:00:00 +2400", false},  // GMime reads these offsets as zero
      {"Wed, 01 Jan 2025 10:00:00 +0060", false},
      {"Wed, 01 Jan 1969 10:00:00 +0000", false},
      {"Wed, 01 Jan 1900 10:00:00 +0000", false},
      {"Wed, 01 Jan 25 10:00:00 +0000", false},
      {"Wed, 01 Jan 2025 10:00:00 GMT", false},
      {"Wed, 01 jan 2025 10:00:00 +0000", false},
      {"Wed 01 Jan 2025 10:00:00 +0000", false},
      {"Xyz, 01 Jan 2025 10:00:00 +0000", false},
      {"Wed, 01 Jan 2025 9:00:00 +0000", false},
      {"Wed, 01 Jan 2025 10:00:00 +000", false},
      {"Wed, 01 Jan 2025 10:00:00 +00000", false},
      {"Wed, 01 Jan 2025 10:00:00 +0000 x", false},
      {"Wed, 01 Jan 2025 10:00:00 +0000 (x) y", false},
      {"Wed, 01 Jan 2025 10:00:00 +0000 (a (b))", false},
      {"Wed, 01 Jan 2025 10:00:00 +0100(CET)", false},
      {"", false},
  };
  expect_same(cases, plain_date_text, header_date_text);
}

TEST(PlainHeaders, MessageIdsAsGMimeReadsThem) {
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += " <id" + std::to_string(i % 55) + "@x>";
  const std::vector<Case> cases = {
      {" <a@b>", true},
      {"<a@b.c>   <d@e.f>\t<a@b.c>", true},
      {"<a@b><c@d>", true},
      {"<a-b_c.d+e@d-e.f>", true},
      {" <" + std::string(251, 'a') + "@x> <ok@x>", true},
      {sixty, true},
      {"<a@b.>", false},  // GMime drops the dot
      {"<a@b..c>", false},
      {"<.a@b>", false},
      {"<a.@b>", false},
      {"<a@b>,<c@d>", false},
      {"<a@b> junk <c@d>", false},
      {"<a@b> (comment)", false},
      {"<a@b>x", false},
      {"<a b@c>", false},
      {"<a@b", false},
      {"<abc>", false},
      {"<\"q\"@c>", false},
      {"<a@[1.2.3.4]>", false},
      {"<a@xn--bcher-kva.example>", false},
      {"a@b", false},
      {"", false},
  };
  expect_same(cases, plain_message_ids_collect, message_ids_collect);
  expect_same(cases, plain_message_id_value, message_id_value);
}

TEST(PlainHeaders, ContentTypeAsGMimeReadsIt) {
  const std::vector<Case> cases = {
      {" text/plain; charset=utf-8", true},
      {"multipart/mixed; boundary=\"x\"", true},
      {"Multipart/MIXED", true},
      {" multipart/mixed ;x", true},
      {"multipart/mixed; =", true},
      {"multipart/alternative", true},
      {"multipart /mixed", false},
      {"multipart/mixed garbage", false},
      {"multipart", false},
      {"(c) multipart/mixed", false},
      {"", false},
  };
  const auto general = [](const std::string& raw) { return content_type_is_multipart_mixed(raw); };
  expect_same(cases, plain_multipart_mixed, general);
}

TEST(PlainHeaders, DateFieldsWrittenWithTheirOffset) {
  const DateFields fields{2024, 5, 1, 9, 3, 7};
  EXPECT_EQ(date_fields_text(fields, 0, true), "2024-05-01T09:03:07Z");
  EXPECT_EQ(date_fields_text(fields, 0, false), "2024-05-01T09:03:07+00:00");
  EXPECT_EQ(date_fields_text(fields, -90, true), "2024-05-01T09:03:07-01:30");
  EXPECT_EQ(date_fields_text(fields, 1439, false), "2024-05-01T09:03:07+23:59");
}

}  // namespace
}  // namespace mervok::mime
