// The outgoing message's readers, the send result's writer and the send registry.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "engine/send/outgoing_message.hpp"
#include "engine/send/send_registry.hpp"

namespace mervok::send {
namespace {

// Checks three pieces of the send path: JSON read into an OutgoingMessage, a SendResult written
// back as JSON, and the registry that keeps one id from being sent twice. read chains json_parse
// and outgoing_message_from_json and returns whichever error comes first. Text that is not JSON at
// all also fails the calling test, so a refusal test cannot pass through a typing slip in its
// JSON. The registry tests rely on scope: when an admission ends without being accepted, its id
// becomes free again.
JsonResult<OutgoingMessage> read(std::string_view text) {
  auto parsed = json_parse(text);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return parsed.error();
  return outgoing_message_from_json(*parsed);
}

TEST(OutgoingMessage, OnlyTheSendIdIsRequiredAndUnknownKeysAreIgnored) {
  auto m = read(R"({"sendId":"s-1","extra":{"x":1}})");
  ASSERT_TRUE(m.has_value());
  OutgoingMessage expected;
  expected.send_id = "s-1";
  // Comparing whole structs shows that the fields left out keep their defaults and that "extra"
  // leaves no trace.
  EXPECT_EQ(*m, expected);
  auto missing = read(R"({"to":["a@b.org"]})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, JsonErrorKind::missing_field);
}

TEST(OutgoingMessage, ReadsEveryFieldInObjectAndArrayForms) {
  auto m = read(R"({"sendId":"s-1","fromName":"","to":["a@b.org"],"cc":[],"bcc":["c@d.org"],"subject":"Objet",
      "text":"Bonjour","signatureImage":["image/png","iVBORw0KGgo=",10,20],"inReplyTo":"<x@y>",
      "references":["<w@y>","<x@y>"],"attachments":[{"name":"a.txt","mimeType":"text/plain","data":"YQ==","more":1},
      ["b.bin","application/octet-stream","Yg=="]],"forward":{"folder":"INBOX","uid":42}})");
  ASSERT_TRUE(m.has_value()) << json_error_text(m.error());
  // An empty name that was given stays a present, empty value; a null, as in the array below,
  // leaves the optional unset.
  EXPECT_EQ(m->from_name, "");
  EXPECT_EQ(m->bcc, std::vector<std::string>{"c@d.org"});
  EXPECT_EQ(m->signature_image, (OutgoingSignatureImage{"image/png", "iVBORw0KGgo=", 10, 20}));
  ASSERT_EQ(m->attachments.size(), 2u);
  // The first attachment is an object with an unknown key, this one an array read by position;
  // both forms may stand in the same list.
  EXPECT_EQ(m->attachments[1], (OutgoingAttachment{"b.bin", "application/octet-stream", "Yg=="}));
  EXPECT_EQ(m->forward, (ForwardSource{"INBOX", 42}));

  // In array form the position picks the field: send id, sender name, then recipients. The array
  // may stop early, and the remaining fields are then unset.
  auto array = read(R"(["s-2",null,["x@y.org"]])");
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->send_id, "s-2");
  EXPECT_FALSE(array->from_name);
  EXPECT_EQ(array->to, std::vector<std::string>{"x@y.org"});
}

TEST(OutgoingMessage, RefusesWrongTypesAndNonIntegerUids) {
  // Each text is valid JSON with one fault. 4.0 is refused although its value is whole, and
  // 4294967296 is one more than 32 bits hold. The signature image array has a fifth element too
  // many.
  for (const char* text : {
           R"({"sendId":"s","forward":{"folder":"INBOX","uid":4.0}})",
           R"({"sendId":"s","forward":{"folder":"INBOX","uid":-1}})",
           R"({"sendId":"s","forward":{"folder":"INBOX","uid":4294967296}})",
           R"({"sendId":"s","forward":{"folder":"INBOX"}})",
           R"({"sendId":"s","attachments":[{"name":"a","mimeType":"text/plain"}]})",
           R"({"sendId":"s","signatureImage":["image/png","x",1,2,3]})",
           R"({"sendId":"s","to":"a@b.org"})",
           R"({"sendId":7})",
       }) {
    EXPECT_FALSE(read(text).has_value()) << text;
  }
  // 4294967295 is 2^32 - 1, the largest uid accepted.
  EXPECT_TRUE(read(R"({"sendId":"s","forward":{"folder":"INBOX","uid":4294967295}})").has_value());
}

TEST(SendResult, WritesKeysInOrder) {
  SendResult r{"<a@b>", {"saved", "Copie enregistrée."}};
  // The serialized text is compared, not the values, because only text shows the key order.
  EXPECT_EQ(boost::json::serialize(send_result_to_json(r)),
            R"({"messageId":"<a@b>","copy":{"status":"saved","detail":"Copie enregistrée."}})");
}

TEST(SendRegistry, OneIdSendsOnceAndAFailureFreesIt) {
  SendRegistry registry;
  {
    auto first = registry.admit("s-1");
    ASSERT_TRUE(std::holds_alternative<SendAdmission>(first));
    EXPECT_TRUE(std::holds_alternative<SendInProgress>(registry.admit("s-1")));
    EXPECT_TRUE(registry.in_flight("s-1"));  // the refused second call left the first alone
  }                                          // the send failed: nothing recorded, the id is free
  EXPECT_FALSE(registry.in_flight("s-1"));
  EXPECT_FALSE(registry.result("s-1"));

  auto again = registry.admit("s-1");
  ASSERT_TRUE(std::holds_alternative<SendAdmission>(again));
  // This refers into the variant `again`, which has to stay alive and unassigned while the
  // admission is used.
  auto& admission = std::get<SendAdmission>(again);
  admission.accept("<m@x>");
  // Accepting ends the in-flight state at once, although the admission object is still alive.
  EXPECT_FALSE(registry.in_flight("s-1"));
  auto provisional = registry.admit("s-1");
  ASSERT_TRUE(std::holds_alternative<SendResult>(provisional));
  // Between accept and record a repeated request already gets the message id, with the copy
  // reported as failed and no detail, so it cannot start a second send.
  EXPECT_EQ(std::get<SendResult>(provisional), (SendResult{"<m@x>", {"failed", ""}}));

  admission.record(SendResult{"<m@x>", {"saved", "ok"}});
  auto repeated = registry.admit("s-1");
  ASSERT_TRUE(std::holds_alternative<SendResult>(repeated));
  EXPECT_EQ(std::get<SendResult>(repeated), (SendResult{"<m@x>", {"saved", "ok"}}));
}

TEST(SendRegistry, AnAcceptedAdmissionIsNotReleasedByItsEnd) {
  SendRegistry registry;
  {
    auto admitted = registry.admit("s-2");
    // The admission ends with this block without a record call; the accept alone keeps the id
    // taken.
    std::get<SendAdmission>(admitted).accept("<m@x>");
  }
  EXPECT_TRUE(registry.result("s-2"));
  EXPECT_FALSE(registry.in_flight("s-2"));
}

}  // namespace
}  // namespace mervok::send
