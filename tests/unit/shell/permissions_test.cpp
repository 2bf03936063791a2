#include <gtest/gtest.h>

#include "shell/permissions.hpp"

namespace mervok::shell {
namespace {

TEST(Permissions, CountsPerWindow) {
  int main = 0, compose = 0, both = 0;
  for (const CommandGrant& g : command_grants()) {
    main += g.main;
    compose += g.compose;
    both += g.main && g.compose;
  }
  EXPECT_EQ(command_grants().size(), 69u);
  EXPECT_EQ(main, 61);
  EXPECT_EQ(compose, 14);
  EXPECT_EQ(both, 6);
}

TEST(Permissions, CommandsByWindowLabel) {
  const struct {
    std::string_view command;
    std::string_view label;
    bool allowed;
  } cases[] = {
      {"app_quit_cancel", "main", false},
      {"app_quit_cancel", "compose-1700000000000-1", true},
      {"dav_task_save", "main", true},
      {"dav_group_delete", "main", true},
      {"draft_load", "main", false},
      {"draft_load", "compose-1", true},
      {"drafts_list", "compose-1", false},
      {"engine_status", "main", true},
      {"engine_status", "compose-1", false},
      {"mail_send", "main", true},
      {"mail_send", "compose-1", true},
      {"contacts_local", "main", false},
      // Only the exact name counts; a name outside the table is refused everywhere.
      {"Engine_status", "main", false},
      {"engine_status ", "main", false},
      {"no_such_command", "main", false},
      {"", "main", false},
      // Labels: "main" exactly, "compose-" and anything after it; nothing else.
      {"accounts_list", "compose-", true},
      {"accounts_list", "compose", false},
      {"accounts_list", "composer-1", false},
      {"accounts_list", "Main", false},
      {"accounts_list", "main2", false},
      {"accounts_list", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(command_allowed(c.command, c.label), c.allowed) << c.command << " from " << c.label;
}

TEST(Permissions, WindowOperationsByKind) {
  for (WindowOp op : {WindowOp::create_composer, WindowOp::allow_message_frame}) {
    EXPECT_TRUE(window_op_allowed(op, "main")) << window_op_name(op);
    EXPECT_FALSE(window_op_allowed(op, "compose-1")) << window_op_name(op);
  }
  for (WindowOp op : {WindowOp::close, WindowOp::destroy, WindowOp::focus}) {
    EXPECT_FALSE(window_op_allowed(op, "main")) << window_op_name(op);
    EXPECT_TRUE(window_op_allowed(op, "compose-1")) << window_op_name(op);
  }
  for (WindowOp op : {WindowOp::set_colour_scheme, WindowOp::intercept_close}) {
    EXPECT_TRUE(window_op_allowed(op, "main"));
    EXPECT_TRUE(window_op_allowed(op, "compose-1"));
    EXPECT_FALSE(window_op_allowed(op, "other"));
  }
  EXPECT_EQ(acl_refusal_text("engine_status"), "Command engine_status not allowed by ACL");
}

}  // namespace
}  // namespace mervok::shell
