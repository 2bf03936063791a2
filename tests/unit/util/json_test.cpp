#include "util/json.hpp"
#include "util/json_write.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace mervok {
namespace {

boost::json::object parse_object(std::string_view text) {
  auto v = json_parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  if (!v || !v->is_object()) return {};
  return v->get_object();
}

TEST(JsonParse, RefusesRepeatedKeyAtAnyDepthUnlessAsked) {
  auto flat = json_parse(R"({"host":"a","port":1,"host":"b"})");
  ASSERT_FALSE(flat.has_value());
  EXPECT_EQ(flat.error(), (JsonError{JsonErrorKind::duplicate_key, "host", "duplicate field `host`"}));

  auto nested = json_parse(R"([{"a":1},{"x":{"k":1,"k":2}}])");
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().kind, JsonErrorKind::duplicate_key);

  // Keys are compared after unescaping.
  auto escaped = json_parse(R"({"ab":1,"a\u0062":2})");
  ASSERT_FALSE(escaped.has_value());
  EXPECT_EQ(escaped.error().key, "ab");

  // The same key in sibling objects is no repetition.
  EXPECT_TRUE(json_parse(R"([{"k":1},{"k":2,"o":{"k":3}}])").has_value());

  auto kept = json_parse(R"({"k":1,"k":2})", DuplicateKeys::keep_last);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->at("k"), boost::json::value(2));
}

TEST(JsonParse, KeepsTheLaterValueOnlyInTheObjectsThePolicyNames) {
  const JsonDuplicatePolicy policy{DuplicateKeys::refuse, {"map", "list[].inner"}};
  auto kept = json_parse(R"({"map":{"k":1,"k":2},"list":[{"inner":{"x":1,"x":3}}]})", policy);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->at("map").at("k"), boost::json::value(2));
  EXPECT_EQ(kept->at("list").at(0).at("inner").at("x"), boost::json::value(3));

  struct Case {
    const char* text;
    const char* key;
  };
  const Case refused[] = {
      {R"({"map":{"k":{"a":1,"a":2}}})", "map.k.a"},  // a record inside the map
      {R"({"map":{},"map":{}})", "map"},              // the document itself
      {R"({"list":[{"inner":{},"inner":{}}]})", "list[].inner"},
      {R"({"other":{"k":1,"k":2}})", "other.k"},
  };
  for (const Case& c : refused) {
    auto r = json_parse(c.text, policy);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().kind, JsonErrorKind::duplicate_key) << c.text;
    EXPECT_EQ(r.error().key, c.key);
  }

  // Objects with many keys are checked as well as small ones.
  std::string many = "{";
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  EXPECT_TRUE(json_parse(many + "\"z\":0}").has_value());
  EXPECT_FALSE(json_parse(many + "\"k3\":0}").has_value());
}

TEST(JsonParse, NotesRepeatedKeysWithTheObjectsIndexedPath) {
  std::vector<JsonRepeatedKey> repeated;
  const JsonDuplicatePolicy policy{DuplicateKeys::keep_last, {}, &repeated};
  auto kept = json_parse(R"({"a":1,"a":2,"l":[0,"s",{"k":1,"k":2},[{"m":1,"m":1}]],"o":{"p":{"q":1,"q":2}}})", policy);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->at("a"), boost::json::value(2));
  const std::vector<JsonRepeatedKey> expected = {{"", "a"}, {"l[2]", "k"}, {"l[3][0]", "m"}, {"o.p", "q"}};
  EXPECT_EQ(repeated, expected);
}

TEST(JsonParse, SyntaxFailures) {
  for (std::string_view text : {"", "   ", "[1,", "[1] x", "[1][2]", "{\"a\":1,}", "[1] // c", "\"\xff\"", "nul"}) {
    auto r = json_parse(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().kind, JsonErrorKind::syntax) << text;
  }
  EXPECT_TRUE(json_parse(" \n[1] \t\r\n").has_value());
}

// A page text cut inside a surrogate pair: each lone half reads as U+FFFD, a whole pair as
// its character, an escaped backslash before "u" is no escape at all.
TEST(JsonParse, ALoneSurrogateReadsAsTheReplacementCharacter) {
  struct Case {
    std::string_view text;
    std::string_view value;
  };
  const Case cases[] = {
      {R"(["\ud800"])", "\uFFFD"},
      {R"(["a\udc00b"])", "a\uFFFDb"},
      {R"(["\ud800\ud800"])", "\uFFFD\uFFFD"},
      {R"(["\ud83d\ude00"])", "\U0001F600"},
      {R"(["\ud83dx\ude00"])", "\uFFFDx\uFFFD"},
      {R"(["\\ud800"])", "\\ud800"},
      {R"(["\u00e9\ud800"])", "\u00e9\uFFFD"},
  };
  for (const Case& c : cases) {
    auto parsed = json_parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->as_array().at(0).as_string(), c.value) << c.text;
  }
  auto object = json_parse(R"({"displayName":"Marie \ud83d"})");
  ASSERT_TRUE(object) << "the rest of the call survives";
  EXPECT_EQ(object->as_object().at("displayName").as_string(), "Marie \uFFFD");
}

TEST(JsonParse, DepthIsLimited) {
  std::string deep(kJsonMaxDepth + 1, '[');
  deep.append(kJsonMaxDepth + 1, ']');
  EXPECT_FALSE(json_parse(deep).has_value());
  std::string ok(kJsonMaxDepth, '[');
  ok.append(kJsonMaxDepth, ']');
  EXPECT_TRUE(json_parse(ok).has_value());
}

TEST(JsonRead, UnsignedRangesAndKinds) {
  struct Case {
    const char* json;
    bool u16, u32, u64;
  };
  const Case cases[] = {
      {"0", true, true, true},
      {"65535", true, true, true},
      {"65536", false, true, true},
      {"4294967295", false, true, true},
      {"4294967296", false, false, true},
      {"18446744073709551615", false, false, true},
      {"-1", false, false, false},
      {"1.5", false, false, false},
      {"1.0", false, false, false},
      {"1e2", false, false, false},
      {"\"7\"", false, false, false},
      {"null", false, false, false},
      {"true", false, false, false},
  };
  for (const auto& c : cases) {
    auto v = json_parse(c.json);
    ASSERT_TRUE(v.has_value()) << c.json;
    EXPECT_EQ(json_as_u16(*v).has_value(), c.u16) << c.json;
    EXPECT_EQ(json_as_u32(*v).has_value(), c.u32) << c.json;
    EXPECT_EQ(json_as_u64(*v).has_value(), c.u64) << c.json;
  }
  EXPECT_EQ(*json_as_u32(*json_parse("4294967295")), 4294967295u);
  EXPECT_EQ(*json_as_u64(*json_parse("18446744073709551615")), 18446744073709551615ull);
  EXPECT_EQ(*json_as_f64(*json_parse("2")), 2.0);
  EXPECT_EQ(*json_as_f64(*json_parse("-0.25")), -0.25);
  EXPECT_FALSE(json_as_f64(*json_parse("1e400")).has_value());
}

TEST(JsonRead, DescriptionsNameKindsButNeverTheValue) {
  auto o = parse_object(R"({"uid":"hunter2","n":-1,"f":1.5,"b":null,"list":[1,"secret",3]})");
  struct Case {
    JsonResult<std::uint32_t> got;
    JsonError want;
  };
  Case cases[] = {
      {json_required<std::uint32_t>(o, "uid"),
       {JsonErrorKind::invalid_type, "uid", "invalid type: string, expected u32"}},
      {json_required<std::uint32_t>(o, "n"),
       {JsonErrorKind::invalid_value, "n", "invalid value: integer, expected u32"}},
      {json_required<std::uint32_t>(o, "f"),
       {JsonErrorKind::invalid_type, "f", "invalid type: floating point, expected u32"}},
      {json_required<std::uint32_t>(o, "b"), {JsonErrorKind::invalid_type, "b", "invalid type: null, expected u32"}},
      {json_required<std::uint32_t>(o, "absent"), {JsonErrorKind::missing_field, "absent", "missing field `absent`"}},
  };
  for (auto& c : cases) {
    ASSERT_FALSE(c.got.has_value());
    EXPECT_EQ(c.got.error(), c.want);
  }
  auto list = json_required<std::vector<std::uint32_t>>(o, "list");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().key, "list[1]");
  EXPECT_EQ(json_error_text(list.error()), "invalid type: string, expected u32 at `list[1]`");
  EXPECT_EQ(json_required<bool>(o, "uid").error().description.find("hunter2"), std::string::npos);
}

TEST(JsonRead, AbsentNullAndDefaults) {
  auto o = parse_object(R"({"t":"x","n":null,"b":true})");
  EXPECT_EQ(*json_required<std::string>(o, "t"), "x");
  EXPECT_EQ(*json_optional<std::string>(o, "n"), std::nullopt);
  EXPECT_EQ(*json_optional<std::string>(o, "absent"), std::nullopt);
  EXPECT_EQ(*json_optional<std::string>(o, "t"), std::optional<std::string>("x"));
  EXPECT_FALSE(json_optional<bool>(o, "t").has_value());
  EXPECT_EQ(*json_or<bool>(o, "absent", true), true);
  EXPECT_EQ(*json_or<bool>(o, "b", false), true);
  // A default stands for an absent key only; null is a wrong type.
  auto null_default = json_or<bool>(o, "n", false);
  ASSERT_FALSE(null_default.has_value());
  EXPECT_EQ(null_default.error().kind, JsonErrorKind::invalid_type);
  EXPECT_EQ(*json_or<std::string>(o, "absent", ""), "");
}

struct Server {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const Server&, const Server&) = default;
};

JsonResult<Server> read_server(const boost::json::object& o) {
  Server server;
  JsonFields f;
  f.get(json_required<std::string>(o, "host"), server.host);
  f.get(json_required<std::uint16_t>(o, "port"), server.port);
  return f.finish(std::move(server));
}

TEST(JsonRead, FieldsKeepTheFirstFailure) {
  auto both_bad = parse_object(R"({"port":"x"})");
  auto r = read_server(both_bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, JsonErrorKind::missing_field);
  EXPECT_EQ(r.error().key, "host");
}

TEST(JsonRead, NestedRecordsAndLists) {
  auto o = parse_object(R"({"imap":{"host":"h","port":993,"extra":[{}]},"smtp":null,"bad":{"host":"h","port":70000},)"
                        R"("list":[{"host":"a","port":1},{"host":"b"}],"notobj":3})");
  EXPECT_EQ(*json_required_record(o, "imap", read_server), (Server{"h", 993}));
  EXPECT_EQ(*json_optional_record(o, "smtp", read_server), std::nullopt);
  EXPECT_EQ(*json_optional_record(o, "absent", read_server), std::nullopt);
  EXPECT_EQ(*json_record_or(o, "absent", read_server, Server{"d", 1}), (Server{"d", 1}));
  EXPECT_FALSE(json_record_or(o, "smtp", read_server, Server{}).has_value());

  auto bad = json_required_record(o, "bad", read_server);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), (JsonError{JsonErrorKind::invalid_value, "bad.port", "invalid value: integer, expected u16"}));

  auto list = json_required_record_list(o, "list", read_server);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().key, "list[1].port");
  EXPECT_EQ(list.error().kind, JsonErrorKind::missing_field);
  EXPECT_EQ(json_error_text(list.error()), "missing field `port`");

  EXPECT_EQ(json_required_record(o, "notobj", read_server).error().description,
            "invalid type: integer, expected an object");
  EXPECT_TRUE(json_record_list_or_empty(o, "absent", read_server)->empty());
}

TEST(JsonRead, Choices) {
  static constexpr std::string_view kSecurity[] = {"tls", "starttls"};
  EXPECT_EQ(*json_as_choice(boost::json::value("starttls"), kSecurity), 1u);
  auto caps = json_as_choice(boost::json::value("TLS"), kSecurity);
  ASSERT_FALSE(caps.has_value());
  EXPECT_EQ(caps.error().kind, JsonErrorKind::invalid_value);
  EXPECT_EQ(caps.error().description, "unknown variant, expected one of `tls`, `starttls`");
  EXPECT_EQ(json_as_choice(boost::json::value(1), kSecurity).error().kind, JsonErrorKind::invalid_type);

  auto o = parse_object(R"({"security":"tls","bad":"ssl","n":null})");
  EXPECT_EQ(*json_required_choice(o, "security", kSecurity), 0u);
  EXPECT_EQ(json_required_choice(o, "bad", kSecurity).error().key, "bad");
  EXPECT_EQ(json_required_choice(o, "absent", kSecurity).error().kind, JsonErrorKind::missing_field);
  EXPECT_EQ(*json_choice_or(o, "absent", kSecurity, 1), 1u);
  EXPECT_EQ(json_choice_or(o, "n", kSecurity, 1).error().kind, JsonErrorKind::invalid_type);
}

TEST(JsonWrite, CompactAndPrettyForms) {
  auto v = json_parse(R"({"id":"acc-1","imap":{"host":"h","port":993},"smtp":null,"list":[],"obj":{},)"
                      R"("n":[1,-2,1.5,3.0],"ok":true})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(
      json_write_compact(*v),
      R"({"id":"acc-1","imap":{"host":"h","port":993},"smtp":null,"list":[],"obj":{},"n":[1,-2,1.5,3.0],"ok":true})");
  EXPECT_EQ(json_write_pretty(*v),
            "{\n"
            "  \"id\": \"acc-1\",\n"
            "  \"imap\": {\n"
            "    \"host\": \"h\",\n"
            "    \"port\": 993\n"
            "  },\n"
            "  \"smtp\": null,\n"
            "  \"list\": [],\n"
            "  \"obj\": {},\n"
            "  \"n\": [\n"
            "    1,\n"
            "    -2,\n"
            "    1.5,\n"
            "    3.0\n"
            "  ],\n"
            "  \"ok\": true\n"
            "}");
  EXPECT_EQ(json_write_pretty(boost::json::array()), "[]");
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
  std::string text = "q\" b\\ \b\f\n\r\t \x01\x1f\x7f é 😀 /";
  std::string out = json_write_compact(boost::json::value(text));
  EXPECT_EQ(out, "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f é 😀 /\"");
  EXPECT_EQ(json_string_size(text), out.size());
  auto back = json_parse(out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->get_string(), text);
}

TEST(JsonWrite, EveryCharacterToEscapeIsFoundWhereverItStands) {
  // Texts are looked at several bytes at a time (short ones in two loads that may overlap,
  // long runs a block at a time and their last bytes as one block ending with the text): each
  // character that needs a look of its own is put at every position of texts of every length
  // up to past two blocks, and each is written by every writer.
  const std::pair<std::string_view, std::string_view> specials[] = {
      {"", ""},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"},
      {"é", "é"},
      {"\xC3", "\uFFFD"},
      // Only well-formed UTF-8 is written as itself: no overlong form, surrogate or code point
      // past U+10FFFF, nor a sequence cut short.
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},
      {"\xC0\x80", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xE2\x82", "\uFFFD"},
  };
  // Each of "#", "]" and " " right after a quotation mark, a reverse solidus or a control
  // character is a byte that a test of eight at once marks falsely.
  const std::string plain = "#] abcdefghijklmnopqrstuvwxyz~ABCDEFGHIJK";
  for (const auto& [special, written] : specials) {
    for (std::size_t length = 0; length <= plain.size(); ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        const std::string text = plain.substr(0, at) + std::string(special) + plain.substr(at, length - at);
        const std::string escaped = plain.substr(0, at) + std::string(written) + plain.substr(at, length - at);
        SCOPED_TRACE(testing::Message() << length << " " << at << " " << escaped);
        std::string out;
        json_append_string(out, text);
        EXPECT_EQ(out, "\"" + escaped + "\"");
        EXPECT_EQ(json_string_size(text), out.size());
        // Room of exactly the bound, so that a write past it is caught.
        const auto room = std::make_unique<char[]>(json_escaped_bound(text.size()));
        const char* end = json_write_escaped(room.get(), text);
        EXPECT_EQ(std::string_view(room.get(), static_cast<std::size_t>(end - room.get())), escaped);
      }
    }
  }
}

TEST(JsonWrite, TheAppenderWritesWhatTheStringWritersWrite) {
  // Pieces of sizes around the appender's buffer: some fill it, some are longer than it, some
  // are escaped into it whole and some past it.
  std::string expected;
  std::string out = "{";
  expected = out;
  JsonAppender appender(out);
  for (const std::size_t size : {0, 1, 15, 16, 17, 100, 682, 683, 700, 1000, 4095, 4096, 4097, 10000}) {
    const std::string plain(size, 'a');
    std::string special = plain + "é";
    if (size > 0) special[size / 2] = '\n';
    appender.raw(plain);
    expected += plain;
    appender.escaped(special);
    json_append_escaped(expected, special);
    appender.string(special + "\xC3");
    json_append_string(expected, special + "\xC3");
    appender.raw(",");
    expected += ',';
  }
  appender.flush();
  EXPECT_EQ(out, expected);
}

TEST(JsonWrite, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // A truncated two-byte sequence, a lone continuation byte and an 8-bit Latin-1 letter.
  std::string text =
      "a\xC3(b\x80"
      "c\xE9";
  boost::json::object o;
  o[text] = text;
  std::string out = json_write_compact(o);
  EXPECT_EQ(out, "{\"a\uFFFD(b\uFFFDc\uFFFD\":\"a\uFFFD(b\uFFFDc\uFFFD\"}");
  EXPECT_EQ(json_string_size(text), std::string_view("\"a\uFFFD(b\uFFFDc\uFFFD\"").size());
  EXPECT_TRUE(json_parse(out).has_value());
}

TEST(JsonWrite, ParseOfWriteGivesTheSameValue) {
  const char* docs[] = {
      R"([{"a":[1,2,{"b":null}],"c":"x\ny","d":18446744073709551615,"e":-9223372036854775808,"f":0.1}])",
      R"({"z":1,"a":2,"m":{"k":[[],{}]}})",
  };
  for (const char* doc : docs) {
    auto v = json_parse(doc);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*json_parse(json_write_compact(*v)), *v) << doc;
    EXPECT_EQ(*json_parse(json_write_pretty(*v)), *v) << doc;
    EXPECT_EQ(json_write_compact(*json_parse(json_write_pretty(*v))), json_write_compact(*v));
  }
}

}  // namespace
}  // namespace mervok
