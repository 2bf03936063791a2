#include "shell/permissions.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace mervok::shell {
namespace {

constexpr std::string_view kComposerPrefix = "compose-";

// Sorted by name, so a lookup is a binary search. Counts: 61 commands for the main window,
// 14 for composers, 6 shared.
constexpr std::array<CommandGrant, 69> kGrants = {{
    {"account_add", true, false},
    {"account_remove", true, false},
    {"account_set_read_only", true, false},
    {"account_test_imap", true, false},
    {"account_test_smtp", true, false},
    {"account_update", true, false},
    {"accounts_list", true, true},
    {"app_quit_cancel", false, true},
    {"contacts_local", false, true},
    {"contacts_refresh", false, true},
    {"dav_cached", true, false},
    {"dav_contact_delete", true, false},
    {"dav_contact_save", true, false},
    {"dav_event_delete", true, false},
    {"dav_event_save", true, false},
    {"dav_group_delete", true, false},
    {"dav_group_save", true, false},
    {"dav_sync", true, false},
    {"dav_task_delete", true, false},
    {"dav_task_save", true, false},
    {"dav_tasks_cached", true, false},
    {"dav_tasks_sync", true, false},
    {"draft_attachment_get", false, true},
    {"draft_attachment_put", false, true},
    {"draft_delete", true, true},
    {"draft_discard", false, true},
    {"draft_load", false, true},
    {"draft_save", false, true},
    {"drafts_list", true, false},
    {"engine_status", true, false},
    {"folder_create", true, false},
    {"folder_delete", true, false},
    {"folder_details", true, false},
    {"folder_rename", true, false},
    {"journal_write", true, true},
    {"mail_cached", true, false},
    {"mail_folder_access", true, false},
    {"mail_folders", true, false},
    {"mail_history", true, false},
    {"mail_history_cancel", true, false},
    {"mail_message", true, true},
    {"mail_messages", true, false},
    {"mail_move", true, false},
    {"mail_open_attachment", true, false},
    {"mail_send", true, true},
    {"mail_set_flag", true, false},
    {"mail_set_flags", true, false},
    {"mail_set_keyword", true, false},
    {"mail_watch_configure", true, false},
    {"mail_watch_restart", true, false},
    {"mail_watch_status", true, false},
    {"rules_export_prepare", true, false},
    {"rules_export_save", true, false},
    {"rules_history", true, false},
    {"rules_history_clear", true, false},
    {"rules_import_commit", true, false},
    {"rules_import_preview", true, false},
    {"rules_job_apply", true, false},
    {"rules_job_cancel", true, false},
    {"rules_job_dismiss", true, false},
    {"rules_job_plans", true, false},
    {"rules_job_start", true, false},
    {"rules_job_status", true, false},
    {"rules_list", true, false},
    {"rules_run", true, false},
    {"rules_runs", true, false},
    {"rules_save", true, false},
    {"rules_status", true, false},
    {"window_chrome_set", true, true},
}};

static_assert(std::is_sorted(kGrants.begin(), kGrants.end(),
                             [](const CommandGrant& a, const CommandGrant& b) { return a.command < b.command; }));

}  // namespace

WindowKind window_kind(std::string_view label) {
  if (label == "main") return WindowKind::main;
  if (label.starts_with(kComposerPrefix)) return WindowKind::composer;
  return WindowKind::other;
}

std::span<const CommandGrant> command_grants() { return kGrants; }

bool command_allowed(std::string_view command, std::string_view label) {
  auto it = std::lower_bound(kGrants.begin(), kGrants.end(), command,
                             [](const CommandGrant& g, std::string_view name) { return g.command < name; });
  if (it == kGrants.end() || it->command != command) return false;
  switch (window_kind(label)) {
    case WindowKind::main: return it->main;
    case WindowKind::composer: return it->compose;
    case WindowKind::other: return false;
  }
  return false;
}

std::string acl_refusal_text(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

bool window_op_allowed(WindowOp op, std::string_view label) {
  WindowKind kind = window_kind(label);
  if (kind == WindowKind::other) return false;
  switch (op) {
    case WindowOp::set_colour_scheme:
    case WindowOp::intercept_close: return true;
    case WindowOp::create_composer: return kind == WindowKind::main;
    case WindowOp::close:
    case WindowOp::destroy:
    case WindowOp::focus: return kind == WindowKind::composer;
  }
  return false;
}

std::string_view window_op_name(WindowOp op) {
  switch (op) {
    case WindowOp::create_composer: return "window:create";
    case WindowOp::close: return "window:close";
    case WindowOp::destroy: return "window:destroy";
    case WindowOp::focus: return "window:focus";
    case WindowOp::set_colour_scheme: return "window:set_colour_scheme";
    case WindowOp::intercept_close: return "window:intercept_close";
  }
  return "window:unknown";
}

}  // namespace mervok::shell
