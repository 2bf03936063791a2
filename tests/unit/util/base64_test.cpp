#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "util/base64.hpp"

namespace mervok {
namespace {

TEST(Base64, KnownTexts) {
  // RFC 4648's test vectors, and bytes that use "+" and "/".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
      {std::string_view("\0\0\0", 3), "AAAA"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), std::optional<std::string>(bytes)) << text;
  }
}

TEST(Base64, RefusesAnythingButTheStrictForm) {
  const std::string_view refused[] = {
      "Zg",        // padding missing
      "Zg=",       // padding short
      "Zm8",       // padding missing
      "Zh==",      // trailing bits not zero
      "Zm9=",      // trailing bits not zero
      "Zg==Zg==",  // padding before the end
      "Z===",      // three padding characters
      "====",      //
      "Zm9v\n",    // a line break
      "Zm 9v",     // white space
      " Zm9v",     //
      "Zm9v-_==",  // the URL-safe alphabet
      "Zm9v!A==",  // outside the alphabet
  };
  for (std::string_view text : refused) EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  EXPECT_EQ(base64_decode(std::string_view("Zg=\0", 4)), std::nullopt);  // a NUL byte
  EXPECT_EQ(base64_decode(std::string_view("Zg==\0\0\0\0", 8)), std::nullopt);
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::mt19937 random(7);
  for (std::size_t length = 0; length < 70; ++length) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(base64_decode(text), bytes) << length;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

}  // namespace
}  // namespace mervok
