// The mail view of the main window: the account notice, then the folder pane, the message
// list and the reading pane side by side, with the menus, dialogs and keyboard of the view.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { ConfirmDialog } from "../kit/Dialog";
import { isTypingTarget } from "../kit/focus";
import { Menu, type MenuItem } from "../kit/Menu";
import { Splitter } from "../kit/Splitter";
import { DraftsNotice } from "../composer/DraftsNotice";
import { AccountNotice } from "../main/AccountNotice";
import type { MainViewProps } from "../main/viewProps";
import { PREF_KEYS, prefStorageKey, readPref, writePref } from "../prefs/storage";
import { useStore } from "../prefs/store";
import { MAIL_PREFERENCES_EVENT } from "../settings/AppearanceSection";
import { fill } from "../texts/format";
import { dialogTexts as D, menuTexts as M, paneTexts as P, unifiedLabels } from "../texts/mail";
import { filterMessages, followUpId, type ListFilter, type ReplyMode } from "./actions";
import { FolderPane } from "./FolderPane";
import { LabelManager, LabelPicker } from "./LabelDialogs";
import {
  FolderColourDialog,
  FolderDeleteDialog,
  FolderEditDialog,
  HistoryDialog,
  MoveDialog,
  canHoldSubfolders,
} from "./MailDialogs";
import type { MailSource } from "./mailSource";
import { MessageList } from "./MessageList";
import type { FolderItem, MailSelection, MessageItem } from "./model";
import { MessagePane, NoMessage, SelectionPanel, Toolbar, type MessageActions } from "./ReadingPane";
import { openReply } from "./reply";
import { READ_ONLY_ACCOUNT_TEXT } from "./actions";
import { ROW_PAGE, drawnRows, messageRows, rowHeights } from "./rows";

const INITIAL: MailSelection = { kind: "unified", role: "inbox" };

function readColumns(): { folders: number; list: number } {
  const v = readPref(PREF_KEYS.mailColumns, null) as { folders?: unknown; list?: unknown } | null;
  const num = (x: unknown, d: number) => (typeof x === "number" && Number.isFinite(x) ? x : d);
  return { folders: num(v?.folders, 236), list: num(v?.list, 400) };
}

const readThreading = () => readPref(PREF_KEYS.mailThreading, true) !== false;

export function useMailSource(source: MailSource): number {
  return useSyncExternalStore(source.subscribe, source.version, source.version);
}

type Dialog =
  | { kind: "move"; ids: number[] }
  | { kind: "trash"; ids: number[] }
  | { kind: "history"; folderIds: string[] }
  | { kind: "create"; accountId: string; parent: string | null }
  | { kind: "rename"; folder: FolderItem }
  | { kind: "delete"; folder: FolderItem }
  | { kind: "colour"; folder: FolderItem }
  | { kind: "labels"; ids: number[] }
  | { kind: "manager" };

type OpenMenu =
  | { kind: "message"; at: { x: number; y: number } }
  | { kind: "folder"; folder: FolderItem; at: { x: number; y: number } };

export function MailView({ main, appearance, mail }: MainViewProps) {
  const accounts = useStore(main.accounts);
  const look = useStore(appearance);
  const source = mail;
  return (
    <div className="mail-view">
      <div className="mail-notice-slot">
        <AccountNotice
          state={accounts}
          onRetry={() => void main.loadAccounts()}
          onOpenSettings={() => main.navigate("settings")}
        />
        <DraftsNotice accounts={accounts.kind === "loaded" ? accounts.accounts : []} />
      </div>
      {source ? (
        <MailColumns
          source={source}
          previewLines={look.previewLines}
          level={look.displayLevel}
          initialMessage={main.initialSelection.get()}
          onRule={(seed) => {
            main.ruleSeed.set(seed);
            main.navigate("settings");
          }}
        />
      ) : null}
    </div>
  );
}

function MailColumns({
  source,
  previewLines,
  level,
  initialMessage,
  onRule,
}: {
  source: MailSource;
  previewLines: 1 | 2;
  level: number;
  initialMessage: unknown;
  onRule(seed: { accountId: string; senderName: string; senderAddress: string }): void;
}) {
  useMailSource(source);
  const [selection, setSelection] = useState<MailSelection>(INITIAL);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<ListFilter>("all");
  const [selected, setSelected] = useState<number[]>([]);
  const [anchor, setAnchor] = useState<number | null>(null);
  const [limit, setLimit] = useState(ROW_PAGE);
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());
  const [threading, setThreading] = useState(readThreading);
  const [columns, setColumns] = useState(readColumns);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  // Stable, so that rows drawn once are not drawn again for it.
  const toggleConversation = useCallback((id: string) => {
    setExpanded((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  }, []);
  const listRef = useRef<HTMLDivElement>(null);
  const handledRequest = useRef(0);

  // The view asks for what the selection needs each time it changes.
  useEffect(() => {
    void source.load(selection);
  }, [source, selection]);

  useEffect(() => {
    const read = () => setThreading(readThreading());
    const onStorage = (e: StorageEvent) => {
      if (e.key === null || e.key === prefStorageKey(PREF_KEYS.mailThreading)) read();
    };
    window.addEventListener(MAIL_PREFERENCES_EVENT, read);
    window.addEventListener("storage", onStorage);
    return () => {
      window.removeEventListener(MAIL_PREFERENCES_EVENT, read);
      window.removeEventListener("storage", onStorage);
    };
  }, []);

  const changeSelection = (next: MailSelection, messageId?: number) => {
    setSelection(next);
    setLimit(ROW_PAGE);
    setSelected(messageId === undefined ? [] : [messageId]);
    setAnchor(messageId ?? null);
  };

  // Requests from the model: a created or renamed folder, "Afficher dans …".
  const request = source.request;
  useEffect(() => {
    if (!request || request.serial === handledRequest.current) return;
    handledRequest.current = request.serial;
    changeSelection(request.selection, request.messageId);
  }, [request]);

  useEffect(() => {
    const id =
      initialMessage && typeof initialMessage === "object" && "messageId" in initialMessage
        ? (initialMessage as { messageId: unknown }).messageId
        : undefined;
    if (typeof id === "number") {
      setSelected([id]);
      setAnchor(id);
    }
  }, [initialMessage]);

  // The selected folder vanished: back to the unified inbox.
  if (selection.kind === "folder" && source.folders.length > 0 && !source.folder(selection.folderId))
    changeSelection(INITIAL);

  const base = source.selectionMessages(selection);
  const filtered = useMemo(() => filterMessages(base, search, filter), [base, search, filter]);
  const unreadCount = useMemo(() => filtered.reduce((n, m) => n + (m.unread ? 1 : 0), 0), [filtered]);
  // Every account's sent messages: the same list while no Sent folder changed.
  const companions = source.selectionMessages({ kind: "unified", role: "sent" });
  const rowsAll = useMemo(
    () => messageRows(filtered, threading ? companions : [], threading, expanded),
    [filtered, companions, threading, expanded],
  );
  const partial = source.isPartial(selection);
  const folder = selection.kind === "folder" ? source.folder(selection.folderId) : undefined;
  const meta = folder ? source.folderMeta(folder.id) : undefined;
  const footer = rowsAll.length > limit || (folder !== undefined && meta !== undefined && !meta.complete) || partial;
  const rows = useMemo(() => drawnRows(rowsAll, limit, new Date(), footer), [rowsAll, limit, footer]);
  const heights = rowHeights(previewLines, level);

  // A multi-selection keeps only the messages still listed.
  useEffect(() => {
    setSelected((s) => {
      if (s.length < 2) return s;
      const listed = new Set(filtered.map((m) => m.id));
      return s.every((id) => listed.has(id)) ? s : s.filter((id) => listed.has(id));
    });
  }, [filtered]);

  const selectedSet = useMemo(() => new Set(selected), [selected]);
  const selectedItems = selected.map((id) => source.message(id)).filter((m): m is MessageItem => m !== undefined);
  const state = source.actionState(selected);
  const unified = selection.kind === "unified";

  const lastSelected = selected[selected.length - 1];
  const activeIndex =
    lastSelected === undefined ? -1 : rows.findIndex((r) => r.kind === "message" && r.message.id === lastSelected);

  const open = (m: MessageItem) => {
    setSelected([m.id]);
    setAnchor(m.id);
    if (m.unread && !source.isReadOnly(m)) void source.update([m.id], { unread: false });
  };

  const focusList = () => {
    const list = document.querySelector<HTMLElement>(".mail-list .kit-virtual");
    list?.focus();
  };

  const withFollowUp = (ids: number[], run: () => Promise<void>) => {
    const next = followUpId(filtered, ids);
    setSelected(next === undefined ? [] : [next]);
    setAnchor(next ?? null);
    void run();
    focusList();
  };

  const actions: MessageActions = {
    reply(mode: ReplyMode, m: MessageItem) {
      openReply(source, mode, m);
    },
    toggleRead(ids) {
      const first = source.message(ids[0] ?? -1);
      if (first) void source.update(ids, { unread: !first.unread });
    },
    setRead(ids, read) {
      void source.update(ids, { unread: !read });
    },
    toggleFavorite(ids) {
      const first = source.message(ids[0] ?? -1);
      if (first) void source.update(ids, { favorite: !first.favorite });
    },
    archive(ids) {
      const s = source.actionState(ids).archive;
      if (!s.enabled) source.notify(s.reason);
      else withFollowUp(ids, () => source.moveTo(ids, "archive"));
    },
    junk(ids) {
      const s = source.actionState(ids).junk;
      if (!s.enabled) source.notify(s.reason);
      else withFollowUp(ids, () => source.moveTo(ids, "junk"));
    },
    trash(ids) {
      const s = source.actionState(ids).trash;
      if (!s.enabled) source.notify(s.reason);
      else setDialog({ kind: "trash", ids });
    },
    openMove(ids) {
      if (source.actionState(ids).move.enabled) setDialog({ kind: "move", ids });
    },
    showInFolder(m) {
      changeSelection({ kind: "folder", folderId: m.folderId }, m.id);
    },
  };

  const rowAt = (index: number) => {
    const r = rows[index];
    return r && r.kind === "message" ? r : undefined;
  };

  const onRowClick = (index: number, event: React.MouseEvent) => {
    const r = rowAt(index);
    if (!r) return;
    const id = r.message.id;
    if (event.metaKey || event.ctrlKey || (event.shiftKey && anchor === null)) {
      setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));
      setAnchor(id);
    } else if (event.shiftKey && anchor !== null) {
      const order = rows.filter((x) => x.kind === "message").map((x) => x.message.id);
      const a = order.indexOf(anchor);
      const b = order.indexOf(id);
      if (a < 0 || b < 0) return;
      setSelected(order.slice(Math.min(a, b), Math.max(a, b) + 1));
    } else open(r.message);
  };

  const messageRowIndexes = () => rows.flatMap((r, i) => (r.kind === "message" ? [i] : []));

  // Down and Up open the next or previous row; past the drawn rows, 400 more are drawn.
  const step = (delta: number) => {
    const order = rowsAll;
    if (order.length === 0) return;
    const at = lastSelected === undefined ? -1 : order.findIndex((r) => r.message.id === lastSelected);
    const next = at < 0 ? 0 : Math.max(0, Math.min(order.length - 1, at + delta));
    if (next >= limit) setLimit((l) => l + ROW_PAGE);
    const target = order[next];
    if (target) open(target.message);
  };

  const onActiveChange = (index: number) => {
    const r = rowAt(index);
    if (r) open(r.message);
    else {
      const indexes = messageRowIndexes();
      const forward = index > activeIndex;
      const nearest = forward ? indexes.find((i) => i > index) : [...indexes].reverse().find((i) => i < index);
      const n = nearest === undefined ? undefined : rowAt(nearest);
      if (n) open(n.message);
      else if (forward && rowsAll.length > limit) step(1);
    }
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (dialog || menu || e.defaultPrevented) return;
      const mod = e.metaKey || e.ctrlKey;
      const key = e.key.toLowerCase();
      if (mod && key === "f") {
        e.preventDefault();
        searchRef.current?.focus();
        return;
      }
      if (mod && key === "r") {
        e.preventDefault();
        void source.load(selection, true);
        return;
      }
      if (isTypingTarget(e.target)) return;
      const inReader = e.target instanceof Element && e.target.closest(".mail-reader") !== null;
      if (mod && key === "a" && !inReader) {
        e.preventDefault();
        setSelected(filtered.map((m) => m.id));
        setAnchor(filtered[0]?.id ?? null);
        return;
      }
      if (mod || e.altKey) return;
      const ids = selected;
      const keys: Record<string, () => void> = {
        Escape: () => setSelected([]),
        ArrowDown: () => step(1),
        ArrowUp: () => step(-1),
        Backspace: () => ids.length > 0 && actions.trash(ids),
        Delete: () => ids.length > 0 && actions.trash(ids),
        e: () => ids.length > 0 && actions.archive(ids),
        u: () => ids.length > 0 && actions.toggleRead(ids),
        s: () => ids.length > 0 && actions.toggleFavorite(ids),
        r: () => {
          const one = ids.length === 1 ? source.message(ids[0] ?? -1) : undefined;
          if (one) actions.reply("reply", one);
        },
      };
      const action = keys[e.key] ?? keys[key];
      if (!action) return;
      e.preventDefault();
      action();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const storeColumns = (next: { folders: number; list: number }) => {
    setColumns(next);
    writePref(PREF_KEYS.mailColumns, next);
  };
  const scale = (15 + level) / 15;

  const messageMenu = (): MenuItem[] => {
    const many = selectedItems.length > 1;
    const one = selectedItems.length === 1 ? selectedItems[0] : undefined;
    const anyUnread = selectedItems.some((m) => m.unread);
    const allFav = selectedItems.length > 0 && selectedItems.every((m) => m.favorite);
    const hint = (g: { enabled: boolean; reason?: string }, label: string) => ({
      label: g.enabled ? label : `${label} — ${g.reason ?? ""}`,
      disabled: !g.enabled,
    });
    const single = (label: string) => ({ label: many ? `${label} — ${M.onlyOne}` : label, disabled: many });
    const items: MenuItem[] = [
      { id: "reply", ...single(`${M.reply} (R)`) },
      { id: "replyAll", ...single(M.replyAll) },
      { id: "forward", ...single(M.forward) },
      {
        id: "read",
        ...hint(
          state.flags,
          `${many ? (anyUnread ? M.markReadMany : M.markUnreadMany) : anyUnread ? M.markRead : M.markUnread} (U)`,
        ),
      },
      { id: "favorite", ...hint(state.flags, `${allFav ? M.unfavorite : M.favorite} (S)`) },
    ];
    if (selectedItems.some((m) => m.importance)) items.push({ id: "unimportant", ...hint(state.flags, M.unimportant) });
    items.push(
      { id: "labels", label: M.labels },
      { id: "archive", ...hint(state.archive, `${M.archive} (E)`) },
      { id: "move", ...hint(state.move, M.move) },
      { id: "junk", ...hint(state.junk, M.junk) },
      { id: "trash", ...hint(state.trash, `${M.trash} (⌫)`), danger: true },
    );
    if (unified && one) {
      const f = source.folder(one.folderId);
      items.push({ id: "showIn", label: f ? fill(M.showIn, { label: f.label }) : M.showInUnknown });
    }
    if (one) items.push({ id: "rule", label: M.rule });
    return items;
  };

  const onMessageMenu = (id: string) => {
    const ids = selected;
    const one = selectedItems.length === 1 ? selectedItems[0] : undefined;
    const choices: Record<string, () => void> = {
      reply: () => one && actions.reply("reply", one),
      replyAll: () => one && actions.reply("replyAll", one),
      forward: () => one && actions.reply("forward", one),
      read: () => void source.update(ids, { unread: !selectedItems.some((m) => m.unread) }),
      favorite: () => void source.update(ids, { favorite: !selectedItems.every((m) => m.favorite) }),
      unimportant: () => void source.update(ids, { importance: null }),
      labels: () => setDialog({ kind: "labels", ids }),
      archive: () => actions.archive(ids),
      move: () => actions.openMove(ids),
      junk: () => actions.junk(ids),
      trash: () => actions.trash(ids),
      showIn: () => one && actions.showInFolder(one),
      rule: () => one && onRule({ accountId: one.accountId, senderName: one.sender, senderAddress: one.senderEmail }),
    };
    choices[id]?.();
  };

  const folderMenu = (f: FolderItem): MenuItem[] => {
    const readOnly = source.account(f.accountId)?.readOnly ?? false;
    const system = f.system || f.role !== "custom";
    const hint = (label: string, reason: string | null) => ({
      label: reason ? `${label} — ${reason}` : label,
      disabled: reason !== null,
    });
    const items: MenuItem[] = [{ id: "colour", label: M.colour }];
    if (f.selectable) items.push({ id: "history", label: M.history });
    if (canHoldSubfolders(f))
      items.push({ id: "subfolder", ...hint(M.subfolder, readOnly ? READ_ONLY_ACCOUNT_TEXT : null) });
    const blocked = readOnly ? READ_ONLY_ACCOUNT_TEXT : system ? M.systemFolder : null;
    items.push(
      { id: "rename", ...hint(M.rename, blocked) },
      { id: "remove", ...hint(M.remove, blocked), danger: true },
    );
    return items;
  };

  const onFolderMenu = (f: FolderItem, id: string) => {
    const choices: Record<string, () => void> = {
      colour: () => setDialog({ kind: "colour", folder: f }),
      history: () => setDialog({ kind: "history", folderIds: [f.id] }),
      subfolder: () => setDialog({ kind: "create", accountId: f.accountId, parent: f.path }),
      rename: () => setDialog({ kind: "rename", folder: f }),
      remove: () => setDialog({ kind: "delete", folder: f }),
    };
    choices[id]?.();
  };

  const historyTargets =
    selection.kind === "folder"
      ? folder && folder.path !== ""
        ? [folder.id]
        : []
      : selection.role === "unread" || selection.role === "all"
        ? source.folders.filter((f) => source.eligible(f, selection.role as "unread" | "all")).map((f) => f.id)
        : [];
  const incomplete =
    selection.kind === "unified" && (selection.role === "unread" || selection.role === "all")
      ? source.incompleteFolders(selection.role).length
      : 0;
  const title = selection.kind === "unified" ? unifiedLabels[selection.role] : (folder?.label ?? "");
  const one = selectedItems.length === 1 ? selectedItems[0] : undefined;
  const close = () => setDialog(null);

  return (
    <div className="mail-columns" ref={listRef}>
      <div className="mail-column" style={{ width: Math.round(columns.folders * scale) }}>
        <FolderPane
          source={source}
          selection={selection}
          onSelect={(s) => changeSelection(s)}
          onFolderMenu={(f, at) => setMenu({ kind: "folder", folder: f, at })}
          onNewFolder={(accountId) => {
            if (source.account(accountId)?.readOnly) source.notify(READ_ONLY_ACCOUNT_TEXT);
            else setDialog({ kind: "create", accountId, parent: null });
          }}
          onManageLabels={() => setDialog({ kind: "manager" })}
        />
      </div>
      <Splitter
        label={P.foldersWidth}
        value={columns.folders}
        min={180}
        max={340}
        onChange={(v) => storeColumns({ ...columns, folders: v })}
      />
      <div
        className="mail-column"
        style={{ width: Math.round(columns.list * scale) }}
        onKeyDown={(e) => {
          if ((e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) && selected.length > 0) {
            e.preventDefault();
            const rect = (e.target as HTMLElement).getBoundingClientRect();
            setMenu({ kind: "message", at: { x: rect.left + 24, y: rect.top + 24 } });
          }
        }}
      >
        <MessageList
          source={source}
          selection={selection}
          title={title}
          rows={rows}
          messageRowCount={rowsAll.length}
          filteredCount={filtered.length}
          unreadCount={unreadCount}
          partial={partial}
          heights={heights}
          limit={limit}
          selected={selectedSet}
          expanded={expanded}
          selectedCount={selected.length}
          activeIndex={activeIndex}
          search={search}
          filter={filter}
          searchRef={searchRef}
          onSearch={setSearch}
          onFilter={setFilter}
          onRefresh={() => void source.load(selection, true)}
          onRowClick={onRowClick}
          onRowDoubleClick={(i) => {
            const r = rowAt(i);
            if (r) actions.reply("reply", r.message);
          }}
          onRowContextMenu={(i, e) => {
            e.preventDefault();
            const r = rowAt(i);
            if (!r) return;
            if (!selected.includes(r.message.id)) {
              setSelected([r.message.id]);
              setAnchor(r.message.id);
            }
            setMenu({ kind: "message", at: { x: e.clientX, y: e.clientY } });
          }}
          onActiveChange={onActiveChange}
          onToggleConversation={toggleConversation}
          onShowMore={() => setLimit((l) => l + ROW_PAGE)}
          onHistory={() => setDialog({ kind: "history", folderIds: historyTargets })}
          historyTargets={historyTargets.length}
          incomplete={incomplete}
        />
      </div>
      <Splitter
        label={P.listWidth}
        value={columns.list}
        min={300}
        max={620}
        onChange={(v) => storeColumns({ ...columns, list: v })}
      />
      <div className="mail-reader">
        {selectedItems.length > 0 ? <Toolbar selected={selectedItems} state={state} actions={actions} /> : null}
        {one ? (
          <MessagePane key={one.id} source={source} m={one} unified={unified} actions={actions} />
        ) : selectedItems.length > 1 ? (
          <SelectionPanel selected={selectedItems} state={state} actions={actions} />
        ) : (
          <NoMessage />
        )}
      </div>
      {menu?.kind === "message" ? (
        <Menu
          label={M.messageMenu}
          items={messageMenu()}
          position={menu.at}
          onClose={() => setMenu(null)}
          onChoose={onMessageMenu}
        />
      ) : null}
      {menu?.kind === "folder" ? (
        <Menu
          label={M.folderMenu}
          items={folderMenu(menu.folder)}
          position={menu.at}
          onClose={() => setMenu(null)}
          onChoose={(id) => onFolderMenu(menu.folder, id)}
        />
      ) : null}
      {dialog?.kind === "trash" ? (
        <ConfirmDialog
          title={dialog.ids.length > 1 ? fill(D.trashMany, { n: dialog.ids.length }) : D.trashOne}
          text={dialog.ids.length > 1 ? D.trashManyText : D.trashOneText}
          cancelLabel={D.cancel}
          confirmLabel={D.trashConfirm}
          danger
          onCancel={close}
          onConfirm={() => {
            const ids = dialog.ids;
            close();
            withFollowUp(ids, () => source.moveTo(ids, "trash"));
          }}
        />
      ) : null}
      {dialog?.kind === "move" ? (
        <MoveDialog
          source={source}
          ids={dialog.ids}
          onCancel={close}
          onPick={(folderId) => {
            const ids = dialog.ids;
            close();
            withFollowUp(ids, () => source.moveTo(ids, { folderId }));
          }}
        />
      ) : null}
      {dialog?.kind === "history" ? (
        <HistoryDialog
          source={source}
          folderIds={dialog.folderIds}
          onCancel={close}
          onStart={(ids, period) => {
            close();
            void source.startHistory(ids, period);
          }}
        />
      ) : null}
      {dialog?.kind === "create" ? (
        <FolderEditDialog
          source={source}
          accountId={dialog.accountId}
          parent={dialog.parent}
          onDone={close}
          onCancel={close}
        />
      ) : null}
      {dialog?.kind === "rename" ? (
        <FolderEditDialog
          source={source}
          accountId={dialog.folder.accountId}
          folder={dialog.folder}
          wasSelected={selection.kind === "folder" && selection.folderId === dialog.folder.id}
          onDone={close}
          onCancel={close}
        />
      ) : null}
      {dialog?.kind === "delete" ? (
        <FolderDeleteDialog source={source} folder={dialog.folder} onDone={close} onCancel={close} />
      ) : null}
      {dialog?.kind === "colour" ? <FolderColourDialog source={source} folder={dialog.folder} onClose={close} /> : null}
      {dialog?.kind === "labels" ? (
        <LabelPicker source={source} ids={dialog.ids} onManage={() => setDialog({ kind: "manager" })} onClose={close} />
      ) : null}
      {dialog?.kind === "manager" ? <LabelManager source={source} onClose={close} /> : null}
    </div>
  );
}
