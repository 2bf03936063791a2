// The watch mode argument, the status records with their JSON form, and the status board's
// rounds.

#include "engine/watch/watch_status.hpp"

#include <gtest/gtest.h>

#include "util/json_write.hpp"

namespace mervok {
namespace {

TEST(WatchMode, ReadsTheFourTextsAndTheirValuelessVariantForm) {
  struct Case {
    const char* json;
    std::optional<WatchMode> mode;  // none: refused
  };
  const Case cases[] = {
      {R"("auto")", WatchMode::auto_},
      {R"("every5")", WatchMode::every5},
      {R"("every15")", WatchMode::every15},
      {R"("manual")", WatchMode::manual},
      {R"({"every15":null})", WatchMode::every15},
      {R"("Auto")", std::nullopt},
      {R"("every10")", std::nullopt},
      {R"("")", std::nullopt},
      {"5", std::nullopt},
      {"null", std::nullopt},
      {R"(["auto"])", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"manual":1})", std::nullopt},
      {R"({"manual":null,"auto":null})", std::nullopt},
      {R"({"hourly":null})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = read_watch_mode(*json_parse(c.json));
    if (c.mode) {
      ASSERT_TRUE(read) << c.json;
      EXPECT_EQ(*read, *c.mode) << c.json;
      EXPECT_EQ(*read_watch_mode(boost::json::value(watch_mode_text(*read))), *read);
    } else {
      EXPECT_FALSE(read) << c.json;
    }
  }
  EXPECT_EQ(read_watch_mode(*json_parse(R"("hourly")")).error().description,
            "unknown variant, expected one of `auto`, `every5`, `every15`, `manual`");
}

TEST(WatchStatusJson, EveryKeyInOrderWithNullForAbsentMembers) {
  WatchStatus connecting{"acc-1", WatchMethod::connecting, {}, {}, {}, {}};
  EXPECT_EQ(json_write_compact(watch_status_to_value(connecting)),
            R"({"accountId":"acc-1","method":"connecting","intervalSeconds":null,"idleSupported":null,)"
            R"("lastError":null,"lastChange":null})");
  WatchStatus polling{"acc-2",
                      WatchMethod::poll,
                      900,
                      false,
                      "Le serveur a mis trop de temps à répondre.",
                      "2026-03-01T13:05:09.123+00:00"};
  EXPECT_EQ(
      json_write_compact(watch_status_to_value(polling)),
      R"({"accountId":"acc-2","method":"poll","intervalSeconds":900,"idleSupported":false,)"
      R"("lastError":"Le serveur a mis trop de temps à répondre.","lastChange":"2026-03-01T13:05:09.123+00:00"})");
  WatchStatus created{"acc-3", WatchMethod::none, {}, {}, {}, "2026-03-01T13:05:09+00:00"};
  EXPECT_EQ(watch_status_to_value(created).as_object().at("method"), "");
}

TEST(WatchStatusJson, ListOrderedByTheBytesOfTheAccountId) {
  EXPECT_EQ(json_write_compact(watch_statuses_to_value({})), "[]");
  std::map<std::string, WatchStatus> statuses;
  for (const char* id : {"acc-9", "acc-10", "acc-1x", "acc-1", "acc-\xc3\xa9", "acc-Z"}) {
    statuses[id] = WatchStatus{id, WatchMethod::manual, {}, {}, {}, {}};
  }
  std::vector<std::string> order;
  const boost::json::value list = watch_statuses_to_value(statuses);
  for (const auto& v : list.as_array()) {
    order.emplace_back(v.as_object().at("accountId").as_string());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"acc-1", "acc-10", "acc-1x", "acc-9", "acc-Z", "acc-\xc3\xa9"}));
}

TEST(WatchStatusBoard, MethodsReplaceEachOtherAndTheLastChangeSurvivesThem) {
  WatchStatusBoard board;
  const std::uint64_t round = board.clear();
  WatchTicket ticket = board.open("acc-1", WatchMethod::connecting, round);
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'772'370'309));

  board.set_polling(ticket, 300, true);
  board.record_change(ticket, now);
  EXPECT_EQ(board.copy().at("acc-1"),
            (WatchStatus{"acc-1", WatchMethod::poll, 300, true, {}, "2026-03-01T13:05:09+00:00"}));

  board.set_error(ticket, "Le serveur ne répond pas.");  // the rest keeps its values
  EXPECT_EQ(board.copy().at("acc-1"), (WatchStatus{"acc-1", WatchMethod::error, 300, true, "Le serveur ne répond pas.",
                                                   "2026-03-01T13:05:09+00:00"}));

  board.set_idle(ticket);  // a new connection clears the error and the interval
  EXPECT_EQ(board.copy().at("acc-1"),
            (WatchStatus{"acc-1", WatchMethod::idle, {}, true, {}, "2026-03-01T13:05:09+00:00"}));
}

TEST(WatchStatusBoard, ARebuildClearsEverythingAndStaleTasksWriteNothing) {
  WatchStatusBoard board;
  WatchTicket old = board.open("acc-1", WatchMethod::connecting, board.clear());
  board.record_change(old, std::chrono::system_clock::now());

  const std::uint64_t round = board.clear();
  EXPECT_TRUE(board.copy().empty());
  // A task aborted by that rebuild may still run until its next suspension.
  board.set_error(old, "x");
  board.record_change(old, std::chrono::system_clock::now());
  EXPECT_TRUE(board.copy().empty());

  WatchTicket manual = board.open("acc-1", WatchMethod::manual, round);
  board.set_idle(old);
  EXPECT_EQ(board.copy().at("acc-1"), (WatchStatus{"acc-1", WatchMethod::manual, {}, {}, {}, {}}));

  // A change of the current round creates a missing entry, with no method.
  WatchTicket fresh{"acc-2", round};
  record_watch_change(board, fresh);
  const WatchStatus created = board.copy().at("acc-2");
  EXPECT_EQ(created.method, WatchMethod::none);
  ASSERT_TRUE(created.last_change);
  EXPECT_TRUE(created.last_change->ends_with("+00:00"));
  (void)manual;
}

}  // namespace
}  // namespace mervok
