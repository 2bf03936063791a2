// The dashboard's Messages panel: a compact mailbox on the window's MailSource, its reader over
// the compact reading pane, and the splitter between them.
import { Mail } from "lucide-react";
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { ConfirmDialog } from "../kit/Dialog";
import { Alert, EmptyState } from "../kit/Feedback";
import { VirtualList } from "../kit/VirtualList";
import type { MainState } from "../main/mainState";
import { shortDate } from "../mail/dates";
import type { MailSource } from "../mail/mailSource";
import type { MailSelection, MessageItem } from "../mail/model";
import { MessagePane } from "../mail/ReadingPane";
import { openReply } from "../mail/reply";
import { useStore } from "../prefs/store";
import { fill } from "../texts/format";
import { dashboardMessagesTexts as T, dashboardTexts as D } from "../texts/dashboard";
import { MIN_LIST_REM, effectiveShare, movedShare } from "./layout";
import { dashboardMemory, updateMemory } from "./memory";
import { choiceSelection, choiceValue, folderChoices, listedMessages, messagesCount } from "./messagesLogic";
import { PanelHeader, PanelStrip, ShareSplitter, useSize } from "./parts";

const ROW_HEIGHT = 52;

export interface PanelFrame {
  display: "full" | "vertical" | "horizontal";
  maximised: boolean;
  canMaximise: boolean;
  onMaximise(): void;
  rootPx: number;
}

function sameSelection(a: MailSelection, b: MailSelection): boolean {
  return choiceValue(a) === choiceValue(b);
}

function Row({ source, m }: { source: MailSource; m: MessageItem }) {
  const role = source.folder(m.folderId)?.role;
  const sentLike = role === "sent" || role === "drafts";
  return (
    <div className={`dash-mail-row${m.unread ? " dash-mail-row-unread" : ""}`}>
      <span className="mail-row-dot" aria-label={m.unread ? T.unreadDot : undefined} />
      <span className="dash-mail-sender">{sentLike ? `${T.to}${m.to.join(", ")}` : m.sender}</span>
      <span className="dash-mail-date kit-muted">{shortDate(m.receivedAt, new Date())}</span>
      <span className="dash-mail-subject">
        {m.subject}
        {m.hasAttachments ? <span aria-label={T.attachment}>📎</span> : null}
        {m.favorite ? <span aria-label={T.favorite}>★</span> : null}
        {m.importance ? <span aria-label={T.important}>❗</span> : null}
      </span>
    </div>
  );
}

export function MessagesPanel({
  frame,
  main,
  source,
  listShare,
  onListShare,
}: {
  frame: PanelFrame;
  main: MainState;
  source: MailSource;
  listShare: number;
  onListShare(share: number): void;
}) {
  useSyncExternalStore(source.subscribe, source.version, source.version);
  const accounts = useStore(main.accounts);
  const { selection, search, unreadOnly, selected } = useStore(dashboardMemory).messages;
  const [active, setActive] = useState(-1);
  const [askTrash, setAskTrash] = useState<number | null>(null);
  const [bodyRef, body] = useSize<HTMLDivElement>();
  const listRef = useRef<HTMLDivElement>(null);
  const dragFrom = useRef(listShare);

  // Every change of folder choice loads what it needs.
  useEffect(() => {
    void source.load(selection);
  }, [source, selection]);

  const choice = source.selectionMessages(selection);
  const listed = useMemo(
    () => listedMessages(choice, search, unreadOnly, selected),
    [choice, search, unreadOnly, selected],
  );
  const open = selected === null ? undefined : source.message(selected);
  const count = messagesCount(choice, listed);

  if (frame.display !== "full")
    return (
      <PanelStrip
        name={D.messages}
        icon={<Mail size={16} aria-hidden />}
        count={count}
        direction={frame.display}
        onPress={frame.onMaximise}
      />
    );

  const select = (m: MessageItem) => {
    updateMemory("messages", { selected: m.id });
    if (m.unread && !source.isReadOnly(m)) void source.update([m.id], { unread: false });
  };
  const focusRow = (id: number) => {
    const index = listed.findIndex((m) => m.id === id);
    if (index >= 0) setActive(index);
    listRef.current?.querySelector<HTMLElement>("[role=listbox]")?.focus();
  };
  const closeReader = () => {
    const id = selected;
    updateMemory("messages", { selected: null });
    if (id !== null) focusRow(id);
  };
  const moveAway = (id: number, target: "archive" | "trash") => {
    // The message that takes its place, or none when it was the last.
    const at = listed.findIndex((m) => m.id === id);
    updateMemory("messages", { selected: at < 0 ? null : (listed[at + 1]?.id ?? null) });
    void source.moveTo([id], target);
  };
  const openFull = () => {
    if (open) main.initialSelection.set({ messageId: open.id });
    main.navigate("messages");
  };

  const setSelection = (value: string) => {
    const next = choiceSelection(value);
    if (next && !sameSelection(next, selection)) {
      updateMemory("messages", { selection: next, selected: null });
      setActive(-1);
    }
  };

  const empty = () => {
    if (accounts.kind === "empty")
      return (
        <EmptyState title={D.noAccount}>
          <button type="button" className="kit-button" onClick={() => main.navigate("settings")}>
            {D.addAccount}
          </button>
        </EmptyState>
      );
    if (accounts.kind === "unavailable") return <EmptyState title={T.unavailableTitle} text={T.unavailableText} />;
    if (accounts.kind === "error") return <EmptyState title={T.unreadableTitle} text={accounts.message} />;
    if (source.loading || accounts.kind === "loading") return <EmptyState title={T.loading} />;
    if (search.trim() !== "") return <EmptyState title={T.noResult} text={fill(T.noResultText, { search })} />;
    return <EmptyState title={unreadOnly ? T.noUnread : T.emptyFolder} />;
  };

  const height = body?.height ?? null;
  const shownList = effectiveShare(listShare, height, frame.rootPx, MIN_LIST_REM, MIN_LIST_REM);
  const state = open ? source.actionState([open.id]) : undefined;
  const tools = (
    <>
      <select
        aria-label={T.folderChoice}
        value={choiceValue(selection)}
        onChange={(e) => setSelection(e.currentTarget.value)}
      >
        {folderChoices(source.accounts, source.foldersOf).map((g) => (
          <optgroup key={g.label} label={g.label}>
            {g.options.map((o) => (
              <option key={o.value} value={o.value} disabled={o.disabled}>
                {o.label}
              </option>
            ))}
          </optgroup>
        ))}
      </select>
      <input
        type="search"
        aria-label={T.search}
        placeholder={T.search}
        value={search}
        onChange={(e) => updateMemory("messages", { search: e.currentTarget.value })}
      />
      <button
        type="button"
        className="kit-button"
        aria-pressed={unreadOnly}
        onClick={() => updateMemory("messages", { unreadOnly: !unreadOnly })}
      >
        {T.unreadOnly}
      </button>
      <button
        type="button"
        className="kit-button"
        disabled={source.loading}
        onClick={() => void source.load(selection, true)}
      >
        {T.refresh}
      </button>
    </>
  );

  return (
    <section className="dash-panel dash-messages" aria-label={D.messages}>
      <PanelHeader
        name={D.messages}
        count={count}
        tools={tools}
        maximised={frame.maximised}
        canMaximise={frame.canMaximise}
        onMaximise={frame.onMaximise}
        openLabel={D.openMessages}
        onOpen={openFull}
      />
      {source.error ? <Alert>{source.error}</Alert> : null}
      <div className="dash-messages-body" ref={bodyRef}>
        <div
          className="dash-messages-list"
          ref={listRef}
          style={open ? { flex: `0 0 ${shownList}%` } : { flex: "1 1 auto" }}
        >
          {listed.length === 0 ? (
            empty()
          ) : (
            <VirtualList
              label={T.list}
              items={listed}
              rowHeight={ROW_HEIGHT}
              activeIndex={active}
              onActiveChange={setActive}
              itemKey={(m) => m.id}
              isSelected={(m) => m.id === selected}
              onRowClick={(index) => {
                const m = listed[index];
                setActive(index);
                if (m) select(m);
              }}
              onActivate={(index) => {
                const m = listed[index];
                if (m) select(m);
              }}
              renderRow={(m) => <Row source={source} m={m} />}
            />
          )}
        </div>
        {open && state ? (
          <>
            <ShareSplitter
              label={D.listSplitter}
              orientation="horizontal"
              value={shownList}
              onStart={() => (dragFrom.current = listShare)}
              onMove={(delta, fromStart) =>
                onListShare(
                  movedShare(
                    fromStart ? dragFrom.current : listShare,
                    delta,
                    height,
                    frame.rootPx,
                    MIN_LIST_REM,
                    MIN_LIST_REM,
                  ),
                )
              }
            />
            <div
              className="dash-reader"
              onKeyDown={(e) => {
                if (e.key !== "Escape") return;
                e.preventDefault();
                closeReader();
              }}
            >
              <div className="dash-reader-tools">
                <button type="button" className="kit-button" onClick={() => openReply(source, "reply", open)}>
                  {T.reply}
                </button>
                <button type="button" className="kit-button" onClick={() => openReply(source, "replyAll", open)}>
                  {T.replyAll}
                </button>
                <button type="button" className="kit-button" onClick={() => openReply(source, "forward", open)}>
                  {T.forward}
                </button>
                <button
                  type="button"
                  className="kit-button"
                  disabled={!state.archive.enabled}
                  onClick={() => moveAway(open.id, "archive")}
                >
                  {state.archive.enabled ? T.archive : state.archive.reason || T.archive}
                </button>
                <button
                  type="button"
                  className="kit-button"
                  disabled={!state.trash.enabled}
                  onClick={() => setAskTrash(open.id)}
                >
                  {state.trash.enabled ? T.trash : state.trash.reason || T.trash}
                </button>
                <button
                  type="button"
                  className="kit-button"
                  disabled={!state.flags.enabled}
                  onClick={() => void source.update([open.id], { unread: !open.unread })}
                >
                  {open.unread ? T.markRead : T.markUnread}
                </button>
                <button
                  type="button"
                  className="kit-button"
                  aria-label={T.closeReader}
                  title={T.closeReader}
                  onClick={closeReader}
                >
                  ✕
                </button>
              </div>
              <MessagePane key={open.id} source={source} m={open} unified={selection.kind === "unified"} compact />
            </div>
          </>
        ) : null}
      </div>
      {askTrash !== null ? (
        <ConfirmDialog
          title={T.trashTitle}
          text={T.trashText}
          cancelLabel={T.cancel}
          confirmLabel={T.trashConfirm}
          danger
          onCancel={() => setAskTrash(null)}
          onConfirm={() => {
            const id = askTrash;
            setAskTrash(null);
            moveAway(id, "trash");
          }}
        />
      ) : null}
    </section>
  );
}
