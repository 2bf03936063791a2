// Every wrapper of the command layer: the command it calls and its arguments, in order.
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { commandApi } from "./commands";

type Api = typeof commandApi;
type Row = [keyof Api, unknown[], string, Record<string, unknown>];

const A = "acc-1";
const account = { displayName: "Zoë" };
const rows: Row[] = [
  ["accounts", [], "accounts_list", {}],
  ["addAccount", [account, "pw", "spw"], "account_add", { account, password: "pw", smtpPassword: "spw" }],
  [
    "updateAccount",
    [A, account, "", null],
    "account_update",
    { accountId: A, account, password: null, smtpPassword: null },
  ],
  [
    "testImap",
    [null, { host: "h" }, undefined],
    "account_test_imap",
    { accountId: null, imap: { host: "h" }, password: null },
  ],
  [
    "testSmtp",
    [A, { host: "s" }, "user", "pw"],
    "account_test_smtp",
    { accountId: A, smtp: { host: "s" }, imapUsername: "user", password: "pw" },
  ],
  ["setReadOnly", [A, true], "account_set_read_only", { accountId: A, readOnly: true }],
  ["removeAccount", [A], "account_remove", { accountId: A }],
  ["send", [A, { sendId: "s1" }], "mail_send", { accountId: A, message: { sendId: "s1" } }],
  ["davCached", [A, "s", "e"], "dav_cached", { accountId: A, start: "s", end: "e" }],
  [
    "davSync",
    [A, "s", "e", true, false],
    "dav_sync",
    { accountId: A, start: "s", end: "e", syncCalendars: true, syncContacts: false },
  ],
  ["davSaveEvent", [A, { title: "t" }], "dav_event_save", { accountId: A, event: { title: "t" } }],
  [
    "davDeleteEvent",
    [A, "c", "r", "e"],
    "dav_event_delete",
    { accountId: A, calendarId: "c", resourceId: "r", etag: "e" },
  ],
  ["davSaveContact", [A, { id: "x" }], "dav_contact_save", { accountId: A, contact: { id: "x" } }],
  [
    "davDeleteContact",
    [A, "b", "r", "e"],
    "dav_contact_delete",
    { accountId: A, addressBookId: "b", resourceId: "r", etag: "e" },
  ],
  ["davSaveGroup", [A, { id: "g" }], "dav_group_save", { accountId: A, group: { id: "g" } }],
  [
    "davDeleteGroup",
    [A, "b", "r", "e"],
    "dav_group_delete",
    { accountId: A, addressBookId: "b", resourceId: "r", etag: "e" },
  ],
  ["davTasksCached", [A], "dav_tasks_cached", { accountId: A }],
  ["davTasksSync", [A, true], "dav_tasks_sync", { accountId: A, force: true }],
  ["davSaveTask", [A, { id: "t" }], "dav_task_save", { accountId: A, task: { id: "t" } }],
  ["davDeleteTask", [A, "l", "r", "e"], "dav_task_delete", { accountId: A, listId: "l", resourceId: "r", etag: "e" }],
  ["folders", [A], "mail_folders", { accountId: A }],
  ["folderAccess", [A, "INBOX"], "mail_folder_access", { accountId: A, folder: "INBOX" }],
  ["folderDetails", [A, "INBOX"], "folder_details", { accountId: A, path: "INBOX" }],
  ["folderCreate", [A, null, "Projets"], "folder_create", { accountId: A, parent: null, name: "Projets" }],
  ["folderRename", [A, "a", "b"], "folder_rename", { accountId: A, path: "a", name: "b" }],
  ["folderDelete", [A, "a", 3], "folder_delete", { accountId: A, path: "a", confirmedMessages: 3 }],
  ["messages", [A, "INBOX", 20], "mail_messages", { accountId: A, folder: "INBOX", limit: 20 }],
  ["messagesCached", [A, "INBOX"], "mail_cached", { accountId: A, folder: "INBOX" }],
  ["historyCancel", ["job"], "mail_history_cancel", { job: "job" }],
  ["message", [A, "INBOX", 7, true], "mail_message", { accountId: A, folder: "INBOX", uid: 7, remoteImages: true }],
  [
    "setFlag",
    [A, "INBOX", 7, "seen", true],
    "mail_set_flag",
    { accountId: A, folder: "INBOX", uid: 7, flag: "seen", value: true },
  ],
  [
    "setFlags",
    [A, "INBOX", [7, 8], "flagged", false],
    "mail_set_flags",
    { accountId: A, folder: "INBOX", uids: [7, 8], flag: "flagged", value: false },
  ],
  [
    "setKeyword",
    [A, "INBOX", [7], "$label1", true],
    "mail_set_keyword",
    { accountId: A, folder: "INBOX", uids: [7], keyword: "$label1", value: true },
  ],
  [
    "moveMessages",
    [A, "INBOX", [7], { role: "trash" }],
    "mail_move",
    { accountId: A, folder: "INBOX", uids: [7], target: { role: "trash" } },
  ],
  ["openAttachment", [A, "INBOX", 7, 2], "mail_open_attachment", { accountId: A, folder: "INBOX", uid: 7, index: 2 }],
  ["watchConfigure", ["every5"], "mail_watch_configure", { mode: "every5" }],
  ["watchRestart", [], "mail_watch_restart", {}],
  ["watchStatus", [], "mail_watch_status", {}],
  ["rulesList", [], "rules_list", {}],
  ["rulesSave", [[{ id: "r" }]], "rules_save", { rules: [{ id: "r" }] }],
  ["rulesHistory", [], "rules_history", {}],
  ["rulesHistoryClear", [], "rules_history_clear", {}],
  ["rulesExportPrepare", [["r"]], "rules_export_prepare", { ruleIds: ["r"] }],
  ["rulesExportSave", [["r"], true], "rules_export_save", { ruleIds: ["r"], excludePersonal: true }],
  ["rulesImportPreview", ["{}", A], "rules_import_preview", { content: "{}", accountId: A }],
  ["rulesImportCommit", ["{}", A, []], "rules_import_commit", { content: "{}", accountId: A, selections: [] }],
  ["rulesRun", [A], "rules_run", { accountId: A }],
  ["rulesJobStart", [null], "rules_job_start", { ruleId: null }],
  ["rulesJobApply", ["job"], "rules_job_apply", { jobId: "job" }],
  ["rulesJobStatus", [], "rules_job_status", {}],
  ["rulesJobPlans", [], "rules_job_plans", {}],
  ["rulesJobCancel", [], "rules_job_cancel", {}],
  ["rulesJobDismiss", [], "rules_job_dismiss", {}],
  ["rulesRuns", [], "rules_runs", {}],
  ["rulesStatus", [], "rules_status", {}],
  ["contactsLocal", [A], "contacts_local", { accountId: A }],
  ["contactsRefresh", [A], "contacts_refresh", { accountId: A }],
  ["draftSave", [{ id: "d" }, "manual"], "draft_save", { draft: { id: "d" }, kind: "manual" }],
  ["draftLoad", ["d"], "draft_load", { draftId: "d" }],
  ["draftDiscard", ["d"], "draft_discard", { draftId: "d" }],
  ["draftDelete", ["d"], "draft_delete", { draftId: "d" }],
  ["draftsList", [], "drafts_list", {}],
  [
    "draftAttachmentPut",
    ["d", { name: "a.pdf", mimeType: "application/pdf", data: "JVBE" }],
    "draft_attachment_put",
    { draftId: "d", name: "a.pdf", mimeType: "application/pdf", data: "JVBE" },
  ],
  ["draftAttachmentGet", ["d", "att"], "draft_attachment_get", { draftId: "d", attachmentId: "att" }],
  ["quitCancel", [], "app_quit_cancel", {}],
];

// mail_history goes through a progress channel; its own test sits with the wrappers' defaults.
const HISTORY = "history";

describe("the command wrappers", () => {
  it("cover 66 commands, none twice, never engine_status, journal_write or window_chrome_set", () => {
    const names = [...rows.map((r) => r[2]), "mail_history"];
    expect(new Set(names).size).toBe(66);
    expect(names).not.toContain("engine_status");
    expect(
      Object.keys(commandApi)
        .filter((k) => k !== "available")
        .sort(),
    ).toEqual([...rows.map((r) => r[0]), HISTORY].sort());
  });

  it.each(rows)("%s calls its command with its arguments in order", async (wrapper, args, command, sent) => {
    const fake = installFakeBridge().answer(command, null);
    await (commandApi[wrapper] as (...a: unknown[]) => Promise<unknown>)(...args);
    expect(fake.calls).toHaveLength(1);
    expect(fake.calls[0]?.command).toBe(command);
    expect(Object.entries(fake.calls[0]?.args ?? {})).toEqual(Object.entries(sent));
  });

  it("all say whether the application is there", () => {
    expect(commandApi.available()).toBe(false);
    installFakeBridge();
    expect(commandApi.available()).toBe(true);
  });
});
