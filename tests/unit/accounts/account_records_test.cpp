/*
 * Pins the JSON form of account records in both directions: text read into AccountConfig lists,
 * and lists written back in a pretty or a compact form. kMinimal and kMinimalWritten are a short
 * and a complete spelling of the same record, while full_account supplies values that are harder
 * to write. Several tests feed the writer's output back to the reader and compare the results. The
 * table of refusals checks the error kind as well as the failure, and the last test covers the
 * separate entry point for accounts that have no id yet.
 */
#include "engine/accounts/account_records.hpp"

#include <gtest/gtest.h>

namespace mervok {
namespace {

// A minimal record: every defaulted member absent.
constexpr std::string_view kMinimal = R"([{"id":"acc-1","displayName":"Alice","email":"alice@example.org",
  "imap":{"host":"imap.example.org","port":993,"security":"tls","username":"alice"}}])";

// The same record as the program writes accounts.json: every member, in order, defaults filled in.
constexpr std::string_view kMinimalWritten = R"([
  {
    "id": "acc-1",
    "displayName": "Alice",
    "email": "alice@example.org",
    "imap": {
      "host": "imap.example.org",
      "port": 993,
      "security": "tls",
      "username": "alice"
    },
    "readOnly": false,
    "smtp": null,
    "signature": {
      "enabled": false,
      "text": "",
      "insertOnNew": true,
      "insertOnReplies": true,
      "insertOnForwards": false,
      "graphic": null
    },
    "caldav": {
      "enabled": false,
      "baseUrl": ""
    },
    "carddav": {
      "enabled": false,
      "baseUrl": ""
    }
  }
])";

// Fills the optional parts and picks text that stresses the writer: accents, quotes, a line break,
// a tab and the control character 0x01. The brace lists assign members by position, so swapping
// two members of the same type in one of these structs would still compile but put the values in
// the wrong place.
AccountConfig full_account() {
  AccountConfig a;
  a.id = "acc-1700000000000000000";
  a.display_name = "Élodie \"Lo\" Martin";
  a.email = "élodie@exemple.fr";
  a.imap = {"imap.exemple.fr", 143, ConnectionSecurity::starttls, "elodie"};
  a.read_only = true;
  a.smtp = SmtpSettings{"smtp.exemple.fr", 587, ConnectionSecurity::starttls, true, false, "elodie-smtp"};
  a.signature.enabled = true;
  a.signature.text = "Bien à vous,\n\tÉlodie\x01";
  a.signature.insert_on_forwards = true;
  a.signature.graphic = GraphicSignature{"logo.png", "image/png", "iVBORw0KGgo=", 120, 40, 240, 80};
  a.caldav = {true, "https://dav.exemple.fr/cal/"};
  a.carddav = {false, "https://dav.exemple.fr/card/"};
  return a;
}

TEST(AccountRecords, MinimalRecordGetsEveryDefaultAndIsWrittenInFull) {
  auto read = accounts_from_text(kMinimal);
  ASSERT_TRUE(read) << json_error_text(read.error());
  ASSERT_EQ(read->size(), 1u);
  const AccountConfig& a = (*read)[0];
  EXPECT_FALSE(a.read_only);
  EXPECT_FALSE(a.smtp);
  // Equality with SignatureConfig{} would still hold if a default changed in the struct itself, so
  // the three flags are also checked one by one.
  EXPECT_EQ(a.signature, SignatureConfig{});
  EXPECT_TRUE(a.signature.insert_on_new);
  EXPECT_TRUE(a.signature.insert_on_replies);
  EXPECT_FALSE(a.signature.insert_on_forwards);
  EXPECT_EQ(a.caldav, DavSettings{});
  EXPECT_EQ(a.carddav, DavSettings{});
  EXPECT_EQ(accounts_to_pretty_json(*read), kMinimalWritten);
}

TEST(AccountRecords, PrettyFileRoundTripsByteForByte) {
  auto first = accounts_from_text(kMinimalWritten);
  ASSERT_TRUE(first);
  EXPECT_EQ(accounts_to_pretty_json(*first), kMinimalWritten);

  // Puts a record with smtp and graphic filled in next to one where both are null, so the two
  // shapes are written and read within one list.
  AccountList list = {full_account(), (*first)[0]};
  std::string pretty = accounts_to_pretty_json(list);
  auto back = accounts_from_text(pretty);
  ASSERT_TRUE(back) << json_error_text(back.error());
  // Equal lists show that the reader restored the values; writing them again shows that the text
  // depends on those values alone and not on how the list was built.
  EXPECT_EQ(*back, list);
  EXPECT_EQ(accounts_to_pretty_json(*back), pretty);
}

TEST(AccountRecords, CompactAndPrettyDifferOnlyInWhiteSpace) {
  AccountConfig a = full_account();
  std::string compact = account_to_json(a);
  // The signature text holds a real line break, so this also requires the writer to escape it
  // instead of copying it.
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_NE(compact.find(R"("sameCredentials":false,"username":"elodie-smtp")"), std::string::npos);
  // Inside the raw string these are literal backslash sequences: the line break and the tab get
  // their short escapes, 0x01 gets the four-digit form, and the accented letters stay unescaped.
  EXPECT_NE(compact.find(R"("text":"Bien à vous,\n\tÉlodie\u0001")"), std::string::npos);
  // account_to_json gives a bare object, while the reader accepts only an array at the top level,
  // hence the added brackets.
  auto from_compact = accounts_from_text("[" + compact + "]");
  ASSERT_TRUE(from_compact);
  EXPECT_EQ((*from_compact)[0], a);
  EXPECT_EQ(accounts_to_compact_json({a, a}), "[" + compact + "," + compact + "]");
  EXPECT_EQ(accounts_to_compact_json({}), "[]");
  EXPECT_EQ(accounts_to_pretty_json({}), "[]");
}

TEST(AccountRecords, NullSmtpReadsAsNoneAndUnknownKeysAreDropped) {
  // The unknown key holds an object nested in an array, so the reader has to skip a whole value
  // and not just one token. An empty display name and port 0 are accepted.
  auto read = accounts_from_text(R"([{"id":"a","displayName":"","email":"x@y.z","smtp":null,"colour":[1,{"x":null}],
    "imap":{"host":"h","port":0,"security":"starttls","username":"u","extra":true}}])");
  ASSERT_TRUE(read) << json_error_text(read.error());
  EXPECT_FALSE((*read)[0].smtp);
  EXPECT_EQ((*read)[0].imap.port, 0);
  EXPECT_EQ((*read)[0].imap.security, ConnectionSecurity::starttls);
  // Unknown keys are not carried along in AccountConfig, so reading and then writing a file loses
  // them.
  std::string written = accounts_to_compact_json(*read);
  EXPECT_EQ(written.find("colour"), std::string::npos);
  EXPECT_EQ(written.find("extra"), std::string::npos);
  EXPECT_NE(written.find(R"("smtp":null)"), std::string::npos);
}

TEST(AccountRecords, RefusedRecords) {
  // The rows are glued from these pieces: head opens the object and ends with a comma, imap has no
  // trailing comma. A row therefore adds either imap or its own member after head, and any further
  // member brings its own leading comma.
  const std::string imap = R"("imap":{"host":"h","port":993,"security":"tls","username":"u"})";
  const std::string head = R"({"id":"a","displayName":"d","email":"e@x.y",)";
  struct Case {
    std::string name;
    JsonErrorKind kind;  // so a row cannot pass for another reason than its own
    std::string text;
  };
  // Null is refused for these four members, although smtp accepts it. The port rows differ in
  // kind: 70000 and -1 are whole numbers out of range and give invalid_value, while 993.5 and
  // 9.93e2 give invalid_type. The last one equals 993, so the spelling of the number decides, not
  // its value.
  const Case cases[] = {
      {"null signature", JsonErrorKind::invalid_type, "[" + head + imap + R"(,"signature":null}])"},
      {"null caldav", JsonErrorKind::invalid_type, "[" + head + imap + R"(,"caldav":null}])"},
      {"null readOnly", JsonErrorKind::invalid_type, "[" + head + imap + R"(,"readOnly":null}])"},
      {"null imap", JsonErrorKind::invalid_type, "[" + head + R"("imap":null}])"},
      {"two host keys", JsonErrorKind::duplicate_key,
       "[" + head + R"("imap":{"host":"h","host":"i","port":993,"security":"tls","username":"u"}}])"},
      {"security in capitals", JsonErrorKind::invalid_value,
       "[" + head + R"("imap":{"host":"h","port":993,"security":"TLS","username":"u"}}])"},
      {"security unknown", JsonErrorKind::invalid_value,
       "[" + head + R"("imap":{"host":"h","port":993,"security":"ssl","username":"u"}}])"},
      {"port too large", JsonErrorKind::invalid_value,
       "[" + head + R"("imap":{"host":"h","port":70000,"security":"tls","username":"u"}}])"},
      {"port negative", JsonErrorKind::invalid_value,
       "[" + head + R"("imap":{"host":"h","port":-1,"security":"tls","username":"u"}}])"},
      {"port with a fraction", JsonErrorKind::invalid_type,
       "[" + head + R"("imap":{"host":"h","port":993.5,"security":"tls","username":"u"}}])"},
      {"port with an exponent", JsonErrorKind::invalid_type,
       "[" + head + R"("imap":{"host":"h","port":9.93e2,"security":"tls","username":"u"}}])"},
      {"port as text", JsonErrorKind::invalid_type,
       "[" + head + R"("imap":{"host":"h","port":"993","security":"tls","username":"u"}}])"},
      {"graphic without pixelHeight", JsonErrorKind::missing_field,
       "[" + head + imap +
           R"(,"signature":{"graphic":{"fileName":"a","mimeType":"image/png","data":"","width":1,"height":1,"pixelWidth":1}}}])"},
      {"missing email", JsonErrorKind::missing_field, R"([{"id":"a","displayName":"d",)" + imap + "}]"},
      {"missing id", JsonErrorKind::missing_field, R"([{"displayName":"d","email":"e@x.y",)" + imap + "}]"},
      {"boolean as text", JsonErrorKind::invalid_type, "[" + head + imap + R"(,"readOnly":"true"}])"},
      {"empty file", JsonErrorKind::syntax, ""},
      {"not an array", JsonErrorKind::invalid_type, "{}"},
      {"text after the array", JsonErrorKind::syntax, "[] x"},
  };
  for (const Case& c : cases) {
    auto read = accounts_from_text(c.text);
    // An accepted row ends the test, since it has no error to inspect; a wrong kind is only
    // recorded, and the remaining rows still run.
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().kind, c.kind) << c.name << ": " << read.error().description;
  }
}

TEST(AccountRecords, NewAccountIgnoresIdAndNeedsEmail) {
  // This entry point takes one parsed object, not the text of an array. A null graphic inside
  // signature is valid, unlike a null signature.
  auto value = json_parse(R"({"id":"acc-9","displayName":"d","email":"e@x.y",
    "imap":{"host":"h","port":993,"security":"tls","username":"u"},"signature":{"graphic":null}})");
  ASSERT_TRUE(value);
  auto account = new_account_from_json(*value);
  ASSERT_TRUE(account) << json_error_text(account.error());
  EXPECT_EQ(account->email, "e@x.y");
  EXPECT_FALSE(account->signature.graphic);

  // This object lacks both id and email, yet the error names email: a missing id is no reason to
  // refuse a new account.
  auto no_email = json_parse(R"({"displayName":"d","imap":{"host":"h","port":993,"security":"tls","username":"u"}})");
  ASSERT_TRUE(no_email);
  auto refused = new_account_from_json(*no_email);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, JsonErrorKind::missing_field);
  EXPECT_EQ(refused.error().key, "email");
}

}  // namespace
}  // namespace mervok
