#include "util/error.hpp"

#include <set>

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace mervok {
namespace {

TEST(EngineError, JsonHasCodeThenMessageWithEscapes) {
  auto json = error_to_json(error_new(code::auth_failed, "Identifiant \"refusé\"\nréessayez."));
  EXPECT_EQ(boost::json::serialize(json),
            R"({"code":"auth_failed","message":"Identifiant \"refusé\"\nréessayez."})");
}

TEST(EngineError, NotFoundTemplateNamesTheKind) {
  EXPECT_EQ(error_not_found("Compte"), (EngineError{code::not_found, "Compte introuvable."}));
}

TEST(EngineError, VocabularyHasSixtySixDistinctCodes) {
  std::set<std::string_view> distinct(all_codes.begin(), all_codes.end());
  EXPECT_EQ(distinct.size(), 66u);
}

TEST(EngineError, OnlyConnectionFailuresAreRetryable) {
  for (auto c : all_codes) {
    bool expected = c == "network" || c == "timeout" || c == "protocol";
    EXPECT_EQ(is_retryable_error(error_new(c, "x")), expected) << c;
  }
}

}  // namespace
}  // namespace mervok
