/*
 * Checks that the local task cache survives a save and a load, and which JSON it accepts.
 * task_cache_write and task_cache_parse handle the text, while task_cache_save and task_cache_load
 * add the file, found from a folder and an account id. Reading tolerates unknown members and an
 * array form but refuses records that are incomplete, and a refused file has to stay on disk
 * untouched. The round-trip test compares against the sample built below.
 */
#include "engine/dav_tasks/task_cache.hpp"

#include <gtest/gtest.h>

#include "util/temp_dir.hpp"

namespace mervok::dav {
namespace {

using util_test::put;
using util_test::slurp;
using util_test::TempDir;

// The two lists differ so that each optional field is seen both set and empty across them. The
// quotes, accents and CRLFs make the round trip depend on correct escaping.
TaskCache sample() {
  TaskCache cache;
  cache.discovered = true;
  cache.lists.push_back(TaskListState{"l1", "https://h/cal/t/", "Tâches", "#FF8800", false, false, "\"c1\"",
                                      "2026-01-02T03:04:05.123+00:00", std::nullopt});
  cache.lists.push_back(TaskListState{"l2", "https://h/cal/m/", "Mixte \"x\"", std::nullopt, true, true, std::nullopt,
                                      std::nullopt, "échec"});
  cache.resources["https://h/cal/t/a.ics"] =
      CachedResource{"https://h/cal/t/", "https://h/cal/t/a.ics", "\"e1\"", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"};
  cache.synced_at = "2026-01-02T03:04:05+00:00";
  return cache;
}

TEST(TaskCache, MissingLoadsEmptyAndRoundTrips) {
  TempDir dir;
  const auto folder = dir.path() / "dav-cache";
  auto empty = task_cache_load(folder, "abc");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, TaskCache{});
  // Loading only reads: a missing cache gives an empty one and does not create the folder.
  EXPECT_FALSE(std::filesystem::exists(folder));
  // Pinned because the name is how a saved cache is found again; a different result here would
  // leave existing files unread.
  EXPECT_EQ(task_cache_path(folder, "abc").filename(), "tasks-ef09e0f4895a251d.json");
  EXPECT_EQ(task_cache_write(TaskCache{}), R"({"discovered":false,"lists":[],"resources":{},"syncedAt":null})");

  ASSERT_TRUE(task_cache_save(folder, "abc", sample()).has_value());
  auto loaded = task_cache_load(folder, "abc");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, sample());
  // The file holds exactly what task_cache_write returns, with nothing added around it.
  EXPECT_EQ(slurp(task_cache_path(folder, "abc")), task_cache_write(sample()));
}

TEST(TaskCache, ReadingRules) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  // Rows 2, 4, 16 and 25, counted from 0, are read again by index after the loop, so a new row
  // belongs at the end. A repeated key is refused inside a record, yet allowed between entries of
  // the resources map, where the later one wins.
  const Case cases[] = {
      {R"({"discovered":true,"lists":[],"resources":{}})", true},
      {R"( {"discovered":true,"lists":[],"resources":{},"other":[1]} )", true},
      {R"([true,[["i","u","n",null,false,true]],{}])", true},
      {R"({"discovered":true,"lists":[{"id":"i","url":"u","name":"n","readOnly":false,"mixed":false}],"resources":{}})",
       true},
      // The resources map keeps the later of two equal keys, in both forms.
      {R"({"discovered":true,"lists":[],"resources":{"k":{"collection_url":"c","resource_url":"r","etag":"","body":"1"},"k":{"collection_url":"c","resource_url":"r","etag":"","body":"2"}}})",
       true},
      {R"([false,[],{"k":{"collection_url":"c","resource_url":"r","etag":"","body":"1"},"k":{"collection_url":"c","resource_url":"r","etag":"","body":"2"}}])",
       true},
      {R"({"discovered":true,"lists":[]})", false},
      {R"({"lists":[],"resources":{}})", false},
      {R"({"discovered":true,"lists":[{"id":"i","url":"u","name":"n","readOnly":false}],"resources":{}})", false},
      {R"({"discovered":true,"lists":[{"id":"i","id":"j","url":"u","name":"n","readOnly":false,"mixed":false}],"resources":{}})",
       false},
      {R"({"discovered":true,"discovered":true,"lists":[],"resources":{}})", false},
      {R"({"discovered":true,"lists":[],"resources":{"k":{"collection_url":"c","resource_url":"r","etag":""}}})",
       false},
      {R"({"discovered":true,"lists":[],"resources":{}} x)", false},
      {R"({"discovered":"yes","lists":[],"resources":{}})", false},
      {"", false},
      {"null", false},
      // Only the kept value of a resource must be a sound record.
      {R"({"discovered":true,"lists":[],"resources":{"k":5,"k":{"collection_url":"c","resource_url":"r","etag":"","body":"2"}}})",
       true},
      {R"({"discovered":true,"lists":[],"resources":{"k":{"collection_url":{"a":1},"resource_url":"r","etag":"","body":"1"},"k":{"collection_url":"c","resource_url":"r","etag":"","body":"2"}}})",
       true},
      {R"({"discovered":true,"lists":[],"resources":{"k":{"collection_url":"c","resource_url":"r","etag":"","body":"1"},"k":{"collection_url":1}}})",
       false},
      // Values left unread still refuse a repeated key, but for the elements of the array form.
      {R"({"discovered":true,"lists":[],"resources":{},"other":{"a":1,"a":2}})", false},
      {R"([true,[],{},null,{"a":1,"a":2}])", true},
      {R"({"discovered":true,"lists":[{"id":{"x":1},"url":"u","name":"n","readOnly":false,"mixed":false}],"resources":{}})",
       false},
      {R"({"discovered":true,"lists":{},"resources":{}})", false},
      {R"({"discovered":true,"lists":[],"resources":[]})", false},
      {R"({"discovered":true,"lists":[],"resources":{},"syncedAt":5})", false},
      {R"({"discovered":true,"lists":[],"resources":{"k":{"collection_url":"c","resource_url":"r","etag":"","body":"a\ud800"}}})",
       true},
  };
  // Whatever the cause, a refusal carries the same code and the same message, which promises the
  // user that the file was preserved.
  for (const auto& c : cases) {
    auto read = task_cache_parse(c.text);
    EXPECT_EQ(read.has_value(), c.ok) << c.text;
    if (!read) {
      EXPECT_EQ(read.error().code, code::dav_cache_corrupt);
      EXPECT_EQ(read.error().message,
                "Le cache local des tâches est endommagé. Il a été préservé ; aucune donnée ne sera remplacée.");
    }
  }
  auto later = task_cache_parse(cases[4].text);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->resources.at("k").body, "2");
  // In the array form values go by position: the list's null is its colour and the last true is
  // mixed. Trailing values may be left out, as syncedAt is here.
  auto array = task_cache_parse(cases[2].text);
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->lists.at(0).color, std::nullopt);
  EXPECT_TRUE(array->lists.at(0).mixed);
  EXPECT_EQ(array->synced_at, std::nullopt);
  // The first "k" is the number 5, which is no record at all, but it is replaced before it has to
  // be one.
  auto replaced = task_cache_parse(cases[16].text);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->resources.at("k").body, "2");
  // A lone surrogate has no UTF-8 form. It becomes U+FFFD, the bytes EF BF BD, and does not cost
  // the user the whole cache.
  auto surrogate = task_cache_parse(cases[25].text);
  ASSERT_TRUE(surrogate.has_value());
  EXPECT_EQ(surrogate->resources.at("k").body, "a\xEF\xBF\xBD");
}

TEST(TaskCache, ACorruptFileStaysAsItIs) {
  TempDir dir;
  const auto path = task_cache_path(dir.path(), "acc");
  // The object is never closed, as after a write that was cut short.
  put(path, "{\"discovered\":true");
  auto loaded = task_cache_load(dir.path(), "acc");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().code, code::dav_cache_corrupt);
  // The refused load must neither delete nor rewrite the file.
  EXPECT_EQ(slurp(path), "{\"discovered\":true");
}

}  // namespace
}  // namespace mervok::dav
