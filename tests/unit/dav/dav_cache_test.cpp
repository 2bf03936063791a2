#include "engine/dav/dav_cache.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mervok::dav
