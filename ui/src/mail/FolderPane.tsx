// The folder pane: the unified boxes, each account's folder tree, and the labels.
import { useState } from "react";
import { isMenuKey } from "../kit/focus";
import { PREF_KEYS, readStringListPref, writePref } from "../prefs/storage";
import { useStore } from "../prefs/store";
import { fill } from "../texts/format";
import { paneTexts as T, unifiedLabels } from "../texts/mail";
import type { MailSource } from "./mailSource";
import { UNIFIED_ROLES, type FolderItem, type MailSelection, type MessageItem } from "./model";

function toggle(list: string[], id: string): string[] {
  return list.includes(id) ? list.filter((x) => x !== id) : [...list, id];
}

// Unread counts, kept per list: a list is replaced, never changed in place.
const unreadCache = new WeakMap<readonly MessageItem[], number>();
function unreadIn(messages: readonly MessageItem[]): number {
  let n = unreadCache.get(messages);
  if (n === undefined) {
    n = messages.reduce((k, m) => k + (m.unread ? 1 : 0), 0);
    unreadCache.set(messages, n);
  }
  return n;
}

export interface FolderPaneProps {
  source: MailSource;
  selection: MailSelection;
  onSelect(selection: MailSelection): void;
  onFolderMenu(folder: FolderItem, at: { x: number; y: number }): void;
  onNewFolder(accountId: string): void;
  onManageLabels(): void;
}

export function FolderPane({
  source,
  selection,
  onSelect,
  onFolderMenu,
  onNewFolder,
  onManageLabels,
}: FolderPaneProps) {
  const [sections, setSections] = useState(() => readStringListPref(PREF_KEYS.mailCollapsedSections));
  const [collapsed, setCollapsed] = useState(() => readStringListPref(PREF_KEYS.mailCollapsedFolders));
  const labels = useStore(source.labels);
  const flipSection = (id: string) => {
    const next = toggle(sections, id);
    setSections(next);
    writePref(PREF_KEYS.mailCollapsedSections, next);
  };
  const flipFolder = (id: string) => {
    const next = toggle(collapsed, id);
    setCollapsed(next);
    writePref(PREF_KEYS.mailCollapsedFolders, next);
  };
  const isCurrent = (s: MailSelection) =>
    s.kind === selection.kind &&
    (s.kind === "folder"
      ? selection.kind === "folder" && selection.folderId === s.folderId
      : selection.kind === "unified" && selection.role === s.role);

  const unifiedCount = (role: (typeof UNIFIED_ROLES)[number]) => {
    if (role === "inbox") return { n: unreadIn(source.selectionMessages({ kind: "unified", role })), unread: true };
    if (role === "unread") return { n: source.selectionMessages({ kind: "unified", role }).length, unread: true };
    if (role === "drafts")
      return {
        n: source.folders.filter((f) => f.role === "drafts").reduce((n, f) => n + source.listOf(f.id).length, 0),
        unread: false,
      };
    return null;
  };

  const section = (id: string, title: string, body: React.ReactNode) => {
    const closed = sections.includes(id);
    return (
      <section className="mail-section" key={id} aria-label={title}>
        <button type="button" className="mail-section-title" aria-expanded={!closed} onClick={() => flipSection(id)}>
          {title}
        </button>
        {closed ? null : body}
      </section>
    );
  };

  const folderRows = (accountId: string) => {
    const folders = source.foldersOf(accountId);
    const anyChildren = folders.some((f) => f.hasChildren);
    const hidden = new Set<string>();
    for (const f of folders)
      if (f.hasChildren && collapsed.includes(f.id)) for (const d of f.descendants) hidden.add(d);
    return (
      <ul className="mail-folders">
        {folders
          .filter((f) => !hidden.has(f.id))
          .map((f) => {
            const indent = `${f.depth * 0.9 + (anyChildren ? 1.2 : 0)}rem`;
            const closed = collapsed.includes(f.id);
            const colour = labels.folderColors[f.id];
            let count = 0;
            if (f.role !== "trash" && f.role !== "sent" && f.role !== "drafts") {
              count = unreadIn(source.listOf(f.id));
              if (closed) for (const d of f.descendants) count += unreadIn(source.listOf(d));
            }
            const menu = (e: React.MouseEvent | React.KeyboardEvent) => {
              if (f.path === "") return;
              e.preventDefault();
              const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
              onFolderMenu(f, "clientX" in e ? { x: e.clientX, y: e.clientY } : { x: rect.left + 8, y: rect.bottom });
            };
            return (
              <li key={f.id} className="mail-folder-row" style={{ paddingLeft: indent }}>
                {f.hasChildren ? (
                  <button
                    type="button"
                    className="mail-folder-toggle"
                    aria-label={`${closed ? T.expand : T.collapse} ${f.label}`}
                    aria-expanded={!closed}
                    onClick={() => flipFolder(f.id)}
                  >
                    {closed ? "▸" : "▾"}
                  </button>
                ) : null}
                {f.selectable ? (
                  <button
                    type="button"
                    className="mail-folder"
                    title={f.label}
                    aria-current={isCurrent({ kind: "folder", folderId: f.id }) || undefined}
                    onClick={() => onSelect({ kind: "folder", folderId: f.id })}
                    onContextMenu={menu}
                    onKeyDown={(e) => {
                      if (isMenuKey(e)) menu(e);
                    }}
                  >
                    <span className="mail-folder-icon" data-role={f.role} aria-hidden="true" />
                    {colour ? (
                      <span className="mail-folder-colour" style={{ background: colour }} aria-hidden="true" />
                    ) : null}
                    <span className="mail-folder-label">{f.label}</span>
                    {count > 0 ? <span className="mail-count mail-count-unread">{count}</span> : null}
                  </button>
                ) : (
                  <span className="mail-folder mail-folder-group" onContextMenu={menu}>
                    <span className="mail-folder-icon" data-role="custom" aria-hidden="true" /> {f.label}
                  </span>
                )}
              </li>
            );
          })}
      </ul>
    );
  };

  const partialUnread = source.incompleteFolders("unread").length > 0;
  return (
    <nav className="mail-folder-pane" aria-label={T.folderPane}>
      {section(
        "all",
        T.allSection,
        <ul className="mail-folders">
          {UNIFIED_ROLES.map((role) => {
            const count = unifiedCount(role);
            const partial = role === "unread" && partialUnread;
            return (
              <li key={role}>
                <button
                  type="button"
                  className="mail-folder"
                  title={unifiedLabels[role]}
                  aria-current={isCurrent({ kind: "unified", role }) || undefined}
                  onClick={() => onSelect({ kind: "unified", role })}
                >
                  <span className="mail-folder-label">{unifiedLabels[role]}</span>
                  {count && count.n > 0 ? (
                    <span
                      className={count.unread ? "mail-count mail-count-unread" : "mail-count"}
                      title={partial ? fill(T.partialTitle, { n: count.n }) : undefined}
                    >
                      {count.n}
                      {partial ? "+" : ""}
                    </span>
                  ) : null}
                </button>
              </li>
            );
          })}
        </ul>,
      )}
      {source.accounts.map((a) =>
        section(
          a.id,
          a.displayName,
          <>
            {folderRows(a.id)}
            <button type="button" className="kit-button mail-new-folder" onClick={() => onNewFolder(a.id)}>
              {T.newFolder}
            </button>
          </>,
        ),
      )}
      {section(
        "labels",
        T.labelsSection,
        <>
          <ul className="mail-label-list">
            {labels.labels.map((l) => (
              <li key={l.id}>
                <span className="mail-chip-dot" style={{ background: l.color }} aria-hidden="true" /> {l.name}
              </li>
            ))}
          </ul>
          <button type="button" className="kit-button" onClick={onManageLabels}>
            {T.manageLabels}
          </button>
        </>,
      )}
    </nav>
  );
}
