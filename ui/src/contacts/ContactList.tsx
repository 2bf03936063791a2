// The middle column: the header with its actions, the virtual list of cards with letter
// headings, and what an empty list says.
import { memo, type RefObject } from "react";
import type { ViewContact } from "../bridge/conversions";
import { Alert, EmptyState } from "../kit/Feedback";
import { VirtualList } from "../kit/VirtualList";
import { contactsTexts as T } from "../texts/contacts";
import { fill, plural } from "../texts/format";
import { Avatar } from "./ContactCard";
import type { Diagnostic, ListRow } from "./model";
import { rowDetail } from "./names";

export const ROW_HEIGHT = 52;
export const HEADING_HEIGHT = 26;

export interface ContactListProps {
  title: string;
  rows: readonly ListRow[];
  listedCount: number;
  selectedCount: number;
  isSelected(id: string): boolean;
  currentId: string | null;
  activeIndex: number;
  query: string;
  loading: boolean;
  errors: readonly string[];
  saving: boolean;
  canCreate: boolean;
  group: { recipients: number } | null;
  empty: Diagnostic;
  searchRef: RefObject<HTMLInputElement | null>;
  onQuery(query: string): void;
  onNew(): void;
  onSync(): void;
  onWriteGroup(): void;
  onActive(index: number): void;
  onRowClick(index: number, event: React.MouseEvent): void;
  onRowDoubleClick(index: number): void;
  onRowMenu(index: number, event: React.MouseEvent): void;
  onListKey(event: React.KeyboardEvent): void;
}

// Rows keep their drawing while the list scrolls: only the rows coming into view are drawn.
const Row = memo(function Row({ contact, name, current }: { contact: ViewContact; name: string; current: boolean }) {
  return (
    <div className="contacts-row" aria-current={current || undefined}>
      <Avatar contact={contact} />
      <span className="contacts-row-text">
        <strong className="contacts-row-name">{name}</strong>
        <span className="kit-muted contacts-row-detail">{rowDetail(contact)}</span>
      </span>
    </div>
  );
});

export function ContactList(p: ContactListProps) {
  const kicker =
    p.selectedCount > 1
      ? fill(T.selectedCount, { n: p.selectedCount })
      : plural(T.cardCount, p.listedCount, { n: p.listedCount });
  const recipients = p.group?.recipients ?? 0;
  return (
    <section className="contacts-column contacts-list-column" aria-label={T.listLabel}>
      <header className="contacts-list-header">
        <p className="kit-muted contacts-kicker">
          {T.kicker} · {kicker}
        </p>
        <h2 className="contacts-title">{p.title}</h2>
        <input
          ref={p.searchRef}
          type="search"
          className="kit-input"
          placeholder={T.search}
          aria-label={T.search}
          value={p.query}
          onChange={(e) => p.onQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape" && p.query !== "") {
              e.preventDefault();
              e.stopPropagation();
              p.onQuery("");
            }
          }}
        />
        <div className="contacts-list-tools">
          <button type="button" className="kit-button" disabled={p.saving || !p.canCreate} onClick={p.onNew}>
            {T.newContact}
          </button>
          <button type="button" className="kit-button" disabled={p.loading} onClick={p.onSync}>
            {T.sync}
          </button>
          {p.group ? (
            <button
              type="button"
              className="kit-button"
              disabled={recipients === 0}
              title={recipients === 0 ? T.noValidAddress : plural(T.writeGroupTitle, recipients, { n: recipients })}
              onClick={p.onWriteGroup}
            >
              {fill(T.writeGroup, { n: recipients })}
            </button>
          ) : null}
        </div>
        <div className="contacts-status">
          {p.errors.length > 0 ? <Alert>{p.errors.join(" ")}</Alert> : null}
          {p.loading ? <p className="kit-muted">{T.syncing}</p> : null}
        </div>
      </header>
      {p.rows.length === 0 ? (
        <div className="contacts-empty">
          <EmptyState title={p.empty.title} {...(p.empty.text ? { text: p.empty.text } : {})}>
            {p.empty.books.length > 0 ? (
              <ul className="contacts-diagnostic">
                {p.empty.books.map((line, i) => (
                  <li key={i}>{line}</li>
                ))}
              </ul>
            ) : null}
            {p.empty.ignored.length > 0 ? (
              <>
                <p className="kit-muted">{T.ignoredCollections}</p>
                <ul className="contacts-diagnostic">
                  {p.empty.ignored.map((line, i) => (
                    <li key={i}>{line}</li>
                  ))}
                </ul>
              </>
            ) : null}
          </EmptyState>
        </div>
      ) : (
        <div className="contacts-list" onKeyDown={p.onListKey}>
          <VirtualList
            label={T.listLabel}
            items={p.rows}
            rowHeight={ROW_HEIGHT}
            sizeOf={(row) => (row.kind === "heading" ? HEADING_HEIGHT : ROW_HEIGHT)}
            activeIndex={p.activeIndex}
            onActiveChange={p.onActive}
            itemKey={(row) => (row.kind === "heading" ? `h:${row.letter}` : row.contact.id)}
            isOption={(row) => row.kind === "contact"}
            isSelected={(row) => row.kind === "contact" && p.isSelected(row.contact.id)}
            multiselectable
            onRowClick={p.onRowClick}
            onRowDoubleClick={p.onRowDoubleClick}
            onRowContextMenu={p.onRowMenu}
            renderRow={(row) =>
              row.kind === "heading" ? (
                <div className="contacts-heading" aria-hidden="true">
                  {row.letter}
                </div>
              ) : (
                <Row contact={row.contact} name={row.name} current={row.contact.id === p.currentId} />
              )
            }
          />
        </div>
      )}
    </section>
  );
}
