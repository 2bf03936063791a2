/*
 * Pins the accepted values and exact error texts of ArgReader, then the failure texts and reply
 * forms that carry such results to the front end. The table test turns typed results into strings
 * through the show helpers, so successes and failures are compared in the same way. The later
 * tests cover what a single string per case cannot express well: that secrets stay out of
 * messages, that a path inside a record is named, and that a missing optional record is a success.
 */
#include "commands/command_args.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mervok {
namespace {

using Read = std::function<std::string(const ArgReader&)>;

// The outcome of one reader as text: "ok:<value>" or "fail:<text>".
template <class T>
std::string show(const ArgResult<T>& r, std::function<std::string(const T&)> print) {
  if (!r) return "fail:" + r.error().text;
  return "ok:" + print(*r);
}

std::string show_text(const ArgResult<std::string>& r) {
  // The type argument is written out because the compiler cannot deduce T from a lambda passed as
  // a std::function parameter.
  return show<std::string>(r, [](auto& v) { return v; });
}
std::string show_u32(const ArgResult<std::uint32_t>& r) {
  return show<std::uint32_t>(r, [](auto& v) { return std::to_string(v); });
}
std::string show_u64(const ArgResult<std::uint64_t>& r) {
  return show<std::uint64_t>(r, [](auto& v) { return std::to_string(v); });
}
std::string show_bool(const ArgResult<bool>& r) {
  return show<bool>(r, [](auto& v) { return v ? "true" : "false"; });
}
// Keeps a failed read apart from a successful read that found nothing: the first prints "fail:"
// with its text, the second prints "ok:none".
std::string show_opt_text(const ArgResult<std::optional<std::string>>& r) {
  return show<std::optional<std::string>>(r, [](auto& v) { return v ? *v : std::string("none"); });
}

// One row of the table: the JSON text is parsed, handed to a reader, and the string returned by
// read is compared with expected. The reader is created in the loop for mail_messages, so failure
// texts name that command even when the key belongs to something else.
struct Case {
  const char* name;
  const char* args;  // JSON text
  Read read;
  std::string expected;
};

// Shared by the empty object and the array [1,2], because a payload that is not an object is
// expected to read as one with no keys.
const std::string kMissingLimit =
    "fail:invalid args `limit` for command `mail_messages`: command mail_messages missing required key limit";

TEST(ArgReader, TableOfCases) {
  // The u32 cases sit on both sides of the range: 0 and 4294967295 pass, while -1 and 4294967296
  // fail. Those two are integers outside the range and report "invalid value", whereas 1.5 and
  // "12" have the wrong kind and report "invalid type". Text is not converted to a number, nor
  // "true" to a boolean.
  const std::vector<Case> cases = {
      {"text present", R"({"accountId":"acc-1"})", [](auto& a) { return show_text(a.text("accountId")); }, "ok:acc-1"},
      {"text absent", R"({})", [](auto& a) { return show_text(a.text("accountId")); },
       "fail:invalid args `accountId` for command `mail_messages`: command mail_messages missing required key "
       "accountId"},
      {"not an object reads as absent", R"([1,2])", [](auto& a) { return show_u32(a.u32("limit")); }, kMissingLimit},
      {"text null", R"({"accountId":null})", [](auto& a) { return show_text(a.text("accountId")); },
       "fail:invalid args `accountId` for command `mail_messages`: invalid type: null, expected a string"},
      {"u32 lowest", R"({"limit":0})", [](auto& a) { return show_u32(a.u32("limit")); }, "ok:0"},
      {"u32 highest", R"({"limit":4294967295})", [](auto& a) { return show_u32(a.u32("limit")); }, "ok:4294967295"},
      {"u32 above range", R"({"limit":4294967296})", [](auto& a) { return show_u32(a.u32("limit")); },
       "fail:invalid args `limit` for command `mail_messages`: invalid value: integer, expected u32"},
      {"u32 negative", R"({"limit":-1})", [](auto& a) { return show_u32(a.u32("limit")); },
       "fail:invalid args `limit` for command `mail_messages`: invalid value: integer, expected u32"},
      {"u32 fraction", R"({"limit":1.5})", [](auto& a) { return show_u32(a.u32("limit")); },
       "fail:invalid args `limit` for command `mail_messages`: invalid type: floating point, expected u32"},
      {"u32 given as text", R"({"limit":"12"})", [](auto& a) { return show_u32(a.u32("limit")); },
       "fail:invalid args `limit` for command `mail_messages`: invalid type: string, expected u32"},
      {"u32 absent", R"({})", [](auto& a) { return show_u32(a.u32("limit")); }, kMissingLimit},
      {"u64 large", R"({"index":18446744073709551615})", [](auto& a) { return show_u64(a.u64("index")); },
       "ok:18446744073709551615"},
      {"u64 negative", R"({"index":-3})", [](auto& a) { return show_u64(a.u64("index")); },
       "fail:invalid args `index` for command `mail_messages`: invalid value: integer, expected u64"},
      {"optional text absent", R"({})", [](auto& a) { return show_opt_text(a.optional_text("parent")); }, "ok:none"},
      {"optional text null", R"({"parent":null})", [](auto& a) { return show_opt_text(a.optional_text("parent")); },
       "ok:none"},
      {"optional text wrong type", R"({"parent":7})", [](auto& a) { return show_opt_text(a.optional_text("parent")); },
       "fail:invalid args `parent` for command `mail_messages`: invalid type: integer, expected a string"},
      {"optional boolean absent", R"({})", [](auto& a) { return show_bool(a.optional_boolean("remoteImages")); },
       "ok:false"},
      {"optional boolean null", R"({"remoteImages":null})",
       [](auto& a) { return show_bool(a.optional_boolean("remoteImages")); }, "ok:false"},
      {"optional boolean true", R"({"remoteImages":true})",
       [](auto& a) { return show_bool(a.optional_boolean("remoteImages")); }, "ok:true"},
      {"boolean given as text", R"({"value":"true"})", [](auto& a) { return show_bool(a.boolean("value")); },
       "fail:invalid args `value` for command `mail_messages`: invalid type: string, expected a boolean"},
      {"u32 list element out of range", R"({"uids":[1,4294967296]})",
       [](auto& a) {
         // Success prints a plain "ok" since this row expects a failure. The position in the error
         // counts from zero: 4294967296 is the second element, so the text ends in `[1]`.
         auto r = a.u32_list("uids");
         return r ? std::string("ok") : "fail:" + r.error().text;
       },
       "fail:invalid args `uids` for command `mail_messages`: invalid value: integer, expected u32 at `[1]`"},
  };
  for (const Case& c : cases) {
    auto parsed = json_parse(c.args);
    // A fatal check, because the next line dereferences the result. It ends the whole test, while
    // the EXPECT below lets the remaining rows run after a mismatch.
    ASSERT_TRUE(parsed) << c.name;
    // The payload is a named local declared before the reader, so it outlives the reader however
    // that holds it.
    const CommandPayload payload = std::move(*parsed);
    ArgReader reader("mail_messages", payload);
    EXPECT_EQ(c.read(reader), c.expected) << c.name;
  }
}

TEST(ArgReader, MismatchNeverQuotesTheValue) {
  // Both reads must fail for the check to mean something: the password is a number where text is
  // wanted, and the account object has an imap key but no host. Error texts reach the front end,
  // so they may describe the kind of a value but not its content.
  CommandPayload payload = *json_parse(R"({"password":12345678,"account":{"imap":"hunter2-secret"}})");
  ArgReader reader("account_add", payload);
  auto password = reader.text("password");
  ASSERT_FALSE(password);
  EXPECT_EQ(password.error().text.find("12345678"), std::string::npos);
  auto record = reader.record("account", [](const boost::json::value& v) -> JsonResult<std::string> {
    return json_as_record(v, [](const boost::json::object& o) { return json_required<std::string>(o, "host"); });
  });
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().text.find("hunter2"), std::string::npos);
}

TEST(ArgReader, RecordErrorsNameThePathInside) {
  CommandPayload payload = *json_parse(R"({"imap":{"port":"x"}})");
  ArgReader reader("account_test_imap", payload);
  // The failure happens inside the record's own decoder. The reader puts the outer key imap in the
  // "invalid args" part and the inner key port after "at", so both levels can be found from one
  // text.
  auto r = reader.record("imap", [](const boost::json::value& v) {
    return json_as_record(v, [](const boost::json::object& o) { return json_required<std::uint16_t>(o, "port"); });
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text,
            "invalid args `imap` for command `account_test_imap`: invalid type: string, expected u16 at `port`");
  // Two levels are checked apart: the read itself succeeds, and the optional it carries is empty.
  // Testing only the first would not tell a missing record from a decoded one.
  auto absent = reader.optional_record("smtp", [](const boost::json::value& v) { return json_as_u32(v); });
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
}

TEST(ShellFailures, Texts) {
  // The call takes the command first and the field second, while the text names them in the
  // opposite order; swapping the arguments would still compile.
  EXPECT_EQ(state_not_managed_failure("engine_status", "engine").text,
            "state not managed for field `engine` on command `engine_status`. You must call `.manage()` before using "
            "this command");
  EXPECT_EQ(not_a_window_failure().text, "current webview is not a WebviewWindow");
  EXPECT_EQ(command_not_found_failure("rules_list").text, "Command rules_list not found");
}

TEST(CommandReply, Forms) {
  // Four answers give four forms: a value is a success, an error becomes an object with code and
  // message, a shell failure becomes a bare string, and text that is already JSON travels in the
  // third member with value left null. A reader of replies therefore has to look at the text
  // before the value.
  EXPECT_EQ(command_reply(boost::json::value(nullptr)), (CommandReply{true, nullptr}));
  EXPECT_EQ(command_reply(error_new(code::read_only, "Lecture seule.")),
            (CommandReply{false, boost::json::object{{"code", "read_only"}, {"message", "Lecture seule."}}}));
  EXPECT_EQ(command_reply(shell_failure("Command x not found")), (CommandReply{false, "Command x not found"}));
  EXPECT_EQ(command_reply(json_text_answer(R"({"a":[1]})")), (CommandReply{true, nullptr, R"({"a":[1]})"}));
}

}  // namespace
}  // namespace mervok
