#include "engine/dav/dav_cache.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dav/written_resources.hpp"
#include "util/temp_dir.hpp"

namespace mervok::dav {
namespace {

using util_test::mode_of;
using util_test::put;
using util_test::slurp;
using util_test::TempDir;

constexpr std::string_view kEmpty =
    R"({"calendars":[],"addressBooks":[],"calendarResources":{},"contactResources":{},"syncedAt":null,"ignored":[]})";

DavCache sample() {
  DavCache cache;
  cache.calendars.push_back(
      DavCalendar{"c1", "acc", "Travail", "https://h/cal/w/", "green", false, true, std::nullopt});
  cache.calendars.push_back(DavCalendar{"c2", "acc", "Partagé \"x\"", "https://h/cal/s/", "blue", true, true, "échec"});
  cache.address_books.push_back(
      DavAddressBook{"b1", "acc", "Amis", "https://h/card/a/", false, "Amis", std::nullopt, 3, 1, 0, std::nullopt});
  cache.address_books.push_back(
      DavAddressBook{"b2", "acc", "Sub", "https://h/card/a/s/", true, "Amis › Sub", "b1", std::nullopt, 0, 2, "x"});
  const std::string key = dav_resource_key("https://h/cal/w/", "https://h/cal/w/e.ics");
  cache.calendar_resources[key] = CachedResource{"https://h/cal/w/", "https://h/cal/w/e.ics", "\"e1\"",
                                                 "BEGIN:VCALENDAR\r\nSUMMARY:é\\, \"q\"\r\nEND:VCALENDAR\r\n"};
  cache.contact_resources[dav_resource_key("https://h/card/a/", "https://h/card/a/1.vcf")] =
      CachedResource{"https://h/card/a/", "https://h/card/a/1.vcf", "", "BEGIN:VCARD\nEND:VCARD"};
  cache.synced_at = "2026-01-02T03:04:05+00:00";
  cache.ignored = {"Agenda « Tâches » : liste de tâches (hors périmètre)"};
  return cache;
}

TEST(DavCache, EmptySavesAsTheFixedTextAndMissingLoadsEmpty) {
  EXPECT_EQ(dav_cache_write(DavCache{}), kEmpty);
  TempDir dir;
  const auto folder = dir.path() / "dav-cache";
  auto loaded = dav_cache_load(folder, "acc");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, DavCache{});
  EXPECT_FALSE(std::filesystem::exists(folder));

  ASSERT_TRUE(dav_cache_save(folder, "acc", DavCache{}).has_value());
  EXPECT_EQ(slurp(dav_cache_path(folder, "acc")), kEmpty);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(dav_cache_path(folder, "acc")), 0600u);
  EXPECT_EQ(dav_cache_path(folder, "abc").filename(), "ef09e0f4895a251d.json");
}

TEST(DavCache, RoundTrips) {
  TempDir dir;
  const DavCache cache = sample();
  ASSERT_TRUE(dav_cache_save(dir.path(), "acc", cache).has_value());
  auto loaded = dav_cache_load(dir.path(), "acc");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, cache);
  EXPECT_EQ(dav_cache_write(*loaded), dav_cache_write(cache));
}

TEST(DavCache, ReadsDefaultsArraysAndUnknownKeys) {
  struct Case {
    std::string_view text;
    DavCache want;
  };
  DavCache only_books;
  only_books.address_books.push_back(
      DavAddressBook{"b", "a", "n", "u", false, "", std::nullopt, std::nullopt, 0, 0, std::nullopt});
  DavCache array_form;
  array_form.calendars.push_back(DavCalendar{"i", "a", "n", "u", "green", false, true, std::nullopt});
  array_form.calendar_resources["k"] = CachedResource{"c", "r", "e", "b"};
  array_form.synced_at = "t";
  DavCache later_wins;
  later_wins.contact_resources["k"] = CachedResource{"c2", "r2", "", ""};
  const Case cases[] = {
      {R"( {"calendars":[]} )", DavCache{}},
      {R"({"addressBooks":[{"id":"b","accountId":"a","name":"n","url":"u","readOnly":false,"extra":[1,{"x":2}]}],"future":1})",
       only_books},
      {R"([[["i","a","n","u","green",false,true]],[],{"k":["c","r","e","b"]},{},"t"])", array_form},
      {R"({"contactResources":{"k":{"collection_url":"c","resource_url":"r","etag":"","body":""},"k":{"collection_url":"c2","resource_url":"r2","etag":"","body":""}}})",
       later_wins},
  };
  for (const Case& c : cases) {
    auto parsed = dav_cache_parse(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.want) << c.text;
  }
}

TEST(DavCache, CorruptFilesAreRefusedAndLeftUntouched) {
  const std::string_view corrupt[] = {
      "",
      "null",
      R"({"calendars":null})",
      R"({"calendars":[{"id":"i","accountId":"a","name":"n","url":"u","shared":false,"readOnly":true}]})",
      R"({"calendars":[],"calendars":[]})",
      R"({"addressBooks":[{"id":"b","id":"c","accountId":"a","name":"n","url":"u","readOnly":false}]})",
      R"({"calendarResources":{"k":{"collection_url":"c","resource_url":"r","etag":"e"}}})",
      R"({"addressBooks":[{"id":"b","accountId":"a","name":"n","url":"u","readOnly":false,"memberCount":-1}]})",
      R"({"syncedAt":5})",
      R"({"ignored":[1]})",
      R"({} x)",
      "\"text\"",
  };
  TempDir dir;
  for (std::string_view text : corrupt) {
    put(dav_cache_path(dir.path(), "acc"), std::string(text));
    auto loaded = dav_cache_load(dir.path(), "acc");
    ASSERT_FALSE(loaded.has_value()) << text;
    EXPECT_EQ(loaded.error().code, code::dav_cache_corrupt) << text;
    EXPECT_EQ(loaded.error().message, kDavCacheCorrupt);
    EXPECT_EQ(slurp(dav_cache_path(dir.path(), "acc")), text);
  }
}

std::vector<std::string> keys_in_order(const CachedResources& resources) {
  std::vector<std::string> keys;
  for (const auto& [key, r] : resources) keys.push_back(key);
  return keys;
}

// The quick reading and the general one agree: both refuse, or both give the same cache with
// the resources in the same order (the contacts answer lists groups in that order).
testing::AssertionResult read_alike(const std::string& text) {
  const auto quick = dav_cache_parse(text);
  const auto general = dav_cache_parse_general(text);
  if (quick.has_value() != general.has_value()) {
    return testing::AssertionFailure() << (quick ? "only the quick reading takes " : "only the general reading takes ")
                                       << testing::PrintToString(text);
  }
  if (quick &&
      (*quick != *general || keys_in_order(quick->contact_resources) != keys_in_order(general->contact_resources))) {
    return testing::AssertionFailure() << "the readings differ for " << testing::PrintToString(text);
  }
  return testing::AssertionSuccess();
}

// Contact cards with every short escape, characters of two, three and four bytes, a quoted
// etag, and keys whose order in the map is not their order of insertion.
DavCache contacts_sample() {
  DavCache cache = sample();
  const std::string book = "https://h/card/a/";
  const auto add = [&](std::string name, std::string etag, std::string body) {
    const std::string url = book + name;
    cache.contact_resources[dav_resource_key(book, url)] = CachedResource{book, url, std::move(etag), std::move(body)};
  };
  add("2.vcf", "\"2\"", "BEGIN:VCARD\r\nFN:Émile 東京 😀\r\nNOTE:a\tb \"q\" c\\d\b\f/\r\nEND:VCARD\r\n");
  add("3.vcf", "W/\"x\"", "BEGIN:VCARD\r\nUID:3\r\nFN:Zoé\r\nEND:VCARD\r\n");
  add("4.vcf", "", "");
  return cache;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(DavCache, TheWrittenContactsReadTheQuickWayAsTheGeneralReaderReadsThem) {
  const std::string written = dav_cache_write(contacts_sample());
  // The written form takes the quick road, and gives the records the general reader gives.
  const std::size_t at = cache_member_value_at(written, "contactResources");
  ASSERT_NE(at, std::string::npos);
  const auto quick = written_resources_read(written, at);
  ASSERT_TRUE(quick.has_value());
  EXPECT_EQ(quick->resources, contacts_sample().contact_resources);
  EXPECT_EQ(written[quick->end], ',');
  EXPECT_TRUE(read_alike(written));

  const std::string texts[] = {
      // Forms left to the general reader.
      replaced(written, "FN:Zoé", R"(FN:Zo\u00e9)"),
      replaced(written, "FN:Zoé", R"(FN:Zo\ud800)"),
      replaced(written, "SUMMARY:é", R"(SUMMARY:\ud800)"),
      replaced(written, "FN:Zoé", R"(FN:\u0001)"),
      replaced(written, "\"contactResources\":{", "\"contactResources\": {"),
      replaced(written, "\"contactResources\":{", "\"contactResources\":\n{"),
      replaced(written, "\"contactResources\":{", R"("contact\u0052esources":{)"),
      replaced(written, ",\"etag\":\"W/", ", \"etag\":\"W/"),
      replaced(written, R"("collection_url":"https://h/card/a/","resource_url":"https://h/card/a/3.vcf")",
               R"("resource_url":"https://h/card/a/3.vcf","collection_url":"https://h/card/a/")"),
      replaced(written, R"(,"body":"BEGIN:VCARD\r\nUID:3)", R"(,"x":1,"body":"BEGIN:VCARD\r\nUID:3)"),
      replaced(written,
               R"({"collection_url":"https://h/card/a/","resource_url":"https://h/card/a/3.vcf","etag":"W/\"x\"",)",
               R"(["https://h/card/a/","https://h/card/a/3.vcf","W/\"x\"",)"),
      replaced(written, R"(,"body":"")", R"(,"body":7)"),
      replaced(written, R"(,"body":"")", ""),
      replaced(written, "4.vcf\",", R"(4\/.vcf",)"),
      // Bytes that are not UTF-8, a raw control character, and the largest character.
      replaced(written, "FN:Zoé", "FN:Zo\xC3("),
      replaced(written, "FN:Zoé", "FN:Zo\xC0\x80"),
      replaced(written, "FN:Zoé", "FN:Zo\xED\xA0\x80"),
      replaced(written, "FN:Zoé", "FN:Zo\xF4\x90\x80\x80"),
      replaced(written, "FN:Zoé", "FN:Zo\xF4\x8F\xBF\xBF"),
      replaced(written, "FN:Zoé", "FN:Zo\xF0\x9F\x98"),
      replaced(written, "FN:Zoé", "FN:Zo\t"),
      replaced(written, "4.vcf\",", "4.vcf\xE6\x9D\","),
      // Repeated keys: the later record kept, a repeated member refused.
      replaced(
          written, "\"contactResources\":{",
          R"("contactResources":{"https://h/card/a/\nhttps://h/card/a/3.vcf":{"collection_url":"a","resource_url":"b","etag":"","body":""},)"),
      replaced(written, "\"syncedAt\"", R"("contactResources":{},"syncedAt")"),
      // The key elsewhere: in a string, deeper down.
      replaced(written, "\"ignored\":[", R"("ignored":["\"contactResources\":{}",)"),
      replaced(written, "{\"id\":\"c1\"", R"({"contactResources":{"k":1},"id":"c1")"),
      // Cut short, or followed by more.
      written.substr(0, written.find("UID:3")),
      written.substr(0, written.find("\"syncedAt\"")),
      written + " ",
      written + "x",
      "[" + written + "]",
  };
  for (const std::string& text : texts) EXPECT_TRUE(read_alike(text));

  // Bytes changed, dropped or added anywhere, a few at a time.
  std::mt19937 random(22);
  constexpr std::string_view kBytes = "\"\\{}[],:u0nrt /\x01\x7f\xC3\xA9\xED\xF4\xFF";
  for (int round = 0; round < 3000; ++round) {
    std::string text = written;
    for (int edit = 0, edits = 1 + static_cast<int>(random() % 3); edit < edits; ++edit) {
      const std::size_t pos = random() % text.size();
      const char byte = kBytes[random() % kBytes.size()];
      switch (random() % 3) {
        case 0:
          text[pos] = byte;
          break;
        case 1:
          text.erase(pos, 1);
          break;
        default:
          text.insert(pos, 1, byte);
      }
    }
    ASSERT_TRUE(read_alike(text)) << "round " << round;
  }
}

}  // namespace
}  // namespace mervok::dav
