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

}  // namespace
}  // namespace mervok
