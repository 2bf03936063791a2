#include "util/error.hpp"

#include <set>

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

namespace mervok {
namespace {

TEST(EngineError, JsonHasCodeThenMessageWithEscapes) {
  auto json = error_to_json(error_new(code::auth_failed, "Identifiant \"refusé\"\nréessayez."));
  EXPECT_EQ(boost::json::serialize(json), R"({"code":"auth_failed","message":"Identifiant \"refusé\"\nréessayez."})");
}

TEST(EngineError, NotFoundTemplateNamesTheKind) {
  EXPECT_EQ(error_not_found("Compte"), (EngineError{code::not_found, "Compte introuvable."}));
}

TEST(EngineError, VocabularyHasSixtySixDistinctCodes) {
  std::set<std::string_view> distinct;
  for (ErrorCode c : all_codes) distinct.insert(error_code_name(c));
  EXPECT_EQ(distinct.size(), 66u);
  EXPECT_EQ(error_code_name(code::account_read_only), "account_read_only");
  EXPECT_EQ(error_code_name(code::too_large), "too_large");
  for (std::size_t i = 0; i < all_codes.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(all_codes[i]), i);
}

TEST(EngineError, OnlyConnectionFailuresAreRetryable) {
  for (auto c : all_codes) {
    bool expected =
        error_code_name(c) == "network" || error_code_name(c) == "timeout" || error_code_name(c) == "protocol";
    EXPECT_EQ(is_retryable_error(error_new(c, "x")), expected) << c;
  }
}

TEST(EngineError, ServerDetailAddsAShortPrintableExcerpt) {
  const EngineError base = error_new(code::protocol, "Refusé.");
  struct Case {
    const char* name;
    std::string detail;
    std::string message;
  };
  const Case cases[] = {
      {"plain text", "5.7.1 relay denied", "Refusé. (serveur : 5.7.1 relay denied)"},
      {"empty", "", "Refusé."},
      {"control characters and spaces only", "\r\n\t  \x01\x7f", "Refusé."},
      {"controls dropped inside, spaces trimmed", "  a\r\nb\x1b c  ", "Refusé. (serveur : ab c)"},
      {"first 200 of 300", std::string(300, 'x'), "Refusé. (serveur : " + std::string(200, 'x') + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EngineError out = with_server_detail(base, c.detail);
    EXPECT_EQ(out.code, code::protocol);
    EXPECT_EQ(out.message, c.message);
  }
  // Accented characters count once each.
  std::string accents;
  for (int i = 0; i < 210; ++i) accents += "é";
  std::string kept;
  for (int i = 0; i < 200; ++i) kept += "é";
  EXPECT_EQ(with_server_detail(base, accents).message, "Refusé. (serveur : " + kept + ")");
}

}  // namespace
}  // namespace mervok
