// The reading pane: the selected message's header, labels, attachments, remote-image notice
// and body; the toolbar above it; the multi-selection panel; the empty state.
import { useEffect, useState } from "react";
import { errorText } from "../bridge/bridge";
import { Alert, EmptyState } from "../kit/Feedback";
import { shortcutLabel } from "../platform";
import { useStore } from "../prefs/store";
import { fill, plural } from "../texts/format";
import { readerTexts as T } from "../texts/mail";
import type { ReplyMode } from "./actions";
import { longDate, shortDate } from "./dates";
import { labelTitle } from "./labels";
import type { ActionState, LoadedDetail, MailSource } from "./mailSource";
import { MessageFrame } from "./MessageFrame";
import type { MessageItem } from "./model";

export interface MessageActions {
  reply(mode: ReplyMode, m: MessageItem): void;
  toggleRead(ids: number[]): void;
  setRead(ids: number[], read: boolean): void;
  toggleFavorite(ids: number[]): void;
  archive(ids: number[]): void;
  trash(ids: number[]): void;
  junk(ids: number[]): void;
  openMove(ids: number[]): void;
  showInFolder(m: MessageItem): void;
}

function Chips({ source, m, removable }: { source: MailSource; m: MessageItem; removable: boolean }) {
  useStore(source.labels);
  const labels = source.labels.labelsOf(m);
  if (labels.length === 0) return null;
  return (
    <ul className="mail-chips">
      {labels.map((l) => (
        <li key={l.keyword} className="mail-chip" title={labelTitle(l)}>
          <span className="mail-chip-dot" style={{ background: l.color }} aria-hidden="true" />
          {l.name}
          {removable ? (
            <button
              type="button"
              className="mail-chip-remove"
              aria-label={fill(T.removeLabel, { name: l.name })}
              onClick={() => void source.setLabel([m.id], l.keyword, false)}
            >
              ×
            </button>
          ) : null}
        </li>
      ))}
    </ul>
  );
}

function Body({ detail }: { detail: LoadedDetail }) {
  if (detail.html !== undefined) return <MessageFrame html={detail.html} />;
  const pieces = (detail.text ?? "").split(/\n{2,}/).filter((p) => p !== "");
  return (
    <div className="mail-text">
      {pieces.map((p, i) => (
        <p key={i}>{p}</p>
      ))}
    </div>
  );
}

export function MessagePane({
  source,
  m,
  unified,
  actions,
  compact = false,
}: {
  source: MailSource;
  m: MessageItem;
  unified: boolean;
  actions?: MessageActions;
  compact?: boolean;
}) {
  const [detail, setDetail] = useState<LoadedDetail | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [images, setImages] = useState(false);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    let live = true;
    source.loadDetail(m, false).then(
      (d) => live && setDetail(d),
      (e: unknown) => live && setFailure(errorText(e)),
    );
    return () => {
      live = false;
    };
    // A new message shows a new pane; its flags changing does not reload it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [source, m.id]);
  const folder = source.folder(m.folderId);
  const accountName = source.account(m.accountId)?.displayName ?? "";
  const loadImages = () => {
    setImages(true);
    source.loadDetail(m, true).then(
      (d) => {
        setImages(false);
        if (d.remoteImagesLoaded === 0) source.notify(T.noImage);
        else setDetail(d);
      },
      (e: unknown) => {
        setImages(false);
        source.notify(errorText(e));
      },
    );
  };
  const openAttachment = (a: { index: number; name: string }) => {
    source.notify(fill(T.downloading, { name: a.name }));
    source.openAttachment(m, a).then(source.notify, (e: unknown) => source.notify(errorText(e)));
  };
  const now = new Date();
  return (
    <article className="mail-message" aria-label={m.subject}>
      <header className="mail-message-header">
        <p className="mail-message-where kit-muted">
          {accountName} ·{" "}
          {unified ? (
            <button type="button" className="kit-link" title={T.showInFolder} onClick={() => actions?.showInFolder(m)}>
              {folder?.label ?? ""}
            </button>
          ) : (
            (folder?.label ?? "")
          )}
        </p>
        <h2 className="mail-message-subject">{m.subject}</h2>
        <details className="mail-message-summary" open={open} onToggle={(e) => setOpen(e.currentTarget.open)}>
          <summary>
            <span className="mail-avatar" style={{ background: m.color }} aria-hidden="true">
              {m.initials}
            </span>
            <strong>{m.sender}</strong>
            <span>
              {T.to}
              {m.to[0] ?? "—"}
            </span>
            <span className="kit-muted">{shortDate(m.receivedAt, now)}</span>
          </summary>
          <dl className="mail-message-fields">
            <dt>{T.from}</dt>
            <dd>{m.senderEmail ? `${m.sender} <${m.senderEmail}>` : m.sender}</dd>
            <dt>{T.toField}</dt>
            <dd>{m.to.length > 0 ? m.to.join(", ") : "—"}</dd>
            {m.cc.length > 0 ? (
              <>
                <dt>{T.cc}</dt>
                <dd>{m.cc.join(", ")}</dd>
              </>
            ) : null}
            {detail && detail.replyTo.length > 0 ? (
              <>
                <dt>{T.replyTo}</dt>
                <dd>{detail.replyTo.join(", ")}</dd>
              </>
            ) : null}
            <dt>{T.date}</dt>
            <dd>{longDate(m.receivedAt)}</dd>
          </dl>
        </details>
        <Chips source={source} m={m} removable={!compact} />
        {detail && detail.attachments.length > 0 ? (
          <ul className="mail-attachments">
            {detail.attachments.map((a) => (
              <li key={a.index}>
                <button
                  type="button"
                  className="mail-attachment"
                  title={T.attachmentTitle}
                  onDoubleClick={() => openAttachment(a)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") openAttachment(a);
                  }}
                >
                  <span className="mail-attachment-badge" aria-hidden="true">
                    {a.extension === "pdf" ? "PDF" : "📄"}
                  </span>
                  <span>{a.name}</span>
                  <span className="kit-muted">{a.size}</span>
                </button>
              </li>
            ))}
          </ul>
        ) : null}
        {detail && detail.blockedRemoteImages > 0 ? (
          <div className="kit-notice mail-images" role="status">
            {detail.remoteImagesLoaded === 0 ? (
              <>
                <span>{plural(T.blocked, detail.blockedRemoteImages, { n: detail.blockedRemoteImages })}</span>
                <button type="button" className="kit-button" disabled={images} onClick={loadImages}>
                  {images ? T.loadingImages : T.loadImages}
                </button>
              </>
            ) : (
              <span>{plural(T.unavailable, detail.blockedRemoteImages, { n: detail.blockedRemoteImages })}</span>
            )}
          </div>
        ) : null}
      </header>
      <div className="mail-message-body">
        {failure !== null ? (
          <Alert>{failure}</Alert>
        ) : detail ? (
          <Body detail={detail} />
        ) : (
          <p className="kit-muted">{T.loading}</p>
        )}
      </div>
      {!compact && actions ? (
        <div className="mail-message-replies">
          <button type="button" className="kit-button kit-button-primary" onClick={() => actions.reply("reply", m)}>
            {T.reply}
          </button>
          <button type="button" className="kit-button" onClick={() => actions.reply("replyAll", m)}>
            {T.replyAll}
          </button>
          <button type="button" className="kit-button" onClick={() => actions.reply("forward", m)}>
            {T.forward}
          </button>
        </div>
      ) : null}
    </article>
  );
}

export function Toolbar({
  selected,
  state,
  actions,
}: {
  selected: MessageItem[];
  state: ActionState;
  actions: MessageActions;
}) {
  const one = selected.length === 1 ? selected[0] : undefined;
  const ids = selected.map((m) => m.id);
  const group = (g: ActionState["archive"], label: string) => (g.enabled ? label : g.reason);
  const flagsLabel = (label: string) => (state.flags.enabled ? label : state.flags.reason);
  return (
    <div className="mail-toolbar" role="toolbar" aria-label={T.toolbar}>
      <button type="button" className="kit-button" disabled={!one} onClick={() => one && actions.reply("reply", one)}>
        {shortcutLabel(T.replyKey)}
      </button>
      <button
        type="button"
        className="kit-button"
        disabled={!one}
        onClick={() => one && actions.reply("replyAll", one)}
      >
        {T.replyAll}
      </button>
      <button type="button" className="kit-button" disabled={!one} onClick={() => one && actions.reply("forward", one)}>
        {T.forward}
      </button>
      <button
        type="button"
        className="kit-button"
        disabled={!state.archive.enabled}
        onClick={() => actions.archive(ids)}
      >
        {group(state.archive, shortcutLabel(T.archiveKey))}
      </button>
      <button type="button" className="kit-button" disabled={!state.move.enabled} onClick={() => actions.openMove(ids)}>
        {group(state.move, T.move)}
      </button>
      <button type="button" className="kit-button" disabled={!state.trash.enabled} onClick={() => actions.trash(ids)}>
        {state.trash.enabled ? shortcutLabel(T.trashKey) : state.trash.reason || T.trash}
      </button>
      <button type="button" className="kit-button" disabled={!state.junk.enabled} onClick={() => actions.junk(ids)}>
        {group(state.junk, T.junk)}
      </button>
      <button
        type="button"
        className="kit-button"
        disabled={!one || !state.flags.enabled}
        onClick={() => actions.toggleRead(ids)}
      >
        {flagsLabel(one?.unread ? T.markRead : shortcutLabel(T.markUnreadKey))}
      </button>
      <button
        type="button"
        className="kit-button"
        disabled={!one || !state.flags.enabled}
        onClick={() => actions.toggleFavorite(ids)}
      >
        {flagsLabel(one?.favorite ? T.unfavorite : shortcutLabel(T.favoriteKey))}
      </button>
    </div>
  );
}

export function SelectionPanel({
  selected,
  state,
  actions,
}: {
  selected: MessageItem[];
  state: ActionState;
  actions: MessageActions;
}) {
  const ids = selected.map((m) => m.id);
  return (
    <div className="mail-multi">
      <p className="mail-multi-count">{selected.length}</p>
      <p>{T.selectedCount}</p>
      <div className="mail-multi-actions">
        <button
          type="button"
          className="kit-button"
          disabled={!state.flags.enabled}
          onClick={() => actions.setRead(ids, true)}
        >
          {T.markAllRead}
        </button>
        <button
          type="button"
          className="kit-button"
          disabled={!state.archive.enabled}
          onClick={() => actions.archive(ids)}
        >
          {T.archive}
        </button>
        <button
          type="button"
          className="kit-button"
          disabled={!state.move.enabled}
          onClick={() => actions.openMove(ids)}
        >
          {T.moveShort}
        </button>
        <button
          type="button"
          className="kit-button kit-button-danger"
          disabled={!state.trash.enabled}
          onClick={() => actions.trash(ids)}
        >
          {T.trash}
        </button>
      </div>
    </div>
  );
}

export function NoMessage() {
  return <EmptyState title={T.none} text={shortcutLabel(T.noneHint)} />;
}
