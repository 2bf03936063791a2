#include <set>

#include <gtest/gtest.h>

#include "util/file_key.hpp"
#include "util/uuid.hpp"

namespace mervok {
namespace {

TEST(FileKey, KnownValueAndForm) {
  EXPECT_EQ(file_key("abc"), "ef09e0f4895a251d");
  EXPECT_EQ(account_file_key("abc", "d"), "ef09e0f4895a251d.d");
  EXPECT_EQ(file_key_name("abc", "json"), "ef09e0f4895a251d.json");
  EXPECT_EQ(account_file_key("abc", ""), "ef09e0f4895a251d.");
}

TEST(FileKey, EveryTextGivesSixteenHexDigits) {
  bool saw_leading_zero = false;
  std::set<std::string> keys;
  // Lengths around the 8-byte blocks, non-ASCII, and two normalisations of "é".
  std::vector<std::string> texts = {"", "INBOX", "acc-1772370309123456789", "Boîte/Envoyés", "e\xcc\x81", "\xc3\xa9"};
  for (int i = 0; i < 300; ++i) texts.push_back(std::string(static_cast<std::size_t>(i % 20), 'x') + std::to_string(i));
  for (const auto& t : texts) {
    std::string k = file_key(t);
    ASSERT_EQ(k.size(), 16u) << t;
    EXPECT_EQ(k.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    saw_leading_zero |= k[0] == '0';
    keys.insert(k);
  }
  EXPECT_TRUE(saw_leading_zero);
  EXPECT_EQ(keys.size(), texts.size());
}

// The key of a text given in pieces, cut anywhere (inside a block, at its edges, into empty
// pieces), is the key of the whole text.
TEST(FileKey, PiecesGiveTheKeyOfTheWholeText) {
  const std::string text = "acc-1\nhttps://dav.example.org/u/contacts/card-1234.vcf\xc3\xa9";
  char digits[16];
  for (std::size_t a = 0; a <= text.size(); ++a) {
    for (std::size_t b = a; b <= text.size(); b += 3) {
      const std::string_view t = text;
      file_key_write({t.substr(0, a), t.substr(a, b - a), "", t.substr(b)}, digits);
      ASSERT_EQ(std::string_view(digits, sizeof digits), file_key(text)) << a << " " << b;
    }
  }
  file_key_write({}, digits);
  EXPECT_EQ(std::string_view(digits, sizeof digits), file_key(""));
}

TEST(Uuid, VersionFourLowerCaseHyphenated) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string u = uuid_v4();
    ASSERT_EQ(u.size(), 36u);
    for (std::size_t p : {8u, 13u, 18u, 23u}) EXPECT_EQ(u[p], '-');
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(std::string_view("89ab").find(u[19]), std::string_view::npos);
    std::string hex = u;
    std::erase(hex, '-');
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace mervok
