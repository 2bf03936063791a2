#include <algorithm>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "shell/app_context.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/bridge_script.hpp"

namespace mervok::shell {
namespace {

TEST(BridgeProtocol, InvokeKeepsTheArgumentsOrTheirAbsence) {
  auto m = bridge_message_parse(
      R"({"kind":"invoke","command":"mail_messages","args":{"accountId":"acc-1","limit":150},"call":7})");
  ASSERT_TRUE(m);
  auto* invoke = std::get_if<InvokeMessage>(&*m);
  ASSERT_NE(invoke, nullptr);
  EXPECT_EQ(invoke->command, "mail_messages");
  EXPECT_EQ(invoke->args, boost::json::parse(R"({"accountId":"acc-1","limit":150})"));
  EXPECT_EQ(invoke->call, 7u);

  // No arguments at all read as none given: every required key is then missing.
  auto bare = bridge_message_parse(R"({"kind":"invoke","command":"mail_watch_status","call":1})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(std::get<InvokeMessage>(*bare).args, boost::json::value(boost::json::object()));
}

TEST(BridgeProtocol, OtherKinds) {
  auto emit = bridge_message_parse(R"({"kind":"emit","event":"appearance-changed","payload":{"theme":"blue"}})");
  ASSERT_TRUE(emit);
  EXPECT_EQ(std::get<EmitMessage>(*emit).event, "appearance-changed");
  EXPECT_EQ(std::get<EmitMessage>(*emit).payload, boost::json::parse(R"({"theme":"blue"})"));

  EXPECT_TRUE(std::holds_alternative<ReadyMessage>(*bridge_message_parse(R"({"kind":"ready"})")));

  auto take = bridge_message_parse(R"({"kind":"take","call":12})");
  ASSERT_TRUE(take);
  EXPECT_EQ(std::get<TakeMessage>(*take).call, 12u);

  auto create = bridge_message_parse(
      R"({"kind":"window","op":"create","label":"compose-1-1","url":"/?window=compose","title":"Nouveau message"})");
  ASSERT_TRUE(create);
  const auto& w = std::get<WindowMessage>(*create);
  EXPECT_EQ(w.op, WindowOp::create_composer);
  EXPECT_EQ(w.label, "compose-1-1");
  EXPECT_EQ(w.url, "/?window=compose");

  auto scheme = bridge_message_parse(R"({"kind":"window","op":"colourScheme","scheme":"dark"})");
  ASSERT_TRUE(scheme);
  EXPECT_EQ(std::get<WindowMessage>(*scheme).scheme, ColourScheme::dark);
}

TEST(BridgeProtocol, MalformedMessagesAreRefusedWithAText) {
  const std::string_view cases[] = {
      "",
      "not json",
      "[]",
      R"({"command":"engine_status"})",
      R"({"kind":"invoke"})",
      R"({"kind":"invoke","command":7})",
      R"({"kind":"invoke","command":"a","args":{"k":1,"k":2},"call":1})",
      // Its answer would have no call to go to.
      R"({"kind":"invoke","command":"a"})",
      R"({"kind":"invoke","command":"a","call":-1})",
      R"({"kind":"invoke","command":"a","call":"1"})",
      R"({"kind":"take"})",
      R"({"kind":"take","call":1.5})",
      R"({"kind":"testNative","op":"folders","target":""})",
      R"({"kind":"emit","event":""})",
      R"({"kind":"emit","event":"a b"})",
      R"({"kind":"window","op":"explode"})",
      R"({"kind":"window","op":"create","label":"compose-1"})",
      R"({"kind":"window","op":"colourScheme","scheme":"blue"})",
      R"({"kind":"testStream","channel":"__CHANNEL__:1","count":-1})",
      R"({"kind":"other"})",
  };
  for (auto text : cases) {
    auto m = bridge_message_parse(text);
    ASSERT_FALSE(m) << text;
    EXPECT_TRUE(m.error().text.starts_with("invalid IPC message: ")) << text;
  }
}

TEST(BridgeProtocol, RepliesCarryTheValueOrTheErrorUnchanged) {
  EXPECT_EQ(bridge_reply_ok(boost::json::parse(R"({"version":"1.1.0","accounts":2})")),
            R"({"ok":true,"value":{"version":"1.1.0","accounts":2}})");
  EXPECT_EQ(bridge_reply_ok(nullptr), R"({"ok":true,"value":null})");
  EXPECT_EQ(bridge_reply_ok_text(R"({"version":"1.1.0","accounts":2})"),
            R"({"ok":true,"value":{"version":"1.1.0","accounts":2}})");
  EXPECT_EQ(bridge_reply_error(boost::json::parse(R"({"code":"not_found","message":"Compte introuvable."})")),
            R"({"ok":false,"error":{"code":"not_found","message":"Compte introuvable."}})");
  EXPECT_EQ(bridge_reply_error(boost::json::value("Command x not found")),
            R"({"ok":false,"error":"Command x not found"})");
  EXPECT_EQ(bridge_answer_text(12, bridge_reply_ok(nullptr)), R"({"call":12,"reply":{"ok":true,"value":null}})");
}

TEST(BridgeProtocol, RepliesGoToThePageAsAscii) {
  struct Case {
    std::string text;
    std::string ascii;
  };
  const Case cases[] = {
      {R"({"ok":true,"value":{"subject":"Budget 2026","n":[1,2.5,null]}})",
       R"({"ok":true,"value":{"subject":"Budget 2026","n":[1,2.5,null]}})"},
      {"{\"ok\":true,\"value\":\"Réunion d’équipe\"}", R"({"ok":true,"value":"R\u00e9union d\u2019\u00e9quipe"})"},
      // Past U+FFFF: a surrogate pair; a key of its own; an escape already there stays as written.
      {"{\"ok\":true,\"value\":{\"été ☀\":\"😀\\n\\u00e9\"}}",
       R"({"ok":true,"value":{"\u00e9t\u00e9 \u2600":"\ud83d\ude00\n\u00e9"}})"},
      // The ends of each UTF-8 length; DEL is ASCII.
      {"[\"\x7f\u0080\u07ff\u0800\uffff\U00010000\U0010ffff\"]",
       std::string("[\"\x7f") + R"(\u0080\u07ff\u0800\uffff\ud800\udc00\udbff\udfff"])"},
  };
  for (const auto& c : cases) {
    const std::string ascii = bridge_reply_ascii(c.text);
    EXPECT_EQ(ascii, c.ascii);
    EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
    EXPECT_EQ(boost::json::parse(ascii), boost::json::parse(c.text)) << c.text;
  }
  // Bytes that are not UTF-8 (a stray continuation, a cut sequence, an overlong form, a
  // surrogate, past U+10FFFF) leave the text as it was.
  for (std::string bad : {"[\"\x80\"]", "[\"\xc3\"]", "[\"\xe2\x82\"]", "[\"\xc0\xaf\"]", "[\"\xed\xa0\x80\"]",
                          "[\"\xf4\x90\x80\x80\"]", "[\"é\xff\"]"})
    EXPECT_EQ(bridge_reply_ascii(bad), bad);
}

TEST(BridgeProtocol, ChannelValues) {
  EXPECT_EQ(*channel_id_parse(boost::json::value("__CHANNEL__:42")), 42u);
  const boost::json::value bad[] = {boost::json::value("__CHANNEL__:"), boost::json::value("__CHANNEL__:4x"),
                                    boost::json::value("CHANNEL:4"), boost::json::value(4),
                                    boost::json::value(nullptr)};
  for (const auto& v : bad) EXPECT_FALSE(channel_id_parse(v));
  EXPECT_EQ(channel_id_parse(boost::json::value(12)).error().text,
            "invalid channel value `12`, expected a string in the `__CHANNEL__:ID` format");
}

TEST(BridgeProtocol, LabelsAddressesAndEventNames) {
  EXPECT_TRUE(composer_label_valid("compose-1700000000000-3"));
  EXPECT_FALSE(composer_label_valid("compose-"));
  EXPECT_FALSE(composer_label_valid("compose-a b"));
  EXPECT_FALSE(composer_label_valid("compose-\"x"));
  EXPECT_FALSE(composer_label_valid("main"));
  EXPECT_FALSE(composer_label_valid("compose-" + std::string(kMaxLabelBytes, '1')));

  EXPECT_TRUE(page_address_valid("/?window=compose&draft=eyJtb2RlIjoibmV3In0"));
  EXPECT_TRUE(page_address_valid("/index.html?window=compose"));
  EXPECT_TRUE(page_address_valid("/"));
  EXPECT_FALSE(page_address_valid("https://example.org/"));
  EXPECT_FALSE(page_address_valid("//example.org/"));
  EXPECT_FALSE(page_address_valid("/assets/x.js"));
  EXPECT_FALSE(page_address_valid("/#x"));

  EXPECT_TRUE(event_name_valid("rules-run-finished"));
  EXPECT_FALSE(event_name_valid("a\"b"));
  EXPECT_FALSE(event_name_valid(std::string(kMaxEventNameBytes + 1, 'a')));
}

TEST(BridgeScript, EmbedsTheLabelAndTheKeyAsStringLiterals) {
  std::string script = bridge_script("compose-1-2", "k-1");
  EXPECT_NE(script.find(R"(const label = "compose-1-2";)"), std::string::npos);
  EXPECT_NE(script.find(R"(const key = "k-1";)"), std::string::npos);
  EXPECT_NE(script.find(R"(Object.defineProperty(window, "__MERVOK__")"), std::string::npos);
  EXPECT_NE(bridge_script("a\"b", "k").find(R"(const label = "a\"b";)"), std::string::npos);
}

TEST(BridgeProtocol, TheEnvelopeCarriesTheKey) {
  auto keyed = bridge_envelope_parse(R"({"key":"k-1","kind":"ready"})");
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->key, "k-1");
  EXPECT_TRUE(std::holds_alternative<ReadyMessage>(keyed->message));
  auto bare = bridge_envelope_parse(R"({"kind":"ready"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->key, "");
}

// What the page sent is never quoted at length: a repeated key, a long command name, a long
// channel value.
TEST(BridgeProtocol, RefusalsDoNotEchoWhatThePageSent) {
  const std::string secret(200, 'x');
  auto duplicate =
      bridge_message_parse(R"({"kind":"invoke","command":"a",")" + secret + R"(":1,")" + secret + R"(":2})");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().text, "invalid IPC message: duplicate field");

  EXPECT_EQ(acl_refusal_text(std::string(longest_command_name(), 'a')),
            "Command " + std::string(longest_command_name(), 'a') + " not allowed by ACL");
  EXPECT_EQ(acl_refusal_text(std::string(longest_command_name() + 1, 'a')),
            "Command not allowed by ACL: the name is too long");
  EXPECT_EQ(acl_refusal_text(std::string(50u << 20, 'a')).size(), 48u);

  auto channel = channel_id_parse(boost::json::value(secret));
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().text, "invalid channel value, expected a string in the `__CHANNEL__:ID` format");
}

// The injected script is the front end's build of its bridge, whose hash the page's policy lists.
TEST(BridgeScript, IsTheFrontEndsBuildCoveredByThePolicy) {
  const Asset* asset = asset_find(embedded_assets(), "/bridge.js");
  ASSERT_NE(asset, nullptr);
  ASSERT_FALSE(bridge_asset_text().empty());
  EXPECT_NE(bridge_script("main", "k").find(bridge_asset_text()), std::string::npos);
  const std::string policy = security_policy_build(embedded_assets());
  EXPECT_NE(policy.find("'sha256-" + std::string(asset->sha256_base64) + "'"), std::string::npos);
}

}  // namespace
}  // namespace mervok::shell
