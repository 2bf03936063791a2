// One wrapper per command the views call, each sending its arguments under their camelCase
// names in a fixed order. engine_status, journal_write and window_chrome_set are called directly
// by the few places that need them. Record types arrive with the views that use them.
import { callCommand, createChannel, inApp } from "./bridge";

type Json = unknown;

const orNull = (value: string | null | undefined): string | null => (value ? value : null);

export interface HistoryProgress {
  [key: string]: unknown;
}

export const commandApi = {
  available: inApp,

  // accounts
  accounts: () => callCommand("accounts_list"),
  addAccount: (account: Json, password?: string | null, smtpPassword?: string | null) =>
    callCommand("account_add", { account, password: orNull(password), smtpPassword: orNull(smtpPassword) }),
  updateAccount: (accountId: string, account: Json, password?: string | null, smtpPassword?: string | null) =>
    callCommand("account_update", {
      accountId,
      account,
      password: orNull(password),
      smtpPassword: orNull(smtpPassword),
    }),
  testImap: (accountId: string | null, imap: Json, password?: string | null) =>
    callCommand("account_test_imap", { accountId, imap, password: orNull(password) }),
  testSmtp: (accountId: string | null, smtp: Json, imapUsername: string, password?: string | null) =>
    callCommand("account_test_smtp", { accountId, smtp, imapUsername, password: orNull(password) }),
  setReadOnly: (accountId: string, readOnly: boolean) => callCommand("account_set_read_only", { accountId, readOnly }),
  removeAccount: (accountId: string) => callCommand("account_remove", { accountId }),

  // sending
  send: (accountId: string, message: Json) => callCommand("mail_send", { accountId, message }),

  // calendars and contacts
  davCached: (accountId: string, start: string, end: string) => callCommand("dav_cached", { accountId, start, end }),
  davSync: (accountId: string, start: string, end: string, syncCalendars: boolean, syncContacts: boolean) =>
    callCommand("dav_sync", { accountId, start, end, syncCalendars, syncContacts }),
  davSaveEvent: (accountId: string, event: Json) => callCommand("dav_event_save", { accountId, event }),
  davDeleteEvent: (accountId: string, calendarId: string, resourceId: string, etag: string) =>
    callCommand("dav_event_delete", { accountId, calendarId, resourceId, etag }),
  davSaveContact: (accountId: string, contact: Json) => callCommand("dav_contact_save", { accountId, contact }),
  davDeleteContact: (accountId: string, addressBookId: string, resourceId: string, etag: string) =>
    callCommand("dav_contact_delete", { accountId, addressBookId, resourceId, etag }),
  davSaveGroup: (accountId: string, group: Json) => callCommand("dav_group_save", { accountId, group }),
  davDeleteGroup: (accountId: string, addressBookId: string, resourceId: string, etag: string) =>
    callCommand("dav_group_delete", { accountId, addressBookId, resourceId, etag }),

  // tasks
  davTasksCached: (accountId: string) => callCommand("dav_tasks_cached", { accountId }),
  davTasksSync: (accountId: string, force: boolean) => callCommand("dav_tasks_sync", { accountId, force }),
  davSaveTask: (accountId: string, task: Json) => callCommand("dav_task_save", { accountId, task }),
  davDeleteTask: (accountId: string, listId: string, resourceId: string, etag?: string | null) =>
    callCommand("dav_task_delete", { accountId, listId, resourceId, etag: etag ?? null }),

  // folders
  folders: (accountId: string) => callCommand("mail_folders", { accountId }),
  folderAccess: (accountId: string, folder: string) => callCommand("mail_folder_access", { accountId, folder }),
  folderDetails: (accountId: string, path: string) => callCommand("folder_details", { accountId, path }),
  folderCreate: (accountId: string, parent: string | null, name: string) =>
    callCommand("folder_create", { accountId, parent, name }),
  folderRename: (accountId: string, path: string, name: string) =>
    callCommand("folder_rename", { accountId, path, name }),
  folderDelete: (accountId: string, path: string, confirmedMessages: number) =>
    callCommand("folder_delete", { accountId, path, confirmedMessages }),

  // messages
  messages: (accountId: string, folder: string, limit = 150) =>
    callCommand("mail_messages", { accountId, folder, limit }),
  messagesCached: (accountId: string, folder: string) => callCommand("mail_cached", { accountId, folder }),
  history: (
    accountId: string,
    folder: string,
    since: string | null,
    job: string,
    onProgress: (progress: HistoryProgress) => void,
  ) => {
    const channel = createChannel<HistoryProgress>(onProgress);
    return callCommand("mail_history", { accountId, folder, since, job, onProgress: channel }).finally(() =>
      channel?.close(),
    );
  },
  historyCancel: (job: string) => callCommand("mail_history_cancel", { job }),
  message: (accountId: string, folder: string, uid: number, remoteImages = false) =>
    callCommand("mail_message", { accountId, folder, uid, remoteImages }),
  setFlag: (accountId: string, folder: string, uid: number, flag: string, value: boolean) =>
    callCommand("mail_set_flag", { accountId, folder, uid, flag, value }),
  setFlags: (accountId: string, folder: string, uids: number[], flag: string, value: boolean) =>
    callCommand("mail_set_flags", { accountId, folder, uids, flag, value }),
  setKeyword: (accountId: string, folder: string, uids: number[], keyword: string, value: boolean) =>
    callCommand("mail_set_keyword", { accountId, folder, uids, keyword, value }),
  moveMessages: (accountId: string, folder: string, uids: number[], target: Json) =>
    callCommand("mail_move", { accountId, folder, uids, target }),
  openAttachment: (accountId: string, folder: string, uid: number, index: number) =>
    callCommand("mail_open_attachment", { accountId, folder, uid, index }),

  // watcher
  watchConfigure: (mode: string) => callCommand("mail_watch_configure", { mode }),
  watchRestart: () => callCommand("mail_watch_restart"),
  watchStatus: () => callCommand("mail_watch_status"),

  // rules
  rulesList: () => callCommand("rules_list"),
  rulesSave: (rules: Json) => callCommand("rules_save", { rules }),
  rulesHistory: () => callCommand("rules_history"),
  rulesHistoryClear: () => callCommand("rules_history_clear"),
  rulesExportPrepare: (ruleIds: string[] | null) => callCommand("rules_export_prepare", { ruleIds }),
  rulesExportSave: (ruleIds: string[] | null, excludePersonal: boolean) =>
    callCommand("rules_export_save", { ruleIds, excludePersonal }),
  rulesImportPreview: (content: string, accountId: string) =>
    callCommand("rules_import_preview", { content, accountId }),
  rulesImportCommit: (content: string, accountId: string, selections: Json) =>
    callCommand("rules_import_commit", { content, accountId, selections }),
  rulesRun: (accountId: string) => callCommand("rules_run", { accountId }),
  rulesJobStart: (ruleId?: string | null) => callCommand("rules_job_start", { ruleId: ruleId ?? null }),
  rulesJobApply: (jobId: string) => callCommand("rules_job_apply", { jobId }),
  rulesJobStatus: () => callCommand("rules_job_status"),
  rulesJobPlans: () => callCommand("rules_job_plans"),
  rulesJobCancel: () => callCommand("rules_job_cancel"),
  rulesJobDismiss: () => callCommand("rules_job_dismiss"),
  rulesRuns: () => callCommand("rules_runs"),
  rulesStatus: () => callCommand("rules_status"),

  // contacts for the composer
  contactsLocal: (accountId: string) => callCommand("contacts_local", { accountId }),
  contactsRefresh: (accountId: string) => callCommand("contacts_refresh", { accountId }),

  // drafts
  draftSave: (draft: Json, kind: string) => callCommand("draft_save", { draft, kind }),
  draftLoad: (draftId: string) => callCommand("draft_load", { draftId }),
  draftDiscard: (draftId: string) => callCommand("draft_discard", { draftId }),
  draftDelete: (draftId: string) => callCommand("draft_delete", { draftId }),
  draftsList: () => callCommand("drafts_list"),
  draftAttachmentPut: (draftId: string, attachment: Record<string, unknown>) =>
    callCommand("draft_attachment_put", { draftId, ...attachment }),
  draftAttachmentGet: (draftId: string, attachmentId: string) =>
    callCommand("draft_attachment_get", { draftId, attachmentId }),

  // application
  quitCancel: () => callCommand("app_quit_cancel"),
};
