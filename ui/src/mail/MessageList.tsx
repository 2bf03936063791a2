// The message list: its header (scope, count, title, refresh, error, history banner, search,
// filter), the virtual rows with their headings, and the paging footers and notes.
import { memo, type RefObject } from "react";
import { Alert, EmptyState } from "../kit/Feedback";
import { VirtualList } from "../kit/VirtualList";
import { useStore } from "../prefs/store";
import { shortcutLabel } from "../platform";
import { commonTexts } from "../texts/common";
import { fill, plural } from "../texts/format";
import { filterLabels, historyTexts as H, listTexts as T } from "../texts/mail";
import type { ListFilter } from "./actions";
import { shortDate } from "./dates";
import { labelTitle } from "./labels";
import type { HistoryJobState, MailSource } from "./mailSource";
import type { MailSelection } from "./model";
import { ROW_PAGE, type MessageRow, type Row, type RowHeights } from "./rows";

export interface ListProps {
  source: MailSource;
  selection: MailSelection;
  title: string;
  rows: Row[];
  messageRowCount: number;
  filteredCount: number;
  unreadCount: number;
  partial: boolean;
  heights: RowHeights;
  limit: number;
  selected: ReadonlySet<number>;
  expanded: ReadonlySet<string>;
  selectedCount: number;
  activeIndex: number;
  search: string;
  filter: ListFilter;
  searchRef: RefObject<HTMLInputElement | null>;
  onSearch(text: string): void;
  onFilter(filter: ListFilter): void;
  onRefresh(): void;
  onRowClick(index: number, event: React.MouseEvent): void;
  onRowDoubleClick(index: number): void;
  onRowContextMenu(index: number, event: React.MouseEvent): void;
  onActiveChange(index: number): void;
  onToggleConversation(id: string): void;
  onShowMore(): void;
  onHistory(): void;
  historyTargets: number;
  incomplete: number;
}

function banner(h: HistoryJobState): string {
  const m = plural(H.added, h.fetched, { fetched: h.fetched });
  switch (h.status) {
    case "running": {
      let text = fill(H.running, { label: h.folderLabel });
      if (h.folderIds.length > 1) text += ` (${h.index + 1}/${h.folderIds.length})`;
      return `${text} · ${h.total === 0 ? H.analysing : `${h.done} / ${h.total}`}`;
    }
    case "cancelling":
      return H.cancelling;
    case "cancelled":
      return fill(H.cancelled, { m });
    case "failed":
      return fill(H.failed, { m, error: h.error || H.failedNoText });
    case "finished":
      return fill(H.finished, { m });
  }
}

export function HistoryBanner({ source, history }: { source: MailSource; history: HistoryJobState }) {
  const active = history.status === "running" || history.status === "cancelling";
  const n = history.folderIds.length;
  const ratio = history.total === 0 ? 0 : history.done / history.total;
  const percent = Math.round(((history.index + ratio) / Math.max(1, n)) * 100);
  return (
    <div className="mail-history" role="status">
      <span>{banner(history)}</span>
      {active ? (
        <>
          <progress max={100} value={percent} aria-label={H.title} />
          <button
            type="button"
            className="kit-button"
            disabled={history.status === "cancelling"}
            onClick={() => source.cancelHistory()}
          >
            {commonTexts.cancel}
          </button>
        </>
      ) : (
        <button type="button" className="kit-button" aria-label={H.close} onClick={() => source.dismissHistory()}>
          ×
        </button>
      )}
    </div>
  );
}

export function MessageList(p: ListProps) {
  const { source, selection } = p;
  const scope =
    selection.kind === "folder"
      ? (source.account(source.folder(selection.folderId)?.accountId ?? "")?.displayName ?? "")
      : selection.role === "unread" || selection.role === "all"
        ? T.scopeUnified
        : T.scopeAll;
  const plus = p.partial ? "+" : "";
  let count: string;
  if (p.selectedCount > 1) count = fill(T.selected, { n: p.selectedCount });
  else if (source.loading) count = T.loading;
  else if (p.unreadCount > 0) count = plural(T.unread, p.unreadCount, { u: `${p.unreadCount}${plus}` });
  else count = plural(T.count, p.filteredCount, { n: `${p.filteredCount}${plus}` });
  const countTitle = p.partial && p.selectedCount <= 1 && !source.loading ? T.partialTitle : undefined;
  const unified = selection.kind === "unified";
  const showFolderTag = unified && (selection.role === "unread" || selection.role === "all");
  const folder = selection.kind === "folder" ? source.folder(selection.folderId) : undefined;
  const meta = folder ? source.folderMeta(folder.id) : undefined;
  const history = source.history;

  const labelRecord = useStore(source.labels);
  const renderRow = (row: Row) => {
    if (row.kind === "heading") return <div className="mail-heading">{row.group}</div>;
    if (row.kind === "footer") return <Footer {...p} />;
    return (
      <MessageRowView
        source={source}
        row={row}
        showFolderTag={showFolderTag}
        unified={unified}
        selected={p.selected.has(row.message.id)}
        expanded={row.conversation ? p.expanded.has(row.conversation.id) : false}
        labels={labelRecord}
        onToggleConversation={p.onToggleConversation}
      />
    );
  };

  return (
    <section className="mail-list" aria-label={T.list}>
      <header className="mail-list-header">
        <p className="mail-list-scope kit-muted">
          {scope} · <span title={countTitle}>{count}</span>
        </p>
        <div className="mail-list-title-line">
          <h2 className="mail-list-title">{p.title}</h2>
          <button type="button" className="kit-button" onClick={p.onRefresh}>
            {shortcutLabel(T.refresh)}
          </button>
        </div>
        {source.error ? <Alert>{source.error}</Alert> : null}
        {history ? <HistoryBanner source={source} history={history} /> : null}
        <div className="mail-list-tools">
          <input
            ref={p.searchRef}
            type="search"
            className="kit-input"
            placeholder={T.search}
            aria-label={T.search}
            value={p.search}
            onChange={(e) => p.onSearch(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Escape") {
                e.preventDefault();
                p.onSearch("");
                e.currentTarget.blur();
              }
            }}
          />
          <select
            className="kit-select"
            aria-label={T.filter}
            value={p.filter}
            onChange={(e) => p.onFilter(e.target.value as ListFilter)}
          >
            {(Object.keys(filterLabels) as ListFilter[]).map((f) => (
              <option key={f} value={f}>
                {filterLabels[f]}
              </option>
            ))}
          </select>
        </div>
      </header>
      {p.filteredCount === 0 ? (
        source.loading ? (
          <EmptyState title={T.emptyLoading} />
        ) : p.search.trim() !== "" ? (
          <EmptyState title={T.noResult} text={fill(T.noResultText, { text: p.search })} />
        ) : (
          <>
            <EmptyState title={T.empty} text={T.emptyText} />
            <PartialNote {...p} meta={meta !== undefined} />
          </>
        )
      ) : (
        <VirtualList
          label={T.list}
          items={p.rows}
          rowHeight={p.heights.row}
          sizeOf={(row) =>
            row.kind === "heading"
              ? p.heights.heading
              : row.kind === "footer"
                ? p.heights.footer
                : row.nested
                  ? p.heights.nested
                  : p.heights.row
          }
          activeIndex={p.activeIndex}
          onActiveChange={p.onActiveChange}
          itemKey={(row) => row.key}
          renderRow={renderRow}
          onRowClick={p.onRowClick}
          onRowDoubleClick={p.onRowDoubleClick}
          onRowContextMenu={p.onRowContextMenu}
          isOption={(row) => row.kind === "message"}
          isSelected={(row) => row.kind === "message" && p.selected.has(row.message.id)}
          multiselectable
        />
      )}
    </section>
  );
}

function PartialNote(p: ListProps & { meta: boolean }) {
  const { source, selection } = p;
  if (!p.partial || p.filteredCount > p.limit || p.historyTargets === 0) return null;
  const busy = source.history?.status === "running" || source.history?.status === "cancelling";
  return (
    <p className="mail-partial kit-muted">
      {selection.kind === "unified" ? plural(T.partialNote, p.incomplete, { n: p.incomplete }) : null}
      <button type="button" className="kit-link" disabled={busy} onClick={p.onHistory}>
        {T.downloadHistory}
      </button>
    </p>
  );
}

function Footer(p: ListProps) {
  const { source, selection } = p;
  const left = p.messageRowCount - p.limit;
  const folder = selection.kind === "folder" ? source.folder(selection.folderId) : undefined;
  const meta = folder ? source.folderMeta(folder.id) : undefined;
  return (
    <div className="mail-footer" onClick={(e) => e.stopPropagation()}>
      {left > 0 ? (
        <>
          <button type="button" className="kit-button" onClick={p.onShowMore}>
            {fill(T.showMore, { k: Math.min(ROW_PAGE, left) })}
          </button>
          <p className="kit-muted">{fill(T.moreDownloaded, { r: left })}</p>
        </>
      ) : folder && meta && !meta.complete ? (
        <>
          <button
            type="button"
            className="kit-button"
            aria-busy={source.loadingMore === folder.id || undefined}
            disabled={source.loadingMore !== null}
            onClick={() => void source.loadMore(folder.id)}
          >
            {source.loadingMore === folder.id
              ? fill(T.loadNextBusy, { from: meta.known + 1, to: Math.min(meta.known + 150, meta.total) })
              : T.loadNext}
          </button>
          <p className="kit-muted">{fill(T.knownOf, { known: meta.known, total: meta.total })}</p>
        </>
      ) : null}
      <PartialNote {...p} meta={meta !== undefined} />
    </div>
  );
}

// A row draws again only when its own data changed: scrolling moves rows, it does not redraw them.
const MessageRowView = memo(function MessageRowView({
  source,
  row,
  showFolderTag,
  unified,
  selected,
  expanded,
  onToggleConversation,
}: {
  source: MailSource;
  row: MessageRow;
  showFolderTag: boolean;
  unified: boolean;
  selected: boolean;
  expanded: boolean;
  // The label record the row was drawn with: a change of labels draws it again.
  labels: unknown;
  onToggleConversation(id: string): void;
}) {
  const m = row.message;
  const folder = source.folder(m.folderId);
  const sentLike = folder?.role === "sent" || folder?.role === "drafts";
  const labels = source.labels.labelsOf(m);
  const c = row.conversation;
  const first = labels[0];
  return (
    <div
      className={`mail-row${row.unread ? " mail-row-unread" : ""}${row.nested ? " mail-row-nested" : ""}${selected ? " mail-row-selected" : ""}`}
      style={first ? { background: `${first.color}1f` } : undefined}
    >
      <span className="mail-row-dot" aria-label={row.unread ? T.unreadDot : undefined} />
      <span className="mail-row-sender">{sentLike ? `${T.to}${m.to.join(", ")}` : m.sender}</span>
      <span className="mail-row-date">{shortDate(m.receivedAt, new Date())}</span>
      <span className="mail-row-subject">
        {m.subject}
        {m.hasAttachments ? <span aria-label={T.attachment}>📎</span> : null}
        {m.favorite ? <span aria-label={T.favorite}>★</span> : null}
        {m.importance ? <span aria-label={T.important}>❗</span> : null}
      </span>
      <span className="mail-row-tags">
        {showFolderTag && folder ? (
          <span className="mail-tag" title={T.originFolder}>
            {folder.label}
          </span>
        ) : null}
        {unified ? (
          <span className="mail-tag">{(source.account(m.accountId)?.displayName ?? "").split(/\s+/)[0]}</span>
        ) : null}
        {row.nested && folder?.role === "sent" ? <span className="mail-tag">{T.sent}</span> : null}
        {row.head && c ? (
          <button
            type="button"
            className="mail-conversation-toggle"
            title={expanded ? T.collapseTitle : T.expandTitle}
            aria-label={
              fill(expanded ? T.collapseLabel : T.expandLabel, { n: c.messages.length }) +
              (c.unreadCount > 0 ? plural(T.unreadSuffix, c.unreadCount, { k: c.unreadCount }) : "")
            }
            onClick={(e) => {
              e.stopPropagation();
              onToggleConversation(c.id);
            }}
            onDoubleClick={(e) => e.stopPropagation()}
          >
            {c.messages.length} ▾
          </button>
        ) : null}
        {labels.slice(0, 3).map((l) => (
          <span key={l.keyword} className="mail-chip" title={labelTitle(l)}>
            <span className="mail-chip-dot" style={{ background: l.color }} aria-hidden="true" />
            {l.name}
          </span>
        ))}
        {labels.length > 3 ? <span className="mail-chip">+{labels.length - 3}</span> : null}
      </span>
    </div>
  );
});
